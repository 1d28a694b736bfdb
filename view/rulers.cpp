#include "view/rulers.h"

#include <QFont>
#include <QFontMetrics>
#include <QPainter>
#include <algorithm>
#include <cmath>
#include <optional>

#include "view/viewcolors.h"

namespace {

constexpr QRgb GridSecondColor = qRgb(255, 255, 255);
constexpr int64_t DashLength = 3;           // pixels of each colour of a grid line
constexpr int64_t MinorTickBottom = 2;      // minor ticks cover rows 0..2
constexpr int64_t MajorTickBottom = 6;      // major ticks rows 0..6
constexpr int64_t LabelLeft = -10;          // a ruler label's left edge from its tick
constexpr int64_t LabelTop = 8;
constexpr int64_t ScaleTextLeft = 3;        // a scale label's left edge from the band's border
constexpr int64_t ScaleTextRise = 4;        // a scale label's top above its line
constexpr double CoordinateLimit = 9007199254740992.0;  // 2^53

// Trunc of X as a 64-bit integer, limited to +-2^53 (NaN gives 0).
int64_t TruncClamped(double X) {
  if (std::isnan(X)) return 0;
  return static_cast<int64_t>(std::clamp(X, -CoordinateLimit, CoordinateLimit));
}

// Rounds halves to even, as everything the view computes.
int64_t RoundClamped(double X) { return TruncClamped(std::nearbyint(X)); }

// The number of k >= 1 with X0 + k * TickPx < WaveWidth. Without any distance between
// the ticks that count would never end: only the first tick is shown then.
int64_t FurtherTicks(int64_t X0, int64_t TickPx, int32_t WaveWidth) {
  if (TickPx <= 0 || X0 >= WaveWidth - TickPx) return 0;
  // X0 lies within a tick of 0, so no more than WaveWidth + 1 ticks can follow; the
  // bound keeps the count finite whatever the rounding of X0 did.
  return std::min<int64_t>((WaveWidth - 1 - X0) / TickPx, int64_t{WaveWidth} + 1);
}

// Draws into one RGB32 image: lines pixel by pixel, clipped to the image, texts through
// a painter opened at the first text.
class TCanvas {
public:
  TCanvas(QImage& Image, int32_t FontHeight) : FImage(Image), FFontHeight(FontHeight) {
    if (!FImage.isNull() && FImage.format() != QImage::Format_RGB32) FImage.convertTo(QImage::Format_RGB32);
    // Detached here, before any painter, so the pixel writes and the painter share one buffer.
    FBits = FImage.bits();
    FStride = FImage.bytesPerLine();
  }

  // Both end points included.
  void HLine(int64_t X0, int64_t X1, int64_t Y, QRgb Colour) {
    if (Y < 0 || Y >= FImage.height()) return;
    X0 = std::max<int64_t>(X0, 0);
    X1 = std::min<int64_t>(X1, FImage.width() - 1);
    for (int64_t x = X0; x <= X1; ++x) Pixel(x, Y) = Colour;
  }

  void VLine(int64_t X, int64_t Y0, int64_t Y1, QRgb Colour) {
    if (X < 0 || X >= FImage.width()) return;
    Y0 = std::max<int64_t>(Y0, 0);
    Y1 = std::min<int64_t>(Y1, FImage.height() - 1);
    for (int64_t y = Y0; y <= Y1; ++y) Pixel(X, y) = Colour;
  }

  // A grid line from Y0 down to Y1, both included: 3 pixels of GridColor from Y0, then
  // 3 of white, and so on.
  void DashedVLine(int64_t X, int64_t Y0, int64_t Y1) {
    if (X < 0 || X >= FImage.width()) return;
    const int64_t first = std::max<int64_t>(Y0, 0);
    const int64_t last = std::min<int64_t>(Y1, FImage.height() - 1);
    for (int64_t y = first; y <= last; ++y) {
      Pixel(X, y) = ((y - Y0) / DashLength) % 2 == 0 ? GridColor : GridSecondColor;
    }
  }

  // Text with its top-left corner at (X, Y).
  void Text(int64_t X, int64_t Y, const QString& Text) {
    if (FImage.isNull() || FFontHeight <= 0 || X >= FImage.width() || Y >= FImage.height() || Y + FFontHeight <= 0) return;
    if (!FPainter) {
      const QFont font = ScaleFont(FFontHeight);
      FPainter.emplace(&FImage);
      FPainter->setRenderHint(QPainter::TextAntialiasing, true);
      FPainter->setFont(font);
      FPainter->setPen(QColor(ScaleTextColor));
      FAscent = QFontMetrics(font).ascent();
    }
    if (X + FPainter->fontMetrics().horizontalAdvance(Text) <= 0) return;
    FPainter->drawText(QPoint(static_cast<int>(X), static_cast<int>(Y) + FAscent), Text);
  }

private:
  QRgb& Pixel(int64_t X, int64_t Y) { return reinterpret_cast<QRgb*>(FBits + Y * FStride)[X]; }

