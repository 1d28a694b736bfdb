// The pieces the waveform view draws with: pixel primitives on RGB32 images, and the
// value pairs of each pixel column in the two regimes that draw one stroke per column.
//
// The primitives write pixels directly (no painter, no antialiasing), so a drawing is
// exact to the pixel and cheap; each is clipped to the image. Main thread.
#pragma once

#include <QImage>
#include <QRect>
#include <QRgb>
#include <cstdint>
#include <vector>

#include "engine/cache.h"

class TLargeFile;

// Fills Rect (right and bottom edges excluded, as QRect's own right() + 1).
void FillRect(QImage& Image, const QRect& Rect, QRgb Colour);
// Blends Colour at opacity Alpha / 255 over the pixels of Rect.
void BlendRect(QImage& Image, const QRect& Rect, QRgb Colour, int Alpha);
// Copies Rect of Source into the same place of Target (both of one size and format).
void CopyRect(QImage& Target, const QImage& Source, const QRect& Rect);
// A straight line with both end points drawn.
void DrawLine(QImage& Image, int X0, int Y0, int X1, int Y1, QRgb Colour);
// Vertical and horizontal lines, both ends included, in either order.
void DrawVLine(QImage& Image, int X, int Y0, int Y1, QRgb Colour);
void DrawHLine(QImage& Image, int X0, int X1, int Y, QRgb Colour);
// The outline of the rectangle from (Left, Top) to (Right, Bottom), both excluded.
void DrawRectOutline(QImage& Image, int Left, int Top, int Right, int Bottom, QRgb Colour);

// The two values one pixel column draws for one channel, in drawing order: the stroke
// runs from First to Second.
struct TColumnPair {
  int16_t First;
  int16_t Second;
};

// The pairs of Width columns from the peak overview (Fpp >= 512 frames per column):
// column x covers the overview blocks b0 .. b0 + trunc(Fpp / 512), b0 the block of frame
// ViewStart + x * Fpp; blocks past Overview are left out. The extremes are drawn in the
// order they occur (minimum first when the maximum lies in a later block). A column with
// no block gives (-32768, 32767). Out holds Width * Channels pairs, column-major.
void PeakColumns(const TIndexData& Overview, int32_t Channels, uint32_t ViewStart, double Fpp,
                 int32_t Width, std::vector<TColumnPair>& Out);

// The pairs of Width columns from the samples (1 <= Fpp < 512): column x reads
// trunc(Fpp) + 1 frames from ViewStart + trunc(x * Fpp), moved back to end at Length
// near the document's end, and draws from its maximum to its minimum. Reads Store
// through ReadBlock (never past its end; a short store reads as silence) in blocks of a
// few hundred KiB. Raises EError when the store cannot be read.
void RawColumns(TLargeFile& Store, uint32_t Length, int32_t Channels, uint32_t ViewStart, double Fpp,
                int32_t Width, std::vector<TColumnPair>& Out);
