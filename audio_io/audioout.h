// The sound output the player plays through: one output device, one 16-bit stream at a
// time, fed by a callback on the audio thread. NewSdlAudioOut gives the real device;
// tests give a fake.
//
// Byte counts are of 16-bit interleaved samples. A stream's position counts only the
// bytes its callback delivered, not the silence played after its end or while it waits.
#pragma once

#include <cstdint>
#include <memory>

// Fills Buffer with up to Length bytes and returns the bytes written, with
// AudioStreamEnd added when the stream has nothing more. Returning 0 without
// AudioStreamEnd leaves the rest of this request silent; the next request calls again.
// Runs on the audio thread; must not block for long nor raise.
using TAudioStreamProc = uint32_t (*)(uint32_t Handle, void* Buffer, uint32_t Length, void* User);
constexpr uint32_t AudioStreamEnd = 0x80000000u;

// Error codes of ErrorCode(), shown to the user in the player's messages.
constexpr int32_t AudioOutNoError = 0;
constexpr int32_t AudioOutErrorFormat = 6;   // a rate or channel count the stream cannot take
constexpr int32_t AudioOutErrorDevice = 23;  // no output device, or it cannot be opened

// GetLevel's answer while the stream does not play.
constexpr uint32_t AudioLevelNotPlaying = 0xFFFFFFFFu;

// All calls come from one thread (the main thread), except the stream procedure.
class AudioOut {
public:
  virtual ~AudioOut() = default;

  // Opens the default output device; false, with ErrorCode() set, when there is none.
  virtual bool Init() = 0;
  // Creates the stream, stopped (any previous stream is freed). Returns its handle, or 0
  // with ErrorCode() set. Proc is called with the handle and User.
  virtual uint32_t StreamCreate(uint32_t Rate, uint32_t Channels, TAudioStreamProc Proc, void* User) = 0;
  // Stops and frees the stream; Proc is no longer called once this returns.
  virtual void StreamFree(uint32_t Handle) = 0;
  // Plays the stream from its start, with its position and levels reset.
  virtual bool ChannelPlay(uint32_t Handle) = 0;
  // Stops the stream; Proc is no longer called once this returns. The position stays.
  virtual void ChannelStop(uint32_t Handle) = 0;
  // A linear gain 0..1 applied to the output after the levels are measured.
  virtual void SetVolume(uint32_t Handle, float Gain) = 0;
  // Bytes heard since the stream was started: bytes delivered minus bytes still queued
  // for the device, never below 0. -1 for an unknown handle.
  virtual int64_t GetPosition(uint32_t Handle) = 0;
  // Peak magnitudes (0..32768) of the whole frames of the last 20 ms heard: left in the
  // low 16 bits, right in the high 16 bits. Even channels count to the left, odd ones
  // to the right; with an odd channel count the last channel counts on both sides, so
  // mono reads the same on both. AudioLevelNotPlaying while inactive.
  virtual uint32_t GetLevel(uint32_t Handle) = 0;
  // True while the stream plays: started, not stopped, and not yet played out after
  // its procedure signalled the end.
  virtual bool IsActive(uint32_t Handle) = 0;
  // The code of the last failure, AudioOutNoError when none.
  virtual int32_t ErrorCode() const = 0;
  // The call that gave that code, as the player's message names it: the sound
  // library's function that failed ("SDL_OpenAudioDevice"), or the step of this layer
  // that refused ("AudioOut::StreamCreate" for a format it cannot take); "" when none.
  virtual const char* FailedCall() const = 0;
};

// The default output device through SDL2's audio subsystem.
std::unique_ptr<AudioOut> NewSdlAudioOut();
