#include "stack.h"

#include <algorithm>
#include <filesystem>

TStack::~TStack() { Clear(); }

void TStack::Push(const std::string& Name) { FList.push_front(Name); }

void TStack::Pop(std::string& Name) {
  Name.clear();
  if (FList.empty()) return;
  Name = std::move(FList.front());
  FList.pop_front();
}

std::string TStack::Top() const { return FList.empty() ? std::string() : FList.front(); }

bool TStack::Contains(const std::string& Name) const {
  return std::find(FList.begin(), FList.end(), Name) != FList.end();
}

void TStack::Clear(const TKeepQuery& Keep) {
  for (const std::string& name : FList) {
    if (name.empty() || (Keep && Keep(name))) continue;
    std::error_code ec;
    if (std::filesystem::is_regular_file(name, ec)) std::filesystem::remove(name, ec);
  }
  FList.clear();
}
