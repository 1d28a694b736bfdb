// The level meter: one horizontal bar per channel, stacked top to bottom, that jumps up
// to a new level at once and sinks 3 pixels per update, each with a peak marker two
// pixels wide that holds for ten further updates and then falls a pixel per update.
// Every update draws the whole picture into an off-screen image; paintEvent only copies
// that image, so the meter never flickers. It is never mirrored in a right-to-left
// layout. Main thread only; it knows nothing of the player and changes only when
// SetLevels, Reset or a resize is called.
#pragma once

#include <QColor>
#include <QImage>
#include <QWidget>
#include <array>
#include <cstdint>

// One update's levels per channel, 0 (silence) to 128 (full scale).
using TMeterLevels = std::array<int16_t, 9>;
// Peaks per channel of a block of samples, 0..128.
using TPeakLevels = std::array<int16_t, 256>;

// For each channel c < Channels (at most 256) the largest |sample div 256| over the
// whole frames of a block of ByteCount bytes of interleaved 16-bit samples (div
// truncating toward zero, so -32768 gives 128 and -255..255 give 0). All zero when there
// are no samples or no channels.
TPeakLevels GetPeakLevels(const int16_t* Samples, int32_t ByteCount, int32_t Channels);

class TVUMeter : public QWidget {
  Q_OBJECT
  // No form sets it and nothing in the program reads it (the tests alone do); the meter
  // draws no labels either way.
  Q_PROPERTY(bool ShowLabels READ ShowLabels WRITE SetShowLabels)
  Q_PROPERTY(QColor BackColor READ BackColor WRITE SetBackColor)
  Q_PROPERTY(QColor ForeColor READ ForeColor WRITE SetForeColor)

public:
  static constexpr int32_t MaxMeterChannels = 128;  // entries of the per-channel state

  // 127 x 38 pixels, black with lime bars, one channel.
  explicit TVUMeter(QWidget* Parent = nullptr);

  // The setters repaint when the value changes; new colours show from the next update
  // or clear, since a repaint only copies the picture already drawn.
  bool ShowLabels() const { return FShowLabels; }
  void SetShowLabels(bool Value);
  QColor BackColor() const { return FBackColor; }
  void SetBackColor(const QColor& Value);
  QColor ForeColor() const { return FForeColor; }
  void SetForeColor(const QColor& Value);

  // One update from the first Channels levels (more than 9 are limited to 9): each
  // level is taken as the 16-bit sample level * 256 (128 wraps to -32768, still full
  // scale) and the meter is redrawn from that one frame, then repainted. Does nothing
  // for Channels <= 0 or while the meter is hidden.
  void SetLevels(TMeterLevels Levels, int32_t Channels);
  // Fills the picture with BackColor, without a repaint.
  void ClearBitmap();
  // Bars, peak markers and hold counters to 0.
  void ResetLevels();
  // The empty meter: picture cleared, all levels and peaks 0, repainted.
  void Reset();

  // The picture as last drawn, the size of the meter.
  const QImage& Bitmap() const { return FBitmap; }
  // Pixels, of channel Channel < MaxMeterChannels.
  int32_t BarLength(int32_t Channel) const { return FBars.at(Channel); }
  // The column right of the marker; the marker covers the two columns before it.
  int32_t MarkerPosition(int32_t Channel) const { return FMarkers.at(Channel); }

protected:
  void paintEvent(QPaintEvent* Event) override;
  void resizeEvent(QResizeEvent* Event) override;

private:
  // One update from ByteCount bytes of interleaved 16-bit samples of Channels channels.
  void DrawLevels(const int16_t* Samples, int32_t ByteCount, int32_t Channels);

  static constexpr int32_t PeakHold = 10;  // updates a marker stays after the one that set it
  static constexpr int32_t PeakFall = 1;   // pixels a marker falls per update after that
  static constexpr int32_t Decay = 3;      // pixels a bar sinks per update

  QColor FBackColor = Qt::black;
  QColor FForeColor = QColor(0, 255, 0);
  TPeakLevels FPeaks{};  // of the last update
  uint8_t FChannels = 1;  // of the last update, never 0
  std::array<int32_t, MaxMeterChannels> FBars{};     // bar lengths, pixels
  std::array<int32_t, MaxMeterChannels> FMarkers{};  // marker positions, pixels
  std::array<int32_t, MaxMeterChannels> FHold{};     // updates since each marker was set
  QImage FBitmap;  // RGB32, the size of the meter
  bool FShowLabels = false;
};
