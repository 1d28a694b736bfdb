#include "audio_io/mp3segments.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <exception>
#include <memory>
#include <mutex>
#include <thread>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/intreadwrite.h>
}

#include "audio_io/audio_decoder.h"
#include "engine/fileio.h"
#include "engine/messages.h"
#include "engine/threads.h"

bool ParseMpaHeader(uint32_t Header, TMpaHeader& Out) {
  if ((Header & 0xffe00000u) != 0xffe00000u) return false;
  const uint32_t versionBits = (Header >> 19) & 3;
  const uint32_t layerBits = (Header >> 17) & 3;
  const uint32_t rateIndex = (Header >> 12) & 15;
  const uint32_t freqIndex = (Header >> 10) & 3;
  if (versionBits == 1 || layerBits == 0 || rateIndex == 15 || freqIndex == 3) return false;
  static constexpr int32_t Rates[3] = {44100, 48000, 32000};
  // kbit/s by [MPEG-1 ? 0 : 1][layer - 1][index]; MPEG-2 and 2.5 share one table.
  static constexpr int32_t BitRates[2][3][15] = {
      {{0, 32, 64, 96, 128, 160, 192, 224, 256, 288, 320, 352, 384, 416, 448},
       {0, 32, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320, 384},
       {0, 32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320}},
      {{0, 32, 48, 56, 64, 80, 96, 112, 128, 144, 160, 176, 192, 224, 256},
       {0, 8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160},
       {0, 8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160}}};
  TMpaHeader h;
  h.Version = versionBits == 3 ? 1 : versionBits == 2 ? 2 : 25;
  h.Layer = 4 - static_cast<int32_t>(layerBits);
  h.SampleRate = Rates[freqIndex] / (h.Version == 1 ? 1 : h.Version == 2 ? 2 : 4);
  h.Channels = ((Header >> 6) & 3) == 3 ? 1 : 2;
  h.Crc = ((Header >> 16) & 1) == 0;
  h.BitRate = BitRates[h.Lsf() ? 1 : 0][h.Layer - 1][rateIndex];
  const int32_t padding = static_cast<int32_t>((Header >> 9) & 1);
  if (h.Layer == 1) {
    h.FrameSamples = 384;
    if (h.BitRate > 0) h.FrameBytes = (12000 * h.BitRate / h.SampleRate + padding) * 4;
  } else if (h.Layer == 2 || !h.Lsf()) {
    h.FrameSamples = 1152;
    if (h.BitRate > 0) h.FrameBytes = 144000 * h.BitRate / h.SampleRate + padding;
  } else {
    h.FrameSamples = 576;
    if (h.BitRate > 0) h.FrameBytes = 72000 * h.BitRate / h.SampleRate + padding;
  }
  if (h.Layer == 3) h.SideInfoBytes = h.Lsf() ? (h.Channels == 1 ? 9 : 17) : (h.Channels == 1 ? 17 : 32);
  Out = h;
  return true;
}

bool InspectMp3Packet(const uint8_t* Data, int32_t Bytes, TMp3PacketFacts& Out) {
  Out = TMp3PacketFacts{};
  // The decoder passes over leading zero bytes before it looks for the header.
  int32_t at = 0;
  while (at < Bytes && Data[at] == 0) ++at;
  const int32_t size = Bytes - at;
  if (size < 4) return true;
  const uint8_t* frame = Data + at;
  if (frame[0] == 'T' && frame[1] == 'A' && frame[2] == 'G') return true;  // an ID3v1 tag
  TMpaHeader h;
  if (!ParseMpaHeader(AV_RB32(frame), h)) return true;
  if (h.Layer != 3 || h.BitRate == 0) return false;
  Out.Frame = true;
  Out.Header = h;
  // main_data_begin opens the side information: 9 bits in MPEG-1, 8 in MPEG-2 and 2.5.
  // Bytes the packet lacks read as zero, as the decoder's zero padding does.
  const int32_t sideAt = 4 + (h.Crc ? 2 : 0);
  const uint8_t b0 = sideAt < size ? frame[sideAt] : 0;
  const uint8_t b1 = sideAt + 1 < size ? frame[sideAt + 1] : 0;
  Out.MainDataBegin = h.Lsf() ? b0 : (b0 << 1) | (b1 >> 7);
  Out.PayloadBytes = std::max(0, std::min(size, h.FrameBytes) - sideAt - h.SideInfoBytes);
  return true;
}

std::vector<int32_t> ReservoirReach(const std::vector<int32_t>& MainDataBegin, const std::vector<int32_t>& PayloadBytes) {
  const size_t n = MainDataBegin.size();
  std::vector<int32_t> reach(n, 0);
  for (size_t x = 0; x < n; ++x) {
    const int32_t want = MainDataBegin[x];
    if (want <= 0) continue;
    int64_t have = 0;
    size_t r = 0;
    while (have < want && r < x) {
      ++r;
      have += PayloadBytes[x - r];
    }
    reach[x] = static_cast<int32_t>(have >= want ? r : x + 1);
  }
  return reach;
}

