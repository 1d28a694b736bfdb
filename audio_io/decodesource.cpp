#include "decodesource.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <vector>

#include "mp3segments.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/channel_layout.h>
#include <libavutil/log.h>
#include <libavutil/opt.h>
#include <libswresample/swresample.h>
}

namespace {

// The demuxers of audio files; FFmpeg refuses a file that probes as anything else.
constexpr const char* AudioDemuxers = "mp3,wav,w64,aiff,asf,ogg,flac,mov,matroska,aac,ac3,au,caf";
// Input bytes read without a packet before the file is given up as holding no audio
// (tests lower it).
std::atomic<int64_t> MaxReadWithoutPacket{32 << 20};

int32_t CodeOfOpenError(int Err) {
  if (Err == AVERROR(ENOMEM)) return DecodeMemory;
  if (Err == AVERROR_INVALIDDATA || Err == AVERROR_STREAM_NOT_FOUND) return DecodeFileForm;
  if (Err == AVERROR_DECODER_NOT_FOUND || Err == AVERROR_PATCHWELCOME) return DecodeCodec;
  // The file itself cannot be opened or read (missing, refused, a directory).
  for (int e : {ENOENT, EACCES, EPERM, EISDIR, ENOTDIR, ELOOP, ENAMETOOLONG, ENXIO, EIO, EMFILE, ENFILE}) {
    if (Err == AVERROR(e)) return DecodeFileOpen;
  }
  return DecodeFileForm;
}

// FFmpeg over one file. The decoded frames are converted to interleaved float by
// libswresample, straight into the caller's buffer when the frame fits, otherwise
// into FPending, which the next calls drain first.
class TFFmpegDecodeSource final : public DecodeSource {
public:
  ~TFFmpegDecodeSource() override { Close(); }

  bool Init() override {
    // Damaged input is reported through our own messages; FFmpeg's notes on it would
    // only clutter the terminal the editor was started from.
    av_log_set_level(AV_LOG_QUIET);
    return true;
  }

  bool Open(const std::string& FileName) override {
    Close();
    FFormat = avformat_alloc_context();
    if (!FFormat) return Fail(DecodeMemory);
    FFormat->interrupt_callback = {&TFFmpegDecodeSource::ReadTooFarWithoutPacket, this};
    FReadAtPacket = 0;
    FFileName = FileName;
    AVDictionary* options = nullptr;
    // Only the file protocol, and only demuxers of audio files: no name, and no file
    // (a playlist, a concat list), can make FFmpeg open a URL, a device or another file.
    av_dict_set(&options, "protocol_whitelist", "file", 0);
    av_dict_set(&options, "format_whitelist", AudioDemuxers, 0);
    // Probing holds what it reads: 1 MiB to find the format, 5 MB or 5 s of packets
    // to find the stream's parameters.
    av_dict_set(&options, "formatprobesize", "1048576", 0);
    av_dict_set(&options, "probesize", "5000000", 0);
    av_dict_set(&options, "analyzeduration", "5000000", 0);
    // Large reads (a tag's picture) go in pieces, so the check above sees each one.
    av_dict_set(&options, "blocksize", "1048576", 0);
    const std::string url = "file:" + FileName;
    int err = avformat_open_input(&FFormat, url.c_str(), nullptr, &options);
    av_dict_free(&options);
    if (err < 0) return Fail(CodeOfOpenError(err));
    err = avformat_find_stream_info(FFormat, nullptr);
    if (err < 0) return Fail(CodeOfOpenError(err));
    const AVCodec* codec = nullptr;
    FStreamIndex = av_find_best_stream(FFormat, AVMEDIA_TYPE_AUDIO, -1, -1, &codec, 0);
    if (FStreamIndex < 0) return Fail(CodeOfOpenError(FStreamIndex));
    FCodec = avcodec_alloc_context3(codec);
    if (!FCodec) return Fail(DecodeMemory);
    AVStream* stream = FFormat->streams[FStreamIndex];
    err = avcodec_parameters_to_context(FCodec, stream->codecpar);
    if (err < 0) return Fail(CodeOfOpenError(err));
    err = avcodec_open2(FCodec, codec, nullptr);
    if (err < 0) return Fail(err == AVERROR(ENOMEM) ? DecodeMemory : DecodeCodec);
    FPacket = av_packet_alloc();
    FFrame = av_frame_alloc();
    if (!FPacket || !FFrame) return Fail(DecodeMemory);

    FChannels = FCodec->ch_layout.nb_channels;
    FRate = FCodec->sample_rate;
    FOrigRes = OrigResOf(codec, stream->codecpar);
    FLength = -1;
    if (FChannels > 0 && FRate > 0) {
      int64_t frames = -1;
      if (stream->duration != AV_NOPTS_VALUE && stream->duration > 0) {
        frames = av_rescale_q(stream->duration, stream->time_base, AVRational{1, FRate});
      } else if (FFormat->duration != AV_NOPTS_VALUE && FFormat->duration > 0) {
        frames = av_rescale_q(FFormat->duration, AV_TIME_BASE_Q, AVRational{1, FRate});
      }
      if (frames > 0 && frames < INT64_MAX / 4 / FChannels) FLength = frames * FChannels * 4;
    }
    FOpen = true;
    FActive = true;
    FError = DecodeOk;
    return true;
  }

