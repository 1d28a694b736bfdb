#include "lockwait.h"

#include <sys/stat.h>
#include <sys/sysmacros.h>

#include <cstdio>
#include <fstream>
#include <sstream>

bool ExclusiveLockAwaited(const std::string& Path) {
  struct stat st {};
  if (stat(Path.c_str(), &st) != 0) return false;
  // The kernel names the file as major:minor:inode, the device numbers in hex.
  char file[64];
  std::snprintf(file, sizeof file, "%02x:%02x:%llu", major(st.st_dev), minor(st.st_dev),
                static_cast<unsigned long long>(st.st_ino));
  // A waiting request: "2: -> FLOCK  ADVISORY  WRITE 1234 fe:00:567 0 EOF".
  std::ifstream locks("/proc/locks");
  std::string line;
  while (std::getline(locks, line)) {
    std::istringstream fields(line);
    std::string id, arrow, kind, mode, access, pid, where;
    fields >> id >> arrow >> kind >> mode >> access >> pid >> where;
    if (arrow == "->" && kind == "FLOCK" && access == "WRITE" && where == file) return true;
  }
  return false;
}
