#include "engine/fileio.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <map>
#include <mutex>
#include <utility>

#include "engine/messages.h"
#include "engine/tempowners.h"

namespace {

struct TFileIdentity {
  dev_t Device;
  ino_t Inode;
  bool operator==(const TFileIdentity&) const = default;
};

// The files CreateExclusive made that are still in use, by the name they were made under.
std::mutex GCreatedLock;
std::map<std::string, TFileIdentity, std::less<>> GCreated;

std::mutex GFaultLock;
std::function<int(TFileStep)> GFault;
// Set while GFault is: the writes, which ask on every call, skip the lock without it.
std::atomic<bool> GFaultSet{false};

extern "C" void OnFileSizeSignal(int) {}

// The part of Name that does not exist: the first folder on its path that is missing,
// or Name itself when only the file is.
std::string MissingPart(const std::string& Name) {
  namespace fs = std::filesystem;
  fs::path missing(Name);
  std::error_code ec;
  for (fs::path up = missing.parent_path(); !up.empty() && up != missing; up = up.parent_path()) {
    if (fs::exists(fs::symlink_status(up, ec))) break;
    missing = up;
    if (up == up.root_path()) break;
  }
  return missing.string();
}

// Permission bits a newly created file gets from the process's umask. Read from the
// process status: changing the umask to learn it would race with other threads.
mode_t NewFileMode() {
  mode_t mask = 022;
  if (FILE* f = std::fopen("/proc/self/status", "re")) {
    char line[256];
    while (std::fgets(line, sizeof line, f)) {
      unsigned value;
      if (std::sscanf(line, "Umask: %o", &value) == 1) {
        mask = static_cast<mode_t>(value & 0777);
        break;
      }
    }
    std::fclose(f);
  }
  return 0666 & ~mask;
}

// The kernel's rule for following a link: in a folder that everybody may write and
// that has the sticky bit, only links of the user or of the folder's owner.
bool MayFollow(const struct stat& Link, const struct stat& Folder) {
  const mode_t shared = S_ISVTX | S_IWOTH;
  if ((Folder.st_mode & shared) != shared) return true;
  return Link.st_uid == ::geteuid() || Link.st_uid == Folder.st_uid;
}

// 0 when the user may access Path as Mode asks (checked with the effective ids, as
// opening does), else the error number.
int AccessError(const std::string& Path, int Mode) {
  return ::faccessat(AT_FDCWD, Path.c_str(), Mode, AT_EACCESS) == 0 ? 0 : errno;
}

}  // namespace

void WriteAll(int Handle, const void* Buffer, size_t Bytes) {
  if (const int injected = InjectedFileFault(TFileStep::Write)) RaiseSystemError(injected);
  const auto* at = static_cast<const char*>(Buffer);
  while (Bytes > 0) {
    const ssize_t n = ::write(Handle, at, Bytes);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) RaiseSystemError(errno);
    if (n == 0) RaiseSystemError(ENOSPC);
    at += n;
    Bytes -= static_cast<size_t>(n);
  }
}

void WriteAllAt(int Handle, const void* Buffer, size_t Bytes, uint64_t Offset) {
  if (const int injected = InjectedFileFault(TFileStep::Write)) RaiseSystemError(injected);
  const auto* at = static_cast<const char*>(Buffer);
  while (Bytes > 0) {
    const ssize_t n = ::pwrite(Handle, at, Bytes, static_cast<off_t>(Offset));
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) RaiseSystemError(errno);
    if (n == 0) RaiseSystemError(ENOSPC);
    at += n;
    Offset += static_cast<uint64_t>(n);
    Bytes -= static_cast<size_t>(n);
  }
}

int64_t ReadUpToAt(int Handle, void* Buffer, size_t Bytes, uint64_t Offset) {
  auto* at = static_cast<char*>(Buffer);
  size_t done = 0;
  while (done < Bytes) {
    const ssize_t n = ::pread(Handle, at + done, Bytes - done, static_cast<off_t>(Offset + done));
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return -1;
    if (n == 0) break;
    done += static_cast<size_t>(n);
  }
  return static_cast<int64_t>(done);
}

void ReadExactlyAt(int Handle, void* Buffer, size_t Bytes, uint64_t Offset) {
  const int64_t n = ReadUpToAt(Handle, Buffer, Bytes, Offset);
  if (n < 0) RaiseSystemError(errno);
  if (static_cast<size_t>(n) < Bytes) RaiseSystemError(EIO);
}

int CreateExclusive(const std::string& Name, uint32_t Mode) {
  if (const int injected = InjectedFileFault(TFileStep::CreateFile)) {
    errno = injected;
    return -1;
  }
  const int fd = ::open(Name.c_str(), O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC | O_WRONLY, static_cast<mode_t>(Mode));
  if (fd < 0) return -1;
  struct stat st {};
  const int error = ::fstat(fd, &st) != 0 ? errno : InjectedFileFault(TFileStep::FileCreated);
  if (error != 0) {
    ::close(fd);
    ::unlink(Name.c_str());
    errno = error;
    return -1;
  }
  std::lock_guard guard(GCreatedLock);
  GCreated.insert_or_assign(Name, TFileIdentity{st.st_dev, st.st_ino});
  return fd;
}