  QImage& FImage;
  uchar* FBits = nullptr;
  qsizetype FStride = 0;  // bytes per row
  int32_t FFontHeight;
  int FAscent = 0;
  std::optional<QPainter> FPainter;
};

// The nine minor ticks after major tick I and the major tick itself.
void DrawTicks(TCanvas& Canvas, const TRulerTicks& Ticks, int64_t I) {
  const int64_t x = Ticks.X(I);
  for (int j = 1; j <= 9; ++j) {
    Canvas.VLine(RoundClamped(static_cast<double>(x) + j * Ticks.MinorPx), 0, MinorTickBottom, ScaleTextColor);
  }
  Canvas.VLine(x, 0, MajorTickBottom, ScaleTextColor);
}

}  // namespace

float WaveGain(int32_t Height, int32_t RulerHeight, int32_t Lanes) {
  const int64_t h = std::max<int64_t>(int64_t{Height} - RulerHeight, 1);
  return static_cast<float>(Lanes) * ((32768.0f / static_cast<float>(h)) * 3.0f);
}

TLaneLayout LaneLayout(int32_t Height, int32_t RulerHeight, int32_t Lanes) {
  TLaneLayout layout;
  const int32_t n = std::clamp<int32_t>(Lanes, 1, MaxChannels);
  const double h = static_cast<double>(std::max<int64_t>(int64_t{Height} - RulerHeight, 1));
  const float gain = WaveGain(Height, RulerHeight, n);
  layout.Lanes = n;
  layout.GuideOffset = gain != 0 ? static_cast<int32_t>(std::nearbyint(32768.0 / gain)) : 0;
  const double half = h / (2.0 * n);  // half a lane's height
  for (int32_t i = 0; i < n; ++i) {
    layout.Centres[i] = static_cast<int32_t>(std::nearbyint((2 * i + 1) * half)) + RulerHeight;
    if (i < n - 1) layout.Separators[i] = static_cast<int32_t>(std::nearbyint((2 * i + 2) * half)) + RulerHeight;
  }
  return layout;
}

int64_t TimeTickInterval(double SpanMs) {
  int64_t step = TruncClamped(SpanMs / 6);
  if (step <= 10) step = 10;
  const int64_t unit = step > 300000 ? 300 : step > 60000 ? 60 : 5;
  // The largest unit * 10^k not above the step.
  int64_t m = 1;
  while (step / (unit * m) > 0) m *= 10;
  if (m >= 10) m /= 10;
  return step - step % (unit * m);
}

TRulerTicks TimeRulerTicks(uint32_t ViewStart, uint32_t ViewEnd, uint32_t SampleRate, int32_t WaveWidth) {
  TRulerTicks ticks;
  if (WaveWidth <= 0) return ticks;
  double startMs = 0;
  double spanMs = 0;
  if (SampleRate > 0) {
    startMs = (static_cast<double>(ViewStart) / SampleRate) * 1000;
    spanMs = (static_cast<double>(ViewEnd) / SampleRate) * 1000 - startMs;
  }
  ticks.Step = TimeTickInterval(spanMs);
  double msPerPx = spanMs / WaveWidth;
  if (std::fabs(msPerPx) < 1e-10) msPerPx = 1e-10;
  ticks.TickPx = TruncClamped(static_cast<double>(ticks.Step) / msPerPx);
  ticks.MinorPx = static_cast<double>(ticks.TickPx) / 10;
  ticks.First = TruncClamped(startMs / static_cast<double>(ticks.Step)) * ticks.Step;
  ticks.X0 = TruncClamped((static_cast<double>(ticks.First) - startMs) / msPerPx);
  ticks.Count = 1 + FurtherTicks(ticks.X0, ticks.TickPx, WaveWidth);
  return ticks;
}

int64_t SampleTickStep(uint32_t Visible) {
  const int64_t fifth = Visible / 5;
  const int64_t unit = Visible <= 10000 ? 500 : 5000;
  int64_t step = (fifth / unit) * unit;
  if (step == 0) step = fifth;
  if (step == 0) step = 1;
  return step;
}

