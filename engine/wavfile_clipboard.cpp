// Copy, cut and paste between the document and the clipboard. The payload is the
// document's 44-byte header with the sizes of the range, followed by the range's
// samples as they lie in the snapshot (16-bit, frames interleaved). Worker thread.
#include <algorithm>
#include <cstring>
#include <exception>
#include <string>
#include <vector>

#include "engine/messages.h"
#include "engine/waveclipboard.h"
#include "engine/wavfile.h"

namespace {

// The clipboard's texts are fixed, untranslated.
constexpr const char* ClipboardErrorPrefix = "Clipboard error: ";
constexpr const char* PasteErrorPrefix = "Paste error: ";
constexpr const char* NoWaveDataText = "Clipboard does not contain WAV data.";
constexpr const char* ChannelMismatchText = "Channel count mismatch";
constexpr const char* DivisionByZeroText = "Division by zero";
constexpr const char* IncompleteText = "Clipboard data is incomplete.";
constexpr const char* WriteRefusedText = "The clipboard did not accept the data.";

// Samples per block read while a payload is built (1 MiB).
constexpr uint32_t CopyBlockSamples = 512u << 10;

// Frames [Start, End) of Store, the document's current snapshot with the header
// DocHeader and Channels channels, as a clipboard payload.
std::vector<uint8_t> BuildPayload(const TWavHeader& DocHeader, uint16_t Channels,
                                  const std::shared_ptr<TLargeFile>& Store, std::atomic<int32_t>& Progress,
                                  uint32_t Start, uint32_t End) {
  const uint64_t samples = uint64_t{End - Start} * Channels;
  TWavHeader header = DocHeader;
  header.DataSize = static_cast<uint32_t>(2 * samples);
  header.RiffSize = header.DataSize + RiffHeaderBytes;
  std::vector<uint8_t> payload(WavHeaderSize + 2 * samples);
  std::memcpy(payload.data(), &header, WavHeaderSize);
  Progress = 5;
  if (samples == 0) return payload;
  if (!Store) RaiseBadRange();
  const uint64_t first = uint64_t{Start} * Channels;
  for (uint64_t done = 0; done < samples;) {
    const auto count = static_cast<uint32_t>(std::min<uint64_t>(CopyBlockSamples, samples - done));
    const auto index = static_cast<uint32_t>(first + done);
    // A snapshot shorter than its header claims ends the copy with the store's own
    // bounds message.
    Store->ReadExactly(payload.data() + WavHeaderSize + 2 * done, index, count);
    done += count;
  }
  return payload;
}

}  // namespace

void Twavefile::DoCopy(const TOperationRequest& Request) {
  try {
    CheckRange(Request.Start, Request.End, FLength, true);
    const std::vector<uint8_t> payload =
        BuildPayload(FHeader, FChannels, Storage(), FProgress, Request.Start, Request.End);
    if (!FServices.Clipboard || !FServices.Clipboard->WriteWaveData(payload)) throw EError(WriteRefusedText);
    FProgress = 0;
  } catch (...) {
    FProgress = 0;
    throw EError(ClipboardErrorPrefix + MessageOf(std::current_exception()));
  }
}

void Twavefile::DoCut(const TOperationRequest& Request) {
  DoCopy(Request);
  DoDelete(Request);
}

void Twavefile::DoPaste(const TOperationRequest& Request) {
  const uint32_t pos = Request.Start;
  // Held from the read to the end of the worker; released on every path.
  std::vector<uint8_t> payload;
  uint32_t frames = 0;
  try {
    CheckRange(pos, pos, FLength, false);
    TWaveClipboard* clipboard = FServices.Clipboard.get();
    if (!clipboard || !clipboard->HasWaveData()) throw EError(NoWaveDataText);
    // The payload is read after the undo entry is taken: a failure from here on is
    // rolled back by the edit frame and leaves that entry.
    const auto newDataBytes = [&]() -> uint64_t {
      if (!clipboard->ReadWaveData(payload) || payload.size() < WavHeaderSize) throw EError(IncompleteText);
      TWavHeader header;
      std::memcpy(&header, payload.data(), WavHeaderSize);
      if (header.Channels == 0) throw EError(DivisionByZeroText);
      frames = header.DataSize / (2u * header.Channels);
      if (header.Channels != FChannels) throw EError(ChannelMismatchText);
      const uint64_t bytes = (uint64_t{FLength} + frames) * 2 * FChannels;
      // Checked before the payload's length, so a header that promises too much is
      // refused for its size whatever follows it.
      CheckSnapshotBytes(bytes);
      if (payload.size() - WavHeaderSize < header.DataSize) throw EError(IncompleteText);
      return bytes;
    };
    RunEdit(Request, newDataBytes, [&] {
      const auto src = Storage();
      const uint32_t at = pos * FChannels;
      const uint32_t inserted = frames * FChannels;
      FProgress = 5;
      FNewStorage->CopyFrom(src.get(), 0, 0, at);
      FProgress = 30;
      FNewStorage->WriteBlock(payload.data() + WavHeaderSize, at, inserted);
      FProgress = 60;
      FNewStorage->CopyFrom(src.get(), at, at + inserted, (FLength - pos) * FChannels);
    });
  } catch (...) {
    FProgress = 0;
    throw EError(PasteErrorPrefix + MessageOf(std::current_exception()));
  }
}
