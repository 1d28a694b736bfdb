// The bands around the waveform's wave area: the decibel scale along the right edge,
// which also lays out one lane per channel, the time or sample ruler along the top with
// a dashed grid line below each major tick, and the empty grid shown without a document.
//
// Positions come from pure functions; the drawing functions take the image the view
// renders into with every size and view field they need, and keep no state. Coordinates
// are pixels of the image, the wave area running from (0, RulerHeight) to
// (WaveWidth, Height). Main thread only (they draw text).
#pragma once

#include <QFont>
#include <QImage>
#include <QString>
#include <array>
#include <cstdint>

#include "engine/cache.h"

// The sizes of one rendering, in pixels.
struct TViewSizes {
  int32_t Width = 0;        // of the image
  int32_t Height = 0;
  int32_t RulerHeight = 0;  // the ruler band along the top
  int32_t ScaleWidth = 0;   // the decibel scale band along the right edge
  int32_t FontHeight = 0;   // of every text
  // The wave area's width: zero or negative in a tiny view, which then shows no ruler.
  int32_t WaveWidth() const { return Width - ScaleWidth; }
};

// The view's range and time format as the rulers read them.
struct TRulerView {
  uint32_t ViewStart = 0;   // first visible frame
  uint32_t ViewEnd = 0;     // frame after the last visible one
  uint32_t Visible = 0;     // ViewEnd - ViewStart
  uint32_t SampleRate = 0;  // Hz; 0 before any document (the time ruler then starts at 0)
  bool TimeInMs = true;     // true: the time ruler; false: the sample ruler
};

// One lane per channel, stacked down the wave area.
struct TLaneLayout {
  int32_t Lanes = 0;                                 // 1 to MaxChannels
  std::array<int32_t, MaxChannels> Centres{};        // y of each lane's silence line; 0 past Lanes
  std::array<int32_t, MaxChannels - 1> Separators{};  // y of the line below lane i, i < Lanes - 1
  int32_t GuideOffset = 0;  // pixels from a lane's centre to where full scale is drawn
};

// The waveform's vertical scale: a sample value v of a lane is drawn round(v / gain)
// pixels above its centre, so full scale lies two thirds of half a lane from it.
// Computed in single precision, as the decibel scale's guide lines are.
float WaveGain(int32_t Height, int32_t RulerHeight, int32_t Lanes);

// The lanes of a wave area of Height - RulerHeight rows (at least 1). Lanes is limited
// to 1..MaxChannels.
TLaneLayout LaneLayout(int32_t Height, int32_t RulerHeight, int32_t Lanes);

// The major ticks of a ruler: tick i, 0 <= i < Count, stands at pixel column X(i) of the
// wave area and is labelled Value(i) (milliseconds or frames); nine minor ticks follow it
// at round(X(i) + j * MinorPx), j = 1..9. Count 0: no ruler (no wave area). Positions
// are clamped to +-2^53, so no range or size overflows.
struct TRulerTicks {
  int64_t Count = 0;
  int64_t X0 = 0;      // column of the first tick, zero or negative
  int64_t TickPx = 0;  // columns between major ticks; 0 in a very narrow view
  double MinorPx = 0;  // TickPx / 10
  int64_t First = 0;   // value of the first tick: the last multiple of Step at or before the view's start
  int64_t Step = 0;    // value between major ticks
  int64_t X(int64_t I) const { return X0 + I * TickPx; }
  int64_t Value(int64_t I) const { return First + I * Step; }
};

// The time ruler's major tick interval in milliseconds for a visible span of SpanMs:
// about a sixth of it, rounded down to a multiple of a power of ten times 5, 60 or 300
// ms, and at least 10.
int64_t TimeTickInterval(double SpanMs);
// The time ruler's ticks over frames ViewStart..ViewEnd at SampleRate (0 reads as an
// empty view at 0 ms). A wave area so narrow that the ticks fall less than a pixel
// apart shows only the first tick.
TRulerTicks TimeRulerTicks(uint32_t ViewStart, uint32_t ViewEnd, uint32_t SampleRate, int32_t WaveWidth);
// The sample ruler's frames between major ticks: a fifth of Visible rounded down to a
// multiple of 500 (Visible up to 10000) or 5000, or the fifth itself when smaller; at least 1.
int64_t SampleTickStep(uint32_t Visible);
TRulerTicks SampleRulerTicks(uint32_t ViewStart, uint32_t Visible, int32_t WaveWidth);
// The font of every text of the rulers and the scale, FontHeight pixels high (> 0).
QFont ScaleFont(int32_t FontHeight);
// Minutes (not rolling over into hours), seconds and hundredths, truncated:
// 61005 gives "1:01.00", 50 gives "0:00.05". Ms >= 0.
QString TimeLabel(int64_t Ms);

// The drawing functions below take an RGB32 image (another format is converted first)
// with no painter active on it. Lines are drawn pixel by pixel and clipped to the
// image; texts are antialiased, in ScaleFont(Sizes.FontHeight), placed by their
// top-left corner; ticks and texts are in
// ScaleTextColor, grid lines dashed in 3-pixel dashes of GridColor and white.

// The decibel scale of Lanes lanes: per lane the two full-scale guide lines (labelled
// "0db"), the separator to the next lane and the centre line (labelled "-90db"), each
// from x = 0 to the wave width, labels 3 pixels right of the scale band's border.
// Returns the layout drawn, whose centres the waveform is drawn around.
TLaneLayout DrawLevelScale(QImage& Image, const TViewSizes& Sizes, int32_t Lanes);
// The time ruler, when View.TimeInMs: ticks, labels "m:ss.hh" and grid lines.
void DrawTimeRuler(QImage& Image, const TViewSizes& Sizes, const TRulerView& View);
// The sample ruler, when not View.TimeInMs: ticks, frame numbers and grid lines.
void DrawSampleRuler(QImage& Image, const TViewSizes& Sizes, const TRulerView& View);
// The grid without a document: dashed lines at every tenth of the wave width.
void DrawEmptyGrid(QImage& Image, const TViewSizes& Sizes);
