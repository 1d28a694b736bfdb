// The save workers: a frame range of the document written through an audio writer.
//
// A save never writes into its target directly: the writer fills a new file in the
// target's folder, which replaces the target (rename) only once it is complete and on
// disk. A failed save leaves the old target as it was and removes the new file.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <vector>

#include "messages.h"
#include "mp3settings.h"
#include "savewriter.h"
#include "wavfile.h"

namespace {

constexpr uint32_t SaveBlockSamples = 2048;
// Blocks fetched from the store per read: large reads are kernel copies, the writer
// still gets its blocks one by one.
constexpr uint32_t BlocksPerRead = 256;

// The extension of the file name (never of a folder), from its last point on, in lower
// case; "" without one.
std::string SaveExtension(const std::string& Target) {
  const std::string name = std::filesystem::path(Target).filename().string();
  const size_t point = name.find_last_of('.');
  if (point == std::string::npos) return "";
  std::string ext = name.substr(point);
  std::transform(ext.begin(), ext.end(), ext.begin(), [](unsigned char c) { return std::tolower(c); });
  return ext;
}

std::string WriterPrefix(int32_t Operation) {
  switch (Operation) {
    case opSaveMP3: return Msg("wavfile.wavfile_mp3_failed", "MP3 Writer setup failed: ");
    case opSaveAIFF: return Msg("wavfile.wavfile_aif_failed", "AIFF Writer setup failed: ");
    default: return Msg("wavfile.wavfile_wav_failed", "WAV Writer setup failed: ");
  }
}

[[noreturn]] void RaiseSetup(int32_t Operation, const std::string& Text) {
  throw EError(WriterPrefix(Operation) + Text);
}

// Follows the symbolic links of the target's own name, so the save replaces the file a
// link points to and keeps the link. A cycle stops after 40 links and is refused by
// the access check that follows.
std::filesystem::path ResolveTarget(const std::string& Target) {
  namespace fs = std::filesystem;
  fs::path p(Target);
  for (int hops = 0; hops < 40; ++hops) {
    std::error_code ec;
    if (!fs::is_symlink(p, ec)) break;
    const fs::path link = fs::read_symlink(p, ec);
    if (ec) break;
    p = link.is_absolute() ? link : p.parent_path() / link;
  }
  return p;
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

// Gives the complete file Temp the old target's permissions and owner (or, for a new
// target, those of a newly created file), puts it on disk and renames it over Target.
void ReplaceTarget(const std::string& Temp, const std::string& Target, const struct stat* Old) {
  const int fd = ::open(Temp.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) RaiseSystemError(errno);
  int failure = 0;
  if (Old) {
    // Another owner is kept only where the system allows it (a privileged user, or a
    // group the user belongs to); otherwise the file becomes the user's own.
    if ((Old->st_uid != ::geteuid() || Old->st_gid != ::getegid()) &&
        ::fchown(fd, Old->st_uid, Old->st_gid) != 0) {
      (void)::fchown(fd, static_cast<uid_t>(-1), Old->st_gid);
    }
    if (::fchmod(fd, Old->st_mode & 0777) != 0) failure = errno;
  } else if (::fchmod(fd, NewFileMode()) != 0) {
    failure = errno;
  }
  if (failure == 0 && ::fsync(fd) != 0) failure = errno;
  ::close(fd);
  if (failure != 0) RaiseSystemError(failure);
  if (::rename(Temp.c_str(), Target.c_str()) != 0) RaiseSystemError(errno);
  // The new name on disk too; a folder that cannot be synced is no failure of the save.
  const std::string folder = std::filesystem::path(Target).parent_path().string();
  const int dir = ::open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dir >= 0) {
    (void)::fsync(dir);
    ::close(dir);
  }
}

}  // namespace

int32_t Twavefile::Mp3BitrateAt(int32_t Index) const { return ::Mp3BitrateAt(FSampleRate, Index); }

bool Twavefile::StartSave() {
  if (FBusy) return false;
  if (!Storage()) {  // nothing to save: refused before the MP3 settings are asked for
    ShowError(Msg("wavfile.wavfile_no_document", "No audio file is loaded."));
    return false;
  }
  const std::string ext = SaveExtension(FSaveTarget);
  InitPcmFormat(FSaveFormat, FSampleRate, FChannels, 16);
  int32_t operation;
  if (ext == ".mp3") {
    // Without a provider the dialog's initial choices hold.
    TMp3Choices choices;
    if (FServices.Mp3Settings && !FServices.Mp3Settings->AskMp3Settings(FSampleRate, choices)) return false;
    FMp3Settings = Mp3SettingsFromChoices(FSampleRate, choices);
    operation = opSaveMP3;
  } else if (ext == ".wav") {
    operation = opSaveWAV;
  } else if (ext == ".aiff") {
    operation = opSaveAIFF;
  } else {
    return false;
  }
  StartCode(operation);
  // Still busy unless the worker thread could not be started (already reported).
  return FBusy;
}

