#include "audio_io/playunit.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "engine/cache.h"
#include "engine/messages.h"

namespace {

uint32_t PlayerStreamProc(uint32_t Handle, void* Buffer, uint32_t Length, void* User) {
  if (!User) return AudioStreamEnd;
  return static_cast<TPlayer*>(User)->FillBuffer(Handle, Buffer, Length);
}

}  // namespace

TPlayer::TPlayer() : TPlayer(NewSdlAudioOut()) {}

TPlayer::TPlayer(std::unique_ptr<AudioOut> Out) : FOut(std::move(Out)) {
  if (!FOut->Init())
    RaiseMsg("playunit.play_unit_bass_init_error", "Sound output error at %s. Code: %d",
             {std::string(FOut->FailedCall()), static_cast<long long>(FOut->ErrorCode())});
}

TPlayer::~TPlayer() {
  // The owner may be half destroyed by now: the closing stop reports to nobody.
  OnPlayStatus = nullptr;
  Close();
}

int64_t TPlayer::BytesPerSample() const {
  return FFormat.wBitsPerSample == 0 ? 2 : FFormat.wBitsPerSample / 8;
}

bool TPlayer::Open(std::shared_ptr<TLargeFile> Store, PlaybackGate* Gate, int64_t StartSample,
                   int64_t SampleCount, const TWaveFormatEx& Format, bool Loop) {
  Close();
  if (!Store) return false;
  // The store and the stream hold 16-bit samples; another width would make the
  // callback copy more bytes than the output asked for.
  if (Format.wBitsPerSample != 0 && Format.wBitsPerSample != 16) return false;

  FStore = std::move(Store);
  FGate = Gate;
  FStartSample = StartSample;
  FFormat = Format;
  FLoop = Loop;
  FEnded = false;
  const int64_t bps = BytesPerSample();
  FTotalBytes = SampleCount <= 0 ? 0 : std::min(SampleCount, std::numeric_limits<int64_t>::max() / bps) * bps;
  FPosBytes = 0;

  const uint32_t stream = FOut->StreamCreate(FFormat.nSamplesPerSec, FFormat.nChannels, &PlayerStreamProc, this);
  if (stream == 0) {
    FStore.reset();
    const int32_t code = FOut->ErrorCode();
    if (code != 0)
      RaiseMsg("playunit.play_unit_bass_error", "Sound output error at %s: %d",
               {std::string(FOut->FailedCall()), static_cast<long long>(code)});
    return false;
  }
  FStream = stream;
  SetVolume(FVolume);
  return true;
}

void TPlayer::Play() {
  if (FStream == 0) return;
  if (FEnded) StopChannel(false);
  if (FGate) FGate->Reset();
  FOut->ChannelPlay(FStream);
  FPlaying = true;
  if (OnPlayStatus) OnPlayStatus(true);
}

void TPlayer::Stop() { StopChannel(false); }

void TPlayer::Close() { StopChannel(true); }

void TPlayer::StopChannel(bool FreeStream) {
  if (const uint32_t stream = FStream) {
    FOut->ChannelStop(stream);
    if (FreeStream) {
      FOut->StreamFree(stream);
      FStream = 0;
      FStore.reset();
    }
  }
  FPosBytes = 0;
  FEnded = false;
  FPlaying = false;
  if (OnPlayStatus) OnPlayStatus(false);
  if (FGate) FGate->Set();
  // Without a stream nothing can close the gate again before the next Open names one,
  // so the player need not keep a gate that may not outlive the document.
  if (FreeStream) FGate = nullptr;
}

void TPlayer::SetVolume(int32_t Value) {
  FVolume = std::clamp(Value, 0, 1000);
  if (FStream != 0) FOut->SetVolume(FStream, static_cast<float>(FVolume / 1000.0));
}

int64_t TPlayer::GetPosition() {
  if (FStream == 0) return 0;
  const int64_t pos = FOut->GetPosition(FStream);
  if (pos < 0) return 0;
  return (pos / BytesPerSample() + FStartSample) / FFormat.nChannels;
}

void TPlayer::GetLevels(TLevels& Levels) {
  if (FStream == 0) {
    Levels.fill(0);
    return;
  }
  const uint32_t raw = FOut->GetLevel(FStream);
  FRawLevels[0] = static_cast<int16_t>(raw & 0xFFFFu);
  FRawLevels[1] = static_cast<int16_t>(raw >> 16);
  if (!FOut->IsActive(FStream)) StopChannel(false);
  const int n = std::min<int>(FFormat.nChannels, 8);
  for (int i = 0; i < 8; ++i) {
    if (i < n) {
      // 127/90: -90 dB maps to just below 1, 0 dB to 128. The magnitude is taken in
      // 32 bits so that -32768 counts as 32768.
      const double db = AmplitudeToDb(std::abs(static_cast<int32_t>(FRawLevels[i])));
      Levels[i] = static_cast<int16_t>(std::trunc(db * 1.4111111111111112 + 128));
    } else {
      Levels[i] = 0;
    }
  }
}

uint32_t TPlayer::FillBuffer(uint32_t Handle, void* Buffer, uint32_t Length) noexcept {
  TLargeFile* store = FStore.get();
  if (!store || Handle == 0 || Handle != FStream) return AudioStreamEnd;
  try {
    const int64_t bps = BytesPerSample();
    int64_t pos = FPosBytes.load(std::memory_order_relaxed);
    int64_t n = Length / bps;
    if (pos + Length > FTotalBytes) n = (FTotalBytes - pos) / bps;
    uint32_t got = 0;
    if (n > 0) {
      // An index outside the store's 32-bit sample range reads nothing: the range ends.
      const int64_t index = pos / bps + FStartSample;
      if (index >= 0 && index <= std::numeric_limits<uint32_t>::max())
        got = store->ReadBlock(Buffer, static_cast<uint32_t>(index), static_cast<uint32_t>(n));
      FPosBytes.store(pos + got, std::memory_order_relaxed);
    }
    if (got > 0) {
      FEnded = false;
      return got;
    }
    if (FLoop) {
      FPosBytes = 0;
      FEnded = false;
      return 0;
    }
  } catch (...) {
    // A store that cannot be read ends the range like its end would.
  }
  FEnded = true;
  return AudioStreamEnd;
}
