// TAudioDecoder over a scripted source: conversion, the snapshot it writes, progress,
// the size limit and every failure path.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cmath>
#include <filesystem>
#include <limits>

#include "audio_io/audio_decoder.h"
#include "engine/largefile.h"
#include "engine/messages.h"
#include "fakedecodesource.h"
#include "testdir.h"

namespace {

struct TCase {
  float X;
  int16_t Expected;
};

TEST(FloatToSmallint, Table) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const float inf = std::numeric_limits<float>::infinity();
  const TCase cases[] = {
      {1.0f, 32767},       {-1.0f, -32767},    {1.5f, 32767},  {-1.5f, -32768}, {0.5f, 16384},
      {-0.5f, -16384},     {nan, 0},           {inf, 32767},   {-inf, -32768},  {0.0f, 0},
      // 16382.49998... in double becomes 16382.5 in single precision, then even.
      {16383.0f / 32768.0f, 16382},
      {-16383.0f / 32768.0f, -16382},
      {1.0f / 32767.0f, 1},
  };
  for (const TCase& c : cases) EXPECT_EQ(FloatToSmallint(c.X), c.Expected) << c.X;
}

// Every half-way point of the 16-bit range and its neighbours, and values spread over
// and beyond the range, against the plain reading of the rule.
TEST(FloatToSmallint, MatchesTheRuleAcrossTheRange) {
  auto rule = [](float X) -> int16_t {
    const float y = static_cast<float>(static_cast<double>(X) * 32767.0);
    if (std::isnan(y)) return 0;
    if (y <= -32768.0f) return -32768;
    if (y >= 32767.0f) return 32767;
    return static_cast<int16_t>(std::nearbyint(y));
  };
  std::vector<float> xs;
  for (int n = -32770; n <= 32770; ++n) {
    float x = static_cast<float>((n + 0.5) / 32767.0);
    for (int k = 0; k < 3; ++k) x = std::nextafter(x, -10.0f);
    for (int k = 0; k < 7; ++k, x = std::nextafter(x, 10.0f)) xs.push_back(x);
  }
  for (float x = -3.0f; x <= 3.0f; x += 0.0001f) xs.push_back(x);
  for (float x : {std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity(),
                  -std::numeric_limits<float>::infinity(), std::numeric_limits<float>::max(),
                  std::numeric_limits<float>::lowest(), std::numeric_limits<float>::denorm_min(), -0.0f}) {
    xs.push_back(x);
  }
  for (float x : xs) ASSERT_EQ(FloatToSmallint(x), rule(x)) << x;
  // The batch form, over a count that leaves a remainder.
  xs.push_back(0.25f);
  std::vector<int16_t> batch(xs.size());
  FloatsToSmallints(xs.data(), batch.data(), static_cast<int32_t>(xs.size()));
  for (size_t i = 0; i < xs.size(); ++i) ASSERT_EQ(batch[i], rule(xs[i])) << xs[i];
}

TWavHeader HeaderOf(const std::vector<uint8_t>& Bytes) {
  TWavHeader h{};
  if (Bytes.size() >= sizeof h) std::memcpy(&h, Bytes.data(), sizeof h);
  return h;
}

std::vector<int16_t> SamplesOf(const std::vector<uint8_t>& Bytes) {
  std::vector<int16_t> s((Bytes.size() - WavHeaderSize) / 2);
  std::memcpy(s.data(), Bytes.data() + WavHeaderSize, s.size() * 2);
  return s;
}

class DecoderTest : public ::testing::Test {
protected:
  void SetUp() override {
    FTemp = MakeTempFileName(FDir.Folder());
    ASSERT_FALSE(FTemp.empty());
    FState = std::make_shared<TFakeState>();
  }
  std::unique_ptr<TAudioDecoder> Make(int64_t Limit = DecodedBytesLimit) {
    return std::make_unique<TAudioDecoder>("source.wav", FTemp, std::make_unique<TFakeDecodeSource>(FState), Limit);
  }
  // Decodes and expects the failure message Text; the temporary file must be gone.
  void ExpectDecodeFailure(TAudioDecoder& Decoder, const std::string& Text) {
    std::atomic<int32_t> progress{-1};
    try {
      Decoder.Decode(progress);
      ADD_FAILURE() << "no failure";
    } catch (const EError& e) {
      EXPECT_EQ(std::string(e.what()), Text);
    }
    EXPECT_TRUE(FDir.Entries().empty());
  }

  TTestDir FDir;
  std::string FTemp;
  std::shared_ptr<TFakeState> FState;
};