std::vector<int32_t> PreRollNeed(const std::vector<int32_t>& Reach, bool Lsf) {
  const size_t n = Reach.size();
  std::vector<int32_t> need(n, 0);
  for (size_t x = 0; x < n; ++x) {
    int32_t v = Reach[x];
    if (x >= 1) v = std::max(v, 1 + Reach[x - 1]);
    if (Lsf && x >= 2) v = std::max(v, 2 + Reach[x - 2]);
    need[x] = v;
  }
  return need;
}

int32_t PreRollFor(const std::vector<int32_t>& Need, int64_t Boundary) {
  const int64_t n = static_cast<int64_t>(Need.size());
  if (Boundary <= 0 || Boundary >= n) return 0;
  // Need[Boundary + k] - k can only be positive while k is below the largest need.
  int32_t most = 0;
  for (int32_t v : Need) most = std::max(most, v);
  int64_t preRoll = 0;
  for (int64_t k = 0; k < most && Boundary + k < n; ++k) preRoll = std::max<int64_t>(preRoll, Need[Boundary + k] - k);
  return static_cast<int32_t>(std::min(preRoll, Boundary));
}

namespace {

// At most this many decoding threads, and segments of at least this many frames when
// the plan is chosen here (shorter files are decoded by one decoder).
constexpr int32_t MaxThreads = 8;
constexpr int64_t MinSegmentFrames = 256;
// Segments per thread when the plan is chosen here, so that a thread slowed by other
// work on the machine does not hold up the end.
constexpr int32_t SegmentsPerThread = 4;

// The frames after a seam over which the decoders on both sides must agree. What a
// decoder carries from one frame to the next is the transforms' overlap and the bit
// reservoir; a decoder whose reservoir lacks the bytes a frame asks for leaves part of
// that frame silent and keeps a reservoir of another fill, so two decoders can agree on
// frames that read nothing while their states still differ. The check therefore spans
// frames whose payloads hold two full reservoirs (a frame reaches back at most 511
// bytes), at least a few frames and at most a bounded number.
constexpr int32_t MinCheckFrames = 4;
constexpr int32_t MaxCheckFrames = 64;
constexpr int64_t CheckPayloadBytes = 1024;
// How often a segment is decoded (the first time included) before a seam that still
// differs makes the decode fall back; each time its pre-roll grows to twice as many
// frames and eight more.
constexpr int32_t MaxSeamAttempts = 4;

// Reads ranges of the source file through a window of its own, in increasing order
// mostly; one per thread.
class TWindowReader {
public:
  TWindowReader(int Fd, size_t Window) : FFd(Fd), FWindow(Window) {}

