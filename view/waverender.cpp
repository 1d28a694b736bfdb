/*
 * Draws into 32-bit images by writing scan lines directly, and reduces sample data to one pair of
 * values per channel and pixel column. Every primitive clips to the image before it writes, and
 * Row reads each scan line as four bytes per pixel. PeakColumns reads the per-block minima and
 * maxima of the overview. RawColumns reads frames from the store into a reused buffer and reduces
 * them with ScanFrames. Both fill Out column by column, with Channels pairs per column, which the
 * view then draws as strokes.
 */
#include "view/waverender.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "engine/largefile.h"

namespace {

inline QRgb* Row(QImage& Image, int Y) { return reinterpret_cast<QRgb*>(Image.scanLine(Y)); }

inline void Plot(QImage& Image, int X, int Y, QRgb Colour) {
  // Points outside the image are skipped one at a time, so a line may begin or end outside it.
  if (X >= 0 && Y >= 0 && X < Image.width() && Y < Image.height()) Row(Image, Y)[X] = Colour;
}

}  // namespace

void FillRect(QImage& Image, const QRect& Rect, QRgb Colour) {
  const QRect r = Rect.intersected(Image.rect());
  // An empty intersection leaves top above bottom, so nothing is filled.
  for (int y = r.top(); y <= r.bottom(); ++y) std::fill_n(Row(Image, y) + r.left(), r.width(), Colour);
}

void BlendRect(QImage& Image, const QRect& Rect, QRgb Colour, int Alpha) {
  const QRect r = Rect.intersected(Image.rect());
  if (Alpha <= 0 || r.isEmpty()) return;
  // An Alpha above 255 draws Colour alone, because a = 255 leaves keep at 0.
  const int a = std::min(Alpha, 255), keep = 255 - a;
  const int red = qRed(Colour) * a, green = qGreen(Colour) * a, blue = qBlue(Colour) * a;
  // (x + 127) / 255 rounds to nearest for the sums below (at most 255 * 255).
  for (int y = r.top(); y <= r.bottom(); ++y) {
    QRgb* p = Row(Image, y) + r.left();
    for (int i = 0; i < r.width(); ++i) {
      const QRgb d = p[i];
      // Example: red 255 at alpha 64 over black gives (16320 + 0 + 127) / 255 = 64.
      p[i] = qRgb((red + qRed(d) * keep + 127) / 255, (green + qGreen(d) * keep + 127) / 255,
                  (blue + qBlue(d) * keep + 127) / 255);
    }
  }
}

void CopyRect(QImage& Target, const QImage& Source, const QRect& Rect) {
  // Clipped to both images, so a rectangle partly outside either one copies only the shared part,
  // row by row.
  const QRect r = Rect.intersected(Target.rect()).intersected(Source.rect());
  for (int y = r.top(); y <= r.bottom(); ++y) {
    std::memcpy(Row(Target, y) + r.left(), reinterpret_cast<const QRgb*>(Source.constScanLine(y)) + r.left(),
                sizeof(QRgb) * r.width());
  }
}

void DrawVLine(QImage& Image, int X, int Y0, int Y1, QRgb Colour) {
  if (X < 0 || X >= Image.width()) return;
  if (Y0 > Y1) std::swap(Y0, Y1);
  Y0 = std::max(Y0, 0);
  Y1 = std::min(Y1, Image.height() - 1);
  // A line that lies wholly above or below the image leaves Y0 past Y1 after the clamping.
  if (Y0 > Y1) return;
  // The stride is counted in pixels, so p moves one row down with each step.
  const qsizetype stride = Image.bytesPerLine() / static_cast<qsizetype>(sizeof(QRgb));
  QRgb* p = Row(Image, Y0) + X;
  for (int y = Y0; y <= Y1; ++y, p += stride) *p = Colour;
}

void DrawHLine(QImage& Image, int X0, int X1, int Y, QRgb Colour) {
  if (Y < 0 || Y >= Image.height()) return;
  if (X0 > X1) std::swap(X0, X1);
  X0 = std::max(X0, 0);
  X1 = std::min(X1, Image.width() - 1);
  if (X0 <= X1) std::fill(Row(Image, Y) + X0, Row(Image, Y) + X1 + 1, Colour);
}

void DrawLine(QImage& Image, int X0, int Y0, int X1, int Y1, QRgb Colour) {
  if (X0 == X1) return DrawVLine(Image, X0, Y0, Y1, Colour);
  if (Y0 == Y1) return DrawHLine(Image, X0, X1, Y0, Colour);
  // Bresenham over integers, both ends drawn.
  const int dx = std::abs(X1 - X0), sx = X0 < X1 ? 1 : -1;
  const int dy = -std::abs(Y1 - Y0), sy = Y0 < Y1 ? 1 : -1;
  // Example (0,0)-(3,1): err starts at 2, and the points drawn are (0,0), (1,0), (2,1) and (3,1).
  int err = dx + dy;
  for (;;) {
    Plot(Image, X0, Y0, Colour);
    if (X0 == X1 && Y0 == Y1) break;
    const int e2 = 2 * err;
    if (e2 >= dy) {
      err += dy;
      X0 += sx;
    }
    if (e2 <= dx) {
      err += dx;
      Y0 += sy;
    }
  }
}

