// DecodeSource: a decode-only stream over one local audio file, delivering
// interleaved 32-bit float samples (nominally -1..1) at the sample rate and channel
// count of the stream's first frames; only frames in another format (a rate or a
// channel count that changes mid-stream) are resampled and remixed to it. TAudioDecoder
// uses it on the load's worker thread; one object serves one file and one thread.
//
// Failures leave a numeric code for ErrorCode(); the numbers are the decoder's
// vocabulary (TDecodeError), and the end of the data is reported as a failure with
// code DecodeEnded.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

enum TDecodeError : int32_t {
  DecodeUnknown = -1,
  DecodeOk = 0,
  DecodeMemory = 1,
  DecodeFileOpen = 2,
  DecodeHandle = 5,
  DecodeFormat = 6,
  DecodeFileForm = 41,
  DecodeCodec = 44,
  DecodeEnded = 45,
};

// Set when the source's samples are floating point; the low bits still hold the size.
constexpr uint32_t OrigResFloat = 0x10000;

struct TSegmentedTarget;

struct TDecodeInfo {
  uint32_t chans = 0;
  // Bits per sample of the source for PCM and lossless codecs (OrigResFloat added for
  // floating-point samples); 0 where the codec has no such resolution (lossy codecs).
  uint32_t origres = 0;
};

class DecodeSource {
public:
  virtual ~DecodeSource() = default;

  // Prepares the library; false when it cannot be used at all.
  virtual bool Init() = 0;
  // Opens FileName (a local file name, never a URL) for decoding; false on failure.
  virtual bool Open(const std::string& FileName) = 0;
  virtual bool GetInfo(TDecodeInfo& Info) = 0;
  // Frames per second; 0 when the stream has none.
  virtual float GetFreq() = 0;
  // True while data remains to be delivered (or a failure is still to be reported).
  virtual bool IsActive() = 0;
  // Fills Buffer with up to Bytes bytes of whole frames; returns the bytes delivered
  // (a multiple of 4, 0 allowed), or -1 with ErrorCode() set: DecodeEnded once all
  // data has been delivered. Damaged packets are skipped, not reported; an input the
  // demuxer cannot go on with after audio was decoded ends there.
  virtual int32_t GetData(float* Buffer, int32_t Bytes) = 0;
  // The code of the last failure.
  virtual int32_t ErrorCode() = 0;
  // Bytes of float output delivered so far, and the expected total; -1 when unknown.
  virtual int64_t GetPosition() = 0;
  virtual int64_t GetLength() = 0;
  // Releases the stream; the object may not be used again except for ErrorCode.
  virtual void Close() = 0;
  // Decodes the whole stream on several threads into Target, before any GetData, when
  // the stream allows it (see DecodeMp3Segments). True when Target holds the result.
  // On false the source stands at the start of the stream again, ready for GetData, or
  // is no longer active (with ErrorCode set) when it could not be opened again.
  virtual bool DecodeSegmented(TSegmentedTarget& Target) {
    (void)Target;
    return false;
  }
};

// The FFmpeg implementation: local files only, through FFmpeg's "file" protocol and its
// demuxers of audio files alone.
std::unique_ptr<DecodeSource> CreateDecodeSource();
// Test hook: the input a source may read without a packet before it gives up (32 MiB).
void SetReadWithoutPacketLimitForTest(int64_t Bytes);
