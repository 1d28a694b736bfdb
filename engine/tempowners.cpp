#include "engine/tempowners.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <random>
#include <set>
#include <unordered_map>
#include <vector>

#include "engine/fileio.h"
#include "engine/tempfolder.h"

namespace {

constexpr char OwnerPrefix[] = ".sonvarix-owner-";
constexpr size_t OwnerPrefixLength = sizeof OwnerPrefix - 1;
// An owner file longer than this is no list of ours: its names are not trusted. At 16
// bytes a line, an instance reaches it after about half a million files in one folder
// without ever owning none there.
constexpr off_t MaxOwnerBytes = 16 << 20;
// A clean-up keeps each file it removes open until its removal (see RemoveLeftovers), at
// most this many at once. Besides them it holds the folder, its watch, the dead list it
// works on and one more owner file: about 20 descriptors in all, so that it works in a
// process limited to 64.
constexpr size_t PinnedAtOnce = 16;

bool IsUpperHex(char c) { return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'F'); }

// The names MakeTempFileName gives: "~sv", 8 upper-case hex digits, ".tmp".
bool IsTempName(const std::string& Name) {
  if (Name.size() != 15 || Name.compare(0, 3, "~sv") != 0 || Name.compare(11, 4, ".tmp") != 0) return false;
  return std::all_of(Name.begin() + 3, Name.begin() + 11, IsUpperHex);
}

// The names of owner files: the prefix and 8 upper-case hex digits.
bool IsOwnerName(const char* Name) {
  if (std::strncmp(Name, OwnerPrefix, OwnerPrefixLength) != 0) return false;
  const char* digits = Name + OwnerPrefixLength;
  return std::strlen(digits) == 8 && std::all_of(digits, digits + 8, IsUpperHex);
}

struct TIdentity {
  dev_t Device = 0;
  ino_t Inode = 0;
  bool operator==(const TIdentity&) const = default;
  auto operator<=>(const TIdentity&) const = default;
};

TIdentity IdentityOf(const struct stat& St) { return {St.st_dev, St.st_ino}; }

// A regular file of the user's own: the only kind this code ever reads as a list or
// removes.
bool IsUsersFile(const struct stat& St) {
  static const uid_t user = ::geteuid();  // asked once: a scan may test 100,000s of files
  return S_ISREG(St.st_mode) && St.st_uid == user;
}

class TFd {
public:
  explicit TFd(int Fd = -1) : FFd(Fd) {}
  ~TFd() { Reset(); }
  TFd(TFd&& Other) noexcept : FFd(Other.Release()) {}
  TFd& operator=(TFd&& Other) noexcept {
    Reset(Other.Release());
    return *this;
  }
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

// An owner file is a log that only grows while its owner lives: a line "NAME" lists a
// file the owner made or is about to make, "-NAME" drops it again. A line "?NAME" (which
// this version no longer writes) claims a file of an ended instance that the owner is
// removing. Bytes once written never change, so a reader that runs while the owner
// appends sees every line written before it began, never a line torn by a rewrite, and
// may go on later from where it stopped.
struct TList {
  std::set<std::string> Owned;     // "NAME"
  std::set<std::string> Removing;  // "?NAME"
  off_t Read = 0;                  // the bytes taken in: up to the end of the last whole line

