// The abstract audio file writer and the sample kinds the PCM writers accept.
//
// A writer belongs to the one save operation that created it and is used only on that
// operation's worker thread. Calling order: Open once, Write per block, Close (which
// completes the file and reports any failure), then destruction. The destructor closes a
// writer that was not closed but swallows its errors, so users call Close themselves.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "engine/audioformat.h"
#include "engine/savewriter.h"

// The document saves 16-bit PCM only; the WAV and AIFF writers take every kind below
// all the same, for a caller that hands them another.
enum TSampleType : uint8_t { stPCM8, stPCM16, stPCM24, stPCM32, stFloat32, stFloat64 };

// The document's saves reach the writers through TSaveWriter.
class TAudioWriter : public TSaveWriter {
public:
  explicit TAudioWriter(std::string FileName);
  ~TAudioWriter() override;

  // Count bytes of interleaved samples in the format given to Open (whole samples, not
  // necessarily whole frames). Non-negative on success, negative on failure; a failed
  // file write raises EError.
  int64_t Write(const void* Buffer, uint32_t Count) override = 0;
  // Completes the file and releases it; raises EError when the completion or the
  // release fails (the file is released all the same). A second call does nothing.
  void Close() override;
  // Validates Format, then creates (or truncates) the target. A refused format raises
  // before the file exists. EncoderSettings is read by the MP3 writer only (null: its
  // defaults).
  void Open(const TWaveFormatEx& Format, const TMP3Settings* EncoderSettings) override = 0;

  const std::string& FileName() const { return FFileName; }
  bool Closed() const { return FClosed; }

protected:
  // Raises "Stream write error", the failure of every write of the file, followed by the
  // system's reason when Code (an error number) gives one: "Stream write error: No space
  // left on device".
  [[noreturn]] static void RaiseWriteError(int Code = 0);
  // For the descendants' destructors: Close when not closed, errors swallowed.
  void CloseQuietly() noexcept;
  // For the descendants' Close: runs Complete (flush, size patches), then the base Close
  // even when Complete raised, and raises the first failure again.
  void CloseAfter(const std::function<void()>& Complete);
  // Creates or truncates FFileName as FStream and clears FClosed.
  void CreateStream();
  // Appends Count bytes, or raises "Stream write error" when not all could be written.
  // Small appends are gathered and written in pieces of StreamBufferSize, so a failure
  // may surface at a later append or at Close.
  void WriteStream(const void* Buffer, size_t Count);
  // Writes Count bytes at Position without moving the append position; raises as above.
  void WriteStreamAt(uint64_t Position, const void* Buffer, size_t Count);
  // The append position: the bytes written so far.
  uint64_t StreamPosition() const { return FPosition; }

  std::string FFileName;
  int FStream = -1;  // file descriptor, -1 before Open and after Close
  TWaveFormatEx FFormat{};
  bool FClosed = true;

private:
  static constexpr size_t StreamBufferSize = 1u << 20;

  // Writes the gathered appends; they are dropped even when that fails.
  void FlushStream();
  void WriteFileAt(uint64_t Position, const void* Buffer, size_t Count);

  uint64_t FPosition = 0;
  std::vector<char> FPending;  // appended bytes not yet in the file; they end at FPosition
};

// Little- and big-endian field writers for the headers.
void PutLE16(std::string& Out, uint16_t Value);
void PutLE32(std::string& Out, uint32_t Value);
void PutBE16(std::string& Out, uint16_t Value);
void PutBE32(std::string& Out, uint32_t Value);
