#include "audio_io/audioout.h"

#include <SDL.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstring>
#include <mutex>
#include <vector>

namespace {

constexpr uint32_t MaxOutChannels = 8;

// Bit 0: the channel counts to the left; bit 1: to the right.
uint32_t ChannelSides(uint32_t Channel, uint32_t Channels) {
  uint32_t sides = (Channel % 2 == 0) ? 1u : 2u;
  if (Channels % 2 == 1 && Channel == Channels - 1) sides = 3u;
  return sides;
}

uint32_t Magnitude(int16_t Sample) {
  return static_cast<uint32_t>(std::abs(static_cast<int32_t>(Sample)));
}

// Streams of a rate outside MinDeviceRate..MaxDeviceRate play through a device at the
// nearest of the two, converted by SDL's resampler.
// Below: a device at the stream's own rate would take its requests in whole frames of
// up to a second each, and closing it waits for the request it plays and two more.
constexpr uint32_t MinDeviceRate = 8000;
// Above: SDL has no call that tells a device's highest rate, and its PulseAudio output
// (also the one of PipeWire's sound server) fails to open beyond 384 kHz, the sound
// server's limit; its ALSA output takes the nearest rate the card has and converts.
constexpr uint32_t MaxDeviceRate = 384000;
// SDL's resampler keeps 512 frames of history per channel for each step of the ratio of
// the stream's rate to the device's, counted in 32 bits by newer versions (so the rate
// must stay under about 4.19 MHz). Far above any recording's rate (768 kHz at most), a
// stream is refused.
constexpr uint32_t MaxStreamRate = 8 * MaxDeviceRate;

// Smallest power of two of at least 20 ms of frames: the device's request size.
uint16_t RequestFrames(uint32_t Rate) {
  uint32_t frames = 256;
  while (frames < Rate / 50 && frames < 16384) frames *= 2;
  return static_cast<uint16_t>(frames);
}

class SdlAudioOut final : public AudioOut {
public:
  ~SdlAudioOut() override {
    StreamFree(FHandle);
    FreeConverter();
    if (FSdlReady) SDL_QuitSubSystem(SDL_INIT_AUDIO);
  }

  bool Init() override {
    // SDL would otherwise take over SIGINT and SIGTERM from the application.
    SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
    if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) return Fail(AudioOutErrorDevice, "SDL_InitSubSystem");
    FSdlReady = true;
    // The subsystem starts on machines without a sound card too; only opening the
    // default device tells whether there is one.
    SDL_AudioSpec want{};
    want.freq = 44100;
    want.format = AUDIO_S16SYS;
    want.channels = 2;
    want.samples = 1024;
    const SDL_AudioDeviceID probe = SDL_OpenAudioDevice(nullptr, 0, &want, nullptr, SDL_AUDIO_ALLOW_ANY_CHANGE);
    if (probe == 0) return Fail(AudioOutErrorDevice, "SDL_OpenAudioDevice");
    SDL_CloseAudioDevice(probe);
    Succeed();
    return true;
  }

