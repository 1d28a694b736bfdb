/*
 * Gathers appended bytes in memory and writes them at their own file offsets, so header patches
 * through WriteStreamAt land anywhere without moving the append position. Descendants call
 * CreateStream before any write, and end through CloseAfter or CloseQuietly. Close flushes, then
 * releases the descriptor, raising the first failure. The Put helpers append header fields in
 * either byte order.
 */
#include "audio_io/audio_writer.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <exception>
#include <utility>

#include "engine/fileio.h"
#include "engine/messages.h"

void TAudioWriter::RaiseWriteError(int Code) {
  // The fixed text stays first, untranslated; the reason is the system's.
  if (Code == 0) throw EError("Stream write error");
  throw ESystemError("Stream write error: " + SystemReason(Code), Code);
}

TAudioWriter::TAudioWriter(std::string FileName) : FFileName(std::move(FileName)) {}

TAudioWriter::~TAudioWriter() {
  if (FStream >= 0) ::close(FStream);
}

void TAudioWriter::Close() {
  // FClosed is set before anything can raise, so a second call does nothing even after a failed
  // first one.
  if (FClosed) return;
  FClosed = true;
  if (FStream < 0) return;
  std::exception_ptr failure;
  try {
    FlushStream();
  } catch (const EError&) {
    failure = std::current_exception();
  }
  // FStream is -1 before close can fail, so the destructor never closes the descriptor again.
  const int fd = std::exchange(FStream, -1);
  // A file system may report a deferred write failure only here; the descriptor is
  // released whatever close returns, so it is never retried.
  if (::close(fd) != 0 && errno != EINTR && !failure) RaiseWriteError(errno);
  if (failure) std::rethrow_exception(failure);
}

void TAudioWriter::CloseQuietly() noexcept {
  if (FClosed) return;
  try {
    Close();
  } catch (...) {
  }
}

void TAudioWriter::CloseAfter(const std::function<void()>& Complete) {
  std::exception_ptr failure;
  try {
    Complete();
  } catch (...) {
    failure = std::current_exception();
  }
  try {
    // The qualified call skips virtual dispatch, so it cannot re-enter the descendant's Close that
    // called this.
    TAudioWriter::Close();
  } catch (...) {
    if (!failure) failure = std::current_exception();
  }
  if (failure) std::rethrow_exception(failure);
}

void TAudioWriter::CreateStream() {
  // Never through a symbolic link: a save resolves the target's links itself and writes
  // to a file of its own beside it.
  FStream = OpenCreatedFile(FFileName, O_WRONLY | O_CREAT | O_TRUNC, 0666);
  FPosition = 0;
  FPending.clear();
  FPending.reserve(StreamBufferSize);
  FClosed = false;
}

void TAudioWriter::WriteStream(const void* Buffer, size_t Count) {
  if (FStream < 0) RaiseWriteError();
  // With 1,048,000 bytes pending, an append of 1,000 exceeds 1,048,576, so the pending bytes go
  // first.
  if (FPending.size() + Count > StreamBufferSize) FlushStream();
  // Pending is empty here, so FPosition is where these bytes belong.
  if (Count >= StreamBufferSize) {
    WriteFileAt(FPosition, Buffer, Count);
  } else {
    const auto* p = static_cast<const char*>(Buffer);
    FPending.insert(FPending.end(), p, p + Count);
  }
  FPosition += Count;
}

void TAudioWriter::WriteStreamAt(uint64_t Position, const void* Buffer, size_t Count) {
  if (FStream < 0) RaiseWriteError();
  // Flushing first keeps older pending bytes from overwriting this patch later.
  FlushStream();
  WriteFileAt(Position, Buffer, Count);
}

void TAudioWriter::FlushStream() {
  if (FPending.empty()) return;
  // Pending bytes end at FPosition: 1,000 pending at position 5,000 are written at 4,000.
  const uint64_t start = FPosition - FPending.size();
  try {
    WriteFileAt(start, FPending.data(), FPending.size());
  } catch (...) {
    FPending.clear();
    throw;
  }
  FPending.clear();
}

void TAudioWriter::WriteFileAt(uint64_t Position, const void* Buffer, size_t Count) {
  try {
    WriteAllAt(FStream, Buffer, Count, Position);
  } catch (const ESystemError& e) {
    RaiseWriteError(e.Code());
  } catch (const EError&) {
    RaiseWriteError();
  }
}

// Low byte first: 0x1234 appends 0x34, then 0x12.
void PutLE16(std::string& Out, uint16_t Value) {
  Out.push_back(static_cast<char>(Value & 0xFF));
  Out.push_back(static_cast<char>(Value >> 8));
}

void PutLE32(std::string& Out, uint32_t Value) {
  PutLE16(Out, static_cast<uint16_t>(Value & 0xFFFF));
  PutLE16(Out, static_cast<uint16_t>(Value >> 16));
}

void PutBE16(std::string& Out, uint16_t Value) {
  Out.push_back(static_cast<char>(Value >> 8));
  Out.push_back(static_cast<char>(Value & 0xFF));
}

// The high half goes first, each half high byte first.
void PutBE32(std::string& Out, uint32_t Value) {
  PutBE16(Out, static_cast<uint16_t>(Value >> 16));
  PutBE16(Out, static_cast<uint16_t>(Value & 0xFFFF));
}