  // The Size bytes at Pos, valid until the next call; null when the file no longer
  // holds them.
  const uint8_t* Get(int64_t Pos, int32_t Size) {
    if (Pos < FStart || Pos + Size > FStart + static_cast<int64_t>(FFilled)) {
      FBuffer.resize(std::max(FWindow, static_cast<size_t>(Size)));
      FStart = Pos;
      FFilled = 0;
      const int64_t n = ReadUpToAt(FFd, FBuffer.data(), FBuffer.size(), static_cast<uint64_t>(FStart));
      FFilled = n > 0 ? static_cast<size_t>(n) : 0;
      if (static_cast<int64_t>(FFilled) < Size) return nullptr;
    }
    return FBuffer.data() + (Pos - FStart);
  }

private:
  int FFd;
  size_t FWindow;
  std::vector<uint8_t> FBuffer;
  int64_t FStart = 0;
  size_t FFilled = 0;
};

// One packet of the stream as the demuxer delivered it: where its bytes lie in the
// file, and what the decoder makes of it.
struct TPacketEntry {
  int64_t Pos = 0;
  int32_t Size = 0;
  int32_t Samples = 0;  // frames of output predicted for this packet (after the skips)
  int32_t Frame = -1;   // number among the decodable frames; -1 for none
  bool CanBegin = false;  // no encoder-delay skip is pending before this packet
  int32_t Padding = -1;   // the bytes after it in the demuxer's packet (see TStreamIndex); -1: zeros
};

// The encoder-delay skip and end padding the demuxer attached to a packet.
struct TSkipEntry {
  int64_t Packet = 0;
  uint32_t Skip = 0;
  uint32_t Discard = 0;
};

struct TStreamIndex {
  std::vector<TPacketEntry> Packets;
  std::vector<TSkipEntry> Skips;
  std::vector<int32_t> Need;              // per decodable frame
  std::vector<int32_t> Payload;           // per decodable frame: bytes after the side information
  std::vector<int64_t> PacketOfFrame;     // per decodable frame
  int64_t TotalFrames = 0;                // predicted output, in frames
  // A damaged or crafted frame can make the decoder read past its end into the padding
  // every packet has. The demuxer's packets hold there at times the file's next bytes
  // (a frame cut from the start of a larger read) rather than zeros, and what such a
  // frame decodes to depends on them: the segments' packets carry the same bytes.
  // AV_INPUT_BUFFER_PADDING_SIZE bytes for each packet whose padding is not all zeros.
  std::vector<uint8_t> Paddings;
};

const TSkipEntry* SkipOf(const TStreamIndex& Index, int64_t Packet) {
  auto it = std::lower_bound(Index.Skips.begin(), Index.Skips.end(), Packet,
                             [](const TSkipEntry& e, int64_t p) { return e.Packet < p; });
  return it != Index.Skips.end() && it->Packet == Packet ? &*it : nullptr;
}

// Reads every packet of the stream and builds the index; "" on success, else why the
// stream is not decoded in segments.
std::string BuildIndex(AVFormatContext* Format, int StreamIndex, TWindowReader& Reader, TStreamIndex& Index,
                       const std::function<void()>& OnPacket) {
  const AVCodecParameters* par = Format->streams[StreamIndex]->codecpar;
  const int channels = par->ch_layout.nb_channels;
  const int rate = par->sample_rate;
  AVPacket* packet = av_packet_alloc();
  if (!packet) return "out of memory";
  std::unique_ptr<AVPacket, void (*)(AVPacket*)> owner(packet, [](AVPacket* p) { av_packet_free(&p); });

  std::vector<int32_t> mainDataBegin, payload;
  bool lsf = false;  // of the frames so far, which must all agree
  int64_t skipPending = 0;  // the decoder's skip count before the next packet
  int64_t lastEnd = 0;
  for (;;) {
    const int err = av_read_frame(Format, packet);
    if (err == AVERROR(EAGAIN)) continue;
    if (err == AVERROR_EOF) break;
    if (err < 0) return "the demuxer reported an error";
    if (OnPacket) OnPacket();
    if (packet->stream_index != StreamIndex) {
      av_packet_unref(packet);
      continue;
    }
    TPacketEntry e;
    e.Pos = packet->pos;
    e.Size = packet->size;
    e.CanBegin = skipPending == 0;
    // The packet must be the file's own bytes at its position, so that a segment can
    // read it back from there.
    if (e.Pos < lastEnd || e.Size <= 0) return "packets without a position in the file";
    const uint8_t* bytes = Reader.Get(e.Pos, e.Size);
    if (!bytes || std::memcmp(bytes, packet->data, static_cast<size_t>(e.Size)) != 0) {
      return "packets that are not the file's bytes";
    }
    lastEnd = e.Pos + e.Size;
    const uint8_t* padding = packet->data + packet->size;
    if (std::any_of(padding, padding + AV_INPUT_BUFFER_PADDING_SIZE, [](uint8_t b) { return b != 0; })) {
      e.Padding = static_cast<int32_t>(Index.Paddings.size() / AV_INPUT_BUFFER_PADDING_SIZE);
      Index.Paddings.insert(Index.Paddings.end(), padding, padding + AV_INPUT_BUFFER_PADDING_SIZE);
    }
    if (packet->flags & AV_PKT_FLAG_DISCARD) return "packets marked to be discarded";
    bool hasSkip = false;
    TSkipEntry skip;
    for (int s = 0; s < packet->side_data_elems; ++s) {
      const AVPacketSideData& sd = packet->side_data[s];
      if (sd.type != AV_PKT_DATA_SKIP_SAMPLES || sd.size < 10) return "packets with side data";
      hasSkip = true;
      skip.Packet = static_cast<int64_t>(Index.Packets.size());
      skip.Skip = AV_RL32(sd.data);
      skip.Discard = AV_RL32(sd.data + 4);
    }

    TMp3PacketFacts facts;
    if (!InspectMp3Packet(packet->data, packet->size, facts)) return "frames of another layer or of free format";
    // The output of this packet, as the decoder's skip and padding rules cut it.
    int64_t out = facts.Frame ? facts.Header.FrameSamples : 0;
    int64_t discard = 0;
    if (hasSkip) {
      skipPending = static_cast<int32_t>(skip.Skip) < 0 ? 0 : static_cast<int32_t>(skip.Skip);
      discard = skip.Discard;
      Index.Skips.push_back(skip);
    }
    if (out > 0 && skipPending > 0) {
      const int64_t cut = std::min(out, skipPending);
      skipPending -= cut;
      out -= cut;
    }
    if (discard > 0 && out > 0 && discard <= out) out -= discard;
    if (facts.Frame) {
      // The one decode converts such frames with a resampler whose state spans them.
      if (facts.Header.Channels != channels || facts.Header.SampleRate != rate) {
        return "frames of another rate or channel count";
      }
      if (!mainDataBegin.empty() && facts.Header.Lsf() != lsf) return "frames of MPEG-1 and MPEG-2 mixed";
      lsf = facts.Header.Lsf();
      e.Frame = static_cast<int32_t>(mainDataBegin.size());
      mainDataBegin.push_back(facts.MainDataBegin);
      payload.push_back(facts.PayloadBytes);
      Index.PacketOfFrame.push_back(static_cast<int64_t>(Index.Packets.size()));
    }
    e.Samples = static_cast<int32_t>(out);
    Index.TotalFrames += out;
    Index.Packets.push_back(e);
    av_packet_unref(packet);
  }
  Index.Need = PreRollNeed(ReservoirReach(mainDataBegin, payload), lsf);
  Index.Payload = std::move(payload);
  return {};
}

// One segment: the packets it keeps, the packet its pre-roll begins at, and where its
// output goes (in frames from the start of the audio).
struct TSegment {
  int64_t PreRoll = 0;
  int64_t Begin = 0;
  int64_t End = 0;
  // The first decodable frame from Begin on (it may lie in a later segment), and the
  // decodable frames fed before it.
  int64_t FirstDecodable = 0;
  int64_t PreRollFrames = 0;
  // The seam checks, in packets: [Begin, CheckEnd) is checked against the segment
  // before (empty for the first), [End, NextCheckEnd) is this segment's output past its
  // end, checked against the segment after. The decode runs to DecodeEnd, the furthest
  // of End and the two.
  int64_t CheckEnd = 0;
  int64_t NextCheckEnd = 0;
  int64_t DecodeEnd = 0;
  int32_t Attempts = 0;
  // The decoder's output over the two check ranges, interleaved.
  std::vector<float> HeadCheck;
  std::vector<float> TailCheck;
  int64_t FirstFrame = 0;  // output frames before the segment
  int64_t Frames = 0;      // output frames of the segment
  // The overview parts: the samples before the first whole block, the whole blocks
  // [BlocksFrom, BlocksTo) (in output frames; the last segment's take the partial
  // last block too), the samples after them.
  int64_t BlocksFrom = 0;
  int64_t BlocksTo = 0;
  std::vector<int16_t> Head;
  std::unique_ptr<TFilter> Blocks;
  std::vector<int16_t> Tail;
};

// The packet indexes segments begin at (0 first); empty when Options ask for
// something the stream does not allow.
std::vector<int64_t> PlanBoundaries(const TStreamIndex& Index, const TSegmentOptions& Options, int32_t Threads,
                                    std::string& Why) {
  const int64_t n = static_cast<int64_t>(Index.Packets.size());
  std::vector<int64_t> begins{0};
  if (!Options.Boundaries.empty()) {
    for (int64_t b : Options.Boundaries) {
      if (b <= begins.back() || b >= n || !Index.Packets[static_cast<size_t>(b)].CanBegin) {
        Why = "a boundary that cannot begin a segment";
        return {};
      }
      begins.push_back(b);
    }
    return begins;
  }
  int64_t segments = Options.Segments;
  if (segments <= 0) {
    segments = std::min<int64_t>(static_cast<int64_t>(Threads) * SegmentsPerThread,
                                 static_cast<int64_t>(Index.PacketOfFrame.size()) / MinSegmentFrames);
  }
  for (int64_t k = 1; k < segments; ++k) {
    int64_t b = k * n / segments;
    while (b < n && !Index.Packets[static_cast<size_t>(b)].CanBegin) ++b;
    if (b > begins.back() && b < n) begins.push_back(b);
  }
  return begins;
}

// The packet the pre-roll of S begins at, for its PreRollFrames.
int64_t PreRollPacket(const TStreamIndex& Index, const TSegment& S) {
  const int64_t frames = static_cast<int64_t>(Index.PacketOfFrame.size());
  if (S.Begin == 0 || S.FirstDecodable >= frames) return S.Begin;
  // A pre-roll back to the first frame starts where the one decode starts.
  if (S.PreRollFrames >= S.FirstDecodable) return 0;
  return std::min(S.Begin, Index.PacketOfFrame[static_cast<size_t>(S.FirstDecodable - S.PreRollFrames)]);
}

// The packet after the frames a seam before frame First is checked over (see
// MinCheckFrames).
int64_t CheckEndFor(const TStreamIndex& Index, int64_t First) {
  const int64_t frames = static_cast<int64_t>(Index.PacketOfFrame.size());
  int64_t f = First;
  int64_t bytes = 0;
  for (int32_t count = 0; f < frames && count < MaxCheckFrames && (count < MinCheckFrames || bytes < CheckPayloadBytes);
       ++count, ++f) {
    bytes += Index.Payload[static_cast<size_t>(f)];
  }
  return f < frames ? Index.PacketOfFrame[static_cast<size_t>(f)] : static_cast<int64_t>(Index.Packets.size());
}

// Makes the segments of the plan: pre-roll, seam checks, output place and the overview
// split.
std::vector<TSegment> MakeSegments(const TStreamIndex& Index, const std::vector<int64_t>& Begins, int Channels) {
  const int64_t n = static_cast<int64_t>(Index.Packets.size());
  std::vector<TSegment> segments(Begins.size());
  int64_t outAt = 0;
  size_t packet = 0;
  for (size_t k = 0; k < Begins.size(); ++k) {
    TSegment& s = segments[k];
    s.Begin = Begins[k];
    s.End = k + 1 < Begins.size() ? Begins[k + 1] : n;
    s.FirstDecodable = std::lower_bound(Index.PacketOfFrame.begin(), Index.PacketOfFrame.end(), s.Begin) -
                       Index.PacketOfFrame.begin();
    s.PreRollFrames = s.Begin == 0 ? 0 : PreRollFor(Index.Need, s.FirstDecodable);
    s.PreRoll = PreRollPacket(Index, s);
    s.CheckEnd = s.Begin == 0 ? s.Begin : CheckEndFor(Index, s.FirstDecodable);
    for (; packet < static_cast<size_t>(s.Begin); ++packet) outAt += Index.Packets[packet].Samples;
    s.FirstFrame = outAt;
    for (int64_t p = s.Begin; p < s.End; ++p) s.Frames += Index.Packets[static_cast<size_t>(p)].Samples;
    const int64_t end = s.FirstFrame + s.Frames;
    const int64_t blockAfterBegin = (s.FirstFrame + OverviewBlockFrames - 1) / OverviewBlockFrames * OverviewBlockFrames;
    s.BlocksFrom = std::min(end, blockAfterBegin);
    s.BlocksTo = s.End == n ? end : std::max(s.BlocksFrom, end / OverviewBlockFrames * OverviewBlockFrames);
    if (s.BlocksTo > s.BlocksFrom) s.Blocks = std::make_unique<TFilter>(Channels);
  }
  for (size_t k = 0; k < segments.size(); ++k) {
    TSegment& s = segments[k];
    s.NextCheckEnd = k + 1 < segments.size() ? segments[k + 1].CheckEnd : s.End;
    s.DecodeEnd = std::max({s.End, s.CheckEnd, s.NextCheckEnd});
  }
  return segments;
}

// Makes S ready to be decoded again from further back.
void PrepareAgain(const TStreamIndex& Index, TSegment& S, int Channels) {
  S.PreRollFrames = std::min(S.FirstDecodable, 2 * S.PreRollFrames + 8);
  S.PreRoll = PreRollPacket(Index, S);
  S.HeadCheck.clear();
  S.TailCheck.clear();
  S.Head.clear();
  S.Tail.clear();
  if (S.Blocks) S.Blocks = std::make_unique<TFilter>(Channels);
}

// True when the seam before segment K (K >= 1) is proven: the output of the segment
// before it past its end equals, sample for sample, the start of segment K.
bool SeamAgrees(const std::vector<TSegment>& Segments, size_t K) {
  const std::vector<float>& before = Segments[K - 1].TailCheck;
  const std::vector<float>& after = Segments[K].HeadCheck;
  return before.size() == after.size() && std::memcmp(before.data(), after.data(), before.size() * sizeof(float)) == 0;
}

// Shared by the decoding threads of one decode.
struct TRun {
  const TStreamIndex* Index = nullptr;
  const AVCodec* Codec = nullptr;
  const AVCodecParameters* Par = nullptr;
  int SourceFd = -1;
  int Channels = 0;
  int Rate = 0;
  TSegmentedTarget* Target = nullptr;
  std::vector<TSegment>* Segments = nullptr;
  const std::vector<size_t>* Work = nullptr;  // the segments to decode in this round
  std::atomic<size_t> Next{0};                // into Work
  std::atomic<bool> Stop{false};
  std::atomic<int64_t> Done{0};  // output frames written
  std::mutex Lock;                // guards the two below
  std::exception_ptr Error;
  std::string Fallback;