  uint32_t StreamCreate(uint32_t Rate, uint32_t Channels, TAudioStreamProc Proc, void* User) override {
    StreamFree(FHandle);
    if (!FSdlReady) {
      Fail(AudioOutErrorDevice, "AudioOut::Init");
      return 0;
    }
    if (Rate == 0 || Rate > MaxStreamRate || Channels == 0 || Channels > MaxOutChannels || !Proc) {
      Fail(AudioOutErrorFormat, "AudioOut::StreamCreate");
      return 0;
    }

    const uint32_t deviceRate = std::clamp(Rate, MinDeviceRate, MaxDeviceRate);
    SDL_AudioSpec want{};
    want.freq = static_cast<int>(deviceRate);
    want.format = AUDIO_S16SYS;
    want.channels = static_cast<Uint8>(Channels);
    want.samples = RequestFrames(deviceRate);
    want.callback = &SdlAudioOut::AudioCallback;
    want.userdata = this;

    FreeConverter();
    if (deviceRate != Rate) {
      FConverter = SDL_NewAudioStream(AUDIO_S16SYS, want.channels, static_cast<int>(Rate), AUDIO_S16SYS,
                                      want.channels, want.freq);
      if (!FConverter) {
        Fail(AudioOutErrorFormat, "SDL_NewAudioStream");
        return 0;
      }
      // The stream's frames one request of the device takes, and one more for rounding.
      FSourceBuffer.assign((uint64_t{want.samples} * Rate / deviceRate + 2) * 2 * Channels, 0);
    }

    // Sized before the device exists: the audio thread never sees it change. It holds
    // the frames between the oldest one the level window can reach (two requests plus
    // 20 ms behind the newest delivered frame) and the newest.
    FRing.assign(4u * want.samples + deviceRate / 50 + 64, 0);
    FProc = Proc;
    FUser = User;
    FChannels = Channels;
    FRate = Rate;
    FDeviceRate = deviceRate;
    {
      std::scoped_lock lock(FRunLock, FStateLock);
      FRunning = false;
      ResetClockLocked();
    }
    // No format changes allowed: SDL converts to what the device takes, so the
    // procedure always fills 16-bit samples of the stream's own layout.
    FDevice = SDL_OpenAudioDevice(nullptr, 0, &want, nullptr, 0);
    if (FDevice == 0) {
      Fail(AudioOutErrorDevice, "SDL_OpenAudioDevice");
      return 0;
    }
    FHandle = ++FLastHandle == 0 ? ++FLastHandle : FLastHandle;
    FGain.store(1.0f);
    Succeed();
    return FHandle;
  }

  void StreamFree(uint32_t Handle) override {
    if (Handle == 0 || Handle != FHandle) return;
    ChannelStop(Handle);
    SDL_CloseAudioDevice(FDevice);  // joins the audio thread
    FDevice = 0;
    FHandle = 0;
  }

  bool ChannelPlay(uint32_t Handle) override {
    if (Handle == 0 || Handle != FHandle) return Fail(AudioOutErrorDevice, "AudioOut::ChannelPlay");
    {
      std::scoped_lock lock(FRunLock, FStateLock);
      ResetClockLocked();
      FRunning = true;
    }
    // Never called with FRunLock held: SDL holds its own device lock around the
    // callback, which takes FRunLock.
    SDL_PauseAudioDevice(FDevice, 0);
    return true;
  }

  void ChannelStop(uint32_t Handle) override {
    if (Handle == 0 || Handle != FHandle) return;
    {
      // Waits for a callback in progress; later ones see FRunning false.
      std::scoped_lock lock(FRunLock, FStateLock);
      if (FRunning) FFrozen = HeardLocked(Clock::now());
      FRunning = false;
    }
    SDL_PauseAudioDevice(FDevice, 1);
  }

  void SetVolume(uint32_t Handle, float Gain) override {
    if (Handle == 0 || Handle != FHandle) return;
    FGain.store(std::clamp(Gain, 0.0f, 1.0f));
  }

  int64_t GetPosition(uint32_t Handle) override {
    if (Handle == 0 || Handle != FHandle) return -1;
    std::lock_guard lock(FStateLock);
    const uint64_t heard = FRunning ? HeardLocked(Clock::now()) : FFrozen;
    if (FDeviceRate == FRate) return static_cast<int64_t>(heard);
    // Through the converter: the device's frames heard, in the stream's frames.
    const uint64_t frameBytes = 2ull * FChannels;
    return static_cast<int64_t>(heard / frameBytes * FRate / FDeviceRate * frameBytes);
  }

  uint32_t GetLevel(uint32_t Handle) override {
    if (Handle == 0 || Handle != FHandle) return AudioLevelNotPlaying;
    std::lock_guard lock(FStateLock);
    const uint64_t heard = HeardLocked(Clock::now());
    if (!ActiveLocked(heard)) return AudioLevelNotPlaying;
    const uint64_t ring = FRing.size();
    const uint64_t heardFrames = heard / (2ull * FChannels);
    const uint64_t deliveredFrames = FDelivered / (2ull * FChannels);
    uint64_t from = heardFrames > FDeviceRate / 50 ? heardFrames - FDeviceRate / 50 : 0;
    if (deliveredFrames > ring) from = std::max(from, deliveredFrames - ring);
    const uint64_t to = std::min(heardFrames, deliveredFrames);
    uint32_t left = 0, right = 0;
    for (uint64_t f = from; f < to; ++f) {
      const uint32_t v = FRing[f % ring];
      left = std::max(left, v & 0xFFFFu);
      right = std::max(right, v >> 16);
    }
    return left | (right << 16);
  }