TEST_F(DecoderTest, InitFailureRaises) {
  FState->InitOk = false;
  try {
    Make();
    FAIL();
  } catch (const EError& e) {
    EXPECT_STREQ(e.what(), "Failed to initialize the audio decoder");
  }
}

struct TSetupCase {
  const char* Name;
  void (*Change)(TFakeState&);
  bool Ok;
  int Closes;  // the source is released once when it was opened
  uint16_t SourceBits;
  uint32_t Rate;
};

TEST_F(DecoderTest, SetUp) {
  const TSetupCase cases[] = {
      {"plain", [](TFakeState&) {}, true, 0, 16, 44100},
      {"open fails", [](TFakeState& s) { s.OpenCode = DecodeFileForm; }, false, 0, 16, 0},
      {"no info", [](TFakeState& s) { s.InfoOk = false; }, false, 1, 16, 0},
      {"9 channels", [](TFakeState& s) { s.Info.chans = 9; }, false, 1, 16, 0},
      {"0 channels", [](TFakeState& s) { s.Info.chans = 0; }, false, 1, 16, 0},
      {"65537 channels", [](TFakeState& s) { s.Info.chans = 65537; }, false, 1, 16, 0},
      {"8 channels", [](TFakeState& s) { s.Info.chans = 8; }, true, 0, 16, 44100},
      {"rate 0", [](TFakeState& s) { s.Freq = 0; }, false, 1, 16, 0},
      {"rate NaN", [](TFakeState& s) { s.Freq = std::nanf(""); }, false, 1, 16, 0},
      {"rate truncated", [](TFakeState& s) { s.Freq = 44100.9f; }, true, 0, 16, 44100},
      {"origres 24", [](TFakeState& s) { s.Info.origres = 24; }, true, 0, 24, 44100},
      {"origres 1", [](TFakeState& s) { s.Info.origres = 1; }, true, 0, 1, 44100},
      {"origres 32", [](TFakeState& s) { s.Info.origres = 32; }, true, 0, 32, 44100},
      {"origres 0", [](TFakeState& s) { s.Info.origres = 0; }, true, 0, 16, 44100},
      {"origres 33", [](TFakeState& s) { s.Info.origres = 33; }, true, 0, 16, 44100},
      {"float 32", [](TFakeState& s) { s.Info.origres = OrigResFloat | 32; }, true, 0, 16, 44100},
  };
  for (const TSetupCase& c : cases) {
    SCOPED_TRACE(c.Name);
    FState = std::make_shared<TFakeState>();
    c.Change(*FState);
    auto decoder = Make();
    EXPECT_EQ(FState->OpenedName, "source.wav");
    EXPECT_EQ(decoder->Ok(), c.Ok);
    EXPECT_EQ(FState->Closes, c.Closes);
    if (c.Ok) {
      EXPECT_EQ(decoder->SourceBits(), c.SourceBits);
      EXPECT_EQ(decoder->Rate(), c.Rate);
      continue;
    }
    // Not ready: Decode does nothing, and the temporary file stays as it was made.
    std::atomic<int32_t> progress{55};
    EXPECT_FALSE(decoder->Decode(progress));
    EXPECT_EQ(progress, 0);
    EXPECT_EQ(FState->Requests, 0);
    EXPECT_EQ(std::filesystem::file_size(FTemp), 0u);
    decoder.reset();
    EXPECT_EQ(FState->Closes, c.Closes);
  }
}