  bool GetInfo(TDecodeInfo& Info) override {
    if (!FOpen) return Fail(DecodeHandle);
    Info.chans = static_cast<uint32_t>(std::max(FChannels, 0));
    Info.origres = FOrigRes;
    return true;
  }

  float GetFreq() override { return FOpen ? static_cast<float>(FRate) : 0.0f; }

  bool IsActive() override { return FOpen && FActive; }

  int32_t GetData(float* Buffer, int32_t Bytes) override {
    if (!FOpen) return Fail(DecodeHandle), -1;
    if (!FActive) return Fail(DecodeEnded), -1;
    if (FChannels <= 0) return Fail(DecodeFormat), -1;
    const int64_t frameFloats = FChannels;
    const int64_t wanted = std::max<int32_t>(Bytes, 0) / 4 / frameFloats * frameFloats;
    int64_t have = 0;
    while (have < wanted) {
      if (FPendingAt < FPending.size()) {
        const int64_t n = std::min<int64_t>(wanted - have, static_cast<int64_t>(FPending.size() - FPendingAt));
        std::memcpy(Buffer + have, FPending.data() + FPendingAt, n * sizeof(float));
        FPendingAt += n;
        have += n;
        continue;
      }
      if (FFailure != DecodeOk) break;
      const int got = NextFrame();
      if (got == 0) break;  // drained, or a failure kept for the next call
      if (got < 0) continue;
      have += Convert(Buffer + have, wanted - have);
    }
    if (have > 0) {
      FPosition += have * 4;
      return static_cast<int32_t>(have * 4);
    }
    if (FFailure != DecodeOk) {
      // A failure is reported once; the stream then counts as ended.
      const int32_t code = FFailure;
      FActive = false;
      return Fail(code), -1;
    }
    if (FDrained) {
      FActive = false;
      return Fail(DecodeEnded), -1;
    }
    return 0;
  }

  int32_t ErrorCode() override { return FError; }

  bool DecodeSegmented(TSegmentedTarget& Target) override {
    if (!FOpen) return false;
    if (DecodeMp3Segments(FFormat, FStreamIndex, FCodec->codec, FFileName, Target, [this] { NotePacket(); }))
      return true;
    // The segments' index read the demuxer to the end: a decode from the start needs
    // the file opened anew.
    if (Target.Report.Tried) {
      const std::string name = FFileName;
      Open(name);
    }
    return false;
  }
  int64_t GetPosition() override { return FOpen ? FPosition : -1; }
  int64_t GetLength() override { return FOpen ? FLength : -1; }

