// What the document needs of the system clipboard for copy, cut and paste: one format
// of our own whose payload is a 44-byte WAV header followed by 16-bit samples. The
// document calls it from its worker thread only; an implementation that must use the
// clipboard on another thread (Qt's lives on the main thread) blocks the worker until
// the call has run there.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

class TWaveClipboard {
public:
  virtual ~TWaveClipboard() = default;
  // True when the clipboard offers our format.
  virtual bool HasWaveData() = 0;
  // Replaces Payload with the bytes offered in our format; false when nothing could
  // be read (the clipboard changed, or holds no such data).
  virtual bool ReadWaveData(std::vector<uint8_t>& Payload) = 0;
  // Puts Payload on the clipboard in our format, replacing what it held; false when
  // the clipboard did not take it.
  virtual bool WriteWaveData(std::span<const uint8_t> Payload) = 0;
};