  bool IsActive(uint32_t Handle) override {
    if (Handle == 0 || Handle != FHandle) return false;
    std::lock_guard lock(FStateLock);
    return ActiveLocked(HeardLocked(Clock::now()));
  }

  int32_t ErrorCode() const override { return FError; }
  const char* FailedCall() const override { return FFailedCall; }

private:
  using Clock = std::chrono::steady_clock;

  bool Fail(int32_t Code, const char* Call) {
    FError = Code;
    FFailedCall = Call;
    return false;
  }

  void Succeed() {
    FError = AudioOutNoError;
    FFailedCall = "";
  }

  static void SDLCALL AudioCallback(void* User, Uint8* Stream, int Len) {
    static_cast<SdlAudioOut*>(User)->Render(Stream, static_cast<uint32_t>(std::max(Len, 0)));
  }

  // Audio thread. Fills the device's request from the procedure, straight or through
  // the converter; the rest is silence. The clock and the levels count the device's
  // bytes, before the volume. Allocates nothing but what the converter may take.
  void Render(uint8_t* Stream, uint32_t Len) {
    std::lock_guard run(FRunLock);
    const uint32_t filled = FConverter ? RenderConverted(Stream, Len) : Pull(Stream, Len);
    std::memset(Stream + filled, 0, Len - filled);
    if (!FRunning) return;

    auto* samples = reinterpret_cast<int16_t*>(Stream);
    const uint32_t count = filled / 2;
    {
      std::lock_guard state(FStateLock);
      // The request just filled is heard after the one handed over before it.
      FBase += FHeardChunk;
      FHeardChunk = FPendingChunk;
      FPendingChunk = filled;
      FChunkStart = Clock::now();
      RecordLevelsLocked(samples, count);
      FDelivered += filled;
      FEndSeen = FEndSignalled && (!FConverter || SDL_AudioStreamAvailable(FConverter) == 0);
    }
    const float gain = FGain.load();
    if (gain != 1.0f) {
      for (uint32_t i = 0; i < count; ++i)
        samples[i] = static_cast<int16_t>(std::clamp(std::lrint(samples[i] * gain), -32768L, 32767L));
    }
  }

  // Asks the procedure for up to Len bytes until they are there, the end is signalled or
  // it gives nothing; the bytes it gave.
  uint32_t Pull(uint8_t* Buffer, uint32_t Len) {
    uint32_t filled = 0;
    if (!FRunning || FEndSignalled) return 0;
    while (filled < Len) {
      const uint32_t result = FProc(FHandle, Buffer + filled, Len - filled, FUser);
      filled += std::min(result & ~AudioStreamEnd, Len - filled);
      if (result & AudioStreamEnd) {
        FEndSignalled = true;
        break;
      }
      if ((result & ~AudioStreamEnd) == 0) break;
    }
    return filled;
  }

  // Feeds the converter from the procedure until it holds the request or the stream
  // ended (then it gives out all it holds), and takes the request from it.
  uint32_t RenderConverted(uint8_t* Stream, uint32_t Len) {
    if (!FRunning) return 0;
    const uint32_t frameBytes = 2 * FChannels;
    while (!FEndSignalled && SDL_AudioStreamAvailable(FConverter) < static_cast<int>(Len)) {
      const uint32_t got = Pull(FSourceBuffer.data(), static_cast<uint32_t>(FSourceBuffer.size())) / frameBytes * frameBytes;
      if (got > 0) SDL_AudioStreamPut(FConverter, FSourceBuffer.data(), static_cast<int>(got));
      if (FEndSignalled) SDL_AudioStreamFlush(FConverter);
      if (got == 0) break;
    }
    return static_cast<uint32_t>(std::max(SDL_AudioStreamGet(FConverter, Stream, static_cast<int>(Len)), 0));
  }

