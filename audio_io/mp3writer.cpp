#include "audio_io/mp3writer.h"

#include <lame/lame.h>

#include <cstdint>

#include "engine/messages.h"

namespace {

// The encoder's worst case output for Frames input frames, in bytes.
int WorstCaseBytes(uint32_t Frames) {
  return static_cast<int>((uint64_t{Frames} * 5 + 3) / 4 + 7200);
}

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

  // The encoder takes one or two channels; the block arithmetic of Write needs at least one.
  if (FFormat.nChannels == 0 || FFormat.nChannels > 2)
    RaiseMsg("mp3writer.mp3_encoder_failed_params", "LAME: init error");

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
    RaiseMsg("mp3writer.mp3_encoder_failed_params", "LAME: init error");
  }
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
  const int size = WorstCaseBytes(frames);
  FOutBuffer.resize(static_cast<size_t>(size));
  const int n = static_cast<int>(frames);
  int produced;
  if (FFloatInput) {
    if (Buffer && reinterpret_cast<uintptr_t>(Buffer) % 16 != 0)
      RaiseMsg("mp3writer.mp3_encoder_failed_align", "Float-data should be aligned at 16 byte");
    const auto* pcm = static_cast<const float*>(Buffer);
    produced = FFormat.nChannels == 1
                   ? lame_encode_buffer_ieee_float(FLame, pcm, nullptr, n, FOutBuffer.data(), size)
                   : lame_encode_buffer_interleaved_ieee_float(FLame, pcm, n, FOutBuffer.data(), size);
  } else {
    const auto* pcm = static_cast<const short*>(Buffer);
    // The interleaved call takes a non-const pointer but only reads the samples.
    produced = FFormat.nChannels == 1
                   ? lame_encode_buffer(FLame, pcm, nullptr, n, FOutBuffer.data(), size)
                   : lame_encode_buffer_interleaved(FLame, const_cast<short*>(pcm), n,
                                                    FOutBuffer.data(), size);
  }
  // A negative count is the encoder's refusal: the block is lost, so the save fails.
  if (produced < 0) RaiseEncoderRefused(produced);
  if (produced > 0) WriteStream(FOutBuffer.data(), static_cast<size_t>(produced));
  return Count;
}

void TMP3Writer::Close() {
  if (Closed() || !FLame) return;
  try {
    CloseAfter([this] {
      unsigned char flush[7200];
      const int n = lame_encode_flush(FLame, flush, sizeof flush);
      if (n < 0) RaiseEncoderRefused(n);
      if (n > 0) WriteStream(flush, static_cast<size_t>(n));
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
