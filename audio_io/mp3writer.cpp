#include "audio_io/mp3writer.h"

#include <lame/lame.h>

#include <algorithm>
#include <cstdint>

#include "engine/messages.h"

namespace {

// The encoder's worst case output for Frames input frames, in bytes: 1.25 bytes per
// frame at the output rate, plus 7200. The encoder resamples rates below 8 kHz up (and
// may choose another output rate for the bit rate), so a frame in yields OutRate / InRate
// frames out.
size_t WorstCaseBytes(uint64_t Frames, uint32_t InRate, uint32_t OutRate) {
  return static_cast<size_t>((Frames * OutRate * 5 + uint64_t{InRate} * 4 - 1) / (uint64_t{InRate} * 4) + 7200);
}

// Input frames per encoder call: about 64 Ki frames of output, so the buffer stays small
// however far the encoder resamples up. A multiple of 4, so that every piece of float
// input keeps the 16-byte alignment of the block.
uint32_t PieceFrames(uint32_t InRate, uint32_t OutRate) {
  const uint64_t frames = (uint64_t{1} << 16) * InRate / OutRate & ~uint64_t{3};
  return static_cast<uint32_t>(std::clamp<uint64_t>(frames, 4, uint64_t{1} << 30));
}

// The flush feeds the resampler's delay of 16 input frames and some silence after it;
// 32 input frames leave room for both.
constexpr uint64_t FlushFrames = 32;

// What a negative result of an encode or flush call means, in the encoder's own words.
const char* LameReason(int Code) {
  switch (Code) {
    case -1: return "mp3buf was too small";
    case -2: return "malloc() problem";
    case -3: return "lame_init_params() not called";
    case -4: return "psycho acoustic problems";
    default: return "unknown error";
  }
}

// The encoder cannot take the format or the settings.
[[noreturn]] void RaiseInitError() { RaiseMsg("mp3writer.mp3_encoder_failed_params", "LAME: init error"); }

}  // namespace

void TMP3Writer::RaiseEncoderRefused(int Code) {
  RaiseMsg("mp3writer.mp3_encoder_refused", "The MP3 encoder refused the audio: LAME error %d (%s)",
           {static_cast<long long>(Code), std::string(LameReason(Code))});
}

TMP3Writer::TMP3Writer(std::string FileName) : TAudioWriter(std::move(FileName)) {}

TMP3Writer::~TMP3Writer() {
  CloseQuietly();
  ReleaseEncoder();
}

void TMP3Writer::ReleaseEncoder() noexcept {
  if (FLame) lame_close(FLame);
  FLame = nullptr;
}

void TMP3Writer::Open(const TWaveFormatEx& Format, const TMP3Settings* EncoderSettings) {
  FFormat = Format;
  if (EncoderSettings) FSettings = *EncoderSettings;
  FFloatInput = FFormat.wFormatTag == 3 && FFormat.wBitsPerSample == 32;

  // The encoder takes one or two channels; the block arithmetic of Write needs at least
  // one, and a sample rate.
  if (FFormat.nChannels == 0 || FFormat.nChannels > 2 || FFormat.nSamplesPerSec == 0) RaiseInitError();

  FLame = lame_init();
  if (!FLame) RaiseMsg("mp3writer.mp3_encoder_failed_init", "Could not initialize LAME");
  lame_set_in_samplerate(FLame, static_cast<int>(FFormat.nSamplesPerSec));
  if (FSettings.Mono || FFormat.nChannels == 1) {
    lame_set_num_channels(FLame, 1);
    lame_set_mode(FLame, MONO);
  } else {
    lame_set_num_channels(FLame, FFormat.nChannels);
    lame_set_mode(FLame, STEREO);
  }
  lame_set_error_protection(FLame, FSettings.CRC ? 1 : 0);
  switch (FSettings.Mode) {
    case 0:
      lame_set_VBR(FLame, vbr_off);
      lame_set_brate(FLame, FSettings.Bitrate);
      break;
    case 1:
      lame_set_VBR(FLame, vbr_default);
      lame_set_VBR_q(FLame, FSettings.VbrQuality);
      if (FSettings.MinBitrate != 0) lame_set_VBR_min_bitrate_kbps(FLame, FSettings.MinBitrate);
      lame_set_VBR_max_bitrate_kbps(FLame, FSettings.MaxBitrate);
      break;
    case 2:
      lame_set_VBR(FLame, vbr_abr);
      lame_set_VBR_mean_bitrate_kbps(FLame, FSettings.Bitrate);
      if (FSettings.MinBitrate != 0) lame_set_VBR_min_bitrate_kbps(FLame, FSettings.MinBitrate);
      lame_set_VBR_max_bitrate_kbps(FLame, FSettings.MaxBitrate);
      break;
    default:
      break;
  }
  if (FSettings.FreeFormat) lame_set_free_format(FLame, 1);
  if (lame_init_params(FLame) < 0) {
    ReleaseEncoder();
    RaiseInitError();
  }
  FOutRate = static_cast<uint32_t>(std::max(lame_get_out_samplerate(FLame), 1));
  try {
    CreateStream();
  } catch (...) {
    ReleaseEncoder();
    throw;
  }
}