void DrawRectOutline(QImage& Image, int Left, int Top, int Right, int Bottom, QRgb Colour) {
  // Needs a width and height of at least one; Right and Bottom are excluded, so the edges lie at
  // Right - 1 and Bottom - 1.
  if (Right <= Left || Bottom <= Top) return;
  DrawHLine(Image, Left, Right - 1, Top, Colour);
  DrawHLine(Image, Left, Right - 1, Bottom - 1, Colour);
  DrawVLine(Image, Left, Top, Bottom - 1, Colour);
  DrawVLine(Image, Right - 1, Top, Bottom - 1, Colour);
}

void PeakColumns(const TIndexData& Overview, int32_t Channels, uint32_t ViewStart, double Fpp, int32_t Width,
                 std::vector<TColumnPair>& Out) {
  const int32_t n = Channels;
  Out.resize(static_cast<size_t>(std::max(Width, 0)) * n);
  // A trailing block with only some of its channels is ignored.
  const uint64_t blocks = Overview.size() / n;  // blocks with all their channels' entries
  // Example: Fpp 1536 with blocks of 512 frames gives k = 3.
  const uint64_t k = static_cast<uint64_t>(Fpp / OverviewBlockFrames);
  for (int32_t x = 0; x < Width; ++x) {
    // In that example, column 2 of a view starting at frame 0 begins at block 3072 / 512 = 6 and
    // reads blocks 6..9.
    const uint64_t b0 = static_cast<uint64_t>((x * Fpp + ViewStart) / OverviewBlockFrames);
    // At or past the last whole block, end equals b0, so the loop reads nothing and the column
    // keeps -32768 and 32767 in that order, since maxAt equals minAt.
    const uint64_t end = std::min(b0 + k + 1, std::max(blocks, b0));
    TColumnPair* out = Out.data() + static_cast<size_t>(x) * n;
    for (int32_t c = 0; c < n; ++c) {
      // Strictly greater (smaller) values replace the running extreme, so each
      // extreme's position is the first block holding it.
      int16_t max = -32768, min = 32767;
      uint64_t maxAt = b0, minAt = b0;
      const TIndexType* e = Overview.data() + b0 * n + c;
      for (uint64_t b = b0; b < end; ++b, e += n) {
        if (e->Max > max) {
          max = e->Max;
          maxAt = b;
        }
        if (e->Min < min) {
          min = e->Min;
          minAt = b;
        }
      }
      // When both extremes lie in the same block the maximum comes first.
      out[c] = maxAt > minAt ? TColumnPair{min, max} : TColumnPair{max, min};
    }
  }
}

void RawColumns(TLargeFile& Store, uint32_t Length, int32_t Channels, uint32_t ViewStart, double Fpp, int32_t Width,
                std::vector<TColumnPair>& Out) {
  const int32_t n = Channels;
  Out.resize(static_cast<size_t>(std::max(Width, 0)) * n);
  const uint64_t tf = static_cast<uint64_t>(Fpp);
  // Frames are read ahead in pieces of this many, so that each column's frames come
  // from memory that the previous read brought into the cache.
  constexpr uint64_t PieceFrames = 32768;
  // Room for a full piece plus one column's frames, the most that any refill reads.
  std::vector<int16_t> buffer((PieceFrames + tf + 1) * n);
  uint64_t bufStart = 0, bufEnd = 0;  // frames held in buffer
  // One entry per channel, so Channels must not exceed MaxChannels.
  TIndexType range[MaxChannels];
  for (int32_t x = 0; x < Width; ++x) {
    uint64_t first = static_cast<uint64_t>(x * Fpp) + ViewStart;
    // Near the end a column slides back: with Length 1000 and tf 3, first 998 moves to 997, and
    // count becomes 3.
    if (first + tf >= Length) first = Length >= tf ? Length - tf : 0;
    const uint64_t count = first < Length ? std::min<uint64_t>(tf + 1, Length - first) : 0;
    TColumnPair* out = Out.data() + static_cast<size_t>(x) * n;
    // Count is zero only for an empty document.
    if (count == 0) {
      std::fill_n(out, n, TColumnPair{-32768, 32767});
      continue;
    }
    // The buffer is refilled only when the column's frames are not all inside it, and the refill
    // starts at the column's first frame.
    if ((first < bufStart || first + count > bufEnd)) {
      const uint64_t frames = std::min<uint64_t>(std::max(count, PieceFrames), Length - first);
      const uint64_t want = frames * n;
      // Offset and count are in samples, and the result of ReadBlock is halved to give samples.
      const uint64_t got = Store.ReadBlock(buffer.data(), static_cast<uint32_t>(first * n), static_cast<uint32_t>(want)) / 2;
      if (got < want) std::fill(buffer.begin() + got, buffer.begin() + want, int16_t{0});
      bufStart = first;
      bufEnd = first + frames;
    }
    ScanFrames(buffer.data() + (first - bufStart) * n, static_cast<int32_t>(count), n, range);
    // Maximum first, then minimum, whatever order they had among the frames.
    for (int32_t c = 0; c < n; ++c) out[c] = {range[c].Max, range[c].Min};
  }
}