  void Fail(const std::string& Why) {
    std::lock_guard<std::mutex> guard(Lock);
    if (Fallback.empty()) Fallback = Why;
    Stop = true;
  }
  void Raise(std::exception_ptr E) {
    std::lock_guard<std::mutex> guard(Lock);
    if (!Error) Error = E;
    Stop = true;
  }
};

// Raises the shared progress to the share of the output written, never lowering it.
void ReportProgress(TRun& Run, int64_t Written) {
  const int64_t done = Run.Done.fetch_add(Written) + Written;
  const int64_t total = Run.Index->TotalFrames;
  const int32_t share = total <= 0 ? 0 : static_cast<int32_t>(std::min<int64_t>(100, done * 100 / total));
  std::atomic<int32_t>& progress = *Run.Target->Progress;
  int32_t seen = progress.load();
  while (seen < share && !progress.compare_exchange_weak(seen, share)) {
  }
}

// Decodes one segment with a decoder of its own. "" on success, else why its output
// differs from the prediction. Raises EError when the snapshot cannot be written.
class TSegmentDecoder {
public:
  TSegmentDecoder(TRun& Run, TSegment& Segment) : FRun(Run), FSeg(Segment), FReader(Run.SourceFd, 256 * 1024) {}
  ~TSegmentDecoder() {
    av_frame_free(&FFrame);
    av_packet_free(&FPacket);
    avcodec_free_context(&FContext);
  }
  TSegmentDecoder(const TSegmentDecoder&) = delete;
  TSegmentDecoder& operator=(const TSegmentDecoder&) = delete;

