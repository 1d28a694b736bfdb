// What the load needs from a decoder: a source file turned into a snapshot file with
// the peak overview built on the way. The decoding itself lives above the engine
// (audio_io); the application hands the document a factory, tests hand it fakes.
//
// Everything here runs on the load's worker thread: the factory is called there, and
// the decoder is made, used and freed there.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>

#include "engine/cache.h"
#include "engine/largefile.h"
#include "engine/messages.h"

// Decoded sample data of this many bytes or more cannot become a snapshot: with its
// header the file would pass the 2 GB limit of a snapshot.
constexpr int64_t DecodedBytesLimit = int64_t{MaxSnapshotBytes} - WavHeaderSize + 1;

class TSnapshotDecoder {
public:
  virtual ~TSnapshotDecoder() = default;

  // The source is open and importable; when false, Decode does nothing.
  virtual bool Ok() const = 0;
  // Writes the snapshot into the temporary file named at creation. Progress (0..100)
  // is read by the main thread while this runs. Returns false when nothing could be
  // decoded; raises EError when decoding fails, having deleted the temporary file.
  virtual bool Decode(std::atomic<int32_t>& Progress) = 0;
  // Bytes of 16-bit sample data written.
  virtual int64_t DecodedBytes() const = 0;
  // Decoding stops once DecodedBytes reaches this; such a snapshot is refused.
  virtual int64_t SizeLimit() const = 0;
  // Bits per sample of the source (16 where it has no such resolution).
  virtual uint16_t SourceBits() const = 0;
  // The overview and peaks of the decoded samples; valid after a successful Decode.
  virtual TFilter& Filter() = 0;
};

// Refuses a load when there is no decoder to be had.
[[noreturn]] inline void RaiseDecoderFailedInit() {
  RaiseMsg("bassdecoder.bass_decoder_failed_init", "Failed to initialize the audio decoder");
}

class TSnapshotDecoderFactory {
public:
  virtual ~TSnapshotDecoderFactory() = default;
  // A decoder of SourceFile into TempFile, a file that exists already and that the
  // caller owns. Raises EError when decoding cannot be used at all; a source it
  // cannot read gives a decoder that is not Ok().
  virtual std::unique_ptr<TSnapshotDecoder> Create(const std::string& SourceFile, const std::string& TempFile) = 0;
};
