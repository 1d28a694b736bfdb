// The load worker: decodes the request's source file into the document's first
// snapshot, taking the overview and peaks the decoder built on the way (no rescan
// follows).
#include <algorithm>
#include <cerrno>
#include <filesystem>

#include "engine/messages.h"
#include "engine/snapshotdecoder.h"
#include "engine/wavfile.h"
#include "wavfile_thread.h"

namespace {

// A source that is no regular file, or that the decoder cannot read.
std::string ImportBrokenText() {
  return Msg("wavfile.wavfile_import_broken", "Could not import audio file. Format not supported or file broken");
}

}  // namespace

void Twavefile::DoLoad(const TOperationRequest& Request) {
  const std::string& source = Request.LoadSource;
  FProgress = 0;
  auto fail = [this](const std::string& Text) {
    FErrorText = Text;
    FThread->SetReturnValue(0);
  };
  // Whatever a failed load made goes: the store first, so the file is no longer held.
  auto dropSnapshot = [this] {
    PublishStorage(nullptr);
    DeleteSnapshotFile(FSnapshotName);
    FSnapshotName.clear();
  };

  // Only a regular file (links followed) reaches the decoder: opening a FIFO would wait
  // for a writer for ever, and a device or a folder is no audio file.
  // A name that leads to no file says why, rather than blaming the format.
  std::error_code statusError;
  if (!std::filesystem::is_regular_file(source, statusError)) {
    if (statusError) {
      fail(SystemErrorText(statusError.value()));
      return;
    }
    fail(ImportBrokenText());
    return;
  }

  FSnapshotName = MakeTempFileName(FTempFolder);
  if (FSnapshotName.empty()) {
    fail(TempFileFailureText(errno));
    return;
  }

  // The decoder lives only inside this call, so it is gone (its file closed) before a
  // failure deletes the snapshot or is reported. Returns the refusal's text, or "".
  auto decodeAndAdopt = [this, &source]() -> std::string {
    if (!FServices.Decoders) RaiseDecoderFailedInit();
    std::unique_ptr<TSnapshotDecoder> decoder = FServices.Decoders->Create(source, FSnapshotName);
    if (!decoder->Ok() || !decoder->Decode(FProgress)) {
      return ImportBrokenText();
    }
    if (decoder->DecodedBytes() >= std::min(decoder->SizeLimit(), DecodedBytesLimit)) {
      return Msg("wavfile.wavfile_size_exceed_2gb", "The size of the decompressed audio data exceeds the 2GB limit.");
    }
    AdoptSnapshot(FSnapshotName);
    auto peaks = TakePeaks(decoder->Filter());
    {
      std::lock_guard guard(FShareLock);
      FSourceBits = decoder->SourceBits();
    }
    if (FLength == 0) {
      peaks->FPeak = 0;
      peaks->FPeakDb = -90;
    }
    PublishOverview(std::move(peaks));
    return {};
  };

  std::string failure;
  try {
    failure = decodeAndAdopt();
  } catch (const std::exception& e) {
    failure = Msg("wavfile.wavfile_decoder_error", "Decoder error: ") + e.what();
  } catch (...) {
    dropSnapshot();
    throw;
  }
  if (failure.empty()) return;
  dropSnapshot();
  fail(failure);
}
