// The playback gate seen as another instance sees it: a descriptor of its own tries,
// without waiting, to lock the gate's file exclusively.
#pragma once

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <string>

// True while some holder, this process included, keeps the lock file at Path closed.
inline bool GateClosed(const std::string& Path) {
  const int fd = open(Path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
  if (fd < 0) return false;
  const bool held = flock(fd, LOCK_EX | LOCK_NB) != 0;
  close(fd);
  return held;
}
