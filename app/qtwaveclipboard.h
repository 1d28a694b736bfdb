// The system clipboard for the document's copy, cut and paste, in a format of our
// own. QClipboard belongs to the main thread: a call from the document's worker is
// carried out there while the worker waits, so the main thread must keep its event
// loop running meanwhile (it never waits for the worker itself).
#pragma once

#include <QObject>
#include <functional>
#include <memory>

#include "engine/waveclipboard.h"

// The MIME type of our payload. On Windows its form registers the clipboard format
// name "CF_WAVE", which every running instance shares.
extern const char* const WaveClipboardFormat;

class TQtWaveClipboard : public TWaveClipboard {
public:
  // Any thread, once the application object exists.
  TQtWaveClipboard();
  ~TQtWaveClipboard() override;

  bool HasWaveData() override;
  bool ReadWaveData(std::vector<uint8_t>& Payload) override;
  bool WriteWaveData(std::span<const uint8_t> Payload) override;

private:
  // Runs F on the main thread and waits; nothing when there is no GUI application to
  // own a clipboard. F reports what it did through its captures.
  void OnMainThread(const std::function<void()>& F);

  std::unique_ptr<QObject> FContext;  // lives on the main thread; the target of the calls
};
