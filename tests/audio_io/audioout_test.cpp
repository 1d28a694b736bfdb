// The player on SDL's sound output: the "disk" driver writes what was played to a
// file of the test's own, the "dummy" driver plays in real time into nothing.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>

#include "engine/messages.h"
#include "engine/playgate.h"
#include "player_support.h"

namespace {

using namespace std::chrono_literals;

// The levels the output records as its callback delivers the samples, read back once
// every delivered frame has been heard (the level window then reaches back to frame 0).
TEST(SdlLevels, GroupChannelsIntoLeftAndRight) {
  struct Case {
    uint32_t Channels;
    std::vector<int16_t> Samples;
    uint32_t Left, Right;
  };
  const Case cases[] = {
      {1, {100, -1000, 2}, 1000, 1000},
      {2, {100, -2, -32768, 1000}, 32768, 1000},
      {2, {10, 20, 30000}, 10, 20},  // the partial frame is left out
      {5, {100, 2, 1000, 16384, 5000}, 5000, 16384},
      {5, {100, 2, 1000, 300, -20000}, 20000, 20000},
      {6, {100, 2, 1000, 16384, 5000, 7}, 5000, 16384},
      {6, {1, 2, 3, 4, 5, -32768}, 5, 32768},
  };
  TScopedEnv driver("SDL_AUDIODRIVER", "dummy");
  auto out = NewSdlAudioOut();
  ASSERT_TRUE(out->Init());
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Channels);
    // The samples once, then nothing: the stream plays on in silence, which is not
    // delivered and so never measured.
    struct TSource {
      const std::vector<int16_t>* Samples;
      std::atomic<bool> Given{false};
    } source{&c.Samples};
    auto proc = [](uint32_t, void* Buffer, uint32_t Length, void* User) -> uint32_t {
      auto* s = static_cast<TSource*>(User);
      if (s->Given.exchange(true)) return 0;
      const uint32_t bytes = std::min<uint32_t>(Length, static_cast<uint32_t>(s->Samples->size() * 2));
      std::memcpy(Buffer, s->Samples->data(), bytes);
      return bytes;
    };
    const uint32_t handle = out->StreamCreate(44100, c.Channels, proc, &source);
    ASSERT_NE(handle, 0u);
    ASSERT_TRUE(out->ChannelPlay(handle));
    const int64_t delivered = static_cast<int64_t>(c.Samples.size() * 2);
    const auto end = std::chrono::steady_clock::now() + 10s;
    while (out->GetPosition(handle) < delivered && std::chrono::steady_clock::now() < end)
      std::this_thread::sleep_for(2ms);
    ASSERT_EQ(out->GetPosition(handle), delivered);
    const uint32_t level = out->GetLevel(handle);
    EXPECT_EQ(level & 0xFFFFu, c.Left);
    EXPECT_EQ(level >> 16, c.Right);
    out->StreamFree(handle);
  }
}

// Samples of the file the disk driver wrote.
std::vector<int16_t> ReadSamples(const std::string& Name) {
  const std::vector<uint8_t> bytes = ReadFileBytes(Name);
  std::vector<int16_t> samples(bytes.size() / 2);
  std::memcpy(samples.data(), bytes.data(), samples.size() * 2);
  return samples;
}

// Where Range occurs in Out from From on; npos when nowhere.
size_t Find(const std::vector<int16_t>& Out, const std::vector<int16_t>& Range, size_t From = 0) {
  auto it = std::search(Out.begin() + std::min(From, Out.size()), Out.end(), Range.begin(), Range.end());
  return it == Out.end() ? std::string::npos : static_cast<size_t>(it - Out.begin());
}

struct DiskFixture : ::testing::Test {
  DiskFixture()
      : Driver("SDL_AUDIODRIVER", "disk"), File("SDL_DISKAUDIOFILE", Dir.File("out.raw")),
        Gate(Dir.File("gate.lock")) {}

  TTestDir Dir;
  TScopedEnv Driver;
  TScopedEnv File;
  PlaybackGate Gate;
};

