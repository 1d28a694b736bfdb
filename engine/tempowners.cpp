#include "engine/tempowners.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <random>
#include <set>
#include <vector>

#include "engine/tempfolder.h"

namespace {

constexpr char OwnerPrefix[] = ".sonvarix-owner-";
constexpr size_t OwnerPrefixLength = sizeof OwnerPrefix - 1;
// An owner file longer than this is no list of ours; its names are not trusted.
constexpr off_t MaxOwnerBytes = 16 << 20;

// The names MakeTempFileName gives: "~sv", 8 upper-case hex digits, ".tmp".
bool IsTempName(const std::string& Name) {
  if (Name.size() != 15 || Name.compare(0, 3, "~sv") != 0 || Name.compare(11, 4, ".tmp") != 0) return false;
  return std::all_of(Name.begin() + 3, Name.begin() + 11,
                     [](char c) { return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'F'); });
}

bool SameFile(const struct stat& A, const struct stat& B) { return A.st_dev == B.st_dev && A.st_ino == B.st_ino; }

class TFd {
public:
  explicit TFd(int Fd = -1) : FFd(Fd) {}
  ~TFd() { Reset(); }
  TFd(const TFd&) = delete;
  TFd& operator=(const TFd&) = delete;
  int Get() const { return FFd; }
  int Release() {
    const int result = FFd;
    FFd = -1;
    return result;
  }
  void Reset(int Fd = -1) {
    if (FFd >= 0) ::close(FFd);
    FFd = Fd;
  }

private:
  int FFd;
};

// This process's files in one folder, and its owner file there.
struct TFolderClaim {
  int Lock = -1;                   // the owner file, flocked exclusively while open
  std::string LockName;            // its name in the folder
  std::vector<std::string> Names;  // the files owned there, by name in the folder
};

// Held while a claim or the folder's files change: this process's threads take turns,
// so one process never holds the guard twice.
std::mutex GLock;
std::map<std::string, TFolderClaim> GClaims;      // by folder, with its trailing separator
std::map<std::string, std::string> GOwnedFolder;  // an owned file's full name -> its folder

uint32_t DrawNumber() {
  static std::mt19937 generator{std::random_device{}()};
  return std::uniform_int_distribution<uint32_t>(0, 0xFFFFFFFFu)(generator);
}

