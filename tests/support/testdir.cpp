/*
 * Implements TTestDir, a uniquely named folder under the system temporary directory that is
 * created by the constructor and removed, with all its contents, by the destructor. Also provides
 * whole-file byte read and write helpers.
 */
#include "testdir.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>

namespace fs = std::filesystem;

TTestDir::TTestDir() {
  std::string pattern = (fs::temp_directory_path() / "sonvarix-test-XXXXXX").string();
  // mkdtemp replaces the XXXXXX in place, so pattern then holds the created folder's path.
  if (!mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed");
  FPath = pattern;
}

TTestDir::~TTestDir() {
  std::error_code ec;
  // The error_code overload keeps a failed removal from throwing out of the destructor.
  fs::remove_all(FPath, ec);
}

std::vector<std::string> TTestDir::Entries() const {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(FPath)) {
    std::string name = entry.path().filename().string();
    // rfind with position 0 tests for the prefix only.
    if (name.rfind(".sonvarix-", 0) != 0) names.push_back(std::move(name));
  }
  std::sort(names.begin(), names.end());
  return names;
}

void WriteFileBytes(const std::string& Name, const std::vector<uint8_t>& Bytes) {
  std::ofstream out(Name, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(Bytes.data()), static_cast<std::streamsize>(Bytes.size()));
  if (!out) throw std::runtime_error("cannot write " + Name);
}

std::vector<uint8_t> ReadFileBytes(const std::string& Name) {
  std::ifstream in(Name, std::ios::binary);
  // Nothing is checked here: a missing file yields an empty vector.
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}
