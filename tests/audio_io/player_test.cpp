// The player's own logic over a scripted sound output: the test calls the stream
// procedure itself where the audio thread would.
#include <gtest/gtest.h>

#include "engine/messages.h"
#include "engine/playgate.h"
#include "player_support.h"

namespace {

// Keeps a raw pointer to the scripted output the player owns, so each test can set its codes and
// levels and call Pull in place of the audio thread; Statuses collects every OnPlayStatus report
// in order.
struct PlayerFixture : ::testing::Test {
  // Dir is declared before Gate, so the folder exists by the time the gate's lock file path is
  // built from it.
  PlayerFixture() : Gate(Dir.File("gate.lock")) {
    auto out = std::make_unique<FakeAudioOut>();
    // The pointer is taken before the move and stays valid only while Player lives.
    Out = out.get();
    Player = std::make_unique<TPlayer>(std::move(out));
    Player->OnPlayStatus = [this](bool Action) { Statuses.push_back(Action); };
  }
  // Opens frames [FirstFrame, FirstFrame + Frames) of Store.
  bool OpenFrames(const std::shared_ptr<TLargeFile>& Store, uint16_t Channels, int64_t FirstFrame,
                  int64_t Frames, bool Loop = false) {
    // Open takes samples, not frames, so both are scaled by Channels: FirstFrame 100 in stereo
    // opens at sample 200.
    return Player->Open(Store, &Gate, FirstFrame * Channels, Frames * Channels, PcmFormat(Channels, 44100), Loop);
  }