  void Close() override {
    swr_free(&FResampler);
    av_channel_layout_uninit(&FResamplerLayout);
    av_frame_free(&FFrame);
    av_packet_free(&FPacket);
    avcodec_free_context(&FCodec);
    avformat_close_input(&FFormat);
    FOpen = false;
    FActive = false;
    FDrained = false;
    FFlushSent = false;
    FFailure = DecodeOk;
    FPending.clear();
    FPendingAt = 0;
    FPosition = 0;
    FDamagedAt = -1;
    FResamplerFormat = -1;
  }

private:
  bool Fail(int32_t Code) {
    FError = Code;
    return false;
  }

  static uint32_t OrigResOf(const AVCodec* Codec, const AVCodecParameters* Par) {
    const AVCodecDescriptor* desc = avcodec_descriptor_get(Codec->id);
    if (!desc || !(desc->props & AV_CODEC_PROP_LOSSLESS) || (desc->props & AV_CODEC_PROP_LOSSY)) return 0;
    int bits = Par->bits_per_raw_sample > 0 ? Par->bits_per_raw_sample : Par->bits_per_coded_sample;
    if (bits <= 0) bits = av_get_bytes_per_sample(static_cast<AVSampleFormat>(Par->format)) * 8;
    if (bits <= 0) return 0;
    const AVSampleFormat packed = av_get_packed_sample_fmt(static_cast<AVSampleFormat>(Par->format));
    const bool isFloat = packed == AV_SAMPLE_FMT_FLT || packed == AV_SAMPLE_FMT_DBL;
    return static_cast<uint32_t>(bits) | (isFloat ? OrigResFloat : 0);
  }

  // Decodes the next usable frame into FFrame: 1 when one is there, -1 when a damaged
  // or unusable frame was skipped, 0 when the data is drained or a failure was kept
  // in FFailure.
  int NextFrame() {
    for (;;) {
      int err = avcodec_receive_frame(FCodec, FFrame);
      if (err >= 0) {
        if (FFrame->ch_layout.nb_channels != FChannels || FFrame->sample_rate != FRate || FFrame->nb_samples <= 0) {
          // A change of channels or rate mid-stream cannot go into one snapshot.
          av_frame_unref(FFrame);
          return -1;
        }
        return 1;
      }
      if (err == AVERROR_EOF) {
        FDrained = true;
        return 0;
      }
      if (err == AVERROR(ENOMEM)) return Keep(DecodeMemory);
      if (err != AVERROR(EAGAIN)) return -1;  // a damaged frame
      if (FFlushSent) {
        FDrained = true;
        return 0;
      }
      err = av_read_frame(FFormat, FPacket);
      if (err == AVERROR(EAGAIN)) continue;
      if (err < 0) {
        if (err != AVERROR_EOF && err != AVERROR_INVALIDDATA && err > -4096) return Keep(DecodeUnknown);
        if (err == AVERROR_INVALIDDATA && FFormat->pb) {
          // Damaged data: read on while the demuxer moves forward over it.
          const int64_t at = avio_tell(FFormat->pb);
          if (at != FDamagedAt) {
            FDamagedAt = at;
            continue;
          }
        }
        // End of the input (or damage it cannot get past): drain the decoder so the
        // frames it still holds are delivered.
        FFlushSent = true;
        avcodec_send_packet(FCodec, nullptr);
        continue;
      }
      NotePacket();
      if (FPacket->stream_index == FStreamIndex) {
        err = avcodec_send_packet(FCodec, FPacket);
        if (err == AVERROR(ENOMEM)) {
          av_packet_unref(FPacket);
          return Keep(DecodeMemory);
        }
        // Any other refusal is a damaged packet: it is dropped.
      }
      av_packet_unref(FPacket);
    }
  }

