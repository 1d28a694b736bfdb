// A private temporary folder for one test, removed with everything in it.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

class TTestDir {
public:
  TTestDir();
  ~TTestDir();
  const std::string& Path() const { return FPath; }
  // Path with a trailing separator, as the engine takes its temporary folder.
  std::string Folder() const { return FPath + "/"; }
  std::string File(const std::string& Name) const { return FPath + "/" + Name; }
  // Names of the entries of the folder, sorted, without the owner files that mark which
  // running instance owns the temporary files there (".sonvarix-...").
  std::vector<std::string> Entries() const;

private:
  std::string FPath;
};

void WriteFileBytes(const std::string& Name, const std::vector<uint8_t>& Bytes);
std::vector<uint8_t> ReadFileBytes(const std::string& Name);
