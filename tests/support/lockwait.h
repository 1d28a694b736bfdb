// Makes a thread blocked on a file lock observable, so a test can show that a worker
// waits at a lock instead of sleeping and finding that it has not passed yet.
#pragma once

#include <string>

// True while a request for an exclusive flock on the file Path waits for another
// holder: the kernel lists waiting requests in /proc/locks.
bool ExclusiveLockAwaited(const std::string& Path);