int OpenCreatedFile(const std::string& Name, int Flags, uint32_t Mode) {
  // Emptied only once it is known to be the right file.
  const bool truncate = (Flags & O_TRUNC) != 0;
  const int fd = ::open(Name.c_str(), (Flags & ~O_TRUNC) | O_NOFOLLOW | O_CLOEXEC, static_cast<mode_t>(Mode));
  if (fd < 0 && errno == ENOENT) throw ESystemError(SystemErrorText(ENOENT) + ": " + MissingPart(Name), ENOENT);
  if (fd < 0) RaiseSystemError(errno);
  bool same = true;
  {
    std::lock_guard guard(GCreatedLock);
    const auto it = GCreated.find(Name);
    if (it != GCreated.end()) {
      struct stat st {};
      same = ::fstat(fd, &st) == 0 && TFileIdentity{st.st_dev, st.st_ino} == it->second;
    }
  }
  if (!same) {
    ::close(fd);
    RaiseMsg("fileio.fileio_file_replaced", "The temporary file %s was replaced by another file.", {Name});
  }
  if (truncate && ::ftruncate(fd, 0) != 0) {
    const int error = errno;
    ::close(fd);
    RaiseSystemError(error);
  }
  return fd;
}

void ForgetCreatedFile(const std::string& Name) {
  {
    std::lock_guard guard(GCreatedLock);
    GCreated.erase(Name);
  }
  ReleaseOwnedFile(Name);
}

void RemoveCreatedFile(const std::string& Name) {
  if (Name.empty()) return;
  ::unlink(Name.c_str());
  ForgetCreatedFile(Name);
}

std::string FolderOf(const std::string& Name) {
  const std::filesystem::path file(Name);
  return file.has_parent_path() ? file.parent_path().string() : std::string(".");
}

TReplaceTarget ResolveReplaceTarget(const std::string& Name) {
  namespace fs = std::filesystem;
  TReplaceTarget target;
  target.File = Name;
  auto refuse = [&](std::string Text) {
    target.File = Name;
    target.Exists = false;
    target.Refusal = std::move(Text);
    return target;
  };
  fs::path file(Name);
  struct stat st {};
  bool exists = false;
  for (int links = 0;; ++links) {
    if (::lstat(file.c_str(), &st) != 0) {
      if (errno != ENOENT) return refuse(SystemErrorText(errno));
      if (links > 0) return refuse(SystemErrorText(ENOENT));
      break;
    }
    if (!S_ISLNK(st.st_mode)) {
      exists = true;
      break;
    }
    if (links == 40) return refuse(SystemErrorText(ELOOP));
    struct stat folder {};
    if (::stat(FolderOf(file).c_str(), &folder) != 0) return refuse(SystemErrorText(errno));
    if (!MayFollow(st, folder)) return refuse(SystemErrorText(EACCES));
    std::error_code ec;
    const fs::path link = fs::read_symlink(file, ec);
    if (ec) return refuse(SystemErrorText(ec.value()));
    file = link.is_absolute() ? link : file.parent_path() / link;
  }
  // The refusals opening the target for writing would give.
  if (const int error = AccessError(FolderOf(file), W_OK | X_OK)) return refuse(SystemErrorText(error));
  if (exists) {
    if (S_ISDIR(st.st_mode)) return refuse(SystemErrorText(EISDIR));
    if (!S_ISREG(st.st_mode)) return refuse(Msg("fileio.fileio_not_regular_file", "Not a regular file."));
    if (const int error = AccessError(file.string(), W_OK)) return refuse(SystemErrorText(error));
    target.Mode = st.st_mode & 0777;
    target.Owner = st.st_uid;
    target.Group = st.st_gid;
  }
  target.File = file.string();
  target.Exists = exists;
  return target;
}

void ReplaceByRename(const std::string& Temp, const TReplaceTarget& Target) {
  const int fd = OpenCreatedFile(Temp, O_RDONLY);
  int failure = 0;
  if (Target.Exists) {
    // Another owner is kept only where the system allows it (a privileged user, or a
    // group the user belongs to); otherwise the file becomes the user's own.
    if ((Target.Owner != ::geteuid() || Target.Group != ::getegid()) &&
        ::fchown(fd, Target.Owner, Target.Group) != 0) {
      (void)::fchown(fd, static_cast<uid_t>(-1), Target.Group);
    }
    if (::fchmod(fd, Target.Mode) != 0) failure = errno;
  } else if (::fchmod(fd, NewFileMode()) != 0) {
    failure = errno;
  }
  if (failure == 0) failure = InjectedFileFault(TFileStep::SyncFile);
  if (failure == 0 && ::fsync(fd) != 0) failure = errno;
  ::close(fd);
  if (failure != 0) RaiseSystemError(failure);
  if (const int injected = InjectedFileFault(TFileStep::Rename)) RaiseSystemError(injected);
  if (::rename(Temp.c_str(), Target.File.c_str()) != 0) RaiseSystemError(errno);
  ForgetCreatedFile(Temp);
  // The new name on disk too; a folder that cannot be synced is no failure of the save,
  // whose file has already replaced the target.
  const int dir = ::open(FolderOf(Target.File).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dir >= 0) {
    (void)::fsync(dir);
    ::close(dir);
  }
}

void IgnoreFileSizeSignal() {
#ifdef SIGXFSZ
  struct sigaction action {};
  action.sa_handler = OnFileSizeSignal;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESTART;
  sigaction(SIGXFSZ, &action, nullptr);
#endif
}

bool LeadToSameFile(const std::string& A, const std::string& B) {
  struct stat a {}, b {};
  return ::stat(A.c_str(), &a) == 0 && ::stat(B.c_str(), &b) == 0 && a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

void SetFileFaultForTest(std::function<int(TFileStep Step)> Fault) {
  std::lock_guard guard(GFaultLock);
  GFaultSet.store(static_cast<bool>(Fault), std::memory_order_release);
  GFault = std::move(Fault);
}

int InjectedFileFault(TFileStep Step) {
  if (!GFaultSet.load(std::memory_order_acquire)) return 0;
  std::lock_guard guard(GFaultLock);
  return GFault ? GFault(Step) : 0;
}