  // Per-frame left and right magnitudes of newly delivered samples, by the frame's
  // number since the start, so a request ending inside a frame continues it.
  void RecordLevelsLocked(const int16_t* Samples, uint32_t Count) {
    const uint64_t ring = FRing.size();
    uint64_t index = FDelivered / 2;
    uint64_t frame = index / FChannels;
    uint32_t channel = static_cast<uint32_t>(index % FChannels);
    for (uint32_t i = 0; i < Count; ++i) {
      uint32_t& slot = FRing[frame % ring];
      if (channel == 0) slot = 0;
      const uint32_t sides = ChannelSides(channel, FChannels);
      const uint32_t m = Magnitude(Samples[i]);
      if ((sides & 1u) && m > (slot & 0xFFFFu)) slot = (slot & 0xFFFF0000u) | m;
      if ((sides & 2u) && m > (slot >> 16)) slot = (slot & 0xFFFFu) | (m << 16);
      if (++channel == FChannels) {
        channel = 0;
        ++frame;
      }
    }
  }

  uint64_t HeardLocked(Clock::time_point Now) const {
    if (!FRunning) return FFrozen;
    if (FHeardChunk == 0) return FBase;
    const double seconds = std::chrono::duration<double>(Now - FChunkStart).count();
    const uint64_t frameBytes = 2ull * FChannels;
    const uint64_t played = static_cast<uint64_t>(std::max(seconds, 0.0) * FDeviceRate) * frameBytes;
    return FBase + std::min<uint64_t>(played, FHeardChunk);
  }

  bool ActiveLocked(uint64_t Heard) const {
    return FRunning && !(FEndSeen && Heard >= FDelivered);
  }

  void FreeConverter() {
    if (FConverter) SDL_FreeAudioStream(FConverter);
    FConverter = nullptr;
  }

  void ResetClockLocked() {
    if (FConverter) SDL_AudioStreamClear(FConverter);
    FEndSignalled = false;
    FEndSeen = false;
    FBase = FHeardChunk = FPendingChunk = FDelivered = FFrozen = 0;
    FChunkStart = Clock::now();
    std::fill(FRing.begin(), FRing.end(), 0u);
  }

  bool FSdlReady = false;
  int32_t FError = AudioOutNoError;
  const char* FFailedCall = "";  // a literal
  SDL_AudioDeviceID FDevice = 0;
  uint32_t FHandle = 0;
  uint32_t FLastHandle = 0;
  TAudioStreamProc FProc = nullptr;
  void* FUser = nullptr;
  uint32_t FChannels = 1;
  uint32_t FRate = 44100;        // of the stream
  uint32_t FDeviceRate = 44100;  // of the device; the clock and the levels count its frames
  std::atomic<float> FGain{1.0f};

  // Held by the audio thread while it renders, and by the main thread to start or stop
  // the stream: after a stop has taken it, the procedure is never called again.
  std::mutex FRunLock;
  bool FEndSignalled = false;  // FRunLock
  // Resamples a stream of a rate the device is not opened at (outside MinDeviceRate ..
  // MaxDeviceRate) to the device's rate; null otherwise. Used under FRunLock.
  SDL_AudioStream* FConverter = nullptr;
  std::vector<uint8_t> FSourceBuffer;  // the procedure's bytes on their way to FConverter

  // Held briefly on both threads; never while the procedure runs.
  std::mutex FStateLock;
  bool FRunning = false;       // written under both locks
  bool FEndSeen = false;
  uint64_t FBase = 0;          // bytes heard before FHeardChunk
  uint64_t FHeardChunk = 0;    // bytes of the request the device plays now
  uint64_t FPendingChunk = 0;  // bytes of the request handed over last
  uint64_t FDelivered = 0;     // bytes delivered since the start
  uint64_t FFrozen = 0;        // position at the last stop
  Clock::time_point FChunkStart;
  std::vector<uint32_t> FRing;  // per-frame magnitudes, left low, right high
};

}  // namespace

std::unique_ptr<AudioOut> NewSdlAudioOut() { return std::make_unique<SdlAudioOut>(); }