  std::string Run() {
    FContext = avcodec_alloc_context3(FRun.Codec);
    FPacket = av_packet_alloc();
    FFrame = av_frame_alloc();
    if (!FContext || !FPacket || !FFrame) return "out of memory";
    if (avcodec_parameters_to_context(FContext, FRun.Par) < 0 || avcodec_open2(FContext, FRun.Codec, nullptr) < 0) {
      return "the decoder could not be opened";
    }
    const TStreamIndex& index = *FRun.Index;
    FAt = FSeg.FirstFrame;
    for (int64_t p = FSeg.PreRoll; p < FSeg.DecodeEnd; ++p) {
      if (FRun.Stop) return {};
      const TPacketEntry& e = index.Packets[static_cast<size_t>(p)];
      const uint8_t* bytes = FReader.Get(e.Pos, e.Size);
      if (!bytes) return "the source file changed";
      if (av_new_packet(FPacket, e.Size) < 0) return "out of memory";
      std::memcpy(FPacket->data, bytes, static_cast<size_t>(e.Size));
      if (e.Padding >= 0) {
        const uint8_t* padding = index.Paddings.data() + static_cast<size_t>(e.Padding) * AV_INPUT_BUFFER_PADDING_SIZE;
        std::memcpy(FPacket->data + e.Size, padding, AV_INPUT_BUFFER_PADDING_SIZE);
      }
      const bool keep = p >= FSeg.Begin && p < FSeg.End;
      std::vector<float>* head = p >= FSeg.Begin && p < FSeg.CheckEnd ? &FSeg.HeadCheck : nullptr;
      std::vector<float>* tail = p >= FSeg.End && p < FSeg.NextCheckEnd ? &FSeg.TailCheck : nullptr;
      // The encoder-delay skip and the end's discard stay on the packets from the
      // segment's first on, as in the one decode, so both sides of a seam cut its
      // packets alike; a pre-roll packet has none, so nothing carries into the kept ones.
      const TSkipEntry* skip = p >= FSeg.Begin ? SkipOf(index, p) : nullptr;
      if (skip) {
        uint8_t* sd = av_packet_new_side_data(FPacket, AV_PKT_DATA_SKIP_SAMPLES, 10);
        if (!sd) return "out of memory";
        std::memset(sd, 0, 10);
        AV_WL32(sd, skip->Skip);
        AV_WL32(sd + 4, skip->Discard);
      }
      // A refused packet gives no output, as in the one decode.
      avcodec_send_packet(FContext, FPacket);
      av_packet_unref(FPacket);
      int64_t produced = 0;
      const std::string why = Receive(keep, head, tail, produced);
      if (!why.empty()) return why;
      int64_t predicted = e.Samples;
      if (p == FRun.Target->Options.ForcedMismatchPacket) ++predicted;
      if (keep && produced != predicted) return "a packet's output differs from its prediction";
    }
    // The segment's own decoder is drained; an MP3 decoder holds nothing back.
    avcodec_send_packet(FContext, nullptr);
    int64_t produced = 0;
    const std::string why = Receive(false, nullptr, nullptr, produced);
    if (!why.empty()) return why;
    if (produced != 0) return "the decoder held output back";
    Flush();
    if (FAt != FSeg.FirstFrame + FSeg.Frames) return "a segment's output differs from its prediction";
    return {};
  }

private:
  // Takes the frames the decoder has ready; writes them when Keep, appends them to Head
  // and Tail when given. Produced: their frames as the one decode would count them.
  std::string Receive(bool Keep, std::vector<float>* Head, std::vector<float>* Tail, int64_t& Produced) {
    for (;;) {
      const int err = avcodec_receive_frame(FContext, FFrame);
      if (err == AVERROR(EAGAIN) || err == AVERROR_EOF) return {};
      if (err < 0) {
        if (err == AVERROR(ENOMEM)) return "out of memory";
        continue;  // a damaged frame: no output, as in the one decode
      }
      const int frames = FFrame->nb_samples;
      if (frames <= 0) {
        av_frame_unref(FFrame);
        continue;
      }
      if (FFrame->ch_layout.nb_channels != FRun.Channels || FFrame->sample_rate != FRun.Rate) {
        av_frame_unref(FFrame);
        return "frames of another rate or channel count";
      }
      Produced += frames;
      if (Keep && FAt + frames > FSeg.FirstFrame + FSeg.Frames) {
        av_frame_unref(FFrame);
        return "a segment's output is longer than predicted";
      }
      if ((Keep || Head || Tail) && !Interleave()) {
        av_frame_unref(FFrame);
        return "a sample format the decoder does not usually give";
      }
      av_frame_unref(FFrame);
      if (Head) Head->insert(Head->end(), FFloats.begin(), FFloats.end());
      if (Tail) Tail->insert(Tail->end(), FFloats.begin(), FFloats.end());
      if (Keep) Append();
    }
  }