int OpenFolder(const std::string& Folder) {
  return ::open(Folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
}

int LockRetrying(int Fd, int Operation) {
  int result;
  while ((result = ::flock(Fd, Operation)) != 0 && errno == EINTR) {
  }
  return result;
}

// Removes the entry Name of Dir when it is still the file Fd holds open.
void RemoveIfSame(int Dir, const std::string& Name, int Fd) {
  struct stat held {}, named {};
  if (::fstat(Fd, &held) == 0 && ::fstatat(Dir, Name.c_str(), &named, AT_SYMLINK_NOFOLLOW) == 0 &&
      SameFile(held, named)) {
    ::unlinkat(Dir, Name.c_str(), 0);
  }
}

// A folder of the user's own that nobody else may write (nor rename or remove entries of).
bool IsPrivateFolder(int Fd) {
  struct stat st {};
  return ::fstat(Fd, &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == ::geteuid() && (st.st_mode & 022) == 0;
}

// The folder of the user's guard, open; -1 when there is none. The runtime folder
// ($XDG_RUNTIME_DIR), else "sonvarix" in the user's cache folder ($XDG_CACHE_HOME, else
// ~/.cache), made when missing; either only when it is private to the user. Neither
// depends on the temporary folder or the program's name, so every instance of the user
// finds the same guard.
int OpenGuardFolder() {
  if (const char* runtime = std::getenv("XDG_RUNTIME_DIR"); runtime && *runtime == '/') {
    TFd fd(OpenFolder(runtime));
    if (fd.Get() >= 0 && IsPrivateFolder(fd.Get())) return fd.Release();
  }
  std::string cache;
  if (const char* value = std::getenv("XDG_CACHE_HOME"); value && *value == '/') {
    cache = value;
  } else if (const char* home = std::getenv("HOME"); home && *home == '/') {
    cache = std::string(home) + "/.cache";
  } else {
    return -1;
  }
  (void)::mkdir(cache.c_str(), 0700);
  const std::string folder = cache + "/sonvarix";
  (void)::mkdir(folder.c_str(), 0700);
  TFd fd(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  return fd.Get() >= 0 && IsPrivateFolder(fd.Get()) ? fd.Release() : -1;
}

constexpr char GuardName[] = "sonvarix-guard.lock";

// The user's guard of the temporary files, taken for the object's lifetime. It orders
// the changes to the owner files against the removal of leftovers: making and listing
// a file happen under a shared lock, the removal under an exclusive one. It is one lock
// file in a folder private to the user, never a file in the folders it guards: there,
// in a folder that every user may write, another user could make the guard's name
// first (refused as not the user's, it would stop every clean-up) or hold a lock on it.
// One guard serves every folder and stays, as the playback gate's lock file does: a
// guard per folder would be left behind by every folder deleted and every instance
// killed. The clean-up of one folder then holds up the making of files in the others,
// for the few unlinks it takes.
class TGuard {
public:
  // Operation: LOCK_SH or LOCK_EX, with LOCK_NB when the guard may not be waited for.
  // The guard is made when it is missing. Held() is false when another process holds
  // it (with LOCK_NB) or when there is none (no private folder for it): then no
  // leftovers are removed, and files are made and listed without it.
  explicit TGuard(int Operation) {
    const TFd place(OpenGuardFolder());
    if (place.Get() < 0) return;
    // A retry means the guard was removed while this process waited for it (the user
    // cleared the folder): the name must lead to the file locked.
    for (int attempt = 0; attempt < 100; ++attempt) {
      TFd fd(::openat(place.Get(), GuardName, O_RDWR | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0600));
      if (fd.Get() < 0) return;
      struct stat held {};
      if (::fstat(fd.Get(), &held) != 0 || !S_ISREG(held.st_mode) || held.st_uid != ::geteuid() ||
          LockRetrying(fd.Get(), Operation) != 0) {
        return;
      }
      struct stat named {};
      if (::fstatat(place.Get(), GuardName, &named, AT_SYMLINK_NOFOLLOW) == 0 && SameFile(held, named)) {
        FFd.Reset(fd.Release());
        return;
      }
    }
  }
  TGuard(const TGuard&) = delete;
  TGuard& operator=(const TGuard&) = delete;

  bool Held() const { return FFd.Get() >= 0; }

private:
  TFd FFd;  // the guard, locked; -1 when not held
};

std::vector<std::string> ReadNames(int Fd) {
  std::vector<std::string> names;
  struct stat st {};
  if (::fstat(Fd, &st) != 0 || st.st_size > MaxOwnerBytes) return names;
  std::string text(static_cast<size_t>(st.st_size), '\0');
  size_t done = 0;
  while (done < text.size()) {
    const ssize_t n = ::pread(Fd, text.data() + done, text.size() - done, static_cast<off_t>(done));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    done += static_cast<size_t>(n);
  }
  text.resize(done);
  size_t at = 0;
  while (at < text.size()) {
    size_t end = text.find('\n', at);
    if (end == std::string::npos) end = text.size();
    std::string name = text.substr(at, end - at);
    if (IsTempName(name)) names.push_back(std::move(name));
    at = end + 1;
  }
  return names;
}

// The owner-file entries of Dir.
std::vector<std::string> OwnerEntries(int Dir) {
  std::vector<std::string> entries;
  const int copy = ::fcntl(Dir, F_DUPFD_CLOEXEC, 0);
  if (copy < 0) return entries;
  DIR* listing = ::fdopendir(copy);
  if (!listing) {
    ::close(copy);
    return entries;
  }
  ::rewinddir(listing);
  while (const dirent* entry = ::readdir(listing)) {
    if (std::strncmp(entry->d_name, OwnerPrefix, OwnerPrefixLength) == 0) entries.emplace_back(entry->d_name);
  }
  ::closedir(listing);
  return entries;
}

// Opens the owner file Name of Dir when it is a regular file of the user's; -1 otherwise.
int OpenOwnerFile(int Dir, const std::string& Name) {
  TFd fd(::openat(Dir, Name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
  if (fd.Get() < 0) return -1;
  struct stat st {};
  if (::fstat(fd.Get(), &st) != 0 || !S_ISREG(st.st_mode) || st.st_uid != ::geteuid()) return -1;
  return fd.Release();
}

// With the guard held exclusively: removes what the owner files of ended instances
// list, unless a living instance lists the same name (it may have made a file of that
// name after the dead one had deleted its own), then those owner files.
void RemoveLeftoversLocked(int Dir) {
  struct TDead {
    std::unique_ptr<TFd> Fd;
    std::string Name;
    std::vector<std::string> Files;
  };
  std::vector<TDead> dead;
  std::set<std::string> living;
  for (const std::string& name : OwnerEntries(Dir)) {
    auto fd = std::make_unique<TFd>(OpenOwnerFile(Dir, name));
    if (fd->Get() < 0) continue;
    std::vector<std::string> files = ReadNames(fd->Get());
    // Another open file of this process's own owner file conflicts with its lock too.
    if (::flock(fd->Get(), LOCK_EX | LOCK_NB) != 0) {
      living.insert(files.begin(), files.end());
      continue;
    }
    dead.push_back({std::move(fd), name, std::move(files)});
  }
  for (const TDead& owner : dead) {
    for (const std::string& file : owner.Files) {
      if (living.count(file)) continue;
      struct stat st {};
      if (::fstatat(Dir, file.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(st.st_mode) &&
          st.st_uid == ::geteuid()) {
        ::unlinkat(Dir, file.c_str(), 0);
      }
    }
    RemoveIfSame(Dir, owner.Name, owner.Fd->Get());
  }
}

// Writes the claim's names over its owner file: whole lines first, then the length, so
// a list cut short by a crash still names every file (and perhaps some deleted ones).
void WriteNames(const TFolderClaim& Claim) {
  std::string text;
  for (const std::string& name : Claim.Names) text += name + '\n';
  size_t done = 0;
  while (done < text.size()) {
    const ssize_t n = ::pwrite(Claim.Lock, text.data() + done, text.size() - done, static_cast<off_t>(done));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;  // unlisted files are left behind by a crash, never lost while we run
    done += static_cast<size_t>(n);
  }
  (void)::ftruncate(Claim.Lock, static_cast<off_t>(text.size()));
}

// Makes the claim's owner file when it has none, or when its file was removed behind
// our back (a cleaner of old files in the temporary folder). False when none can be made.
bool EnsureOwnerFile(int Dir, TFolderClaim& Claim) {
  if (Claim.Lock >= 0) {
    struct stat st {};
    if (::fstat(Claim.Lock, &st) == 0 && st.st_nlink > 0) return true;
    ::close(Claim.Lock);
    Claim.Lock = -1;
  }
  for (int attempt = 0; attempt < 100; ++attempt) {
    char digits[9];
    std::snprintf(digits, sizeof digits, "%08X", DrawNumber());
    const std::string name = OwnerPrefix + std::string(digits);
    const int fd = ::openat(Dir, name.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0 && errno == EEXIST) continue;
    if (fd < 0) return false;
    // A new file nobody else has open: the lock is granted at once.
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
      ::unlinkat(Dir, name.c_str(), 0);
      ::close(fd);
      return false;
    }
    Claim.Lock = fd;
    Claim.LockName = name;
    WriteNames(Claim);
    return true;
  }
  return false;
}

// With GLock held: the claim on Folder ends, and its owner file goes. No guard is
// needed: while this process holds the owner file's lock, a clean-up takes its list
// for a living one, and emptied first, the list names nothing once the lock is gone.
void EndClaimLocked(const std::string& Folder) {
  const auto it = GClaims.find(Folder);
  if (it == GClaims.end()) return;
  TFolderClaim claim = std::move(it->second);
  GClaims.erase(it);
  if (claim.Lock < 0) return;
  (void)::ftruncate(claim.Lock, 0);
  TFd dir(OpenFolder(Folder));
  if (dir.Get() >= 0) RemoveIfSame(dir.Get(), claim.LockName, claim.Lock);
  ::close(claim.Lock);
}

std::string WithSeparator(std::string Folder) {
  if (!Folder.empty() && Folder.back() != '/') Folder += '/';
  return Folder;
}

}  // namespace

std::string CreateOwnedFile(const std::string& Folder, const std::function<std::string()>& NextName,
                            const std::function<int(const std::string& Name)>& Create) {
  const std::string folder = WithSeparator(Folder);
  std::lock_guard lock(GLock);
  TFd dir(OpenFolder(folder));
  TFolderClaim* claim = nullptr;
  std::optional<TGuard> guard;
  bool listed = false;
  if (dir.Get() >= 0) {
    claim = &GClaims[folder];
    struct stat st {};
    const bool first = claim->Lock < 0 || ::fstat(claim->Lock, &st) != 0 || st.st_nlink == 0;
    guard.emplace(first ? LOCK_EX : LOCK_SH);
    if (first && guard->Held()) RemoveLeftoversLocked(dir.Get());
    listed = EnsureOwnerFile(dir.Get(), *claim);
  }
  // Without the folder, Create fails there too, with its own error. A folder full of
  // our names is not a real case, but the draws never go on forever.
  std::string made;
  for (int attempt = 0; attempt < 10000; ++attempt) {
    const std::string file = NextName();
    struct stat st {};
    // A name that is taken is never listed, not even for a moment: a crash then would
    // make that file, perhaps one nobody lists, pass for ours.
    if (dir.Get() >= 0 && ::fstatat(dir.Get(), file.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0) continue;
    if (listed) {
      claim->Names.push_back(file);
      WriteNames(*claim);
    }
    const int error = Create(folder + file);
    if (error == 0) {
      made = folder + file;
      if (listed) GOwnedFolder[made] = folder;
      break;
    }
    if (listed) {
      claim->Names.pop_back();
      WriteNames(*claim);
    }
    if (error != EEXIST) break;
  }
  if (claim && claim->Names.empty()) {
    guard.reset();
    EndClaimLocked(folder);
  }
  return made;
}

void ReleaseOwnedFile(const std::string& Name) {
  std::lock_guard lock(GLock);
  const auto owned = GOwnedFolder.find(Name);
  if (owned == GOwnedFolder.end()) return;
  const std::string folder = owned->second;
  GOwnedFolder.erase(owned);
  const auto it = GClaims.find(folder);
  if (it == GClaims.end()) return;
  TFolderClaim& claim = it->second;
  const std::string file = Name.substr(folder.size());
  claim.Names.erase(std::remove(claim.Names.begin(), claim.Names.end(), file), claim.Names.end());
  if (claim.Names.empty()) {
    EndClaimLocked(folder);
    return;
  }
  const TGuard guard(LOCK_SH);
  if (claim.Lock >= 0) WriteNames(claim);
}

bool RemoveTempLeftovers(const std::string& Folder) {
  const std::string folder = WithSeparator(Folder.empty() ? DefaultTempFolder() : Folder);
  if (folder.empty()) return false;
  // Another thread of ours may be waiting for the guard while it holds GLock.
  std::unique_lock lock(GLock, std::try_to_lock);
  if (!lock.owns_lock()) return false;
  TFd dir(OpenFolder(folder));
  if (dir.Get() < 0) return false;
  const TGuard guard(LOCK_EX | LOCK_NB);
  if (!guard.Held()) return false;
  RemoveLeftoversLocked(dir.Get());
  return true;
}