TEST_F(DecoderTest, WritesSnapshotAndOverview) {
  // 3 channels, 700 frames, in batches that end mid-frame and a request that gives
  // nothing; the data ends either by the end code or by the source going inactive.
  for (bool endByInactive : {false, true}) {
    SCOPED_TRACE(endByInactive);
    FState = std::make_shared<TFakeState>();
    FState->Info = {3, 16};
    FState->Freq = 32000;
    FState->EndByInactive = endByInactive;
    std::vector<float> all;
    for (int k = 0; k < 2100; ++k) all.push_back(std::sin(k * 0.01f) * (k % 7 == 0 ? 1.2f : 0.9f));
    FState->Steps = {{{all.begin(), all.begin() + 1000}}, {}, {{all.begin() + 1000, all.end()}}};
    auto decoder = Make();
    ASSERT_TRUE(decoder->Ok());
    std::atomic<int32_t> progress{-1};
    ASSERT_TRUE(decoder->Decode(progress));
    EXPECT_EQ(progress, 100);
    EXPECT_EQ(decoder->DecodedBytes(), 4200);

    const auto bytes = ReadFileBytes(FTemp);
    ASSERT_EQ(bytes.size(), 44u + 4200u);
    const TWavHeader h = HeaderOf(bytes);
    const TWavHeader expected = MakeWavHeader(3, 32000, 4200);
    EXPECT_EQ(std::memcmp(&h, &expected, sizeof h), 0);
    const auto samples = SamplesOf(bytes);
    for (size_t k = 0; k < all.size(); ++k) ASSERT_EQ(samples[k], FloatToSmallint(all[k])) << k;

    TFilter reference(3);
    reference.Write(samples.data(), 4200);
    TIndexData got, want;
    decoder->Filter().GetOverview(got);
    reference.GetOverview(want);
    ASSERT_EQ(got.size(), 6u);  // two blocks (512 and 188 frames) of three channels
    for (size_t k = 0; k < got.size(); ++k) {
      EXPECT_EQ(got[k].Min, want[k].Min);
      EXPECT_EQ(got[k].Max, want[k].Max);
    }
    TChannelPeaks peaks;
    int32_t peak, db;
    decoder->Filter().GetPeaks(peaks, peak, db);
    EXPECT_EQ(peak, 32768);  // samples beyond -1 saturate at -32768
    decoder.reset();
    EXPECT_EQ(FState->Closes, 1);
  }
}

TEST_F(DecoderTest, NoSamplesGiveAHeaderOnly) {
  auto decoder = Make();
  std::atomic<int32_t> progress{-1};
  ASSERT_TRUE(decoder->Decode(progress));
  EXPECT_EQ(progress, 100);
  EXPECT_EQ(decoder->DecodedBytes(), 0);
  const auto bytes = ReadFileBytes(FTemp);
  ASSERT_EQ(bytes.size(), 44u);
  EXPECT_EQ(HeaderOf(bytes).RiffSize, 36u);
  EXPECT_EQ(HeaderOf(bytes).DataSize, 0u);
}

TEST_F(DecoderTest, ProgressFollowsThePositionAndStaysWithin100) {
  struct TProgressCase {
    int64_t Length;
    std::vector<int64_t> Positions;
    std::vector<int32_t> Seen;  // at each request: the value the previous batch left
  };
  const TProgressCase cases[] = {
      {400, {100, 200, 399, 400}, {0, 25, 50, 99, 100}},
      // An estimated length that the data overruns.
      {400, {300, 500, 900, 1000}, {0, 75, 100, 100, 100}},
      {-1, {100, 200, 300, 400}, {0, 0, 0, 0, 0}},
      // Beyond 32-bit sizes.
      {int64_t{3} << 40, {int64_t{1} << 40, int64_t{2} << 40, int64_t{3} << 40, int64_t{3} << 40},
       {0, 33, 66, 100, 100}},
  };
  for (const TProgressCase& c : cases) {
    FState = std::make_shared<TFakeState>();
    std::atomic<int32_t> progress{-1};
    FState->Watch = &progress;
    FState->Length = c.Length;
    FState->Positions = c.Positions;
    FState->Steps.assign(4, {{0.1f, 0.2f}});
    auto decoder = Make();
    ASSERT_TRUE(decoder->Decode(progress));
    EXPECT_EQ(FState->Seen, c.Seen);
    EXPECT_EQ(progress, 100);
  }
}

// A source that cannot go on after it gave audio keeps that audio, whatever its code;
// one that fails before any audio leaves no file: the file is not importable (no message
// with a bare number), or memory ran out, which the system's reason says.
// A failure of the data after audio keeps that audio; memory running out is no fault of
// the file and fails the load, rather than leave a document cut short.
TEST_F(DecoderTest, DataFailureKeepsTheAudioBeforeIt) {
  for (int32_t code : {DecodeCodec, DecodeUnknown, DecodeMemory, DecodeFileForm}) {
    SCOPED_TRACE(code);
    if (!std::filesystem::exists(FTemp)) FTemp = MakeTempFileName(FDir.Folder());
    FState = std::make_shared<TFakeState>();
    FState->Length = 16;
    FState->Steps = {{{0.5f, 0.5f}}, {{}, code}, {{0.25f, 0.25f}}};
    auto decoder = Make();
    if (code == DecodeMemory) {
      ExpectDecodeFailure(*decoder, "Decoding failed: " + SystemErrorText(ENOMEM));
      EXPECT_EQ(FState->Requests, 2);
      continue;
    }
    std::atomic<int32_t> progress{-1};
    ASSERT_TRUE(decoder->Decode(progress));
    EXPECT_EQ(progress, 100);
    EXPECT_EQ(FState->Requests, 2);  // nothing is asked after the failure
    EXPECT_EQ(decoder->DecodedBytes(), 4);
    const auto bytes = ReadFileBytes(FTemp);
    EXPECT_EQ(HeaderOf(bytes).DataSize, 4u);
    EXPECT_EQ(SamplesOf(bytes), (std::vector<int16_t>{16384, 16384}));
  }
}