TEST_F(DiskFixture, TheRangeIsPlayedExactlyThenEnds) {
  struct Case {
    int32_t Volume;
    double Gain;
  };
  for (const Case c : {Case{1000, 1.0}, Case{500, 0.5}}) {
    std::vector<bool> statuses;
    {
      TPlayer player;
      player.OnPlayStatus = [&](bool Action) { statuses.push_back(Action); };
      auto store = MakeStore(Dir, 2, 8000, 8000);
      ASSERT_TRUE(player.Open(store, &Gate, 2000, 4000, PcmFormat(2, 8000), false));
      player.SetVolume(c.Volume);
      statuses.clear();
      player.Play();
      EXPECT_TRUE(GateClosed(Gate.Path()));
      ASSERT_TRUE(PlayUntilStopped(player));
      EXPECT_FALSE(GateClosed(Gate.Path()));
      EXPECT_EQ(statuses, (std::vector<bool>{true, false}));
      player.OnPlayStatus = nullptr;
    }
    std::vector<int16_t> range;
    for (int i = 2000; i < 6000; ++i) range.push_back(static_cast<int16_t>(std::nearbyint(RampSample(i) * c.Gain)));
    const std::vector<int16_t> out = ReadSamples(Dir.File("out.raw"));
    const size_t at = Find(out, range);
    ASSERT_NE(at, std::string::npos) << c.Volume;
    // Silence before and after: nothing else was played.
    EXPECT_TRUE(std::all_of(out.begin(), out.begin() + at, [](int16_t v) { return v == 0; }));
    EXPECT_TRUE(std::all_of(out.begin() + at + range.size(), out.end(), [](int16_t v) { return v == 0; }));
  }
}

TEST_F(DiskFixture, StopInTheMiddleThenPlayRestartsAtTheRangeStart) {
  // Two seconds of range, so a busy machine cannot play it out before the stop.
  std::vector<int16_t> range;
  for (int i = 2000; i < 34000; ++i) range.push_back(RampSample(i));
  {
    TPlayer player;
    auto store = MakeStore(Dir, 2, 8000, 20000);
    ASSERT_TRUE(player.Open(store, &Gate, 2000, 32000, PcmFormat(2, 8000), false));
    player.SetVolume(1000);
    player.Play();
    const auto end = std::chrono::steady_clock::now() + 10s;
    while (player.GetPosition() < 1000 + 500 && std::chrono::steady_clock::now() < end)
      std::this_thread::sleep_for(2ms);
    player.Stop();
    EXPECT_FALSE(GateClosed(Gate.Path()));
    player.Play();
    EXPECT_EQ(player.GetPosition(), 1000);
    ASSERT_TRUE(PlayUntilStopped(player));
  }
  const std::vector<int16_t> out = ReadSamples(Dir.File("out.raw"));
  // The first run: a part of the range of at least the 500 frames heard.
  const size_t first = Find(out, {range.front()});
  ASSERT_NE(first, std::string::npos);
  size_t k = 0;
  while (k < range.size() && first + k < out.size() && out[first + k] == range[k]) ++k;
  EXPECT_GE(k, 1000u);
  EXPECT_LT(k, range.size());
  // Then the whole range once more, and silence.
  const size_t second = Find(out, range, first + 1);
  ASSERT_NE(second, std::string::npos);
  EXPECT_TRUE(std::all_of(out.begin() + first + k, out.begin() + second, [](int16_t v) { return v == 0; }));
  EXPECT_TRUE(std::all_of(out.begin() + second + range.size(), out.end(), [](int16_t v) { return v == 0; }));
}

// A stream of a rate the sound output does not take plays through a device at the
// nearest rate it takes, resampled: a very low rate at 8000 Hz, so its requests last
// milliseconds and closing the device does not wait for seconds of a request; a rate
// above the output's highest at 384000 Hz. The output holds the range's duration at the
// device's rate.
TEST_F(DiskFixture, RatesTheOutputDoesNotTakePlayResampledAtTheNearestItTakes) {
  struct Case {
    uint32_t Rate;
    uint32_t Frames;
    uint32_t DeviceRate;
    double Least;  // of the duration: the resampler rounds the edges of very short ranges
  };
  for (const Case c : {Case{25, 10, 8000, 0.5}, Case{1, 1, 8000, 0.5}, Case{768000, 76800, 384000, 0.95}}) {
    SCOPED_TRACE(c.Rate);
    {
      TPlayer player;
      auto store = MakeStore(Dir, 1, c.Rate, c.Frames, {16000});
      ASSERT_TRUE(player.Open(store, &Gate, 0, c.Frames, PcmFormat(1, c.Rate), false));
      player.SetVolume(1000);
      player.Play();
      ASSERT_TRUE(PlayUntilStopped(player));
    }
    const std::vector<int16_t> out = ReadSamples(Dir.File("out.raw"));
    const auto loud = std::count_if(out.begin(), out.end(), [](int16_t v) { return v >= 8000; });
    const double expected = 1.0 * c.DeviceRate * c.Frames / c.Rate;
    EXPECT_GT(loud, expected * c.Least) << "of " << out.size() << " samples";
    EXPECT_LT(loud, expected * 1.1) << "of " << out.size() << " samples";
  }
}

struct DummyFixture : ::testing::Test {
  DummyFixture() : Driver("SDL_AUDIODRIVER", "dummy"), Gate(Dir.File("gate.lock")) {}

  TTestDir Dir;
  TScopedEnv Driver;
  PlaybackGate Gate;
};

