/*
 * Computes per-channel peaks of interleaved 16-bit samples and draws the level meter from them.
 * SetLevels packs each channel's 0..128 level into a block of one frame, and DrawLevels runs that
 * block through GetPeakLevels. It then moves each bar and peak marker toward its new target and
 * redraws the whole off-screen image, of which paintEvent copies only the area asked for. Bars,
 * markers and hold counters carry over from one update to the next; a resize or Reset starts them
 * again from zero on a cleared image.
 */
#include "view/vumeter.h"

#include <QPaintEvent>
#include <QPainter>
#include <algorithm>
#include <cstdlib>

TPeakLevels GetPeakLevels(const int16_t* Samples, int32_t ByteCount, int32_t Channels) {
  TPeakLevels peaks{};
  if (Samples == nullptr || ByteCount <= 0 || Channels <= 0) return peaks;
  // Whole frames only: ByteCount 10 with 2 channels gives 2 frames, and the fifth sample is left
  // out.
  const int32_t frames = ByteCount / 2 / Channels;
  const int32_t counted = std::min<int32_t>(Channels, static_cast<int32_t>(peaks.size()));
  for (int32_t c = 0; c < counted; ++c) {
    int16_t peak = 0;
    for (int32_t f = 0; f < frames; ++f) {
      const int16_t value = static_cast<int16_t>(std::abs(Samples[int64_t{f} * Channels + c] / 256));
      peak = std::max(peak, value);
    }
    peaks[c] = peak;
  }
  return peaks;
}

// The image is made here for the initial size; resizeEvent makes a new one for each later size.
TVUMeter::TVUMeter(QWidget* Parent) : QWidget(Parent) {
  setAttribute(Qt::WA_OpaquePaintEvent);
  setLayoutDirection(Qt::LeftToRight);
  resize(127, 38);
  FBitmap = QImage(size(), QImage::Format_RGB32);
  ClearBitmap();
  ResetLevels();
}

void TVUMeter::SetShowLabels(bool Value) {
  if (Value == FShowLabels) return;
  FShowLabels = Value;
  update();
}

void TVUMeter::SetBackColor(const QColor& Value) {
  if (Value == FBackColor) return;
  FBackColor = Value;
  update();
}

void TVUMeter::SetForeColor(const QColor& Value) {
  if (Value == FForeColor) return;
  FForeColor = Value;
  update();
}

void TVUMeter::SetLevels(TMeterLevels Levels, int32_t Channels) {
  if (Channels <= 0) return;
  const int32_t count = std::min<int32_t>(Channels, static_cast<int32_t>(Levels.size()));
  std::array<int16_t, std::tuple_size_v<TMeterLevels>> samples{};
  for (int32_t i = 0; i < count; ++i) {
    // Level 64 becomes 16384, and the division by 256 in GetPeakLevels gives 64 back.
    samples[i] = static_cast<int16_t>(static_cast<uint16_t>(static_cast<uint16_t>(Levels[i]) << 8));
  }
  // One frame of count channels, two bytes each.
  DrawLevels(samples.data(), count * 2, count);
}

void TVUMeter::ClearBitmap() { FBitmap.fill(FBackColor); }

void TVUMeter::ResetLevels() {
  FMarkers.fill(0);
  FHold.fill(0);
  FBars.fill(0);
}

void TVUMeter::Reset() {
  ClearBitmap();
  FBars.fill(0);
  FPeaks.fill(0);
  ResetLevels();
  update();
}

void TVUMeter::DrawLevels(const int16_t* Samples, int32_t ByteCount, int32_t Channels) {
  // No update while hidden: bars, markers and hold counters stay as they were until the meter is
  // shown and fed again.
  if (isHidden() || Samples == nullptr || ByteCount <= 0 || FBitmap.isNull()) return;
  FBitmap.fill(FBackColor);
  FPeaks = GetPeakLevels(Samples, ByteCount, Channels);
  FChannels = static_cast<uint8_t>(Channels == 0 ? 1 : Channels);

  const int32_t w = width();
  // Lanes share the height except its last row; with the default 38 rows and two channels each
  // lane is 18 rows, and lane 1 fills rows 19..35.
  const int32_t laneHeight = (height() - 1) / FChannels;
  const int32_t lanes = std::min<int32_t>(FChannels, MaxMeterChannels);
  // A bar or marker fills its lane but the lane's top row.
  const auto fillLane = [&](QPainter& Painter, int32_t Lane, int32_t Left, int32_t Right) {
    const int32_t top = Lane * laneHeight + 1;
    const int32_t bottom = Lane * laneHeight + laneHeight;  // excluded
    if (Right > Left && bottom > top) Painter.fillRect(QRect(Left, top, Right - Left, bottom - top), FForeColor);
  };
  // Peak to pixels: 64 at width 127 gives 63, and full scale gives 127, held to 125 so that the
  // bar stops short of the right edge.
  const auto target = [&](int32_t Lane) { return std::min(FPeaks[Lane] * w / 128, w - 2); };

  QPainter painter(&FBitmap);
  for (int32_t i = 0; i < lanes; ++i) {
    const int32_t t = target(i);
    // A bar jumps up to a higher target at once; otherwise, also when the target equals it, it
    // sinks by Decay and stops at 0.
    if (FBars[i] < t) {
      FBars[i] = t;
    } else {
      FBars[i] = FBars[i] < Decay ? 0 : FBars[i] - Decay;
    }
    if (FBars[i] > 0) fillLane(painter, i, 1, FBars[i]);
  }
  for (int32_t i = 0; i < lanes; ++i) {
    const int32_t t = target(i);
    // A marker at or below the target follows it and restarts its hold; a marker above it waits
    // until its counter passes PeakHold and then falls by PeakFall each update.
    if (FMarkers[i] <= t) {
      FMarkers[i] = t;
      FHold[i] = 0;
    } else if (FHold[i] > PeakHold) {
      FMarkers[i] -= PeakFall;
    }
    if (FMarkers[i] > 0) fillLane(painter, i, FMarkers[i] - 2, FMarkers[i]);
    ++FHold[i];
  }
  painter.end();
  update();
}

void TVUMeter::paintEvent(QPaintEvent* Event) {
  QPainter painter(this);
  painter.drawImage(Event->rect(), FBitmap, Event->rect());
}

void TVUMeter::resizeEvent(QResizeEvent* Event) {
  QWidget::resizeEvent(Event);
  FBitmap = QImage(size(), QImage::Format_RGB32);
  ClearBitmap();
  // The new image starts out blank, and bars and markers restart from zero at the next update.
  ResetLevels();
}
