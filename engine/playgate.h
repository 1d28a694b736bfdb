// The playback gate: playback and document operations exclude each other, across all
// running instances of one user. A playing instance holds a shared lock on a lock file;
// a worker waits until it can take the exclusive lock (no instance plays), and releases
// it at once. The kernel drops the locks of an instance that dies, so a crash never
// leaves the gate closed. Unlike a single flag, a stop in one instance does not open
// the gate while another instance still plays.
#pragma once

#include <mutex>
#include <string>

class PlaybackGate {
public:
  // Path: the lock file shared by the instances; "" for DefaultPath().
  explicit PlaybackGate(std::string Path = "");
  ~PlaybackGate();
  PlaybackGate(const PlaybackGate&) = delete;
  PlaybackGate& operator=(const PlaybackGate&) = delete;

  // $SONVARIX_GATE, else "sonvrix.lock" in $XDG_RUNTIME_DIR, else in a folder of the
  // user's own (mode 0700) under the temporary folder.
  static std::string DefaultPath();

  // Playback starts: the gate closes for every instance. Main thread.
  void Reset();
  // Playback stopped: this instance no longer holds the gate closed. Main thread.
  void Set();
  // Blocks, without time-out, until no instance plays the gate whose lock file is
  // Path. Worker threads; needs no gate object.
  static void WaitAt(const std::string& Path);
  const std::string& Path() const { return FPath; }

private:
  std::string FPath;
  std::mutex FLock;
  int FPlayHandle = -1;  // open, with a shared lock, while this instance plays
};