TEST_F(DummyFixture, PositionStartsAtTheRangeStartAndAdvances) {
  TPlayer player;
  // Nine seconds of range, so a busy machine sees the position move before it ends.
  const int64_t start = 5000, frames = 9 * 44100;
  auto store = MakeStore(Dir, 2, 44100, start + frames);
  ASSERT_TRUE(player.Open(store, &Gate, start * 2, frames * 2, PcmFormat(2, 44100), false));
  for (int round = 0; round < 2; ++round) {
    player.Play();
    EXPECT_EQ(player.GetPosition(), start) << round;
    const auto end = std::chrono::steady_clock::now() + 10s;
    int64_t pos = 0;
    while ((pos = player.GetPosition()) <= start && std::chrono::steady_clock::now() < end)
      std::this_thread::sleep_for(2ms);
    EXPECT_GT(pos, start);
    EXPECT_LT(pos, start + frames);
    player.Stop();
    EXPECT_FALSE(player.Playing());
    EXPECT_FALSE(GateClosed(Gate.Path()));
  }
}

TEST_F(DummyFixture, LevelsAreMeasuredBeforeTheVolume) {
  TPlayer player;
  // Left peak 1000 (channels 0, 2, 4), right peak 16384 (channels 1, 3, 5); nine
  // seconds, so a busy machine reads the levels before the range ends.
  const uint32_t frames = 9 * 44100;
  auto store = MakeStore(Dir, 6, 44100, frames, {100, -16384, -1000, 2, -2, 100});
  ASSERT_TRUE(player.Open(store, &Gate, 0, frames * 6, PcmFormat(6, 44100), false));
  player.SetVolume(0);
  player.Play();
  TLevels levels{};
  const auto end = std::chrono::steady_clock::now() + 10s;
  while (levels[0] == 0 && std::chrono::steady_clock::now() < end) {
    std::this_thread::sleep_for(5ms);
    player.GetLevels(levels);
  }
  EXPECT_EQ(levels, (TLevels{85, 119, 0, 0, 0, 0, 0, 0}));
  player.Stop();
  player.GetLevels(levels);
  EXPECT_EQ(levels, TLevels{});  // not playing: a failed query reads as silence
}

TEST_F(DummyFixture, ARangePastTheEndOfTheStoreEndsCleanly) {
  TPlayer player;
  auto store = MakeStore(Dir, 1, 44100, 1000);
  ASSERT_TRUE(player.Open(store, &Gate, 500, 1000000, PcmFormat(1, 44100), false));
  player.SetVolume(1000);
  player.Play();
  ASSERT_TRUE(PlayUntilStopped(player));
  EXPECT_FALSE(GateClosed(Gate.Path()));
}

// Nine channels, or a rate far beyond any recording's (over eight times the highest the
// output takes), are refused.
TEST_F(DummyFixture, FormatsTheOutputCannotPlayAreRefusedWithAMessage) {
  const std::pair<uint16_t, uint32_t> cases[] = {{9, 44100}, {1, 3072001}};
  for (const auto& [channels, rate] : cases) {
    SCOPED_TRACE(rate);
    TPlayer player;
    auto store = MakeStore(Dir, 1, rate, 900);
    try {
      player.Open(store, &Gate, 0, 900, PcmFormat(channels, rate), false);
      FAIL() << "no exception";
    } catch (const EError& e) {
      EXPECT_STREQ(e.what(), "Sound output error at AudioOut::StreamCreate: 6");
    }
    player.Play();
    EXPECT_FALSE(player.Playing());
    EXPECT_FALSE(GateClosed(Gate.Path()));
  }
}

// The device opened at start-up but not for the stream (the disk driver's file now
// lies in a folder that does not exist): the message names SDL's call that failed.
TEST_F(DiskFixture, ADeviceThatCannotOpenNamesTheFailedCall) {
  TPlayer player;
  auto store = MakeStore(Dir, 1, 44100, 100);
  TScopedEnv unwritable("SDL_DISKAUDIOFILE", Dir.File("missing/out.raw"));
  try {
    player.Open(store, &Gate, 0, 100, PcmFormat(1, 44100), false);
    FAIL() << "no exception";
  } catch (const EError& e) {
    EXPECT_STREQ(e.what(), "Sound output error at SDL_OpenAudioDevice: 23");
  }
  EXPECT_EQ(store.use_count(), 1);
}

TEST(SdlDevice, AnUnknownDriverGivesTheInitError) {
  TScopedEnv driver("SDL_AUDIODRIVER", "no-such-driver");
  try {
    TPlayer player;
    FAIL() << "no exception";
  } catch (const EError& e) {
    EXPECT_STREQ(e.what(), "Sound output error at SDL_InitSubSystem. Code: 23");
  }
  // The failure left nothing behind: the next player opens its device.
  TScopedEnv dummy("SDL_AUDIODRIVER", "dummy");
  TPlayer player;
  EXPECT_EQ(player.GetPosition(), 0);
}

}  // namespace