int64_t TMP3Writer::Write(const void* Buffer, uint32_t Count) {
  if (!FLame || FClosed) return -1;
  const uint32_t frameBytes = FFormat.nChannels * (FFloatInput ? 4u : 2u);
  const uint32_t frames = Count / frameBytes;
  if (frames == 0) return 0;
  if (FFloatInput && Buffer && reinterpret_cast<uintptr_t>(Buffer) % 16 != 0)
    RaiseMsg("mp3writer.mp3_encoder_failed_align", "Float-data should be aligned at 16 byte");
  const uint32_t inRate = FFormat.nSamplesPerSec;
  const uint32_t pieceFrames = PieceFrames(inRate, FOutRate);
  for (uint32_t done = 0; done < frames;) {
    const uint32_t n = std::min(frames - done, pieceFrames);
    const size_t size = WorstCaseBytes(n, inRate, FOutRate);
    FOutBuffer.resize(size);
    const size_t at = size_t{done} * FFormat.nChannels;
    int produced;
    if (FFloatInput) {
      const float* pcm = static_cast<const float*>(Buffer) + at;
      produced = FFormat.nChannels == 1
                     ? lame_encode_buffer_ieee_float(FLame, pcm, nullptr, static_cast<int>(n), FOutBuffer.data(),
                                                     static_cast<int>(size))
                     : lame_encode_buffer_interleaved_ieee_float(FLame, pcm, static_cast<int>(n), FOutBuffer.data(),
                                                                 static_cast<int>(size));
    } else {
      const short* pcm = static_cast<const short*>(Buffer) + at;
      // The interleaved call takes a non-const pointer but only reads the samples.
      produced = FFormat.nChannels == 1
                     ? lame_encode_buffer(FLame, pcm, nullptr, static_cast<int>(n), FOutBuffer.data(),
                                          static_cast<int>(size))
                     : lame_encode_buffer_interleaved(FLame, const_cast<short*>(pcm), static_cast<int>(n),
                                                      FOutBuffer.data(), static_cast<int>(size));
    }
    // A negative count is the encoder's refusal: the block is lost, so the save fails.
    if (produced < 0) RaiseEncoderRefused(produced);
    if (produced > 0) WriteStream(FOutBuffer.data(), static_cast<size_t>(produced));
    done += n;
  }
  return Count;
}

void TMP3Writer::Close() {
  if (Closed() || !FLame) return;
  try {
    CloseAfter([this] {
      FOutBuffer.resize(WorstCaseBytes(FlushFrames, FFormat.nSamplesPerSec, FOutRate));
      const int n = lame_encode_flush(FLame, FOutBuffer.data(), static_cast<int>(FOutBuffer.size()));
      if (n < 0) RaiseEncoderRefused(n);
      if (n > 0) WriteStream(FOutBuffer.data(), static_cast<size_t>(n));
      // The encoder left an empty frame at the start of the stream for this tag.
      const size_t tagSize = lame_get_lametag_frame(FLame, nullptr, 0);
      if (tagSize > 0 && tagSize <= StreamPosition()) {
        std::vector<unsigned char> tag(tagSize);
        if (lame_get_lametag_frame(FLame, tag.data(), tag.size()) == tagSize)
          WriteStreamAt(0, tag.data(), tag.size());
      }
    });
  } catch (...) {
    ReleaseEncoder();
    throw;
  }
  ReleaseEncoder();
}
