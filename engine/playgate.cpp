/*
 * Keeps a cross-instance playback gate on one lock file. Reset takes a shared flock while playing,
 * and Set closes the descriptor to drop it. WaitAt takes an exclusive flock and releases it at
 * once, so it returns only when no shared holder remains; FLock orders Reset and Set within the
 * instance.
 */
#include "engine/playgate.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

#include "engine/tempfolder.h"

namespace {

int OpenLockFile(const std::string& Path) {
  if (Path.empty()) return -1;
  return open(Path.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
}

int LockRetrying(int Handle, int Operation) {
  int result;
  do {
    result = flock(Handle, Operation);
  } while (result != 0 && errno == EINTR);
  return result;
}

}  // namespace

std::string PlaybackGate::DefaultPath() {
  if (const char* gate = std::getenv("SONVARIX_GATE"); gate && *gate) return gate;
  if (const char* runtime = std::getenv("XDG_RUNTIME_DIR"); runtime && *runtime) {
    return std::string(runtime) + "/sonvrix.lock";
  }
  std::string folder = DefaultTempFolder();
  if (folder.empty()) return "";
  folder += "sonvarix-" + std::to_string(getuid());
  // Use the folder only when it is a real folder of ours that nobody else may write.
  if (mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) return "";
  struct stat st {};
  // lstat does not follow a link, so a link, another user's folder, or one with group or other
  // write bits (mode 0775 gives 020) is refused and yields "".
  if (lstat(folder.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != getuid() ||
      (st.st_mode & 022) != 0) {
    return "";
  }
  return folder + "/sonvrix.lock";
}

PlaybackGate::PlaybackGate(std::string Path) : FPath(Path.empty() ? DefaultPath() : std::move(Path)) {}

PlaybackGate::~PlaybackGate() { Set(); }

void PlaybackGate::Reset() {
  std::lock_guard guard(FLock);
  if (FPlayHandle >= 0) return;
  FPlayHandle = OpenLockFile(FPath);
  // Without a lock file the gate cannot close; playback still works.
  if (FPlayHandle >= 0 && LockRetrying(FPlayHandle, LOCK_SH) != 0) {
    close(FPlayHandle);
    FPlayHandle = -1;
  }
}

void PlaybackGate::Set() {
  std::lock_guard guard(FLock);
  if (FPlayHandle < 0) return;
  close(FPlayHandle);  // drops the shared lock
  FPlayHandle = -1;
}

void PlaybackGate::WaitAt(const std::string& Path) {
  const int handle = OpenLockFile(Path);
  // Without a lock file there is nothing to wait on, so the worker goes on at once.
  if (handle < 0) return;
  if (LockRetrying(handle, LOCK_EX) == 0) flock(handle, LOCK_UN);
  close(handle);
}
