#include "engine/tempowners.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <random>
#include <set>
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
// most this many at once: well below the usual limit of 1024 descriptors a process may
// hold, so that a history of thousands of snapshots is still removed in full.
constexpr size_t LeftoversAtOnce = 256;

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
// file the owner made or is about to make, "?NAME" a file of an ended instance that the
// owner is removing, "-NAME" drops either again. Bytes once written never change, so a
// reader that runs while the owner appends sees every line written before it began,
// never a line torn by a rewrite.
struct TList {
  std::set<std::string> Owned;     // "NAME"
  std::set<std::string> Removing;  // "?NAME"

  bool Names(const std::string& Name) const { return Owned.count(Name) || Removing.count(Name); }
};

// The list of the owner file Fd, or none when it is too long to be one of ours or
// cannot be read.
std::optional<TList> ReadList(int Fd) {
  struct stat st {};
  if (::fstat(Fd, &st) != 0 || st.st_size > MaxOwnerBytes) return std::nullopt;
  std::string text(static_cast<size_t>(st.st_size), '\0');
  const int64_t done = ReadUpToAt(Fd, text.data(), text.size(), 0);
  if (done < 0) return std::nullopt;
  text.resize(static_cast<size_t>(done));
  TList list;
  size_t at = 0;
  while (at < text.size()) {
    size_t end = text.find('\n', at);
    // A last line without its end is being written: what it says is not yet true.
    if (end == std::string::npos) break;
    std::string line = text.substr(at, end - at);
    at = end + 1;
    const char mark = line.empty() ? '\0' : line[0];
    const std::string name = mark == '?' || mark == '-' ? line.substr(1) : line;
    if (!IsTempName(name)) continue;
    if (mark == '-') {
      list.Owned.erase(name);
      list.Removing.erase(name);
    } else if (mark == '?') {
      list.Removing.insert(name);
    } else {
      list.Owned.insert(name);
    }
  }
  return list;
}