TRulerTicks SampleRulerTicks(uint32_t ViewStart, uint32_t Visible, int32_t WaveWidth) {
  TRulerTicks ticks;
  if (WaveWidth <= 0) return ticks;
  ticks.Step = SampleTickStep(Visible);
  ticks.Count = Visible / ticks.Step + 1;
  double framesPerPx = static_cast<double>(Visible) / WaveWidth;
  if (std::fabs(framesPerPx) < 1e-10) framesPerPx = 1;
  ticks.TickPx = TruncClamped(static_cast<double>(ticks.Step) / framesPerPx);
  ticks.MinorPx = static_cast<double>(ticks.TickPx) / 10;
  ticks.First = ViewStart / ticks.Step * ticks.Step;
  ticks.X0 = TruncClamped(static_cast<double>(ticks.First - int64_t{ViewStart}) / framesPerPx);
  return ticks;
}

QFont ScaleFont(int32_t FontHeight) {
  // A face with narrow figures: in the wider default sans-serif faces "-90db" runs past
  // the 30-pixel scale band and loses its last letter. Arial where it is installed, a
  // face of its widths (Liberation Sans) elsewhere.
  QFont font(QStringLiteral("Arial"));
  font.setStyleHint(QFont::SansSerif);
  font.setPixelSize(std::max(FontHeight, 1));
  return font;
}

QString TimeLabel(int64_t Ms) {
  return QString::asprintf("%lld:%02lld.%02lld", static_cast<long long>(Ms / 60000),
                           static_cast<long long>(Ms % 60000 / 1000), static_cast<long long>(Ms % 1000 / 10));
}

TLaneLayout DrawLevelScale(QImage& Image, const TViewSizes& Sizes, int32_t Lanes) {
  const TLaneLayout layout = LaneLayout(Sizes.Height, Sizes.RulerHeight, Lanes);
  const int64_t ww = Sizes.WaveWidth();
  const int64_t textX = ww + ScaleTextLeft;
  const int64_t d = layout.GuideOffset;
  const QString fullScale = QStringLiteral("0db");
  TCanvas canvas(Image, Sizes.FontHeight);
  for (int32_t i = 0; i < layout.Lanes; ++i) {
    const int64_t centre = layout.Centres[i];
    canvas.HLine(0, ww, centre + d, GuideLineColor);
    canvas.Text(textX, centre + d - ScaleTextRise, fullScale);
    canvas.HLine(0, ww, centre - d, GuideLineColor);
    canvas.Text(textX, centre - d - ScaleTextRise, fullScale);
    if (i < layout.Lanes - 1) canvas.HLine(0, ww, layout.Separators[i], LaneSeparatorColor);
    canvas.HLine(0, ww, centre, CentreLineColor);
    canvas.Text(textX, centre - ScaleTextRise, QStringLiteral("-90db"));
  }
  return layout;
}

void DrawTimeRuler(QImage& Image, const TViewSizes& Sizes, const TRulerView& View) {
  if (!View.TimeInMs) return;
  const TRulerTicks ticks = TimeRulerTicks(View.ViewStart, View.ViewEnd, View.SampleRate, Sizes.WaveWidth());
  TCanvas canvas(Image, Sizes.FontHeight);
  for (int64_t i = 0; i < ticks.Count; ++i) {
    DrawTicks(canvas, ticks, i);
    canvas.DashedVLine(ticks.X(i), Sizes.RulerHeight, Sizes.Height);
    canvas.Text(ticks.X(i) + LabelLeft, LabelTop, TimeLabel(ticks.Value(i)));
  }
}

void DrawSampleRuler(QImage& Image, const TViewSizes& Sizes, const TRulerView& View) {
  if (View.TimeInMs) return;
  const TRulerTicks ticks = SampleRulerTicks(View.ViewStart, View.Visible, Sizes.WaveWidth());
  TCanvas canvas(Image, Sizes.FontHeight);
  for (int64_t i = 0; i < ticks.Count; ++i) {
    DrawTicks(canvas, ticks, i);
    canvas.Text(ticks.X(i) + LabelLeft, LabelTop, QString::number(ticks.Value(i)));
    canvas.DashedVLine(ticks.X(i), Sizes.RulerHeight, Sizes.Height);
  }
}

void DrawEmptyGrid(QImage& Image, const TViewSizes& Sizes) {
  const int32_t ww = Sizes.WaveWidth();
  if (ww <= 0) return;
  const int64_t step = ww / 10;
  TCanvas canvas(Image, Sizes.FontHeight);
  for (int64_t k = 1; k <= 11; ++k) canvas.DashedVLine(k * step, Sizes.RulerHeight, Sizes.Height);
}