  bool Empty() const { return Owned.empty() && Removing.empty(); }
};

// Takes in the lines added to the owner file Fd since List.Read. False when the file
// cannot be read, or is too long to be one of ours.
bool ReadMore(int Fd, TList& List) {
  struct stat st {};
  if (::fstat(Fd, &st) != 0 || st.st_size > MaxOwnerBytes) return false;
  if (st.st_size <= List.Read) return true;
  std::string text(static_cast<size_t>(st.st_size - List.Read), '\0');
  const int64_t done = ReadUpToAt(Fd, text.data(), text.size(), static_cast<uint64_t>(List.Read));
  if (done < 0) return false;
  text.resize(static_cast<size_t>(done));
  size_t at = 0;
  for (;;) {
    const size_t end = text.find('\n', at);
    // A last line without its end is being written: what it says is not yet true.
    if (end == std::string::npos) break;
    const std::string line = text.substr(at, end - at);
    at = end + 1;
    const char mark = line.empty() ? '\0' : line[0];
    const std::string name = mark == '?' || mark == '-' ? line.substr(1) : line;
    if (!IsTempName(name)) continue;
    if (mark == '-') {
      List.Owned.erase(name);
      List.Removing.erase(name);
    } else if (mark == '?') {
      List.Removing.insert(name);
    } else {
      List.Owned.insert(name);
    }
  }
  List.Read += static_cast<off_t>(at);
  return true;
}

// This process's files in one folder, and its owner file there.
struct TFolderClaim {
  int Lock = -1;                    // the owner file, flocked exclusively while open
  std::string LockName;             // its name in the folder
  off_t End = 0;                    // where its next line goes
  bool Torn = false;                // the last append failed: the file may end mid-line
  std::vector<std::string> Names;   // the files owned there, by name in the folder
};

// Held only while this process's claims change, never while a folder is scanned and
// never while waiting for another process: no lock between processes is ever waited
// for. An owner file's lock is only ever tried (LOCK_NB).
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

// Removes the entry Name of Dir when it is still the file Fd holds open.
bool RemoveIfSame(int Dir, const std::string& Name, int Fd) {
  struct stat held {}, named {};
  return ::fstat(Fd, &held) == 0 && ::fstatat(Dir, Name.c_str(), &named, AT_SYMLINK_NOFOLLOW) == 0 &&
         IdentityOf(held) == IdentityOf(named) && ::unlinkat(Dir, Name.c_str(), 0) == 0;
}

// Adds Text (whole lines) at the end of the claim's owner file. False, with errno set,
// when it was not all written: the lines may then be missing, and the last one cut short.
//
// Plain pwrite rather than WriteAllAt: the file layer's write fault stands for a full
// volume under a document's data; the owner file has a step of its own.
bool Append(TFolderClaim& Claim, const std::string& Text) {
  if (Claim.Lock < 0) {
    errno = EBADF;
    return false;
  }
  // After a failed append the file may end in part of a line, which the next text must
  // not complete: it begins on a line of its own (an empty line names nothing).
  const std::string text = Claim.Torn ? '\n' + Text : Text;
  if (const int injected = InjectedFileFault(TFileStep::OwnerFileWrite)) {
    Claim.Torn = true;
    errno = injected;
    return false;
  }
  size_t done = 0;
  while (done < text.size()) {
    const ssize_t written = ::pwrite(Claim.Lock, text.data() + done, text.size() - done,
                                     Claim.End + static_cast<off_t>(done));
    if (written < 0 && errno == EINTR) continue;
    if (written <= 0) {
      if (written == 0) errno = ENOSPC;
      Claim.End += static_cast<off_t>(done);
      Claim.Torn = true;
      return false;
    }
    done += static_cast<size_t>(written);
  }
  Claim.End += static_cast<off_t>(done);
  Claim.Torn = false;
  return true;
}

// True while the claim's owner file is open and still has a name (a cleaner of old
// files in the temporary folder may have removed it behind our back).
bool OwnerFileLives(const TFolderClaim& Claim) {
  struct stat st {};
  return Claim.Lock >= 0 && ::fstat(Claim.Lock, &st) == 0 && st.st_nlink > 0;
}

// Makes the claim's owner file when it has none, or when its file was removed behind
// our back, listing what the claim holds. False, with errno set, when none can be made.
bool EnsureOwnerFile(int Dir, TFolderClaim& Claim) {
  if (OwnerFileLives(Claim)) return true;
  if (Claim.Lock >= 0) ::close(Claim.Lock);
  Claim.Lock = -1;
  for (int attempt = 0; attempt < 100; ++attempt) {
    char digits[9];
    std::snprintf(digits, sizeof digits, "%08X", DrawNumber());
    const std::string name = OwnerPrefix + std::string(digits);
    TFd fd(::openat(Dir, name.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
    if (fd.Get() < 0 && errno == EEXIST) continue;
    if (fd.Get() < 0) return false;
    (void)InjectedFileFault(TFileStep::OwnerFileMade);
    // Until it is locked, the new file is empty and unlocked, as an ended instance's
    // would be: a clean-up may lock it, find it lists nothing and remove it. It is ours
    // once we hold its lock and it still bears its name; from then on no clean-up can
    // take it, so nothing is ever listed in a file that a clean-up took for dead.
    struct stat held {}, named {};
    if (::flock(fd.Get(), LOCK_EX | LOCK_NB) != 0) {
      if (errno == EWOULDBLOCK) continue;  // a clean-up holds it and removes it
      const int error = errno;
      ::unlinkat(Dir, name.c_str(), 0);
      errno = error;
      return false;
    }
    if (::fstat(fd.Get(), &held) != 0 || ::fstatat(Dir, name.c_str(), &named, AT_SYMLINK_NOFOLLOW) != 0 ||
        IdentityOf(held) != IdentityOf(named)) {
      continue;
    }
    Claim.Lock = fd.Release();
    Claim.LockName = name;
    Claim.End = 0;
    Claim.Torn = false;
    std::string text;
    for (const std::string& owned : Claim.Names) text += owned + '\n';
    if (!text.empty()) Append(Claim, text);
    return true;
  }
  errno = EEXIST;
  return false;
}

// With GLock held: the claim on Folder ends when it holds nothing any more, and its
// owner file goes. Its lines all dropped, the file names nothing even before the name
// goes, so the order of removal and unlock does not matter.
void EndClaimIfEmptyLocked(const std::string& Folder) {
  const auto it = GClaims.find(Folder);
  if (it == GClaims.end() || !it->second.Names.empty()) return;
  TFolderClaim claim = std::move(it->second);
  GClaims.erase(it);
  if (claim.Lock < 0) return;
  TFd dir(OpenFolder(Folder));
  if (dir.Get() >= 0) RemoveIfSame(dir.Get(), claim.LockName, claim.Lock);
  ::close(claim.Lock);
}

// Reports the entries made in a folder (created, linked or renamed into it) from the
// moment it is set on: the kernel queues the report before the call that made the entry
// returns. Where no watch can be had (the user's watches used up, no /proc), or reports
// were lost (the queue overflowed), the folder must be read whole again instead.
class TFolderWatch {
public:
  explicit TFolderWatch(int Dir) : FFd(::inotify_init1(IN_NONBLOCK | IN_CLOEXEC)) {
    // The folder as it is open: a path could lead elsewhere by now.
    const std::string path = "/proc/self/fd/" + std::to_string(Dir);
    if (FFd.Get() >= 0 && ::inotify_add_watch(FFd.Get(), path.c_str(), IN_CREATE | IN_MOVED_TO | IN_ONLYDIR) < 0) {
      FFd.Reset();
    }
  }
  // Adds to Names the names reported since the last call. False when some may be missing.
  bool Drain(std::vector<std::string>& Names) {
    if (FFd.Get() < 0) return false;
    alignas(inotify_event) char buffer[16 * 1024];
    bool whole = true, watching = true;
    for (;;) {
      const ssize_t got = ::read(FFd.Get(), buffer, sizeof buffer);
      if (got < 0 && errno == EINTR) continue;
      if (got < 0 && errno == EAGAIN) break;
      if (got <= 0) {
        watching = false;
        break;
      }
      for (ssize_t at = 0; at < got;) {
        const auto* event = reinterpret_cast<const inotify_event*>(buffer + at);
        at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
        if (event->mask & IN_Q_OVERFLOW) whole = false;
        // The watch has ended (the folder was removed): nothing more will be reported.
        if (event->mask & IN_IGNORED) watching = false;
        if (event->len > 0) Names.emplace_back(event->name);
      }
    }
    if (!watching) FFd.Reset();
    return whole && watching;
  }

private:
  TFd FFd;
};

// One run of the clean-up of a folder: what it knows of the folder's owner files, and
// the dead lists it is to work through (RemoveLeftovers tells the steps and why they are
// safe).
class TCleanUp {
public:
  explicit TCleanUp(int Dir) : FDir(Dir), FWatch(Dir) {}
  // Learns every owner file of the folder. The watch was set before, so every owner file
  // made since is reported to Refresh.
  void Scan();
  // Works through the dead lists found, one at a time: also those of instances that end
  // meanwhile, learned on the way.
  void CleanDeadLists() {
    for (size_t i = 0; i < FToClean.size(); ++i) CleanDeadList(FToClean[i]);
  }

private:
  // An owner file learned by the clean-up: a living instance's list, or an ended one
  // (the dead lists it works through among them).
  struct TKnown {
    std::string Name;
    TIdentity Id;
    // Found unlocked and not empty: its owner has ended and nobody writes to it again,
    // so its lines are known once for all; yet a clean-up may hold it at any time.
    bool Ended = false;
    bool Readable = true;
    TList List;
  };
  enum class TVerdict { Remove, Forget, Leave };

  void Learn(const char* Name, bool Reported);
  bool Refresh();
  TVerdict Judge(const std::string& File, const TIdentity& Working);
  void CleanDeadList(size_t Index);
  bool Settle(const TIdentity& Working, std::vector<std::pair<std::string, TFd>>& Pinned);

  int FDir;
  TFolderWatch FWatch;
  std::vector<TKnown> FLists;
  std::set<std::pair<std::string, TIdentity>> FKnownFiles;  // names and identities of FLists
  std::vector<size_t> FLiving;     // lists not yet ended: read again at every Refresh
  std::vector<size_t> FToClean;    // the ended lists that can be read
  std::unordered_map<std::string, std::vector<size_t>> FEndedNaming;  // file -> ended lists naming it
  bool FComplete = true;           // no owner file was missed since the last Refresh
};

void TCleanUp::Scan() {
  const int copy = ::fcntl(FDir, F_DUPFD_CLOEXEC, 0);
  DIR* listing = copy >= 0 ? ::fdopendir(copy) : nullptr;
  if (!listing) {
    if (copy >= 0) ::close(copy);
    FComplete = false;
    return;
  }
  ::rewinddir(listing);
  for (;;) {
    errno = 0;
    const dirent* entry = ::readdir(listing);
    if (!entry) {
      if (errno != 0) FComplete = false;
      break;
    }
    if (entry->d_type != DT_REG && entry->d_type != DT_UNKNOWN) continue;
    if (IsOwnerName(entry->d_name)) Learn(entry->d_name, false);
  }
  ::closedir(listing);
}

// Learns the owner file Name, when it is a regular file of the user's not yet known
// under that name (Reported: the watch reports it made anew, so it is learned again).
// Everything else (another user's files, links, folders) is passed over from what one
// fstatat tells, before anything is opened; a file that vanished meanwhile was removed
// by its owner or a clean-up and is passed over too. One that cannot be looked at or
// read makes the knowledge incomplete. An owner file found unlocked and listing nothing
// is removed at once (see EnsureOwnerFile).
void TCleanUp::Learn(const char* Name, bool Reported) {
  struct stat named {};
  if (::fstatat(FDir, Name, &named, AT_SYMLINK_NOFOLLOW) != 0) {
    if (errno != ENOENT) FComplete = false;
    return;
  }
  if (!IsUsersFile(named) || (!Reported && FKnownFiles.count({Name, IdentityOf(named)}))) return;
  TFd fd(::openat(FDir, Name, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
  struct stat held {};
  if (fd.Get() < 0 || ::fstat(fd.Get(), &held) != 0) {
    if (fd.Get() >= 0 || errno != ENOENT) FComplete = false;
    return;
  }
  if (!IsUsersFile(held)) return;
  TKnown known;
  known.Name = Name;
  known.Id = IdentityOf(held);
  // The lock is tried on a descriptor of its own, so this process's own owner file
  // (locked through another descriptor) counts as held, as another instance's does.
  if (::flock(fd.Get(), LOCK_EX | LOCK_NB) != 0) {
    if (errno != EWOULDBLOCK) {
      FComplete = false;
      return;
    }
    known.Readable = ReadMore(fd.Get(), known.List);
  } else {
    known.Readable = ReadMore(fd.Get(), known.List);
    if (known.Readable && known.List.Empty()) {
      RemoveIfSame(FDir, Name, fd.Get());
      return;
    }
    known.Ended = held.st_size > 0;
  }
  FKnownFiles.insert({known.Name, known.Id});
  const size_t index = FLists.size();
  if (!known.Ended) {
    FLiving.push_back(index);
  } else if (known.Readable) {
    for (const std::string& file : known.List.Owned) FEndedNaming[file].push_back(index);
    for (const std::string& file : known.List.Removing) FEndedNaming[file].push_back(index);
    FToClean.push_back(index);
  }
  FLists.push_back(std::move(known));
}

// Brings what is known of the owner files up to date: the owner files made since the
// last time (reported by the watch, or found by reading the folder whole) are learned,
// and the lines added to every list not yet ended are read. False when something may
// have been missed.
bool TCleanUp::Refresh() {
  std::vector<std::string> made;
  const bool reported = FWatch.Drain(made);
  // An owner file that could not be learned before is looked for again: the folder is
  // read whole, as it is without the watch's reports.
  const bool rescan = !reported || !FComplete;
  FComplete = true;
  if (rescan) {
    Scan();
  } else {
    for (const std::string& name : made) {
      if (IsOwnerName(name.c_str())) Learn(name.c_str(), true);
    }
  }
  bool complete = FComplete;
  for (const size_t index : FLiving) {
    TKnown& known = FLists[index];
    TFd fd(::openat(FDir, known.Name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
    struct stat st {};
    if (fd.Get() < 0 ? errno != ENOENT : ::fstat(fd.Get(), &st) != 0) {
      complete = false;
    } else if (fd.Get() >= 0 && IdentityOf(st) == known.Id && known.Readable) {
      known.Readable = ReadMore(fd.Get(), known.List);
    }
    // A list removed (or replaced) meanwhile still counts with what it listed last; a
    // file made under its name since is learned as a new one.
    if (!known.Readable) complete = false;
  }
  return complete;
}

// What becomes of File, listed by the dead list Working, given what the others list now.
TCleanUp::TVerdict TCleanUp::Judge(const std::string& File, const TIdentity& Working) {
  bool claimed = false;
  for (const size_t index : FLiving) {
    const TKnown& known = FLists[index];
    // Another instance's own file may be forgotten by the dead list; one another
    // clean-up claims stays with it.
    if (known.List.Owned.count(File)) return TVerdict::Forget;
    if (known.List.Removing.count(File)) claimed = true;
  }
  if (claimed) return TVerdict::Leave;
  const auto naming = FEndedNaming.find(File);
  if (naming == FEndedNaming.end()) return TVerdict::Remove;
  for (const size_t index : naming->second) {
    const TKnown& other = FLists[index];
    if (other.Id == Working) continue;
    // Held by another clean-up at this moment (or not to be told): it is at that file.
    TFd fd(::openat(FDir, other.Name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
    struct stat st {};
    if (fd.Get() < 0) {
      if (errno == ENOENT) continue;  // done with and removed by its holder
      return TVerdict::Leave;
    }
    if (::fstat(fd.Get(), &st) != 0) return TVerdict::Leave;
    if (IdentityOf(st) != other.Id) continue;
    if (::flock(fd.Get(), LOCK_EX | LOCK_NB) != 0) return TVerdict::Leave;
  }
  return TVerdict::Remove;
}

// Removes the Pinned files (names of the dead list Working, each open) that no other
// list claims now. False when a file stays, so that the dead list must stay too.
bool TCleanUp::Settle(const TIdentity& Working, std::vector<std::pair<std::string, TFd>>& Pinned) {
  bool done = true;
  const bool complete = Refresh();
  for (auto& [file, fd] : Pinned) {
    const TVerdict verdict = complete ? Judge(file, Working) : TVerdict::Leave;
    if (verdict == TVerdict::Remove) {
      (void)InjectedFileFault(TFileStep::RemoveLeftover);
      // Not the file opened any more: what bears the name now stays, and so does the list.
      if (!RemoveIfSame(FDir, file, fd.Get())) {
        struct stat st {};
        if (::fstatat(FDir, file.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0) done = false;
      }
    } else if (verdict == TVerdict::Leave) {
      done = false;
    }
    fd.Reset();
  }
  Pinned.clear();
  return done;
}

// Removes the files the dead list FLists[Index] names, in groups of at most
// PinnedAtOnce open at once, and then the dead list itself when none of them stays.
void TCleanUp::CleanDeadList(size_t Index) {
  // Copied: FLists grows while the work goes on.
  const std::string name = FLists[Index].Name;
  const TIdentity id = FLists[Index].Id;
  TFd lock(::openat(FDir, name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
  struct stat held {}, named {};
  // Taken by another clean-up meanwhile, or done with and removed: its files are not ours.
  if (lock.Get() < 0 || ::flock(lock.Get(), LOCK_EX | LOCK_NB) != 0 || ::fstat(lock.Get(), &held) != 0 ||
      IdentityOf(held) != id || ::fstatat(FDir, name.c_str(), &named, AT_SYMLINK_NOFOLLOW) != 0 ||
      IdentityOf(named) != id) {
    return;
  }
  const TList& list = FLists[Index].List;
  std::vector<std::string> files(list.Owned.begin(), list.Owned.end());
  files.insert(files.end(), list.Removing.begin(), list.Removing.end());
  std::vector<std::pair<std::string, TFd>> pinned;
  bool done = true;
  for (size_t next = 0; next < files.size() || !pinned.empty();) {
    if (next < files.size() && pinned.size() < PinnedAtOnce) {
      const std::string& file = files[next];
      struct stat before {}, after {};
      // Only the user's regular files are opened; a file gone is done with.
      if (::fstatat(FDir, file.c_str(), &before, AT_SYMLINK_NOFOLLOW) != 0 || !IsUsersFile(before)) {
        ++next;
        continue;
      }
      TFd fd(::openat(FDir, file.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
      // Out of descriptors: those open are settled first, and this one is tried again.
      if (fd.Get() < 0 && errno == EMFILE && !pinned.empty()) {
        done = Settle(id, pinned) && done;
        continue;
      }
      ++next;
      // A file gone is done with; one that cannot be opened, or was replaced, stays.
      if (fd.Get() < 0 ? errno != ENOENT
                       : ::fstat(fd.Get(), &after) != 0 || IdentityOf(after) != IdentityOf(before)) {
        done = false;
      } else if (fd.Get() >= 0) {
        pinned.emplace_back(file, std::move(fd));
      }
      continue;
    }
    done = Settle(id, pinned) && done;
  }
  // A dead list goes once none of its files is left; otherwise a later start tries again.
  if (done) RemoveIfSame(FDir, name, lock.Get());
}

// Removes from Folder the files that the owner files of ended instances list, and those
// owner files, without ever removing a file that a living instance lists, and without
// waiting for any other process. False when it could not run.
//
// An owner file whose lock can be taken and that lists something belongs to no living
// instance: its owner wrote it only while holding its lock, so it has ended, and the
// file never changes again. The clean-up works through such dead lists one at a time,
// holding the lock of the one it works on, after checking that the file still bears its
// name: a list is only ever removed by the holder of its lock, so it keeps its name
// while the clean-up holds it, and the lock is the clean-up's claim on the files it
// lists. That claim needs no new byte on the volume. For each group of those files the
// clean-up opens them (an inode cannot be reused while it is open), and only then learns
// what the others list:
// - the owner files made since it began, which the folder's watch reports (the kernel
//   queues a report before the call that made the file returns), or which reading the
//   folder whole finds again where there is no watch;
// - the lines added since to every list not ended, read on from where it stopped.
// An instance lists each name before it makes the file, in an owner file it made
// before and holds; so a living instance's file that was made before the opening is
// seen listed, and the dead list forgets it. A file made after the opening is another
// inode, which the removal (of the name only while it still leads to the opened inode)
// never touches.
// A name that other ended lists also name is removed only when none of them is held at
// that moment. Of two clean-ups after one file, the one that took its dead list later
// knows the other's list (it was there before), and finds it held unless the other is
// done, its removal over; so the name is never removed by both. A name left for that
// keeps its dead list for a later start. Every owner file is read once, and the lists
// not ended (those of the few living instances) again only for the lines added; so the
// work grows with the folder's entries and the lists' lengths, and at most
// PinnedAtOnce listed files are open at once. Without a watch the folder is read whole
// again for each group, which costs time but no safety.
bool RemoveLeftovers(const std::string& Folder) {
  TFd dir(OpenFolder(Folder));
  if (dir.Get() < 0) return false;
  TCleanUp cleanUp(dir.Get());
  cleanUp.Scan();
  cleanUp.CleanDeadLists();
  return true;
}

std::string WithSeparator(std::string Folder) {
  if (!Folder.empty() && Folder.back() != '/') Folder += '/';
  return Folder;
}

}  // namespace

std::string CreateOwnedFile(const std::string& Folder, const std::function<std::string()>& NextName,
                            const std::function<int(const std::string& Name)>& Create) {
  const std::string folder = WithSeparator(Folder);
  bool first;
  {
    std::lock_guard lock(GLock);
    const auto it = GClaims.find(folder);
    // Only while this process has no file there: once it has, an owner file removed
    // behind its back lists nothing on disk until EnsureOwnerFile makes it again, and a
    // clean-up then could take its files for a dead instance's.
    first = it == GClaims.end();
  }
  // The first file of this process there: the leftovers of ended instances go first.
  if (first) RemoveLeftovers(folder);

  std::lock_guard lock(GLock);
  TFd dir(OpenFolder(folder));
  int error = dir.Get() < 0 ? errno : 0;
  // A folder that cannot be read keeps no owner file anybody could find again: its file
  // is made unlisted. In one that can, a file is made only once it is listed.
  TFolderClaim* claim = dir.Get() >= 0 ? &GClaims[folder] : nullptr;
  const bool listed = claim && EnsureOwnerFile(dir.Get(), *claim);
  if (claim && !listed) {
    error = errno;
    EndClaimIfEmptyLocked(folder);
    errno = error;
    return "";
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
    if (listed) claim->Names.push_back(file);
    // A name not listed for sure (the volume is full) gets no file.
    const bool named = !listed || Append(*claim, file + '\n');
    error = named ? Create(folder + file) : errno;
    if (error == 0) {
      made = folder + file;
      if (listed) GOwnedFolder[made] = folder;
      break;
    }
    if (listed) {
      claim->Names.pop_back();
      Append(*claim, '-' + file + '\n');
    }
    if (error != EEXIST) break;
  }
  if (claim) EndClaimIfEmptyLocked(folder);
  errno = made.empty() ? error : 0;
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
  const auto at = std::find(claim.Names.begin(), claim.Names.end(), file);
  if (at == claim.Names.end()) return;
  claim.Names.erase(at);
  Append(claim, '-' + file + '\n');
  EndClaimIfEmptyLocked(folder);
}

bool RemoveTempLeftovers(const std::string& Folder) {
  const std::string folder = WithSeparator(Folder.empty() ? DefaultTempFolder() : Folder);
  return !folder.empty() && RemoveLeftovers(folder);
}