  // Puts FFrame's samples into FFloats, interleaved.
  bool Interleave() {
    const int frames = FFrame->nb_samples;
    const int channels = FRun.Channels;
    const size_t count = static_cast<size_t>(frames) * channels;
    FFloats.resize(count);
    if (FFrame->format == AV_SAMPLE_FMT_FLTP) {
      for (int c = 0; c < channels; ++c) {
        const float* plane = reinterpret_cast<const float*>(FFrame->extended_data[c]);
        for (int i = 0; i < frames; ++i) FFloats[static_cast<size_t>(i) * channels + c] = plane[i];
      }
    } else if (FFrame->format == AV_SAMPLE_FMT_FLT) {
      std::memcpy(FFloats.data(), FFrame->extended_data[0], count * sizeof(float));
    } else {
      return false;
    }
    return true;
  }

  // Appends FFloats to the output as 16-bit samples, writing out full buffers.
  void Append() {
    const size_t at = FSamples.size();
    FSamples.resize(at + FFloats.size());
    FloatsToSmallints(FFloats.data(), FSamples.data() + at, static_cast<int32_t>(FFloats.size()));
    if (FSamples.size() >= BufferSamples) Flush();
  }

  // Writes the buffered samples at their place in the snapshot and hands them to the
  // overview parts.
  void Flush() {
    if (FSamples.empty()) return;
    const int channels = FRun.Channels;
    const int64_t frames = static_cast<int64_t>(FSamples.size()) / channels;
    WriteAllAt(FRun.Target->OutFd, FSamples.data(), FSamples.size() * sizeof(int16_t),
               FRun.Target->HeaderBytes + FAt * channels * static_cast<int64_t>(sizeof(int16_t)));
    auto piece = [&](int64_t From, int64_t To) {
      From = std::max(From, FAt);
      To = std::min(To, FAt + frames);
      return std::pair<const int16_t*, int64_t>(FSamples.data() + (From - FAt) * channels, std::max<int64_t>(0, To - From));
    };
    const auto head = piece(FSeg.FirstFrame, FSeg.BlocksFrom);
    FSeg.Head.insert(FSeg.Head.end(), head.first, head.first + head.second * channels);
    const auto blocks = piece(FSeg.BlocksFrom, FSeg.BlocksTo);
    if (blocks.second > 0) FSeg.Blocks->Write(blocks.first, blocks.second * channels * 2);
    const auto tail = piece(FSeg.BlocksTo, FSeg.FirstFrame + FSeg.Frames);
    FSeg.Tail.insert(FSeg.Tail.end(), tail.first, tail.first + tail.second * channels);
    FAt += frames;
    FSamples.clear();
    ReportProgress(FRun, frames);
  }

