/*
 * Keeps snapshot names in a deque with the newest at the front, and deletes their files on Clear
 * and on destruction unless the Keep query claims them.
 */
#include "engine/stack.h"

#include <algorithm>
#include <filesystem>

#include "engine/fileio.h"

TStack::~TStack() { Clear(); }

void TStack::Push(const std::string& Name) { FList.push_front(Name); }

void TStack::Pop(std::string& Name) {
  // Cleared first, so an empty stack hands back "".
  Name.clear();
  if (FList.empty()) return;
  Name = std::move(FList.front());
  FList.pop_front();
}

std::string TStack::Top() const { return FList.empty() ? std::string() : FList.front(); }

void DeleteSnapshotFile(const std::string& Name) {
  if (Name.empty()) return;
  std::error_code ec;
  if (std::filesystem::is_regular_file(Name, ec)) std::filesystem::remove(Name, ec);
  ForgetCreatedFile(Name);
}

bool TStack::Contains(const std::string& Name) const {
  return std::find(FList.begin(), FList.end(), Name) != FList.end();
}

void TStack::Clear(const TKeepQuery& Keep) {
  for (const std::string& name : FList) {
    // A null Keep deletes every listed file.
    if (!Keep || !Keep(name)) DeleteSnapshotFile(name);
  }
  FList.clear();
}
