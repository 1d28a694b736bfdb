// The writer a save streams its samples into, and the factory that makes one for a
// target. The engine declares both; the audio file writers implement them above the
// engine, and tests supply fakes.
//
// A writer belongs to the one save that made it and is used only on that save's worker
// thread: Open once, Write per block, Close, then destruction.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "engine/audioformat.h"
#include "engine/fileformats.h"

class TSaveWriter {
public:
  TSaveWriter() = default;
  virtual ~TSaveWriter() = default;
  TSaveWriter(const TSaveWriter&) = delete;
  TSaveWriter& operator=(const TSaveWriter&) = delete;

  // Checks Format, then creates (or truncates) the file; a refused format raises EError
  // before the file is touched. EncoderSettings: MP3 only (null: the encoder's defaults).
  virtual void Open(const TWaveFormatEx& Format, const TMP3Settings* EncoderSettings) = 0;
  // Count bytes of interleaved samples (whole samples, not necessarily whole frames).
  // Non-negative on success, negative on failure; may also raise EError.
  virtual int64_t Write(const void* Buffer, uint32_t Count) = 0;
  // Completes the file and releases it; raises EError when that fails.
  virtual void Close() = 0;
};

class TSaveWriterFactory {
public:
  virtual ~TSaveWriterFactory() = default;
  // A writer of Format for the file FileName, which it creates only in Open.
  virtual std::unique_ptr<TSaveWriter> CreateWriter(TSaveFormat Format, const std::string& FileName) = 0;
};