  static constexpr size_t BufferSamples = 128 * 1024;

  TRun& FRun;
  TSegment& FSeg;
  TWindowReader FReader;
  AVCodecContext* FContext = nullptr;
  AVPacket* FPacket = nullptr;
  AVFrame* FFrame = nullptr;
  std::vector<float> FFloats;
  std::vector<int16_t> FSamples;  // converted, not yet written
  int64_t FAt = 0;                // output frame of FSamples' first frame
};

// One decoding thread: takes segments until none is left or the decode stops.
void DecodeSegments(TRun& Run) {
  try {
    for (;;) {
      const size_t k = Run.Next.fetch_add(1);
      if (k >= Run.Work->size() || Run.Stop) return;
      TSegmentDecoder decoder(Run, (*Run.Segments)[(*Run.Work)[k]]);
      const std::string why = decoder.Run();
      if (!why.empty()) {
        Run.Fail(why);
        return;
      }
    }
  } catch (...) {
    Run.Raise(std::current_exception());
  }
}

class TFileCloser {
public:
  explicit TFileCloser(int Fd) : FFd(Fd) {}
  ~TFileCloser() {
    if (FFd >= 0) close(FFd);
  }
  TFileCloser(const TFileCloser&) = delete;
  TFileCloser& operator=(const TFileCloser&) = delete;

private:
  int FFd;
};

}  // namespace

