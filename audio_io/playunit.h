// The player: plays a sample range of a snapshot store on the sound output without
// copying it. The output's callback reads the next samples straight from the store on
// the audio thread; every other call comes from the main thread. While it plays, the
// document's playback gate is closed, so no document operation starts.
//
// The end of a range reaches the main thread only through GetLevels, which the caller
// polls during playback: it finds the stream played out and reports the stop.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>

#include "audio_io/audioout.h"
#include "engine/audioformat.h"
#include "engine/largefile.h"
#include "engine/playgate.h"

// Action true: playback started; false: playback stopped.
using TPlayStatus = std::function<void(bool Action)>;
// The view's play event; the player never calls one.
using TPlayProcess = std::function<void(int64_t Index)>;
// One value per channel, 0 (silence) to 128 (full scale).
using TLevels = std::array<int16_t, 8>;

class TPlayer {
public:
  // Opens the default output device. Raises "Sound output error. Code: %d" without one.
  TPlayer();
  // The same on the given output.
  explicit TPlayer(std::unique_ptr<AudioOut> Out);
  ~TPlayer();
  TPlayer(const TPlayer&) = delete;
  TPlayer& operator=(const TPlayer&) = delete;

  // Prepares StartSample .. StartSample + SampleCount (samples = frames * channels) of
  // Store for playback, in Format (16-bit PCM of the store's rate and channels); any
  // previous stream is closed first. The player holds Store while the stream exists.
  // Gate, when given, must outlive the stream. False without a store or for a format
  // other than 16 bits; raises "Sound output error at %s: %d", with the call that
  // failed, when the stream cannot be made. Loop starts the range again once it is
  // played out instead of ending it; the view always plays a range once.
  bool Open(std::shared_ptr<TLargeFile> Store, PlaybackGate* Gate, int64_t StartSample,
            int64_t SampleCount, const TWaveFormatEx& Format, bool Loop);
  // Plays from the range start; nothing without a stream.
  void Play();
  // Stops playback and keeps the stream; always reports the stopped status.
  void Stop();
  // Stops playback and frees the stream.
  void Close();
  // Volume 0..1000 (1000 = unchanged level), clamped.
  void SetVolume(int32_t Value);
  // The document frame now heard; 0 without a stream.
  int64_t GetPosition();
  // The current level values; notices the end of the range (see above).
  void GetLevels(TLevels& Levels);

  // The output's callback (audio thread): copies the next samples of the range into
  // Buffer and returns their bytes, or AudioStreamEnd at the range's end.
  uint32_t FillBuffer(uint32_t Handle, void* Buffer, uint32_t Length) noexcept;

  bool Playing() const { return FPlaying; }
  int32_t Volume() const { return FVolume; }

  TPlayStatus OnPlayStatus;

private:
  void StopChannel(bool FreeStream);
  int64_t BytesPerSample() const;

  std::unique_ptr<AudioOut> FOut;
  int32_t FVolume = 100;
  // Fields the callback reads change only while no stream plays: in Open after Close,
  // and in StopChannel after the output's stop, which waits for the callback.
  std::shared_ptr<TLargeFile> FStore;
  PlaybackGate* FGate = nullptr;  // not owned
  int64_t FStartSample = 0;
  int64_t FTotalBytes = 0;
  TWaveFormatEx FFormat{};
  bool FLoop = false;
  std::atomic<uint32_t> FStream{0};  // the output's stream handle; 0 = none
  // Written by the callback.
  std::atomic<int64_t> FPosBytes{0};  // bytes delivered since the range start
  std::atomic<bool> FEnded{false};    // the callback reached the range's end
  std::array<int16_t, 8> FRawLevels{};
  bool FPlaying = false;
};