TEST_F(DecoderTest, DataFailureBeforeAnyAudioDeletesTheFile) {
  for (int32_t code : {DecodeCodec, DecodeUnknown, DecodeMemory, DecodeFileForm}) {
    SCOPED_TRACE(code);
    if (!std::filesystem::exists(FTemp)) FTemp = MakeTempFileName(FDir.Folder());
    FState = std::make_shared<TFakeState>();
    // An answer without samples comes first: the failure is still before any audio.
    FState->Steps = {{{}}, {{}, code}, {{0.5f, 0.5f}}};
    auto decoder = Make();
    if (code == DecodeMemory) {
      ExpectDecodeFailure(*decoder, "Decoding failed: " + SystemErrorText(ENOMEM));
    } else {
      std::atomic<int32_t> progress{-1};
      EXPECT_FALSE(decoder->Decode(progress));
      EXPECT_TRUE(FDir.Entries().empty());
    }
    EXPECT_EQ(FState->Requests, 2);
  }
}

TEST_F(DecoderTest, StopsAtTheSizeLimit) {
  FState->Endless = true;
  const int64_t limit = 100000;
  auto decoder = Make(limit);
  std::atomic<int32_t> progress{-1};
  ASSERT_TRUE(decoder->Decode(progress));
  // Five full batches of 20002 bytes pass the limit; no request follows.
  EXPECT_EQ(FState->Requests, 5);
  EXPECT_EQ(decoder->DecodedBytes(), 5 * 20002);
  EXPECT_GE(decoder->DecodedBytes(), limit);
  const auto bytes = ReadFileBytes(FTemp);
  ASSERT_EQ(bytes.size(), 44u + 5 * 20002);
  EXPECT_EQ(HeaderOf(bytes).DataSize, 5u * 20002);
  EXPECT_EQ(SamplesOf(bytes).back(), FloatToSmallint(0.25f));
}

TEST_F(DecoderTest, MissingTemporaryFileIsNotCreated) {
  ASSERT_EQ(unlink(FTemp.c_str()), 0);
  FState->Steps = {{{0.5f}}};
  auto decoder = Make();
  ExpectDecodeFailure(*decoder, "Decoding failed: " + SystemErrorText(ENOENT) + ": " + FTemp);
  EXPECT_EQ(FState->Requests, 0);
}

TEST_F(DecoderTest, NeverWritesThroughASymbolicLink) {
  const std::string target = FDir.File("target.wav");
  WriteFileBytes(target, {1, 2, 3});
  ASSERT_EQ(unlink(FTemp.c_str()), 0);
  ASSERT_EQ(symlink(target.c_str(), FTemp.c_str()), 0);
  FState->Steps = {{{0.5f}}};
  auto decoder = Make();
  std::atomic<int32_t> progress{-1};
  EXPECT_THROW(decoder->Decode(progress), EError);
  EXPECT_EQ(ReadFileBytes(target), (std::vector<uint8_t>{1, 2, 3}));
  EXPECT_EQ(FDir.Entries(), std::vector<std::string>{"target.wav"});
}

// Runs Body with writes limited to Bytes per file, as on a full volume.
template <typename TBody>
void WithFileSizeLimit(rlim_t Bytes, TBody Body) {
  rlimit old;
  ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &old), 0);
  auto oldHandler = signal(SIGXFSZ, SIG_IGN);
  rlimit small = old;
  small.rlim_cur = Bytes;
  ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
  Body();
  setrlimit(RLIMIT_FSIZE, &old);
  signal(SIGXFSZ, oldHandler);
}

TEST_F(DecoderTest, ShortWriteFails) {
  // The limit cuts the header itself, then a batch in the middle.
  for (rlim_t bytes : {rlim_t{20}, rlim_t{WavHeaderSize + 30000}}) {
    SCOPED_TRACE(bytes);
    if (!std::filesystem::exists(FTemp)) FTemp = MakeTempFileName(FDir.Folder());
    FState = std::make_shared<TFakeState>();
    FState->Endless = true;
    auto decoder = Make();
    WithFileSizeLimit(bytes, [&] { ExpectDecodeFailure(*decoder, "Decoding failed: " + SystemErrorText(EFBIG)); });
  }
}

}  // namespace