bool DecodeMp3Segments(AVFormatContext* Format, int StreamIndex, const AVCodec* Codec, const std::string& FileName,
                       TSegmentedTarget& Target, const std::function<void()>& OnPacket) {
  TSegmentReport& report = Target.Report;
  report = TSegmentReport{};
  const TSegmentOptions& options = Target.Options;
  auto refuse = [&](const std::string& Why) {
    report.Fallback = Why;
    return false;
  };
  if (!options.Enabled) return refuse("disabled");
  if (!Format || StreamIndex < 0 || StreamIndex >= static_cast<int>(Format->nb_streams) || !Codec) {
    return refuse("no stream");
  }
  const AVCodecParameters* par = Format->streams[StreamIndex]->codecpar;
  // MP3 inside another container (WAV, Matroska) has packets of its own making.
  if (par->codec_id != AV_CODEC_ID_MP3 || !Format->iformat || std::strcmp(Format->iformat->name, "mp3") != 0) {
    return refuse("not MP3");
  }
  const int channels = par->ch_layout.nb_channels;
  if (channels < 1 || channels > 2 || par->sample_rate <= 0) return refuse("an unusual channel count or rate");
  const bool planned = options.Segments > 0 || !options.Boundaries.empty();
  const int32_t threads = std::clamp(options.Threads > 0 ? options.Threads : AvailableProcessors(), 1, MaxThreads);
  if (threads < 2 && !planned) return refuse("one processor");

  const int sourceFd = open(FileName.c_str(), O_RDONLY | O_CLOEXEC);
  if (sourceFd < 0) return refuse("the source cannot be read again");
  TFileCloser closer(sourceFd);
  struct stat st;
  if (fstat(sourceFd, &st) != 0 || !S_ISREG(st.st_mode)) return refuse("not a regular file");

  report.Tried = true;
  TStreamIndex index;
  {
    TWindowReader reader(sourceFd, 1024 * 1024);
    const std::string why = BuildIndex(Format, StreamIndex, reader, index, OnPacket);
    if (!why.empty()) return refuse(why);
  }
  if (index.TotalFrames * channels * 2 >= Target.SizeLimit) return refuse("beyond the size limit");
  std::string why;
  const std::vector<int64_t> begins = PlanBoundaries(index, options, threads, why);
  if (begins.empty()) return refuse(why);
  if (begins.size() < 2 && !planned) return refuse("too short");

  std::vector<TSegment> segments = MakeSegments(index, begins, channels);
  TRun run;
  run.Index = &index;
  run.Codec = Codec;
  run.Par = par;
  run.SourceFd = sourceFd;
  run.Channels = channels;
  run.Rate = par->sample_rate;
  run.Target = &Target;
  run.Segments = &segments;
  std::vector<size_t> work(segments.size());
  for (size_t k = 0; k < work.size(); ++k) work[k] = k;
  report.Segments = static_cast<int32_t>(segments.size());
  // Rounds: every segment first; then, until every seam agrees, the segments after the
  // seams that differ, each from further back than before.
  for (;;) {
    run.Work = &work;
    run.Next = 0;
    const int32_t used = std::min<int32_t>(threads, static_cast<int32_t>(work.size()));
    std::vector<std::thread> helpers;
    for (int32_t t = 1; t < used; ++t) {
      try {
        helpers.emplace_back(DecodeSegments, std::ref(run));
      } catch (const std::system_error&) {
        break;  // fewer threads: this one and those started take all segments
      }
    }
    DecodeSegments(run);
    for (std::thread& t : helpers) t.join();
    report.Threads = std::max(report.Threads, static_cast<int32_t>(helpers.size()) + 1);
    if (run.Error) std::rethrow_exception(run.Error);
    if (!run.Fallback.empty()) return refuse(run.Fallback);

    // A seam is checked again when either side was decoded in this round.
    std::vector<bool> decoded(segments.size(), false);
    for (size_t k : work) {
      decoded[k] = true;
      ++segments[k].Attempts;
    }
    std::vector<size_t> again;
    for (size_t k = 1; k < segments.size(); ++k) {
      if (!decoded[k] && !decoded[k - 1]) continue;
      if (SeamAgrees(segments, k) && static_cast<int32_t>(k) != options.ForcedSeamMismatch) continue;
      // A segment already decoded from the stream's first packet cannot go further back.
      if (segments[k].Attempts >= MaxSeamAttempts || segments[k].PreRoll == 0) {
        return refuse("a seam that differs however far back it is decoded");
      }
      again.push_back(k);
    }
    if (again.empty()) break;
    for (size_t k : again) PrepareAgain(index, segments[k], channels);
    report.Redone += static_cast<int32_t>(again.size());
    work = std::move(again);
  }

  // The overview in order: the samples around each segment's edges go through the
  // filter as one stream does; the whole blocks between are appended.
  TFilter& filter = *Target.Filter;
  for (TSegment& s : segments) {
    filter.Write(s.Head.data(), static_cast<int64_t>(s.Head.size()) * 2);
    if (s.Blocks) filter.Append(*s.Blocks);
    filter.Write(s.Tail.data(), static_cast<int64_t>(s.Tail.size()) * 2);
  }
  Target.DecodedBytes = index.TotalFrames * channels * 2;
  report.Used = true;
  return true;
}