void Twavefile::DoSave() {
  FProgress = 0;
  const int32_t operation = FOperation;
  // Checked before any file exists. An end at or before the start saves no samples.
  if (FStart > FLength || FEnd > FLength) RaiseBadRange();
  if (!FServices.Writers) RaiseMsg("wavfile.wavfile_not_available", "This operation is not available yet.");
  const uint64_t frames = FEnd > FStart ? FEnd - FStart : 0;
  const uint64_t first = uint64_t{FChannels} * FStart;
  const uint64_t samples = uint64_t{FChannels} * frames;
  const uint64_t blocks = samples / SaveBlockSamples;
  const uint32_t rest = static_cast<uint32_t>(samples % SaveBlockSamples);
  const uint64_t divisor = blocks < 2 ? 1 : blocks;
  const std::shared_ptr<TLargeFile> store = Storage();
  if (samples > 0 && !store) RaiseBadRange();

  const std::filesystem::path target = ResolveTarget(FSaveTarget);
  const std::string folder = target.has_parent_path() ? target.parent_path().string() : std::string(".");
  // The refusals the writer would give when it opened the target itself.
  if (::faccessat(AT_FDCWD, folder.c_str(), W_OK | X_OK, AT_EACCESS) != 0) RaiseSetup(operation, SystemErrorText(errno));
  struct stat old {};
  bool exists = false;
  if (::lstat(target.c_str(), &old) == 0) {
    exists = true;
    if (S_ISDIR(old.st_mode)) RaiseSetup(operation, SystemErrorText(EISDIR));
    if (::faccessat(AT_FDCWD, target.c_str(), W_OK, AT_EACCESS) != 0) RaiseSetup(operation, SystemErrorText(errno));
  } else if (errno != ENOENT) {
    RaiseSetup(operation, SystemErrorText(errno));
  }
  const std::string temp = MakeTempFileName(folder + "/");
  if (temp.empty()) {
    RaiseSetup(operation, Msg("wavfile.wavfile_temp_file_error", "Cannot create temporary file."));
  }

  try {
    std::unique_ptr<TSaveWriter> writer = FServices.Writers->CreateWriter(operation, temp);
    try {
      writer->Open(FSaveFormat, operation == opSaveMP3 ? &FMp3Settings : nullptr);
    } catch (const std::exception& e) {
      RaiseSetup(operation, e.what());
    }
    std::vector<int16_t> buffer(size_t{SaveBlockSamples} * BlocksPerRead);
    for (uint64_t i = 0; i < blocks; ++i) {
      const uint64_t inRead = i % BlocksPerRead;
      if (inRead == 0) {
        const uint64_t count = std::min<uint64_t>(BlocksPerRead, blocks - i) * SaveBlockSamples;
        const uint32_t index = static_cast<uint32_t>(first + i * SaveBlockSamples);
        if (store->ReadBlock(buffer.data(), index, static_cast<uint32_t>(count)) != 2 * count) RaiseBadRange();
      }
      FProgress = static_cast<int32_t>(i * 100 / divisor);
      if (writer->Write(buffer.data() + inRead * SaveBlockSamples, 2 * SaveBlockSamples) < 0) {
        RaiseMsg("wavfile.wavfile_error_write", "Error writing audio data");
      }
    }
    if (rest > 0) {
      const uint32_t index = static_cast<uint32_t>(first + blocks * SaveBlockSamples);
      if (store->ReadBlock(buffer.data(), index, rest) != 2 * rest) RaiseBadRange();
      if (writer->Write(buffer.data(), 2 * rest) < 0) {
        RaiseMsg("wavfile.wavfile_error_write_final", "Error writing final audio data");
      }
    }
    // Closing completes the file; a failure there is a failed save.
    writer->Close();
    writer.reset();
    ReplaceTarget(temp, target.string(), exists ? &old : nullptr);
  } catch (...) {
    std::error_code ec;
    std::filesystem::remove(temp, ec);
    FProgress = 0;
    throw;
  }
  FProgress = 0;
}