// This process's files in one folder, and its owner file there.
struct TFolderClaim {
  int Lock = -1;                    // the owner file, flocked exclusively while open
  std::string LockName;             // its name in the folder
  TIdentity LockId;                 // its device and inode
  off_t End = 0;                    // where its next line goes
  bool Torn = false;                // the last append failed: the file may end mid-line
  std::vector<std::string> Names;   // the files owned there, by name in the folder
  std::set<std::string> Removing;   // files of ended instances this process is removing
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

// Adds Text (whole lines) at the end of the claim's owner file. False when it was not
// all written: the lines may then be missing, and the last one cut short.
//
// Plain pwrite rather than WriteAllAt: the file layer's write fault stands for a full
// volume under a document's data, which a few bytes at the end of an owner file seldom
// meet (they need a new block once in 256 lines), so the fault is left to the data.
bool Append(TFolderClaim& Claim, const std::string& Text) {
  if (Claim.Lock < 0) return false;
  // After a failed append the file may end in part of a line, which the next text must
  // not complete: it begins on a line of its own (an empty line names nothing).
  const std::string text = Claim.Torn ? '\n' + Text : Text;
  size_t done = 0;
  while (done < text.size()) {
    const ssize_t written = ::pwrite(Claim.Lock, text.data() + done, text.size() - done,
                                     Claim.End + static_cast<off_t>(done));
    if (written < 0 && errno == EINTR) continue;
    if (written <= 0) {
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
// our back, listing what the claim holds. False when none can be made.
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
      ::unlinkat(Dir, name.c_str(), 0);
      return false;
    }
    if (::fstat(fd.Get(), &held) != 0 || ::fstatat(Dir, name.c_str(), &named, AT_SYMLINK_NOFOLLOW) != 0 ||
        IdentityOf(held) != IdentityOf(named)) {
      continue;
    }
    Claim.Lock = fd.Release();
    Claim.LockName = name;
    Claim.LockId = IdentityOf(held);
    Claim.End = 0;
    Claim.Torn = false;
    std::string text;
    for (const std::string& owned : Claim.Names) text += owned + '\n';
    for (const std::string& removing : Claim.Removing) text += '?' + removing + '\n';
    if (!text.empty()) Append(Claim, text);
    return true;
  }
  return false;
}

// With GLock held: the claim on Folder ends when it holds nothing any more, and its
// owner file goes. Its lines all dropped, the file names nothing even before the name
// goes, so the order of removal and unlock does not matter.
void EndClaimIfEmptyLocked(const std::string& Folder) {
  const auto it = GClaims.find(Folder);
  if (it == GClaims.end() || !it->second.Names.empty() || !it->second.Removing.empty()) return;
  TFolderClaim claim = std::move(it->second);
  GClaims.erase(it);
  if (claim.Lock < 0) return;
  TFd dir(OpenFolder(Folder));
  if (dir.Get() >= 0) RemoveIfSame(dir.Get(), claim.LockName, claim.Lock);
  ::close(claim.Lock);
}

// An owner file of the user's, open (not locked) as found by a scan of its folder.
struct TOwnerFile {
  std::string Name;
  TIdentity Id;
  TFd Fd;
};

// The owner files of a folder, as one scan found them.
struct TOwnerScan {
  std::vector<TOwnerFile> Files;
  // False when one may have been missed: the folder could not be listed to its end, or
  // a file could not be looked at or opened (out of descriptors, a read error).
  bool Complete = true;
};

// The owner files of Dir that are regular files of the user's, opened. Everything else
// (another user's files, links, folders, names of other forms) is passed over from what
// the listing and one fstatat tell, before anything is opened; a file that vanished
// between listing and opening was removed by its owner or a clean-up and is passed over
// too. Holds no lock.
TOwnerScan OwnerFiles(int Dir) {
  TOwnerScan scan;
  const int copy = ::fcntl(Dir, F_DUPFD_CLOEXEC, 0);
  DIR* listing = copy >= 0 ? ::fdopendir(copy) : nullptr;
  if (!listing) {
    if (copy >= 0) ::close(copy);
    scan.Complete = false;
    return scan;
  }
  ::rewinddir(listing);
  for (;;) {
    errno = 0;
    const dirent* entry = ::readdir(listing);
    if (!entry) {
      if (errno != 0) scan.Complete = false;
      break;
    }
    if (entry->d_type != DT_REG && entry->d_type != DT_UNKNOWN) continue;
    if (!IsOwnerName(entry->d_name)) continue;
    struct stat named {};
    if (::fstatat(Dir, entry->d_name, &named, AT_SYMLINK_NOFOLLOW) != 0) {
      if (errno != ENOENT) scan.Complete = false;
      continue;
    }
    if (!IsUsersFile(named)) continue;
    TFd fd(::openat(Dir, entry->d_name, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
    if (fd.Get() < 0) {
      if (errno != ENOENT) scan.Complete = false;
      continue;
    }
    struct stat held {};
    if (::fstat(fd.Get(), &held) != 0) {
      scan.Complete = false;
      continue;
    }
    if (!IsUsersFile(held)) continue;
    scan.Files.push_back({entry->d_name, IdentityOf(held), std::move(fd)});
  }
  ::closedir(listing);
  return scan;
}

// Removes Files (names in Folder, open as Dir) that the owner files of ended instances
// list; Held are the identities of those owner files and of the others this clean-up
// holds locked. Adds to Left the files that stay for now. The steps are those
// RemoveLeftovers tells, for one batch of files.
void RemoveListedFiles(const std::string& Folder, int Dir, const std::vector<std::string>& Files,
                       const std::set<TIdentity>& Held, std::set<std::string>& Left) {
  std::map<std::string, TFd> opened;  // the files listed as being removed, open
  std::set<std::string> ownFiles;      // files that are this process's own
  TIdentity own;
  {
    std::lock_guard lock(GLock);
    TFolderClaim& claim = GClaims[Folder];
    std::string text;
    std::vector<std::string> listed;
    if (EnsureOwnerFile(Dir, claim)) {
      for (const std::string& file : Files) {
        // This process's own file of that name stays, and the dead list need not wait
        // for it; one that another clean-up of ours is at stays for now.
        if (std::find(claim.Names.begin(), claim.Names.end(), file) != claim.Names.end()) {
          ownFiles.insert(file);
          continue;
        }
        if (claim.Removing.count(file)) continue;
        text += '?' + file + '\n';
        listed.push_back(file);
      }
      own = claim.LockId;
    }
    if (!listed.empty() && Append(claim, text)) {
      for (const std::string& file : listed) opened.emplace(file, TFd());
      claim.Removing.insert(listed.begin(), listed.end());
    } else if (!listed.empty()) {
      // Not listed for sure: nothing is removed, and the lines that did get written
      // are dropped again.
      std::string drop;
      for (const std::string& file : listed) drop += '-' + file + '\n';
      Append(claim, drop);
    }
    EndClaimIfEmptyLocked(Folder);
  }
  for (const std::string& file : Files) {
    if (!opened.count(file) && !ownFiles.count(file)) Left.insert(file);
  }
  for (auto& [file, fd] : opened) {
    fd.Reset(::openat(Dir, file.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
    // A file gone since is done with; one that cannot be opened (or was replaced by
    // something else) stays.
    struct stat st {};
    if (fd.Get() < 0 ? errno != ENOENT : ::fstat(fd.Get(), &st) != 0 || !IsUsersFile(st)) {
      fd.Reset();
      Left.insert(file);
    }
  }

  // What every other owner file lists now, the living ones' and those of instances that
  // ended after the first scan, and this process's own files. When one of them cannot
  // be read, or may have been missed, it may name anything: nothing is removed.
  std::set<std::string> owned, listedElsewhere;
  std::set<TIdentity> ours = Held;
  ours.insert(own);
  const TOwnerScan scan = OwnerFiles(Dir);
  bool complete = scan.Complete;
  for (const TOwnerFile& file : scan.Files) {
    if (ours.count(file.Id)) continue;
    const std::optional<TList> list = ReadList(file.Fd.Get());
    if (!list) {
      complete = false;
      continue;
    }
    owned.insert(list->Owned.begin(), list->Owned.end());
    listedElsewhere.insert(list->Owned.begin(), list->Owned.end());
    listedElsewhere.insert(list->Removing.begin(), list->Removing.end());
  }
  {
    std::lock_guard lock(GLock);
    if (const auto it = GClaims.find(Folder); it != GClaims.end()) {
      owned.insert(it->second.Names.begin(), it->second.Names.end());
      listedElsewhere.insert(it->second.Names.begin(), it->second.Names.end());
    }
  }

  for (auto& [file, fd] : opened) {
    if (fd.Get() < 0) continue;  // gone already
    (void)InjectedFileFault(TFileStep::RemoveLeftover);
    if (!complete || listedElsewhere.count(file) || !RemoveIfSame(Dir, file, fd.Get())) {
      // Listed by another (its file, or another clean-up's), or no longer the file
      // opened: only another's own file may be forgotten here.
      if (!owned.count(file)) Left.insert(file);
    }
    fd.Reset();
  }

  std::lock_guard lock(GLock);
  if (const auto it = GClaims.find(Folder); it != GClaims.end() && !opened.empty()) {
    std::string text;
    for (const auto& entry : opened) {
      text += '-' + entry.first + '\n';
      it->second.Removing.erase(entry.first);
    }
    Append(it->second, text);
    EndClaimIfEmptyLocked(Folder);
  }
}

// Removes from Folder the files that the owner files of ended instances list, and those
// owner files, without ever removing a file that a living instance lists, and without
// waiting for any other process. False when it could not run.
//
// An owner file whose lock can be taken belongs to no living instance; the clean-up
// keeps that lock while it works, so no other clean-up handles the same list. Before it
// removes a listed file it lists the name as being removed in an owner file of its own
// ("?NAME"), opens the file (its inode cannot be reused while it is open), and only
// then reads what the other owner files list. An instance lists each name before it
// makes the file, so a file made before the opening is seen listed; one made after it
// is another inode, which the removal (of the name only while it still leads to the
// opened inode) never touches. Two clean-ups after the same name both list it before
// they read the others' lists, so at least one of them sees the other's and leaves it;
// the name then is never removed by both, and a dead list whose file was left is kept
// for a later start. The files are removed LeftoversAtOnce at a time, each batch with
// its own reading of the other lists, so that the open files never use up the
// process's descriptors.
bool RemoveLeftovers(const std::string& Folder) {
  TFd dir(OpenFolder(Folder));
  if (dir.Get() < 0) return false;

  struct TDead {
    TOwnerFile File;        // locked by this clean-up
    std::set<std::string> Lists;
  };
  std::vector<TDead> dead;
  // Lists of ended instances that cannot be read (too long to be one of ours, a read
  // error) may name any file: they stay, and so do their files, for a later start. Kept
  // locked meanwhile, as the dead lists are: an ended instance removes nothing more, so
  // they are passed over when the other lists are read again.
  std::vector<TOwnerFile> unreadable;
  for (TOwnerFile& file : OwnerFiles(dir.Get()).Files) {
    // The lock is taken on a descriptor of its own, so this process's own owner file
    // (locked through another descriptor) is never taken for an ended one.
    if (::flock(file.Fd.Get(), LOCK_EX | LOCK_NB) != 0) continue;
    const std::optional<TList> list = ReadList(file.Fd.Get());
    if (!list) {
      unreadable.push_back(std::move(file));
      continue;
    }
    TDead entry{std::move(file), {}};
    entry.Lists.insert(list->Owned.begin(), list->Owned.end());
    entry.Lists.insert(list->Removing.begin(), list->Removing.end());
    dead.push_back(std::move(entry));
  }

  // The files those lists name that exist and are the user's regular files.
  std::set<std::string> candidates;
  for (const TDead& owner : dead) {
    for (const std::string& file : owner.Lists) {
      struct stat st {};
      if (::fstatat(dir.Get(), file.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && IsUsersFile(st)) {
        candidates.insert(file);
      }
    }
  }

  std::set<TIdentity> held;
  for (const TDead& owner : dead) held.insert(owner.File.Id);
  for (const TOwnerFile& file : unreadable) held.insert(file.Id);
  std::set<std::string> left;  // candidates that stay for now
  const std::vector<std::string> files(candidates.begin(), candidates.end());
  for (size_t from = 0; from < files.size(); from += LeftoversAtOnce) {
    const size_t to = std::min(files.size(), from + LeftoversAtOnce);
    RemoveListedFiles(Folder, dir.Get(), {files.begin() + from, files.begin() + to}, held, left);
  }

  // A dead list goes once none of its files is left; otherwise a later start tries again.
  for (const TDead& owner : dead) {
    const bool done = std::none_of(owner.Lists.begin(), owner.Lists.end(),
                                   [&](const std::string& file) { return left.count(file) > 0; });
    if (done) RemoveIfSame(dir.Get(), owner.File.Name, owner.File.Fd.Get());
  }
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
    first = it == GClaims.end() || !OwnerFileLives(it->second);
  }
  // The first file of this process there: the leftovers of ended instances go first.
  if (first) RemoveLeftovers(folder);

  std::lock_guard lock(GLock);
  TFd dir(OpenFolder(folder));
  // A folder that cannot be read keeps no owner file anybody could find again: its file
  // is made unlisted. In one that can, a file is made only once it is listed.
  TFolderClaim* claim = dir.Get() >= 0 ? &GClaims[folder] : nullptr;
  const bool listed = claim && EnsureOwnerFile(dir.Get(), *claim);
  if (claim && !listed) {
    EndClaimIfEmptyLocked(folder);
    return "";
  }
  // Without the folder, Create fails there too, with its own error. A folder full of
  // our names is not a real case, but the draws never go on forever.
  std::string made;
  for (int attempt = 0; attempt < 10000; ++attempt) {
    const std::string file = NextName();
    struct stat st {};
    // A name that is taken is never listed, not even for a moment: a crash then would
    // make that file, perhaps one nobody lists, pass for ours. A name a clean-up of
    // ours is removing is taken too: its lines would drop ours.
    if (dir.Get() >= 0 && ::fstatat(dir.Get(), file.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0) continue;
    if (claim && claim->Removing.count(file)) continue;
    if (listed) claim->Names.push_back(file);
    // A name not listed for sure (the volume is full) gets no file.
    const bool named = !listed || Append(*claim, file + '\n');
    const int error = named ? Create(folder + file) : ENOSPC;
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
