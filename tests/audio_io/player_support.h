// Shared pieces of the playback tests: a snapshot store holding a ramp, a scripted
// sound output, and waiting while polling the player as the main window does.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "audio_io/audioout.h"
#include "audio_io/playunit.h"
#include "engine/audioformat.h"
#include "engine/largefile.h"
#include "gateprobe.h"
#include "samples.h"
#include "scopedenv.h"
#include "testdir.h"

// A store of Frames frames of the ramp (or of Frame repeated, when given).
inline std::shared_ptr<TLargeFile> MakeStore(const TTestDir& Dir, uint16_t Channels, uint32_t Rate,
                                             uint32_t Frames,
                                             const std::vector<int16_t>& Frame = {}) {
  const std::string name = MakeTempFileName(Dir.Folder());
  const uint32_t samples = Frames * Channels;
  auto store = std::make_shared<TLargeFile>(name, true, WavHeaderSize + 2ull * samples);
  store->WriteHeader(MakeWavHeader(Channels, Rate, 2 * samples));
  std::vector<int16_t> data(samples);
  for (uint32_t i = 0; i < samples; ++i) data[i] = Frame.empty() ? RampSample(i) : Frame[i % Channels];
  store->WriteBlock(data.data(), 0, samples);
  return store;
}

inline TWaveFormatEx PcmFormat(uint16_t Channels, uint32_t Rate) {
  TWaveFormatEx f;
  f.wFormatTag = 1;
  f.nChannels = Channels;
  f.nSamplesPerSec = Rate;
  f.nBlockAlign = static_cast<uint16_t>(2 * Channels);
  f.nAvgBytesPerSec = Rate * f.nBlockAlign;
  f.wBitsPerSample = 16;
  return f;
}

// Polls GetLevels every 5 ms, as the main window's timer does, until the player
// reports that it stopped. False after Limit.
inline bool PlayUntilStopped(TPlayer& Player, std::chrono::milliseconds Limit = std::chrono::seconds(10)) {
  TLevels levels{};
  const auto end = std::chrono::steady_clock::now() + Limit;
  while (std::chrono::steady_clock::now() < end) {
    Player.GetLevels(levels);
    if (!Player.Playing()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return false;
}

// A sound output driven by the test: the test plays the audio thread by calling Pull.
class FakeAudioOut : public AudioOut {
public:
  bool Init() override {
    FError = InitCode;
    if (InitCode != 0) FFailedCall = InitCall;
    return InitCode == 0;
  }
  uint32_t StreamCreate(uint32_t R, uint32_t C, TAudioStreamProc P, void* U) override {
    ++Creates;
    if (CreateCode >= 0) {
      FError = CreateCode;
      FFailedCall = CreateCall;
      return 0;
    }
    Rate = R;
    Channels = C;
    Proc = P;
    User = U;
    Handle = ++FLastHandle;
    Playing = false;
    return Handle;
  }
  void StreamFree(uint32_t H) override {
    if (H != Handle) return;
    Handle = 0;
    ++Frees;
  }
  bool ChannelPlay(uint32_t H) override {
    Playing = H == Handle;
    return Playing;
  }
  void ChannelStop(uint32_t H) override {
    if (H == Handle) Playing = false;
  }
  void SetVolume(uint32_t H, float G) override {
    if (H == Handle) Gain = G;
  }
  int64_t GetPosition(uint32_t H) override { return H == Handle ? Position : -1; }
  uint32_t GetLevel(uint32_t H) override { return H == Handle ? Level : AudioLevelNotPlaying; }
  bool IsActive(uint32_t H) override { return H == Handle && Playing && Active; }
  int32_t ErrorCode() const override { return FError; }
  const char* FailedCall() const override { return FFailedCall; }

  // One request of Bytes bytes from the stream's procedure: its result and the bytes.
  uint32_t Pull(uint32_t Bytes, std::vector<int16_t>* Out = nullptr, uint32_t AsHandle = 0) {
    std::vector<int16_t> buffer(Bytes / 2 + 1, 0);
    const uint32_t result = Proc(AsHandle ? AsHandle : Handle, buffer.data(), Bytes, User);
    if (Out) Out->assign(buffer.begin(), buffer.begin() + (result & ~AudioStreamEnd) / 2);
    return result;
  }

  int32_t InitCode = 0;
  const char* InitCall = "SDL_OpenAudioDevice";  // named as failed when InitCode is set
  int32_t CreateCode = -1;  // >= 0: StreamCreate fails with this code
  const char* CreateCall = "SDL_OpenAudioDevice";  // and names this call as failed
  uint32_t Handle = 0;
  TAudioStreamProc Proc = nullptr;
  void* User = nullptr;
  uint32_t Rate = 0, Channels = 0;
  float Gain = -1;
  int64_t Position = 0;
  uint32_t Level = 0;
  bool Active = true;
  bool Playing = false;
  int Creates = 0, Frees = 0;

private:
  int32_t FError = 0;
  const char* FFailedCall = "";
  uint32_t FLastHandle = 0;
};
