// The writer a save streams its samples into, and the factory that makes one for a
// target. The engine declares both; the audio file writers implement them above the
// engine, and tests supply fakes.
//
// A writer belongs to the one save that made it and is used only on that save's worker
// thread: Open once, Write per block, Close, then destruction.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "engine/audioformat.h"

// The kinds of file a save writes.
enum class TSaveFormat { MP3, WAV, AIFF };

// A format a save writes: its extension (lower case) and its name in the save dialog's
// filter.
struct TSaveFormatInfo {
  TSaveFormat Format;
  const char* Extension;
  const char* FilterName;
};

// Every format a save writes, in the order of the save dialog's filter; the first is
// the default.
inline constexpr std::array<TSaveFormatInfo, 3> SaveFormats = {{
    {TSaveFormat::WAV, ".wav", "WAV"},
    {TSaveFormat::MP3, ".mp3", "MP3"},
    {TSaveFormat::AIFF, ".aiff", "AIFF"},
}};

// The format written for Extension (".wav"; compared as given), or none.
constexpr std::optional<TSaveFormat> SaveFormatFor(std::string_view Extension) {
  for (const TSaveFormatInfo& info : SaveFormats) {
    if (Extension == info.Extension) return info.Format;
  }
  return std::nullopt;
}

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