  TTestDir Dir;
  PlaybackGate Gate;
  std::vector<bool> Statuses;  // before Player: its destructor still reports
  FakeAudioOut* Out = nullptr;
  std::unique_ptr<TPlayer> Player;
};

TEST_F(PlayerFixture, LevelValuesFollowTheDecibelScale) {
  struct Case {
    uint32_t Raw;
    int16_t Level;
  };
  // Each half of Out->Level carries one channel's raw magnitude; raw 0 and 1 both read 0, and the
  // top of the table runs 32767 to 127 and 32768 to 128.
  const Case cases[] = {{0, 0}, {1, 0}, {2, 9}, {100, 57}, {1000, 85}, {16384, 119}, {32767, 127}, {32768, 128},
                        {0xFFFF, 0}};  // each half of a failed query reads as magnitude 1
  auto store = MakeStore(Dir, 2, 44100, 100);
  ASSERT_TRUE(OpenFrames(store, 2, 0, 100));
  Player->Play();
  for (const Case& c : cases) {
    // The same raw value goes in both halves, so left and right must read alike.
    Out->Level = c.Raw | (c.Raw << 16);
    TLevels levels;
    levels.fill(-1);
    Player->GetLevels(levels);
    EXPECT_EQ(levels[0], c.Level) << c.Raw;
    EXPECT_EQ(levels[1], c.Level) << c.Raw;
    // The array was filled with -1, so zeros here show GetLevels writes all eight entries, not
    // just the measured two.
    for (int i = 2; i < 8; ++i) EXPECT_EQ(levels[i], 0);
  }
  EXPECT_TRUE(Player->Playing());
}

TEST_F(PlayerFixture, OnlyLeftAndRightAreMeasured) {
  struct Case {
    uint16_t Channels;
    TLevels Levels;
  };
  // Left 1000, right 16384.
  const Case cases[] = {{1, {85, 0, 0, 0, 0, 0, 0, 0}},
                        {2, {85, 119, 0, 0, 0, 0, 0, 0}},
                        {5, {85, 119, 0, 0, 0, 0, 0, 0}},
                        {8, {85, 119, 0, 0, 0, 0, 0, 0}}};
  // One player is reopened with a new store each round, so each Open replaces the stream of the
  // round before.
  for (const Case& c : cases) {
    auto store = MakeStore(Dir, c.Channels, 44100, 100);
    ASSERT_TRUE(OpenFrames(store, c.Channels, 0, 100));
    Player->Play();
    // The low half is left (1000 reads 85) and the high half right (16384 reads 119); mono shows
    // only the left value.
    Out->Level = 1000 | (16384u << 16);
    TLevels levels;
    levels.fill(-1);
    Player->GetLevels(levels);
    EXPECT_EQ(levels, c.Levels) << c.Channels;
  }
}

// Before any Open, GetLevels overwrites the 77s with zeros and nothing is reported.
TEST_F(PlayerFixture, WithoutAStreamLevelsAndPositionAreZero) {
  TLevels levels;
  levels.fill(77);
  Player->GetLevels(levels);
  EXPECT_EQ(levels, TLevels{});
  EXPECT_EQ(Player->GetPosition(), 0);
  EXPECT_TRUE(Statuses.empty());
}

TEST_F(PlayerFixture, PositionIsTheDocumentFrameHeard) {
  auto store = MakeStore(Dir, 2, 44100, 2000);
  ASSERT_TRUE(OpenFrames(store, 2, 1000, 500));
  struct Case {
    int64_t Bytes;
    int64_t Frame;
  };
  // A stereo 16-bit frame is 4 bytes, so 400 bytes is 100 frames past the range start of 1000; 402
  // rounds down to the same frame; the failed query (-1) gives 0, not the range start.
  for (const Case c : {Case{0, 1000}, Case{400, 1100}, Case{402, 1100}, Case{-1, 0}}) {
    Out->Position = c.Bytes;
    EXPECT_EQ(Player->GetPosition(), c.Frame) << c.Bytes;
  }
}

TEST_F(PlayerFixture, VolumeIsClampedAndAppliedToEveryNewStream) {
  struct Case {
    int32_t Value;
    int32_t Stored;
  };
  // Values are clamped into 0..1000; the last case leaves 0 behind for the check that follows.
  for (const Case c : {Case{-5, 0}, Case{1500, 1000}, Case{250, 250}, Case{1000, 1000}, Case{0, 0}}) {
    Player->SetVolume(c.Value);
    EXPECT_EQ(Player->Volume(), c.Stored) << c.Value;
  }
  EXPECT_EQ(Player->Volume(), 0);
  Player->SetVolume(250);
  EXPECT_EQ(Out->Gain, -1);  // no stream yet: only stored
  auto store = MakeStore(Dir, 1, 44100, 10);
  ASSERT_TRUE(OpenFrames(store, 1, 0, 10));
  // The stored 250 reaches the new stream as gain 250 / 1000.
  EXPECT_FLOAT_EQ(Out->Gain, 0.25f);
  Player->SetVolume(2000);
  // With a stream open, the clamped 1000 is applied to it at once as gain 1.
  EXPECT_FLOAT_EQ(Out->Gain, 1.0f);
}

// Built straight from a fresh output, with no stream open.
TEST(PlayerCreate, VolumeStartsAt100) {
  TPlayer player(std::make_unique<FakeAudioOut>());
  EXPECT_EQ(player.Volume(), 100);
  EXPECT_FALSE(player.Playing());
}

// A nonzero InitCode makes Init fail, and the constructor throws with the failed call and the
// code.
TEST(PlayerCreate, AFailedDeviceRaisesItsCode) {
  auto out = std::make_unique<FakeAudioOut>();
  out->InitCode = 23;
  try {
    TPlayer player(std::move(out));
    FAIL() << "no exception";
  } catch (const EError& e) {
    EXPECT_STREQ(e.what(), "Sound output error at SDL_OpenAudioDevice. Code: 23");
  }
}

// A null store and an 8-bit format are both refused before any stream is created, so Creates stays
// 0.
TEST_F(PlayerFixture, OpenRefusesWhatItCannotPlay) {
  EXPECT_FALSE(Player->Open(nullptr, &Gate, 0, 10, PcmFormat(2, 44100), false));
  auto store = MakeStore(Dir, 2, 44100, 10);
  TWaveFormatEx eightBit = PcmFormat(2, 44100);
  eightBit.wBitsPerSample = 8;
  EXPECT_FALSE(Player->Open(store, &Gate, 0, 10, eightBit, false));
  EXPECT_EQ(Out->Creates, 0);

  // A code of 0 makes Open return false instead of throwing.
  Out->CreateCode = 0;  // the output failed without telling why
  EXPECT_FALSE(Player->Open(store, &Gate, 0, 10, PcmFormat(2, 44100), false));
  // The message names the call the output reports as failed.
  Out->CreateCode = 6;
  // A nonzero code makes Open throw rather than return false.
  Out->CreateCall = "SDL_NewAudioStream";
  try {
    Player->Open(store, &Gate, 0, 10, PcmFormat(2, 44100), false);
    FAIL() << "no exception";
  } catch (const EError& e) {
    EXPECT_STREQ(e.what(), "Sound output error at SDL_NewAudioStream: 6");
  }
  // Nothing holds the store, nothing plays, the gate is open.
  EXPECT_EQ(store.use_count(), 1);
  // After the failed opens there is no stream, so Play starts nothing and leaves the gate file
  // unlocked.
  Player->Play();
  EXPECT_FALSE(Player->Playing());
  EXPECT_FALSE(GateClosed(Gate.Path()));
}

TEST_F(PlayerFixture, TheCallbackCopiesTheRangeThenEnds) {
  auto store = MakeStore(Dir, 2, 44100, 1000);
  ASSERT_TRUE(OpenFrames(store, 2, 100, 300));  // samples 200 .. 800
  Player->Play();
  std::vector<int16_t> got, all;
  uint32_t result = 0;
  // Each 256-byte request is 128 samples; 600 samples is 1200 bytes, so four full requests and a
  // short one of 176 bytes deliver the data, and only the next request carries the end flag, with
  // no bytes.
  while (!((result = Out->Pull(256, &got)) & AudioStreamEnd)) {
    ASSERT_GT(result, 0u);
    all.insert(all.end(), got.begin(), got.end());
  }
  ASSERT_EQ(all.size(), 600u);
  for (size_t i = 0; i < all.size(); ++i) ASSERT_EQ(all[i], RampSample(200 + i)) << i;
  EXPECT_EQ(result, AudioStreamEnd);
  // Once ended, every later request keeps returning the bare end flag.
  EXPECT_EQ(Out->Pull(256), AudioStreamEnd);
}

TEST_F(PlayerFixture, TheEndIsNoticedByTheLevelQuery) {
  auto store = MakeStore(Dir, 1, 44100, 100);
  ASSERT_TRUE(OpenFrames(store, 1, 0, 100));
  Player->Play();
  // Play closes the gate while the stream runs.
  EXPECT_TRUE(GateClosed(Gate.Path()));
  // 100 mono frames are 200 bytes, so a 1000-byte request returns only those.
  EXPECT_EQ(Out->Pull(1000), 200u);
  EXPECT_EQ(Out->Pull(1000), AudioStreamEnd);
  TLevels levels;
  Player->GetLevels(levels);
  EXPECT_TRUE(Player->Playing());  // the output still plays out what it holds
  // Only when the output reports itself inactive does the level query mark the player stopped and
  // reopen the gate.
  Out->Active = false;
  Player->GetLevels(levels);
  EXPECT_FALSE(Player->Playing());
  EXPECT_FALSE(GateClosed(Gate.Path()));
  // Open reports the stop of the stream it replaces, even when nothing played.
  EXPECT_EQ(Statuses, (std::vector<bool>{false, true, false}));

  // Play again starts at the range start.
  Out->Active = true;
  Player->Play();
  std::vector<int16_t> got;
  // Four bytes are two mono samples, taken from the range start again.
  EXPECT_EQ(Out->Pull(4, &got), 4u);
  EXPECT_EQ(got, (std::vector<int16_t>{RampSample(0), RampSample(1)}));
}

// Stereo frame 500 starts at sample 1000; the statuses are Open's stop, Play, Stop, then Play
// again.
TEST_F(PlayerFixture, StopInTheMiddleRestartsAtTheRangeStart) {
  auto store = MakeStore(Dir, 2, 44100, 1000);
  ASSERT_TRUE(OpenFrames(store, 2, 500, 100));
  Player->Play();
  Out->Pull(100);
  Player->Stop();
  EXPECT_FALSE(GateClosed(Gate.Path()));
  Player->Play();
  std::vector<int16_t> got;
  Out->Pull(4, &got);
  EXPECT_EQ(got, (std::vector<int16_t>{RampSample(1000), RampSample(1001)}));
  EXPECT_EQ(Statuses, (std::vector<bool>{false, true, false, true}));
}

// Frames 90..1090 are asked for but the store holds 100, so 10 frames, 20 samples or 40 bytes,
// come out: samples 180 to 199.
TEST_F(PlayerFixture, ARangePastTheStoresEndPlaysToTheEndOfTheStore) {
  auto store = MakeStore(Dir, 2, 44100, 100);
  ASSERT_TRUE(OpenFrames(store, 2, 90, 1000));
  Player->Play();
  std::vector<int16_t> got;
  EXPECT_EQ(Out->Pull(4000, &got), 40u);
  EXPECT_EQ(got.front(), RampSample(180));
  EXPECT_EQ(got.back(), RampSample(199));
  EXPECT_EQ(Out->Pull(4000), AudioStreamEnd);
}

// Open still succeeds for a start at or past the end, a negative start, a negative or zero count
// and a start far beyond the store, but the first request already ends.
TEST_F(PlayerFixture, RangesOutsideTheStoreEndAtOnce) {
  struct Case {
    int64_t StartSample, SampleCount;
  };
  auto store = MakeStore(Dir, 1, 44100, 100);
  for (const Case c : {Case{100, 10}, Case{-50, 10}, Case{0, -5}, Case{0, 0}, Case{int64_t(1) << 40, 10}}) {
    ASSERT_TRUE(Player->Open(store, &Gate, c.StartSample, c.SampleCount, PcmFormat(1, 44100), false));
    Player->Play();
    EXPECT_EQ(Out->Pull(64), AudioStreamEnd) << c.StartSample << " " << c.SampleCount;
  }
}

// Three mono frames are 6 bytes; after them one request returns 0 bytes with no end flag, and the
// next starts over at frame 10.
TEST_F(PlayerFixture, LoopingStartsAgainAfterASilentRequest) {
  auto store = MakeStore(Dir, 1, 44100, 100);
  ASSERT_TRUE(OpenFrames(store, 1, 10, 3, true));
  Player->Play();
  std::vector<int16_t> got;
  EXPECT_EQ(Out->Pull(100, &got), 6u);
  EXPECT_EQ(Out->Pull(100), 0u);
  EXPECT_EQ(Out->Pull(100, &got), 6u);
  EXPECT_EQ(got, (std::vector<int16_t>{RampSample(10), RampSample(11), RampSample(12)}));
}

// Reopening gives the stream a new handle; a request under the old one ends, the current one still
// gets data, and a null user pointer ends too.
TEST_F(PlayerFixture, AStaleHandleEndsTheStream) {
  auto store = MakeStore(Dir, 1, 44100, 100);
  ASSERT_TRUE(OpenFrames(store, 1, 0, 100));
  const uint32_t old = Out->Handle;
  ASSERT_TRUE(OpenFrames(store, 1, 0, 100));
  EXPECT_EQ(Out->Pull(64, nullptr, old), AudioStreamEnd);
  EXPECT_EQ(Out->Pull(64), 64u);
  int16_t buffer[32];
  EXPECT_EQ(Out->Proc(Out->Handle, buffer, 64, nullptr), AudioStreamEnd);
}

// The player keeps its own reference to the store, so reads still work after the caller drops
// theirs; Close frees the stream, which resets the handle.
TEST_F(PlayerFixture, TheStoreStaysReadableWhenTheCallerDropsIt) {
  auto store = MakeStore(Dir, 1, 44100, 100);
  ASSERT_TRUE(OpenFrames(store, 1, 0, 100));
  store.reset();  // the document replaced its store
  Player->Play();
  std::vector<int16_t> got;
  EXPECT_EQ(Out->Pull(4, &got), 4u);
  EXPECT_EQ(got, (std::vector<int16_t>{RampSample(0), RampSample(1)}));
  Player->Close();
  EXPECT_EQ(Out->Handle, 0u);
}

// Reopening while playing frees the old stream once, stops playback and reopens the gate,
// reporting the stop.
TEST_F(PlayerFixture, OpenWhilePlayingClosesThePreviousStream) {
  auto store = MakeStore(Dir, 1, 44100, 100);
  ASSERT_TRUE(OpenFrames(store, 1, 0, 100));
  Player->Play();
  ASSERT_TRUE(GateClosed(Gate.Path()));
  ASSERT_TRUE(OpenFrames(store, 1, 50, 10));
  EXPECT_EQ(Out->Frees, 1);
  EXPECT_FALSE(Player->Playing());
  EXPECT_FALSE(Out->Playing);
  EXPECT_FALSE(GateClosed(Gate.Path()));
  EXPECT_EQ(Statuses, (std::vector<bool>{false, true, false}));
}

// Stop and Close each report a stop even with nothing open; destroying a playing player reopens
// the gate.
TEST_F(PlayerFixture, EveryStopReportsAndOpensTheGate) {
  Player->Stop();
  Player->Close();
  EXPECT_EQ(Statuses, (std::vector<bool>{false, false}));
  auto store = MakeStore(Dir, 1, 44100, 100);
  ASSERT_TRUE(OpenFrames(store, 1, 0, 100));
  Player->Play();
  Player.reset();
  EXPECT_FALSE(GateClosed(Gate.Path()));
}

}  // namespace
