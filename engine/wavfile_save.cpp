// The save workers: a frame range of the document written through an audio writer.
//
// A save never writes into its target directly: the writer fills a new file in the
// target's folder, which replaces the target (rename) only once it is complete and on
// disk. A failed save leaves the old target as it was and removes the new file.
#include <algorithm>
#include <cctype>
#include <cerrno>
#include <filesystem>
#include <vector>

#include "engine/fileio.h"
#include "engine/messages.h"
#include "engine/mp3settings.h"
#include "engine/savewriter.h"
#include "engine/wavfile.h"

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

// The save code for a target's extension; 0 for one no writer handles.
int32_t SaveOperation(const std::string& Extension) {
  const std::optional<TSaveFormat> format = SaveFormatFor(Extension);
  if (!format) return 0;
  switch (*format) {
    case TSaveFormat::MP3: return opSaveMP3;
    case TSaveFormat::AIFF: return opSaveAIFF;
    case TSaveFormat::WAV: break;
  }
  return opSaveWAV;
}

TSaveFormat SaveFormatOf(int32_t Operation) {
  switch (Operation) {
    case opSaveMP3: return TSaveFormat::MP3;
    case opSaveAIFF: return TSaveFormat::AIFF;
    default: return TSaveFormat::WAV;
  }
}

}  // namespace

bool Twavefile::HasWriterFor(const std::string& Target) {
  return SaveOperation(SaveExtension(ResolveReplaceTarget(Target).File)) != 0;
}

bool Twavefile::RefusedAsEmptyMp3(int32_t Operation, uint32_t Start, uint32_t End) {
  // An MP3 file holds whole frames of audio and no decoder opens one without any, so an
  // empty document (or range) is refused before the settings are asked for, and the
  // file it would replace stays as it is.
  if (Operation != opSaveMP3 || End > Start) return false;
  ShowError(Msg("wavfile.wavfile_mp3_empty", "An MP3 file cannot be empty: there is no audio to save."));
  return true;
}

bool Twavefile::AcceptsSaveTarget(const std::string& FileName) {
  const TReplaceTarget target = ResolveReplaceTarget(FileName);
  // A refused target keeps the name given, whose extension names the writer, as in
  // the save's own check.
  const int32_t operation = SaveOperation(SaveExtension(target.File));
  if (!target.Refusal.empty()) {
    ShowError(WriterPrefix(operation) + target.Refusal);
    return false;
  }
  // The window saves the whole document or a selection, which is never empty: only an
  // empty document has nothing to save.
  return !RefusedAsEmptyMp3(operation, 0, FLength);
}

int32_t Twavefile::Mp3BitrateAt(int32_t Index) const { return ::Mp3BitrateAt(FSampleRate, Index); }

bool Twavefile::StartSave(TOperationRequest Request) {
  if (FBusy) return false;
  if (!Storage()) {  // nothing to save: refused before the MP3 settings are asked for
    ShowError(NoDocumentText());
    return false;
  }
  // The file the links lead to decides the format it gets. A target that will be
  // refused keeps its own name's extension, which chooses the message of the refusal.
  const int32_t operation = SaveOperation(SaveExtension(ResolveReplaceTarget(Request.SaveTarget).File));
  if (operation == 0 || RefusedAsEmptyMp3(operation, Request.Start, Request.End)) return false;
  InitPcmFormat(Request.SaveFormat, FSampleRate, FChannels, 16);
  if (operation == opSaveMP3) {
    // Without a provider the dialog's initial choices hold.
    TMp3Choices choices;
    if (FServices.Mp3Settings && !FServices.Mp3Settings->AskMp3Settings(FSampleRate, choices)) return false;
    Request.Mp3Settings = Mp3SettingsFromChoices(FSampleRate, choices);
  }
  Request.Operation = operation;
  StartOperation(Request);
  // Still busy unless the worker thread could not be started (already reported).
  return FBusy;
}

void Twavefile::DoSave(const TOperationRequest& Request) {
  FProgress = 0;
  const int32_t operation = Request.Operation;
  const uint32_t start = Request.Start, end = Request.End;
  // Checked before any file exists. An end at or before the start saves no samples.
  if (start > FLength || end > FLength) RaiseBadRange();
  if (!FServices.Writers) RaiseMsg("wavfile.wavfile_not_available", "This operation is not available yet.");
  const uint64_t frames = end > start ? end - start : 0;
  const uint64_t first = uint64_t{FChannels} * start;
  const uint64_t samples = uint64_t{FChannels} * frames;
  const uint64_t blocks = samples / SaveBlockSamples;
  const uint32_t rest = static_cast<uint32_t>(samples % SaveBlockSamples);
  const uint64_t divisor = blocks < 2 ? 1 : blocks;
  const std::shared_ptr<TLargeFile> store = Storage();
  if (samples > 0 && !store) RaiseBadRange();

  // Checked again here, where the file is written: what the links lead to may have
  // changed since the save started, and must still be a file of the chosen kind.
  const TReplaceTarget target = ResolveReplaceTarget(Request.SaveTarget);
  if (!target.Refusal.empty()) RaiseSetup(operation, target.Refusal);
  if (SaveOperation(SaveExtension(target.File)) != operation) RaiseSetup(operation, SystemErrorText(EAGAIN));
  const std::string temp = MakeTempFileName(FolderOf(target.File));
  if (temp.empty()) RaiseSetup(operation, TempFileFailureText(errno));

  try {
    std::unique_ptr<TSaveWriter> writer = FServices.Writers->CreateWriter(SaveFormatOf(operation), temp);
    try {
      writer->Open(Request.SaveFormat, operation == opSaveMP3 ? &Request.Mp3Settings : nullptr);
    } catch (const std::exception& e) {
      RaiseSetup(operation, e.what());
    }
    std::vector<int16_t> buffer(size_t{SaveBlockSamples} * BlocksPerRead);
    for (uint64_t i = 0; i < blocks; ++i) {
      const uint64_t inRead = i % BlocksPerRead;
      if (inRead == 0) {
        const uint64_t count = std::min<uint64_t>(BlocksPerRead, blocks - i) * SaveBlockSamples;
        const uint32_t index = static_cast<uint32_t>(first + i * SaveBlockSamples);
        store->ReadExactly(buffer.data(), index, static_cast<uint32_t>(count));
      }
      FProgress = static_cast<int32_t>(i * 100 / divisor);
      if (writer->Write(buffer.data() + inRead * SaveBlockSamples, 2 * SaveBlockSamples) < 0) {
        RaiseMsg("wavfile.wavfile_error_write", "Error writing audio data");
      }
    }
    if (rest > 0) {
      const uint32_t index = static_cast<uint32_t>(first + blocks * SaveBlockSamples);
      store->ReadExactly(buffer.data(), index, rest);
      if (writer->Write(buffer.data(), 2 * rest) < 0) {
        RaiseMsg("wavfile.wavfile_error_write_final", "Error writing final audio data");
      }
    }
    // Closing completes the file; a failure there is a failed save.
    writer->Close();
    writer.reset();
    ReplaceByRename(temp, target);
  } catch (...) {
    RemoveCreatedFile(temp);
    FProgress = 0;
    throw;
  }
  // A part of the document has just replaced the file it came from (reached by its own
  // name, another spelling or a link): that file no longer holds the document, so Save
  // and the close question must still offer the whole of it. Compared once the new
  // file stands in the target's place: a hard link to the source is a name of its own,
  // which the rename replaces without touching the source.
  if (!Request.SaveWhole && LeadToSameFile(FSourceName, target.File)) FModified = true;
  FProgress = 0;
}
