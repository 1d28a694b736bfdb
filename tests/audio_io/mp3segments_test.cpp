// Decoding MP3 in segments: the frame headers, the pre-roll rule (also against brute
// force with FFmpeg's own decoder), and snapshots, overviews and peaks that equal those
// of one decoder byte for byte over a table of streams, crafted ones included.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/intreadwrite.h>
}

#include "audio_io/audio_decoder.h"
#include "engine/largefile.h"
#include "engine/messages.h"
#include "engine/wavfile.h"
#include "mp3_fixtures.h"
#include "testdir.h"
#include "tool_support.h"

namespace {

const std::string Fixtures = std::string(SONVARIX_FIXTURES) + "/";

// ---------------------------------------------------------------------------------
// Frame headers

struct THeaderCase {
  uint32_t Header;
  bool Valid;
  int32_t Version, Layer, Rate, Channels, BitRate, FrameBytes, FrameSamples, SideInfo;
  bool Crc;
};

TEST(Mp3Header, Table) {
  const THeaderCase cases[] = {
      // MPEG-1 layer III, 128 kbit/s, 44.1 kHz, joint stereo, no CRC; padded.
      {0xfffb9064, true, 1, 3, 44100, 2, 128, 417, 1152, 32, false},
      {0xfffb9264, true, 1, 3, 44100, 2, 128, 418, 1152, 32, false},
      // With CRC, mono, 48 kHz, 320 kbit/s.
      {0xfffae4c4, true, 1, 3, 48000, 1, 320, 960, 1152, 17, true},
      // MPEG-2 22.05 kHz 8 kbit/s stereo; mono 32 kbit/s.
      {0xfff31044, true, 2, 3, 22050, 2, 8, 26, 576, 17, false},
      {0xfff340c4, true, 2, 3, 22050, 1, 32, 104, 576, 9, false},
      // MPEG-2.5 8 kHz 32 kbit/s stereo.
      {0xffe34864, true, 25, 3, 8000, 2, 32, 288, 576, 17, false},
      // Layer II and I keep their own sizes.
      {0xfffd9004, true, 1, 2, 44100, 2, 160, 522, 1152, 0, false},
      {0xffff9004, true, 1, 1, 44100, 2, 288, 312, 384, 0, false},
      // Free format: valid, without a size.
      {0xfffb0064, true, 1, 3, 44100, 2, 0, 0, 1152, 32, false},
      // No sync, reserved version, reserved layer, bad bit rate, reserved rate.
      {0x7ffb9064, false}, {0xffeb9064, false}, {0xfff99064, false}, {0xfffbf064, false}, {0xfffb9c64, false},
  };
  for (const THeaderCase& c : cases) {
    TMpaHeader h;
    ASSERT_EQ(ParseMpaHeader(c.Header, h), c.Valid) << std::hex << c.Header;
    if (!c.Valid) continue;
    EXPECT_EQ(h.Version, c.Version) << std::hex << c.Header;
    EXPECT_EQ(h.Layer, c.Layer) << std::hex << c.Header;
    EXPECT_EQ(h.SampleRate, c.Rate) << std::hex << c.Header;
    EXPECT_EQ(h.Channels, c.Channels) << std::hex << c.Header;
    EXPECT_EQ(h.BitRate, c.BitRate) << std::hex << c.Header;
    EXPECT_EQ(h.FrameBytes, c.FrameBytes) << std::hex << c.Header;
    EXPECT_EQ(h.FrameSamples, c.FrameSamples) << std::hex << c.Header;
    EXPECT_EQ(h.SideInfoBytes, c.SideInfo) << std::hex << c.Header;
    EXPECT_EQ(h.Crc, c.Crc) << std::hex << c.Header;
  }
}

TEST(Mp3Header, PacketFacts) {
  // MPEG-1 stereo: main_data_begin is the first 9 bits of the side information.
  std::vector<uint8_t> frame(417, 0x11);
  const uint8_t head[] = {0xff, 0xfb, 0x90, 0x64, 0xAB, 0x80};
  std::memcpy(frame.data(), head, sizeof head);
  TMp3PacketFacts f;
  ASSERT_TRUE(InspectMp3Packet(frame.data(), static_cast<int32_t>(frame.size()), f));
  EXPECT_TRUE(f.Frame);
  EXPECT_EQ(f.MainDataBegin, 0xAB * 2 + 1);
  EXPECT_EQ(f.PayloadBytes, 417 - 4 - 32);

  // Leading zeros are passed over; a packet longer than its frame counts the frame's bytes.
  std::vector<uint8_t> padded(3, 0);
  padded.insert(padded.end(), frame.begin(), frame.end());
  padded.resize(padded.size() + 50, 0x22);
  ASSERT_TRUE(InspectMp3Packet(padded.data(), static_cast<int32_t>(padded.size()), f));
  EXPECT_EQ(f.MainDataBegin, 0xAB * 2 + 1);
  EXPECT_EQ(f.PayloadBytes, 417 - 4 - 32);

  // MPEG-2 with CRC: 8 bits after the two CRC bytes; a cut frame has what it holds.
  const uint8_t lsf[] = {0xff, 0xf2, 0x10, 0x44, 0x00, 0x00, 0xC8};
  ASSERT_TRUE(InspectMp3Packet(lsf, sizeof lsf, f));
  EXPECT_EQ(f.MainDataBegin, 0xC8);
  EXPECT_EQ(f.PayloadBytes, 0);

  // Not frames: an ID3v1 tag, APE tag bytes, too few bytes.
  const char tag[] = "TAGsome title";
  ASSERT_TRUE(InspectMp3Packet(reinterpret_cast<const uint8_t*>(tag), sizeof tag, f));
  EXPECT_FALSE(f.Frame);
  const char ape[] = "APETAGEX\xd0\x07";
  ASSERT_TRUE(InspectMp3Packet(reinterpret_cast<const uint8_t*>(ape), sizeof ape, f));
  EXPECT_FALSE(f.Frame);
  ASSERT_TRUE(InspectMp3Packet(head, 3, f));
  EXPECT_FALSE(f.Frame);

  // Frames this decoding does not take: layer II, free format.
  const uint8_t layer2[] = {0xff, 0xfd, 0x90, 0x04, 0, 0};
  EXPECT_FALSE(InspectMp3Packet(layer2, sizeof layer2, f));
  const uint8_t free[] = {0xff, 0xfb, 0x00, 0x64, 0, 0};
  EXPECT_FALSE(InspectMp3Packet(free, sizeof free, f));
}

// ---------------------------------------------------------------------------------
// The pre-roll rule on made-up frames

TEST(Mp3PreRoll, ReachNeedAndBoundary) {
  //                        frame: 0   1   2   3    4   5   6
  const std::vector<int32_t> mdb = {0, 10, 0, 25, 40, 0, 5};
  const std::vector<int32_t> payload = {20, 15, 10, 10, 30, 8, 2};
  const std::vector<int32_t> reach = ReservoirReach(mdb, payload);
  // Frame 3 needs 25 bytes: frames 2 and 1 hold 10 + 15. Frame 4 needs 40: 10 + 10 + 15
  // from frames 3, 2, 1 are 35, so frame 0 too. Frame 6 finds its 5 in frame 5.
  EXPECT_EQ(reach, (std::vector<int32_t>{0, 1, 0, 2, 4, 0, 1}));

  const std::vector<int32_t> need1 = PreRollNeed(reach, false);
  EXPECT_EQ(need1, (std::vector<int32_t>{0, 1, 2, 2, 4, 5, 1}));
  const std::vector<int32_t> need2 = PreRollNeed(reach, true);
  EXPECT_EQ(need2, (std::vector<int32_t>{0, 1, 2, 3, 4, 5, 6}));

  // The boundary's pre-roll covers the frames after it: at frame 3 the needs of frames
  // 4 and 5 (4 - 1, 5 - 2) outweigh frame 3's own 2.
  EXPECT_EQ(PreRollFor(need1, 3), 3);
  EXPECT_EQ(PreRollFor(need1, 6), 1);
  // Never beyond the start, and nothing at the start.
  EXPECT_EQ(PreRollFor(need1, 1), 1);
  EXPECT_EQ(PreRollFor(need1, 0), 0);

  // A reservoir reaching past the first frame (a stream cut at its start) needs all.
  EXPECT_EQ(ReservoirReach({0, 300}, {100, 100}), (std::vector<int32_t>{0, 2}));
}

// ---------------------------------------------------------------------------------
// Decoding through TAudioDecoder

struct TDecoded {
  std::vector<uint8_t> Bytes;
  std::shared_ptr<TPeakOverview> Overview;  // the record a load publishes
  TSegmentReport Report;
};

TDecoded Decode(const std::string& File, const TSegmentOptions& Options) {
  TTestDir dir;
  const std::string temp = MakeTempFileName(dir.Folder());
  TDecoded d;
  TAudioDecoder decoder(File, temp);
  EXPECT_TRUE(decoder.Ok()) << File;
  decoder.SetSegmentOptions(Options);
  std::atomic<int32_t> progress{-1};
  EXPECT_TRUE(decoder.Decode(progress)) << File;
  EXPECT_EQ(progress, 100);
  d.Report = decoder.SegmentReport();
  d.Overview = TakePeaks(decoder.Filter());
  d.Bytes = ReadFileBytes(temp);
  EXPECT_EQ(static_cast<int64_t>(d.Bytes.size()), WavHeaderSize + decoder.DecodedBytes());
  return d;
}

TSegmentOptions Sequential() {
  TSegmentOptions o;
  o.Enabled = false;
  return o;
}

TSegmentOptions InSegments(int32_t Segments, int32_t Threads) {
  TSegmentOptions o;
  o.Segments = Segments;
  o.Threads = Threads;
  return o;
}

void ExpectSame(const TDecoded& Got, const TDecoded& Want, const std::string& What) {
  ASSERT_EQ(Got.Bytes.size(), Want.Bytes.size()) << What;
  const auto diff = std::mismatch(Got.Bytes.begin(), Got.Bytes.end(), Want.Bytes.begin());
  ASSERT_TRUE(diff.first == Got.Bytes.end()) << What << ": first difference at byte " << (diff.first - Got.Bytes.begin());
  // Every field of the overview record: its entries, the frames and channels it
  // covers, and the peaks.
  const TPeakOverview& got = *Got.Overview;
  const TPeakOverview& want = *Want.Overview;
  EXPECT_EQ(got.FFrames, want.FFrames) << What;
  EXPECT_EQ(got.FChannels, want.FChannels) << What;
  EXPECT_EQ(got.FOverviewCount, want.FOverviewCount) << What;
  const auto entry = std::mismatch(got.FOverview.begin(), got.FOverview.end(), want.FOverview.begin(), want.FOverview.end());
  EXPECT_TRUE(entry.first == got.FOverview.end() && entry.second == want.FOverview.end())
      << What << ": overview entries differ from entry " << (entry.first - got.FOverview.begin());
  EXPECT_EQ(got.FChannelPeaks, want.FChannelPeaks) << What;
  EXPECT_EQ(got.FPeak, want.FPeak) << What;
  EXPECT_EQ(got.FPeakDb, want.FPeakDb) << What;
}

struct TFixtureCase {
  const char* File;
  bool Segmented;  // the segments hold (false: a check makes the decode fall back)
};

const TFixtureCase FixtureCases[] = {
    {"mp3-mpeg1-cbr.mp3", true},  {"mp3-mpeg1-vbr.mp3", true},   {"mp3-mono-vbr.mp3", true},
    {"mp3-mpeg2-cbr.mp3", true},  {"mp3-mpeg2-vbr-quiet.mp3", true}, {"mp3-mpeg25-8k.mp3", true},
    {"mp3-tags.mp3", true},       {"mp3-cut.mp3", true},         {"mp3-damaged.mp3", true},
    {"mp3-broken-frame.mp3", false},
};

TEST(Mp3Segments, EveryFixtureAtEverySegmentCountEqualsOneDecoder) {
  for (const TFixtureCase& c : FixtureCases) {
    const std::string file = Mp3Fixture(c.File);
    const TDecoded one = Decode(file, Sequential());
    ASSERT_GT(one.Bytes.size(), size_t{WavHeaderSize} + 1000) << c.File;
    EXPECT_FALSE(one.Report.Used);
    for (int32_t segments = 1; segments <= 8; ++segments) {
      const std::string what = std::string(c.File) + " in " + std::to_string(segments) + " segments";
      const TDecoded split = Decode(file, InSegments(segments, std::min(segments, 4)));
      EXPECT_EQ(split.Report.Used, c.Segmented) << what << ": " << split.Report.Fallback;
      if (c.Segmented) EXPECT_EQ(split.Report.Segments, segments) << what;
      EXPECT_EQ(split.Report.Redone, 0) << what;
      ExpectSame(split, one, what);
    }
  }
}

// Defined with the brute-force checks below.
std::vector<int64_t> FurthestReaching(const std::string& File);

// Boundaries where the rule asks for the longest pre-roll.
TEST(Mp3Segments, BoundariesWhereTheReservoirReachesFurthest) {
  for (const TFixtureCase& c : FixtureCases) {
    if (!c.Segmented) continue;
    const std::string file = Mp3Fixture(c.File);
    const std::vector<int64_t> boundaries = FurthestReaching(file);
    ASSERT_FALSE(boundaries.empty()) << c.File;
    const TDecoded one = Decode(file, Sequential());
    TSegmentOptions o = InSegments(0, 3);
    o.Boundaries = boundaries;
    const TDecoded d = Decode(file, o);
    EXPECT_TRUE(d.Report.Used) << c.File << ": " << d.Report.Fallback;
    ExpectSame(d, one, std::string(c.File) + " at the furthest-reaching boundaries");
  }
}

// A prediction that does not hold makes the whole decode fall back, with the same result.
TEST(Mp3Segments, MismatchFallsBackToOneDecoder) {
  const std::string file = Fixtures + "mp3-mpeg1-vbr.mp3";
  const TDecoded one = Decode(file, Sequential());
  for (int64_t packet : {0, 40, 131}) {
    TSegmentOptions o = InSegments(4, 4);
    o.ForcedMismatchPacket = packet;
    const TDecoded d = Decode(file, o);
    EXPECT_TRUE(d.Report.Tried);
    EXPECT_FALSE(d.Report.Used) << packet;
    EXPECT_EQ(d.Report.Fallback, "a packet's output differs from its prediction");
    ExpectSame(d, one, "forced mismatch at packet " + std::to_string(packet));
  }
}

// A boundary inside the encoder-delay skip (the skip spans the first two frames at 8 kHz)
// is refused and decoded by one decoder; just after the skip it holds.
TEST(Mp3Segments, BoundaryInsideTheDelaySkipFallsBack) {
  const std::string file = Fixtures + "mp3-mpeg25-8k.mp3";
  const TDecoded one = Decode(file, Sequential());
  TSegmentOptions o = InSegments(0, 2);
  o.Boundaries = {1};
  TDecoded d = Decode(file, o);
  EXPECT_FALSE(d.Report.Used);
  EXPECT_EQ(d.Report.Fallback, "a boundary that cannot begin a segment");
  ExpectSame(d, one, "boundary at packet 1");
  o.Boundaries = {2, 3, 40};
  d = Decode(file, o);
  EXPECT_TRUE(d.Report.Used) << d.Report.Fallback;
  ExpectSame(d, one, "boundaries after the skip");
}

// Output the snapshot cannot hold is left to the one decoder, which stops at the limit.
TEST(Mp3Segments, SizeLimitIsLeftToOneDecoder) {
  TTestDir dir;
  const std::string temp = MakeTempFileName(dir.Folder());
  TAudioDecoder decoder(Fixtures + "mp3-mpeg1-vbr.mp3", temp, nullptr, 100000);
  decoder.SetSegmentOptions(InSegments(4, 4));
  std::atomic<int32_t> progress{0};
  ASSERT_TRUE(decoder.Decode(progress));
  EXPECT_EQ(decoder.SegmentReport().Fallback, "beyond the size limit");
  EXPECT_GE(decoder.DecodedBytes(), 100000);
  EXPECT_LT(decoder.DecodedBytes(), 200000);
}

// Other formats never take the segmented path.
TEST(Mp3Segments, OtherFormatsAreNotSegmented) {
  for (const char* name : {"stereo-1000.wav", "tone.wma", "stereo.aiff"}) {
    const TDecoded d = Decode(Fixtures + name, InSegments(4, 4));
    EXPECT_FALSE(d.Report.Tried) << name;
    EXPECT_FALSE(d.Report.Used) << name;
    EXPECT_EQ(d.Report.Fallback, "not MP3") << name;
  }
}

// With the plan left to the decoder, a longer file made here is split by itself.
TEST(Mp3Segments, ChosenPlanOnALongerFile) {
  TTestDir dir;
  const std::string wav = dir.File("long.wav");
  const std::string mp3 = dir.File("long.mp3");
  if (!RunTool("sox", {"-D", "-R", "-r", "44100", "-c", "2", "-n", "-b", "16", QString::fromStdString(wav), "synth", "40",
                       "sine", "200-4000", "pinknoise", "tremolo", "1", "90"})) {
    GTEST_SKIP() << "sox is not installed";
  }
  ASSERT_TRUE(RunTool("lame", {"--quiet", "-V", "5", QString::fromStdString(wav), QString::fromStdString(mp3)}));
  const TDecoded one = Decode(mp3, Sequential());
  TSegmentOptions o;
  o.Threads = 3;
  // The source's guard against reading without packets must count the index's packets
  // too: with a limit far below the file's size the segments are still used.
  SetReadWithoutPacketLimitForTest(256 << 10);
  const TDecoded d = Decode(mp3, o);
  SetReadWithoutPacketLimitForTest(32 << 20);
  EXPECT_TRUE(d.Report.Used) << d.Report.Fallback;
  EXPECT_GE(d.Report.Segments, 5);
  EXPECT_EQ(d.Report.Threads, 3);
  ExpectSame(d, one, "chosen plan");
}

// ---------------------------------------------------------------------------------
// Crafted main_data_begin: frames that ask for more of the reservoir than a decoder
// holds, or whose main data runs past their end

struct TCraftCase {
  const char* Name;
  const char* BitRate;    // kbit/s, at 44.1 kHz
  int32_t Every;          // main_data_begin is set in every Every-th frame after the first
  int32_t MainDataBegin;  // to this
  bool SeamsDiffer;       // some seams differ until decoded from further back
};

const TCraftCase CraftCases[] = {
    {"511 in every frame at 128 kbit/s", "128", 1, 511, true},
    {"511 in every tenth frame at 128 kbit/s", "128", 10, 511, true},
    {"511 in every frame at 32 kbit/s", "32", 1, 511, true},
    // Frames whose main data then runs past their end into the packet's padding.
    {"0 in every frame at 128 kbit/s", "128", 1, 0, false},
};

// Twelve seconds of pink noise encoded at the case's bit rate, then crafted: the first
// 9 bits of the side information (main_data_begin) set in the case's frames. "" (a
// skip) when sox is not installed.
std::string MakeCrafted(const TTestDir& Dir, const TCraftCase& C) {
  const QString wav = QString::fromStdString(Dir.File("noise.wav"));
  const std::string mp3 = Dir.File("noise.mp3");
  if (!RunTool("sox", {"-D", "-R", "-n", "-r", "44100", "-c", "2", "-b", "16", wav, "synth", "12", "pinknoise", "vol",
                       "0.6"})) {
    return {};
  }
  EXPECT_TRUE(RunTool("lame", {"--quiet", "-b", C.BitRate, "--resample", "44.1", wav, QString::fromStdString(mp3)}));
  std::vector<uint8_t> bytes = ReadFileBytes(mp3);
  size_t at = 0;
  int32_t frame = 0, crafted = 0;
  TMpaHeader h;
  while (at + 6 <= bytes.size() && ParseMpaHeader(AV_RB32(bytes.data() + at), h) && h.FrameBytes > 0) {
    if (h.Layer == 3 && !h.Lsf() && frame > 0 && frame % C.Every == 0) {
      const size_t side = at + 4 + (h.Crc ? 2 : 0);
      bytes[side] = static_cast<uint8_t>(C.MainDataBegin >> 1);
      bytes[side + 1] = static_cast<uint8_t>((bytes[side + 1] & 0x7f) | (C.MainDataBegin & 1) << 7);
      ++crafted;
    }
    ++frame;
    at += static_cast<size_t>(h.FrameBytes);
  }
  EXPECT_GT(crafted, 40) << C.Name;
  const std::string file = Dir.File("crafted.mp3");
  WriteFileBytes(file, bytes);
  return file;
}

// Every seam is proven: whatever the segment count, the segments give the one decoder's
// bytes, and the seams that first differ are decoded again rather than given up on.
// Frames that read past their end decode as in the one decoder too.
TEST(Mp3Seams, CraftedReservoirsGiveTheOneDecodersBytesAtEverySegmentCount) {
  for (const TCraftCase& c : CraftCases) {
    SCOPED_TRACE(c.Name);
    TTestDir dir;
    const std::string file = MakeCrafted(dir, c);
    if (file.empty()) GTEST_SKIP() << "sox is not installed";
    const TDecoded one = Decode(file, Sequential());
    int32_t redone = 0;
    for (int32_t segments : {7, 64, 300}) {
      const std::string what = std::string(c.Name) + " in " + std::to_string(segments) + " segments";
      const TDecoded split = Decode(file, InSegments(segments, 4));
      EXPECT_TRUE(split.Report.Used) << what << ": " << split.Report.Fallback;
      EXPECT_EQ(split.Report.Segments, segments) << what;
      ExpectSame(split, one, what);
      redone += split.Report.Redone;
    }
    if (c.SeamsDiffer) EXPECT_GT(redone, 0);
  }
}

// A seam that differs however far back its segment is decoded makes the whole decode
// fall back to one decoder, with the one decoder's bytes.
TEST(Mp3Seams, SeamThatKeepsDifferingFallsBackToOneDecoder) {
  const std::string file = Fixtures + "mp3-mpeg1-vbr.mp3";
  const TDecoded one = Decode(file, Sequential());
  TSegmentOptions o = InSegments(4, 4);
  o.ForcedSeamMismatch = 2;
  const TDecoded d = Decode(file, o);
  EXPECT_TRUE(d.Report.Tried);
  EXPECT_FALSE(d.Report.Used);
  EXPECT_EQ(d.Report.Fallback, "a seam that differs however far back it is decoded");
  EXPECT_GE(d.Report.Redone, 2);
  ExpectSame(d, one, "a seam forced to differ");
}

// ---------------------------------------------------------------------------------
// The pre-roll rule against brute force, with FFmpeg's decoder fed by hand

// The packets of a file's stream as the demuxer delivers them, and the rule's facts.
struct TStream {
  AVCodecParameters* Par = nullptr;
  std::vector<std::vector<uint8_t>> Packets;
  std::vector<int64_t> PacketOfFrame;
  std::vector<int32_t> Need;
  ~TStream() { avcodec_parameters_free(&Par); }
};

void ReadStream(const std::string& File, TStream& S) {
  AVFormatContext* format = nullptr;
  ASSERT_EQ(avformat_open_input(&format, ("file:" + File).c_str(), nullptr, nullptr), 0) << File;
  std::unique_ptr<AVFormatContext*, void (*)(AVFormatContext**)> closer(&format, avformat_close_input);
  ASSERT_GE(avformat_find_stream_info(format, nullptr), 0);
  S.Par = avcodec_parameters_alloc();
  avcodec_parameters_copy(S.Par, format->streams[0]->codecpar);
  AVPacket* p = av_packet_alloc();
  std::vector<int32_t> mdb, payload;
  bool lsf = false;
  while (av_read_frame(format, p) >= 0) {
    TMp3PacketFacts f;
    ASSERT_TRUE(InspectMp3Packet(p->data, p->size, f));
    if (f.Frame) {
      S.PacketOfFrame.push_back(static_cast<int64_t>(S.Packets.size()));
      mdb.push_back(f.MainDataBegin);
      payload.push_back(f.PayloadBytes);
      lsf = f.Header.Lsf();
    }
    S.Packets.emplace_back(p->data, p->data + p->size);
    av_packet_unref(p);
  }
  av_packet_free(&p);
  S.Need = PreRollNeed(ReservoirReach(mdb, payload), lsf);
}

// The packets of the three frames (after the first few, past any encoder-delay skip)
// whose boundaries need the longest pre-roll, in order.
std::vector<int64_t> FurthestReaching(const std::string& File) {
  TStream s;
  ReadStream(File, s);
  std::vector<std::pair<int32_t, int64_t>> byPreRoll;
  for (int64_t b = 4; b < static_cast<int64_t>(s.PacketOfFrame.size()); ++b) byPreRoll.emplace_back(PreRollFor(s.Need, b), b);
  std::stable_sort(byPreRoll.begin(), byPreRoll.end(), [](auto& A, auto& B) { return A.first > B.first; });
  std::vector<int64_t> packets;
  for (size_t k = 0; k < std::min<size_t>(3, byPreRoll.size()); ++k) {
    packets.push_back(s.PacketOfFrame[static_cast<size_t>(byPreRoll[k].second)]);
  }
  std::sort(packets.begin(), packets.end());
  return packets;
}

// The decoder's float output per packet for packets [From, To) fed to a fresh decoder,
// without side data.
std::vector<std::vector<float>> DecodePackets(const TStream& S, size_t From, size_t To) {
  const AVCodec* codec = avcodec_find_decoder(AV_CODEC_ID_MP3);
  AVCodecContext* ctx = avcodec_alloc_context3(codec);
  avcodec_parameters_to_context(ctx, S.Par);
  EXPECT_EQ(avcodec_open2(ctx, codec, nullptr), 0);
  AVPacket* p = av_packet_alloc();
  AVFrame* f = av_frame_alloc();
  std::vector<std::vector<float>> out;
  for (size_t k = From; k < To; ++k) {
    av_new_packet(p, static_cast<int>(S.Packets[k].size()));
    std::memcpy(p->data, S.Packets[k].data(), S.Packets[k].size());
    avcodec_send_packet(ctx, p);
    av_packet_unref(p);
    std::vector<float> samples;
    while (avcodec_receive_frame(ctx, f) == 0) {
      for (int i = 0; i < f->nb_samples; ++i) {
        for (int c = 0; c < f->ch_layout.nb_channels; ++c) {
          samples.push_back(reinterpret_cast<const float*>(f->extended_data[c])[i]);
        }
      }
      av_frame_unref(f);
    }
    out.push_back(std::move(samples));
  }
  av_frame_free(&f);
  av_packet_free(&p);
  avcodec_free_context(&ctx);
  return out;
}

// True when a decoder started PreRoll frames before frame Boundary gives frames
// Boundary .. Boundary + Horizon as the one decoder (All) does.
bool PreRollSuffices(const TStream& S, const std::vector<std::vector<float>>& All, int64_t Boundary, int64_t PreRoll,
                     int64_t Horizon) {
  const size_t from = static_cast<size_t>(S.PacketOfFrame[static_cast<size_t>(Boundary - PreRoll)]);
  const size_t begin = static_cast<size_t>(S.PacketOfFrame[static_cast<size_t>(Boundary)]);
  const size_t last = static_cast<size_t>(
      std::min<int64_t>(Boundary + Horizon, static_cast<int64_t>(S.PacketOfFrame.size()) - 1));
  const size_t to = static_cast<size_t>(S.PacketOfFrame[last]) + 1;
  const auto part = DecodePackets(S, from, to);
  for (size_t k = begin; k < to; ++k) {
    if (part[k - from] != All[k]) return false;
  }
  return true;
}

// For every frame as a boundary, the rule's pre-roll reproduces what follows. On a
// sample of boundaries the fewest frames that do, found by trying, mostly equal the
// rule (it is not merely generous), and they show that a small constant pre-roll is not
// enough: three frames and more on every stream, over fifty on the near-silent one.
TEST(Mp3PreRoll, RuleAgainstBruteForce) {
  struct TCase {
    const char* File;
    int32_t LeastLongestPreRoll;  // the longest pre-roll found by trying is at least this
  };
  const TCase cases[] = {{"mp3-mpeg1-vbr.mp3", 3},      {"mp3-mono-vbr.mp3", 3}, {"mp3-mpeg2-cbr.mp3", 3},
                         {"mp3-mpeg2-vbr-quiet.mp3", 50}, {"mp3-mpeg25-8k.mp3", 3}, {"mp3-damaged.mp3", 3}};
  for (const TCase& c : cases) {
    TStream s;
    ReadStream(Mp3Fixture(c.File), s);
    const int64_t frames = static_cast<int64_t>(s.PacketOfFrame.size());
    ASSERT_GT(frames, 50) << c.File;
    const auto all = DecodePackets(s, 0, s.Packets.size());
    int32_t most = 0;
    for (int32_t v : s.Need) most = std::max(most, v);
    const int64_t horizon = most + 3;
    int32_t longest = 0;
    int32_t sampled = 0, tight = 0;
    for (int64_t b = 1; b < frames; ++b) {
      const int32_t rule = PreRollFor(s.Need, b);
      ASSERT_TRUE(PreRollSuffices(s, all, b, rule, horizon)) << c.File << " frame " << b << " pre-roll " << rule;
      if (b % 7 != 0) continue;
      int32_t least = 0;
      while (least < rule && !PreRollSuffices(s, all, b, least, horizon)) ++least;
      ++sampled;
      if (least == rule) ++tight;
      longest = std::max(longest, least);
    }
    EXPECT_GE(longest, c.LeastLongestPreRoll) << c.File;
    EXPECT_GE(2 * tight, sampled) << c.File;
  }
}

// ---------------------------------------------------------------------------------
// Streams whose rate or channel count changes: the frames in another format are
// converted to the first frame's, and such a stream is left to one decoder.

struct TPart {
  int32_t Rate = 0;  // 0: no such part
  int32_t Channels = 0;
};

struct TFormatChangeCase {
  const char* Name;
  TPart First;
  // Joined after the first part; without it, one frame in the middle of the first part
  // has its mode bits set to mono.
  TPart Second;
};

const TFormatChangeCase FormatChangeCases[] = {
    {"44.1 kHz then 48 kHz", {44100, 2}, {48000, 2}},
    {"stereo then mono", {44100, 2}, {44100, 1}},
    {"mono then stereo", {44100, 1}, {44100, 2}},
    {"one frame marked mono", {44100, 2}, {}},
};

struct TFormatChangeFixture {
  std::string File;   // the stream with the change
  std::string Clean;  // what comes first, alone (for the marked frame: the file unmarked)
  std::string Second;  // the part joined after it
  // Frames of the first format before the change, and the frames converted after it
  // (at the document's rate).
  int64_t FramesBefore = 0;
  int64_t ConvertedFrames = 0;
  // The decoded length expected, in frames at the document's rate.
  int64_t Frames = 0;
};

std::vector<int16_t> SamplesOf(const TDecoded& D) {
  std::vector<int16_t> s((D.Bytes.size() - WavHeaderSize) / 2);
  std::memcpy(s.data(), D.Bytes.data() + WavHeaderSize, s.size() * 2);
  return s;
}

// Three seconds of sweeps (another on each channel) encoded without LAME's tag frame, so
// that a part decodes to all its frames alone as inside the joined file.
std::string MakeMp3Part(const TTestDir& Dir, const std::string& Name, TPart Part) {
  const QString wav = QString::fromStdString(Dir.File(Name + ".wav"));
  const std::string mp3 = Dir.File(Name + ".mp3");
  const bool made = RunTool("sox", {"-D", "-R", "-n", "-r", QString::number(Part.Rate), "-c", QString::number(Part.Channels),
                                    "-b", "16", wav, "synth", "3", "sine", "200-3000", "sine", "2500-400", "vol", "0.6"})
                        .has_value();
  if (!made) return {};
  EXPECT_TRUE(RunTool("lame", {"--quiet", "-t", "-b", "128", wav, QString::fromStdString(mp3)}));
  return mp3;
}

// Makes the case's file; false (a skip) when sox is not installed.
bool MakeFormatChange(const TTestDir& Dir, const TFormatChangeCase& C, TFormatChangeFixture& F) {
  F.Clean = MakeMp3Part(Dir, "first", C.First);
  if (F.Clean.empty()) return false;
  const int64_t firstFrames = static_cast<int64_t>(SamplesOf(Decode(F.Clean, Sequential())).size()) / C.First.Channels;
  auto bytes = ReadFileBytes(F.Clean);
  F.File = Dir.File("changed.mp3");
  if (C.Second.Rate > 0) {
    const std::string second = F.Second = MakeMp3Part(Dir, "second", C.Second);
    const int64_t secondFrames = static_cast<int64_t>(SamplesOf(Decode(second, Sequential())).size()) / C.Second.Channels;
    const auto more = ReadFileBytes(second);
    bytes.insert(bytes.end(), more.begin(), more.end());
    F.FramesBefore = firstFrames;
    F.ConvertedFrames = secondFrames * C.First.Rate / C.Second.Rate;
    F.Frames = firstFrames + F.ConvertedFrames;
  } else {
    // Most frames read as mono do not decode at all (a damaged frame, left out as
    // before): the one marked is the first from the middle on that, with the frame
    // after it, decodes when fed after the twenty before it.
    TStream s;
    ReadStream(F.Clean, s);
    const size_t count = s.Packets.size();
    EXPECT_EQ(static_cast<size_t>(s.PacketOfFrame.size()), count);  // no tag frames
    size_t marked = 0;
    for (size_t m = count / 2; m + 3 < count && marked == 0; ++m) {
      TStream tried;
      tried.Par = avcodec_parameters_alloc();
      avcodec_parameters_copy(tried.Par, s.Par);
      tried.Packets = s.Packets;
      tried.Packets[m][3] |= 0xc0;  // channel mode 3: single channel
      const auto out = DecodePackets(tried, m - 20, m + 2);
      if (out[20].size() == 1152 && out[21].size() == 2304) marked = m;
    }
    if (marked == 0) {
      ADD_FAILURE() << "no frame decodes when marked mono";
      return false;
    }
    size_t at = 0;
    for (size_t k = 0; k < marked; ++k) at += s.Packets[k].size();
    EXPECT_TRUE(std::equal(s.Packets[marked].begin(), s.Packets[marked].end(), bytes.begin() + static_cast<std::ptrdiff_t>(at)));
    bytes[at + 3] |= 0xc0;
    F.FramesBefore = static_cast<int64_t>(marked) * 1152;
    F.ConvertedFrames = 1152;
    F.Frames = firstFrames;
  }
  WriteFileBytes(F.File, bytes);
  return true;
}

// How close Got is to Want over Count frames from First (Channels interleaved), shifted
// by the lag that fits best within 32 frames: the signal-to-difference ratio in dB.
double SnrDb(const std::vector<int16_t>& Got, const std::vector<int16_t>& Want, int64_t First, int64_t Count,
             int32_t Channels, int32_t& BestLag) {
  double best = -1;
  double signal = 0;
  for (int32_t lag = -32; lag <= 32; ++lag) {
    double diff = 0, power = 0;
    for (int64_t k = First * Channels; k < (First + Count) * Channels; ++k) {
      const int64_t w = k + static_cast<int64_t>(lag) * Channels;
      const double want = w >= 0 && w < static_cast<int64_t>(Want.size()) ? Want[static_cast<size_t>(w)] : 0;
      const double got = k < static_cast<int64_t>(Got.size()) ? Got[static_cast<size_t>(k)] : 0;
      diff += (got - want) * (got - want);
      power += want * want;
    }
    if (best < 0 || diff < best) {
      best = diff;
      signal = power;
      BestLag = lag;
    }
  }
  return 10 * std::log10(signal / std::max(best, 1e-9));
}

// The frames before the change come out as that part alone gives them; the rest come out
// converted to the first format, as FFmpeg's own decode converts them, and the length is
// the sum of the parts at the document's rate.
TEST(Mp3FormatChange, FramesOfAnotherFormatAreConvertedToTheFirst) {
  for (const TFormatChangeCase& c : FormatChangeCases) {
    SCOPED_TRACE(c.Name);
    TTestDir dir;
    TFormatChangeFixture f;
    if (!MakeFormatChange(dir, c, f)) GTEST_SKIP() << "sox is not installed";
    const int32_t channels = c.First.Channels;
    const TDecoded d = Decode(f.File, Sequential());
    EXPECT_EQ(std::memcmp(d.Bytes.data() + 22, &channels, 2), 0);
    EXPECT_EQ(std::memcmp(d.Bytes.data() + 24, &c.First.Rate, 4), 0);
    const std::vector<int16_t> got = SamplesOf(d);
    const int64_t frames = static_cast<int64_t>(got.size()) / channels;
    // A resampler's output length is its input's at the new rate, give or take the
    // rounding of its position; a remix keeps the length exactly.
    const bool rateChange = c.Second.Rate > 0 && c.Second.Rate != c.First.Rate;
    EXPECT_NEAR(frames, f.Frames, rateChange ? 2 : 0);

    const std::vector<int16_t> clean = SamplesOf(Decode(f.Clean, Sequential()));
    const size_t before = static_cast<size_t>(f.FramesBefore * channels);
    ASSERT_GE(got.size(), before);
    ASSERT_GE(clean.size(), before);
    EXPECT_TRUE(std::equal(got.begin(), got.begin() + static_cast<std::ptrdiff_t>(before), clean.begin()));

    // FFmpeg's own decode of the joined file plays the first frame after a change of
    // rate at the old rate (see the source), which shifts all that follows by a
    // fraction of a frame: there the reference is its decode of the second part alone,
    // past the first frame (which the joined decode starts from the first part's
    // overlap).
    const std::string reference = rateChange ? f.Second : f.File;
    const auto raw = RunTool("ffmpeg", {"-v", "error", "-i", QString::fromStdString(reference), "-ar",
                                        QString::number(c.First.Rate), "-ac", QString::number(channels), "-f", "s16le", "-"});
    ASSERT_TRUE(raw && !raw->isEmpty());
    std::vector<int16_t> want(static_cast<size_t>(raw->size()) / 2);
    std::memcpy(want.data(), raw->data(), want.size() * 2);
    if (rateChange) want.insert(want.begin(), static_cast<size_t>(f.FramesBefore * channels), 0);
    const int64_t skip = rateChange ? 1152 : 0;
    int32_t lag = 0;
    const double snr = SnrDb(got, want, f.FramesBefore + skip, f.ConvertedFrames - skip, channels, lag);
    // The two differ by the scale of the conversion to 16 bits (32767 here, 32768 in
    // FFmpeg) and by rounding: some 85 dB.
    EXPECT_GE(snr, 60.0) << "at lag " << lag;
    EXPECT_EQ(lag, 0) << snr << " dB";
  }
}

// A change of format keeps the stream from the segments (the converter's state spans
// the frames), so every plan gives the one decoder's bytes.
TEST(Mp3FormatChange, EverySegmentCountGivesTheOneDecodersBytes) {
  for (const TFormatChangeCase& c : FormatChangeCases) {
    SCOPED_TRACE(c.Name);
    TTestDir dir;
    TFormatChangeFixture f;
    if (!MakeFormatChange(dir, c, f)) GTEST_SKIP() << "sox is not installed";
    const TDecoded one = Decode(f.File, Sequential());
    for (int32_t segments = 1; segments <= 8; ++segments) {
      const std::string what = std::string(c.Name) + " in " + std::to_string(segments) + " segments";
      const TDecoded split = Decode(f.File, InSegments(segments, std::min(segments, 4)));
      EXPECT_TRUE(split.Report.Tried) << what;
      EXPECT_FALSE(split.Report.Used) << what;
      EXPECT_EQ(split.Report.Fallback, "frames of another rate or channel count") << what;
      ExpectSame(split, one, what);
    }
  }
}

}  // namespace
