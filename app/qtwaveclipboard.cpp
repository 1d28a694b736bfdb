#include "app/qtwaveclipboard.h"

#include <QByteArray>
#include <QClipboard>
#include <QGuiApplication>
#include <QMimeData>

#include "engine/threads.h"

#ifdef Q_OS_WIN
const char* const WaveClipboardFormat = "application/x-qt-windows-mime;value=\"CF_WAVE\"";
#else
const char* const WaveClipboardFormat = "application/x-sonvarix-wave";
#endif

TQtWaveClipboard::TQtWaveClipboard() : FContext(std::make_unique<QObject>()) {
  if (QCoreApplication::instance()) FContext->moveToThread(QCoreApplication::instance()->thread());
}

TQtWaveClipboard::~TQtWaveClipboard() = default;

void TQtWaveClipboard::OnMainThread(const std::function<void()>& F) {
  if (!qobject_cast<QGuiApplication*>(QCoreApplication::instance())) return;
  // Whatever F raises (a payload too large for memory, say) counts as not done.
  try {
    RunOnThreadOf(*FContext, F);
  } catch (...) {
  }
}

bool TQtWaveClipboard::HasWaveData() {
  bool offered = false;
  OnMainThread([&] {
    const QMimeData* data = QGuiApplication::clipboard()->mimeData();
    offered = data && data->hasFormat(WaveClipboardFormat);
  });
  return offered;
}

bool TQtWaveClipboard::ReadWaveData(std::vector<uint8_t>& Payload) {
  bool read = false;
  OnMainThread([&] {
    const QMimeData* data = QGuiApplication::clipboard()->mimeData();
    if (!data || !data->hasFormat(WaveClipboardFormat)) return;
    const QByteArray bytes = data->data(WaveClipboardFormat);
    Payload.assign(bytes.begin(), bytes.end());
    read = true;
  });
  return read;
}

bool TQtWaveClipboard::WriteWaveData(std::span<const uint8_t> Payload) {
  bool written = false;
  OnMainThread([&] {
    auto* data = new QMimeData;  // the clipboard takes ownership
    data->setData(WaveClipboardFormat,
                  QByteArray(reinterpret_cast<const char*>(Payload.data()), static_cast<qsizetype>(Payload.size())));
    QClipboard* clipboard = QGuiApplication::clipboard();
    clipboard->setMimeData(data);
    // The platform may refuse the data (no clipboard owner could be set); then it no
    // longer offers what was just put there.
    const QMimeData* now = clipboard->mimeData();
    written = now && now->hasFormat(WaveClipboardFormat);
  });
  return written;
}