  // FFmpeg's interrupt check, made before every read of the file. A parser that finds
  // no frame keeps everything it is given (a file of zeros would be held whole), so
  // reading stops once MaxReadWithoutPacket bytes have gone by without a packet.
  // The demuxer delivered a packet: the input read so far is accounted for.
  void NotePacket() { FReadAtPacket = FFormat->pb ? FFormat->pb->bytes_read : 0; }
  static int ReadTooFarWithoutPacket(void* Opaque) {
    const auto* self = static_cast<const TFFmpegDecodeSource*>(Opaque);
    const AVIOContext* io = self->FFormat ? self->FFormat->pb : nullptr;
    return io && io->bytes_read - self->FReadAtPacket > MaxReadWithoutPacket;
  }

  int Keep(int32_t Code) {
    FFailure = Code;
    return 0;
  }

  bool PrepareResampler() {
    const int format = FFrame->format;
    if (FResampler && format == FResamplerFormat && av_channel_layout_compare(&FFrame->ch_layout, &FResamplerLayout) == 0) {
      return true;
    }
    swr_free(&FResampler);
    av_channel_layout_uninit(&FResamplerLayout);
    // Same layout and rate in and out: only the sample format and the interleaving change.
    if (swr_alloc_set_opts2(&FResampler, &FFrame->ch_layout, AV_SAMPLE_FMT_FLT, FRate, &FFrame->ch_layout,
                            static_cast<AVSampleFormat>(format), FRate, 0, nullptr) < 0 ||
        swr_init(FResampler) < 0) {
      swr_free(&FResampler);
      return false;
    }
    av_channel_layout_copy(&FResamplerLayout, &FFrame->ch_layout);
    FResamplerFormat = format;
    return true;
  }

  // Converts FFrame to interleaved float: into Out when all of it fits in Room floats,
  // else into FPending. Returns the floats written to Out.
  int64_t Convert(float* Out, int64_t Room) {
    const int frames = FFrame->nb_samples;
    const int64_t floats = static_cast<int64_t>(frames) * FChannels;
    int64_t written = 0;
    if (!PrepareResampler()) {
      av_frame_unref(FFrame);
      return 0;  // an unusable sample format counts as a damaged frame
    }
    uint8_t* target;
    if (floats <= Room) {
      target = reinterpret_cast<uint8_t*>(Out);
    } else {
      FPending.resize(static_cast<size_t>(floats));
      FPendingAt = 0;
      target = reinterpret_cast<uint8_t*>(FPending.data());
    }
    const int done = swr_convert(FResampler, &target, frames, const_cast<const uint8_t**>(FFrame->extended_data), frames);
    av_frame_unref(FFrame);
    if (done <= 0) {
      if (floats > Room) FPending.clear();
      return 0;
    }
    if (floats <= Room) {
      written = static_cast<int64_t>(done) * FChannels;
    } else {
      FPending.resize(static_cast<size_t>(done) * FChannels);
    }
    return written;
  }

  std::string FFileName;
  AVFormatContext* FFormat = nullptr;
  AVCodecContext* FCodec = nullptr;
  AVPacket* FPacket = nullptr;
  AVFrame* FFrame = nullptr;
  SwrContext* FResampler = nullptr;
  AVChannelLayout FResamplerLayout{};
  int FResamplerFormat = -1;
  int FStreamIndex = -1;
  int FChannels = 0;
  int FRate = 0;
  uint32_t FOrigRes = 0;
  int64_t FLength = -1;
  int64_t FPosition = 0;
  int64_t FDamagedAt = -1;  // input position of the last damaged read
  int64_t FReadAtPacket = 0;  // bytes of input read when the last packet came
  bool FOpen = false;
  bool FActive = false;
  bool FFlushSent = false;
  bool FDrained = false;
  int32_t FFailure = DecodeOk;  // a failure met after data was delivered, reported next
  int32_t FError = DecodeOk;
  std::vector<float> FPending;  // converted floats not yet delivered
  size_t FPendingAt = 0;
};

}  // namespace

void SetReadWithoutPacketLimitForTest(int64_t Bytes) { MaxReadWithoutPacket = Bytes; }

std::unique_ptr<DecodeSource> CreateDecodeSource() { return std::make_unique<TFFmpegDecodeSource>(); }
