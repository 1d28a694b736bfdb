#include "audio_io/decodesource.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <vector>

#include "audio_io/mp3segments.h"
#include "engine/fileformats.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/channel_layout.h>
#include <libavutil/log.h>
#include <libavutil/opt.h>
#include <libswresample/swresample.h>
}

namespace {

// The demuxers of the formats the program opens, from ReadFormats; FFmpeg refuses a file
// that probes as anything else.
const std::string AudioDemuxerList = ReadDemuxerList();
const char* const AudioDemuxers = AudioDemuxerList.c_str();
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

// The bytes of the ID3v2 tags at the start of FileName (several may follow one another),
// as FFmpeg measures them: a 10-byte header whose size is four 7-bit bytes, plus a
// 10-byte footer when the header says so. 0 when the file begins with none, or cannot
// be read. At most MaxTags are counted: a file of empty tags one after another is left
// to FFmpeg, whose reading of them the guard against input without a packet bounds.
int64_t LeadingId3v2Bytes(const std::string& FileName) {
  constexpr int MaxTags = 64;
  // Never blocks: a FIFO is no audio file, and is refused before the decoder opens it.
  const int fd = open(FileName.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return 0;
  struct stat st;
  int64_t at = 0;
  if (fstat(fd, &st) == 0 && S_ISREG(st.st_mode)) {
    uint8_t h[10];
    for (int tags = 0; tags < MaxTags && pread(fd, h, sizeof h, at) == static_cast<ssize_t>(sizeof h) &&
                       std::memcmp(h, "ID3", 3) == 0 && h[3] != 0xff && h[4] != 0xff &&
                       ((h[6] | h[7] | h[8] | h[9]) & 0x80) == 0;
         ++tags) {
      at += 10 + (int64_t{h[6]} << 21 | int64_t{h[7]} << 14 | int64_t{h[8]} << 7 | h[9]) + (h[5] & 0x10 ? 10 : 0);
    }
  }
  close(fd);
  return at;
}

// FFmpeg over one file. The decoded frames are converted to interleaved float by
// libswresample, straight into the caller's buffer when the frame fits, otherwise
// into FPending, which the next calls drain first. The stream's first format (rate and
// channels) is the document's: frames in another (files joined end to end, a damaged
// header) go through a second converter that resamples and remixes them to it.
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
    // FFmpeg reads the ID3v2 tags before a file's audio whole, and keeps what their
    // frames hold (a picture, long texts) in memory; the audio needs none of it. Starting
    // past them after the probe, a tag of any size is neither read nor held, and never
    // counts as input read without a packet. Packet positions stay those of the file.
    FFormat->skip_initial_bytes = LeadingId3v2Bytes(FileName);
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
    UsableLayout(FCodec->ch_layout, FLayout);
    FMpegAudio = codec->id == AV_CODEC_ID_MP1 || codec->id == AV_CODEC_ID_MP2 || codec->id == AV_CODEC_ID_MP3;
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
      if (got == 0 && FDrained && FConverter) {
        // The samples the converter still holds belong before the end.
        StartPending();
        DrainConverter();
        continue;
      }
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
    swr_free(&FConverter);
    av_channel_layout_uninit(&FConverterLayout);
    av_channel_layout_uninit(&FLayout);
    FConverterFormat = -1;
    FConverterRate = 0;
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
    FDecodedAudio = false;
    FResamplerFormat = -1;
    FMpegAudio = false;
    FHeader = TMpaHeader{};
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
        // FFmpeg's MPEG audio decoder gives the first frame after a change of rate the
        // rate before it (its samples are right); the frame's own header has it.
        if (FHeader.SampleRate > 0 && FFrame->nb_samples == FHeader.FrameSamples) {
          FFrame->sample_rate = FHeader.SampleRate;
        }
        if (FFrame->ch_layout.nb_channels <= 0 || FFrame->sample_rate <= 0 || FFrame->nb_samples <= 0) {
          av_frame_unref(FFrame);
          return -1;
        }
        FDecodedAudio = true;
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
        if (err == AVERROR(ENOMEM)) return Keep(DecodeMemory);
        // A system error (a failed read, say) before any audio is the file's failure.
        if (err != AVERROR_EOF && err != AVERROR_INVALIDDATA && err > -4096 && !FDecodedAudio) {
          return Keep(DecodeUnknown);
        }
        if (err == AVERROR_INVALIDDATA && FFormat->pb) {
          // Damaged data: read on while the demuxer moves forward over it.
          const int64_t at = avio_tell(FFormat->pb);
          if (at != FDamagedAt) {
            FDamagedAt = at;
            continue;
          }
        }
        // End of the input, damage it cannot get past, or an error after audio was
        // decoded (a chained stream whose next part has another codec ends the demuxer
        // with one): drain the decoder so the frames it still holds are delivered.
        FFlushSent = true;
        avcodec_send_packet(FCodec, nullptr);
        continue;
      }
      NotePacket();
      if (FPacket->stream_index == FStreamIndex) {
        if (FMpegAudio) ReadHeader();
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

  // The MPEG audio frame header FPacket begins with (after the zero bytes the decoder
  // passes over), or none.
  void ReadHeader() {
    FHeader = TMpaHeader{};
    int at = 0;
    while (at < FPacket->size && FPacket->data[at] == 0) ++at;
    if (FPacket->size - at < 4) return;
    const uint8_t* h = FPacket->data + at;
    const uint32_t header = uint32_t{h[0]} << 24 | uint32_t{h[1]} << 16 | uint32_t{h[2]} << 8 | h[3];
    if (!ParseMpaHeader(header, FHeader)) FHeader = TMpaHeader{};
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

  // A layout libswresample can remix: one without an order stands for the usual
  // layout of its channel count.
  static void UsableLayout(const AVChannelLayout& From, AVChannelLayout& To) {
    av_channel_layout_uninit(&To);
    if (From.order == AV_CHANNEL_ORDER_UNSPEC || av_channel_layout_check(&From) == 0 ||
        av_channel_layout_copy(&To, &From) < 0) {
      av_channel_layout_default(&To, From.nb_channels);
    }
  }

  // Makes FConverter take frames of FFrame's format to the document's, draining (into
  // FPending) one made for another format first. False when no converter can be made.
  bool PrepareConverter() {
    AVChannelLayout layout{};
    UsableLayout(FFrame->ch_layout, layout);
    const int format = FFrame->format;
    if (FConverter && format == FConverterFormat && FFrame->sample_rate == FConverterRate &&
        av_channel_layout_compare(&layout, &FConverterLayout) == 0) {
      av_channel_layout_uninit(&layout);
      return true;
    }
    if (FConverter) DrainConverter();
    // A mixdown is scaled so that it cannot exceed full scale (the channels are averaged).
    const bool made = swr_alloc_set_opts2(&FConverter, &FLayout, AV_SAMPLE_FMT_FLT, FRate, &layout,
                                          static_cast<AVSampleFormat>(format), FFrame->sample_rate, 0, nullptr) >= 0 &&
                      av_opt_set_double(FConverter, "rematrix_maxval", 1.0, 0) >= 0 && swr_init(FConverter) >= 0;
    if (!made) {
      swr_free(&FConverter);
      av_channel_layout_uninit(&layout);
      return false;
    }
    av_channel_layout_uninit(&FConverterLayout);
    FConverterLayout = layout;
    FConverterFormat = format;
    FConverterRate = FFrame->sample_rate;
    return true;
  }

  // Appends to FPending what the converter still holds, and frees it; the next frame
  // of another format gets a fresh one.
  void DrainConverter() {
    // Asked in pieces until one comes back short: the bound before a drain need not
    // count the samples the drain adds.
    const int piece = std::max(swr_get_out_samples(FConverter, 0), 0) + 256;
    while (AppendToPending(FConverter, nullptr, 0, piece) == piece) {
    }
    swr_free(&FConverter);
    av_channel_layout_uninit(&FConverterLayout);
    FConverterFormat = -1;
    FConverterRate = 0;
  }

  // Empties FPending (all of it has been delivered) for output that goes through it.
  void StartPending() {
    FPending.clear();
    FPendingAt = 0;
  }

  // Converts In (InFrames frames; null to drain) with Context and appends the result,
  // at most MaxFrames frames, to FPending. Returns the frames appended.
  int AppendToPending(SwrContext* Context, const uint8_t** In, int InFrames, int MaxFrames) {
    if (MaxFrames <= 0) return 0;
    const size_t at = FPending.size();
    FPending.resize(at + static_cast<size_t>(MaxFrames) * FChannels);
    uint8_t* target = reinterpret_cast<uint8_t*>(FPending.data() + at);
    const int done = std::max(swr_convert(Context, &target, MaxFrames, In, InFrames), 0);
    FPending.resize(at + static_cast<size_t>(done) * FChannels);
    return done;
  }

  // Converts FFrame to interleaved float in the document's format: into Out when the
  // frame is in that format, no converter holds samples before it, and all of it fits in
  // Room floats; else into FPending. Returns the floats written to Out.
  int64_t Convert(float* Out, int64_t Room) {
    const int frames = FFrame->nb_samples;
    const auto in = const_cast<const uint8_t**>(FFrame->extended_data);
    const bool documentFormat = FFrame->ch_layout.nb_channels == FChannels && FFrame->sample_rate == FRate;
    int64_t written = 0;
    if (!documentFormat) {
      StartPending();
      // A frame no converter takes counts as a damaged frame.
      if (PrepareConverter()) AppendToPending(FConverter, in, frames, swr_get_out_samples(FConverter, frames));
    } else if (!PrepareResampler()) {
      // An unusable sample format counts as a damaged frame.
    } else if (FConverter) {
      // Back in the document's format: what the converter holds comes first.
      StartPending();
      DrainConverter();
      AppendToPending(FResampler, in, frames, frames);
    } else if (static_cast<int64_t>(frames) * FChannels <= Room) {
      // Same layout and rate in and out: a conversion of the sample format alone.
      uint8_t* target = reinterpret_cast<uint8_t*>(Out);
      written = static_cast<int64_t>(std::max(swr_convert(FResampler, &target, frames, in, frames), 0)) * FChannels;
    } else {
      StartPending();
      AppendToPending(FResampler, in, frames, frames);
    }
    av_frame_unref(FFrame);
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
  AVChannelLayout FLayout{};  // the document's
  // Frames in another format than the document's: the converter, and the format it
  // takes; none while the stream is in the document's format.
  SwrContext* FConverter = nullptr;
  AVChannelLayout FConverterLayout{};
  int FConverterFormat = -1;
  int FConverterRate = 0;
  bool FMpegAudio = false;
  TMpaHeader FHeader;  // of the last packet sent to an MPEG audio decoder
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
  bool FDecodedAudio = false;  // the decoder has given a usable frame
  int32_t FFailure = DecodeOk;  // a failure met after data was delivered, reported next
  int32_t FError = DecodeOk;
  std::vector<float> FPending;  // converted floats not yet delivered
  size_t FPendingAt = 0;
};

}  // namespace

void SetReadWithoutPacketLimitForTest(int64_t Bytes) { MaxReadWithoutPacket = Bytes; }

std::unique_ptr<DecodeSource> CreateDecodeSource() { return std::make_unique<TFFmpegDecodeSource>(); }
