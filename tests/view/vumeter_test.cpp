#include <gtest/gtest.h>

#include <QApplication>
#include <QCoreApplication>
#include <QEvent>
#include <QImage>
#include <QWidget>
#include <vector>

#include "view/vumeter.h"

namespace {

const QRgb Back = qRgb(0, 0, 0);
const QRgb Fore = qRgb(0, 255, 0);

TMeterLevels Levels(std::initializer_list<int16_t> Values) {
  TMeterLevels levels{};
  std::copy(Values.begin(), Values.end(), levels.begin());
  return levels;
}

// Counts the paint events of the widget it watches.
class TPaintCounter : public QObject {
public:
  int Count = 0;
  bool eventFilter(QObject*, QEvent* Event) override {
    if (Event->type() == QEvent::Paint) ++Count;
    return false;
  }
};

// A meter of the main window's size, shown on the offscreen platform so it is visible
// and gets its resize and paint events.
class VUMeter : public ::testing::Test {
protected:
  void SetUp() override { Show(446, 25); }

  void Show(int Width, int Height) {
    FMeter.resize(Width, Height);
    FMeter.show();
    QCoreApplication::processEvents();
  }

  // Row Y of the picture as a string: '#' for the fore colour, '.' for the background.
  std::string Row(int Y) const {
    std::string row;
    const QImage& image = FMeter.Bitmap();
    for (int x = 0; x < image.width(); ++x) {
      const QRgb p = image.pixel(x, Y);
      row += p == Fore ? '#' : p == Back ? '.' : '?';
    }
    return row;
  }

  // Columns [Left, Right) of the fore colour on a Width-wide row.
  static std::string Span(int Width, std::vector<std::pair<int, int>> Spans) {
    std::string row(Width, '.');
    for (auto [left, right] : Spans) {
      for (int x = left; x < right; ++x) row[x] = '#';
    }
    return row;
  }

  TVUMeter FMeter;
};

}  // namespace

TEST(VUMeterPeaks, PeakLevels) {
  const struct {
    std::vector<int16_t> samples;
    int32_t bytes, channels;
    std::vector<int16_t> peaks;  // the first entries; the rest are 0
  } cases[] = {
      {{-32768}, 2, 1, {128}},
      {{32767}, 2, 1, {127}},
      {{-255, 255, 0}, 6, 1, {0}},
      {{256, -512}, 4, 1, {2}},
      {{25600, -768, -12800, 1792}, 8, 2, {100, 7}},
      {{256, 512, 32767}, 6, 2, {1, 2}},  // the partial frame is ignored
      {{512, 32767}, 3, 1, {2}},          // so is an odd byte
      {{32767}, 0, 1, {0}},
      {{32767}, -2, 1, {0}},
      {{32767}, 2, 0, {0}},
      {{32767}, 2, -1, {0}},
  };
  for (const auto& c : cases) {
    const TPeakLevels peaks = GetPeakLevels(c.samples.data(), c.bytes, c.channels);
    TPeakLevels expected{};
    std::copy(c.peaks.begin(), c.peaks.end(), expected.begin());
    EXPECT_EQ(peaks, expected) << c.bytes << " bytes, " << c.channels << " channels";
  }
  EXPECT_EQ(GetPeakLevels(nullptr, 2, 1), TPeakLevels{});
  // More channels than peaks: the first 256 are measured.
  std::vector<int16_t> wide(300, 0);
  wide[255] = 1024;
  wide[299] = 32767;
  const TPeakLevels peaks = GetPeakLevels(wide.data(), 600, 300);
  EXPECT_EQ(peaks[255], 4);
}

TEST_F(VUMeter, Created) {
  TVUMeter meter;
  EXPECT_EQ(meter.size(), QSize(127, 38));
  EXPECT_EQ(meter.Bitmap().size(), QSize(127, 38));
  EXPECT_EQ(meter.Bitmap().pixel(60, 20), Back);
  EXPECT_EQ(meter.BackColor(), QColor(Qt::black));
  EXPECT_EQ(meter.ForeColor(), QColor(0, 255, 0));
  EXPECT_FALSE(meter.ShowLabels());
  EXPECT_TRUE(meter.testAttribute(Qt::WA_OpaquePaintEvent));
}

TEST_F(VUMeter, TargetsFromLevels) {
  // On a 128-pixel meter the target is the level itself, up to 126; levels outside
  // 0..128 wrap as 16-bit samples of level * 256.
  Show(128, 25);
  const std::pair<int16_t, int32_t> cases[] = {
      {0, 0}, {1, 1}, {64, 64}, {126, 126}, {127, 126}, {128, 126}, {-1, 1}, {200, 56}, {256, 0}, {-128, 126},
  };
  for (auto [level, target] : cases) {
    FMeter.Reset();
    FMeter.SetLevels(Levels({level}), 1);
    EXPECT_EQ(FMeter.BarLength(0), target) << level;
    EXPECT_EQ(FMeter.MarkerPosition(0), target) << level;
  }
  Show(127, 38);
  FMeter.SetLevels(Levels({64}), 1);
  EXPECT_EQ(FMeter.BarLength(0), 63);
}

TEST_F(VUMeter, FullScaleThenSilence) {
  // The bar sinks 3 pixels per update from 444 to 0 in 148 updates; the marker stays
  // for the update that set it and ten more, then falls a pixel per update.
  FMeter.SetLevels(Levels({128}), 1);
  struct Step {
    int update, bar, marker;
  };
  const Step expected[] = {{0, 444, 444},   {1, 441, 444},   {10, 414, 444}, {11, 411, 443},
                           {12, 408, 442},  {147, 3, 307},   {148, 0, 306},  {149, 0, 305}};
  int update = 0;
  for (const Step& step : expected) {
    for (; update < step.update; ++update) FMeter.SetLevels(Levels({0}), 1);
    EXPECT_EQ(FMeter.BarLength(0), step.bar) << step.update;
    EXPECT_EQ(FMeter.MarkerPosition(0), step.marker) << step.update;
  }
}

TEST_F(VUMeter, SteadyLevelAlternates) {
  Show(127, 38);
  const int bars[] = {63, 60, 63, 60, 63};
  for (int bar : bars) {
    FMeter.SetLevels(Levels({64}), 1);
    EXPECT_EQ(FMeter.BarLength(0), bar);
    EXPECT_EQ(FMeter.MarkerPosition(0), 63);
  }
}

TEST_F(VUMeter, MarkerRisesWithALouderLevel) {
  FMeter.SetLevels(Levels({64}), 1);  // 223
  for (int i = 0; i < 11; ++i) FMeter.SetLevels(Levels({32}), 1);
  EXPECT_EQ(FMeter.MarkerPosition(0), 222);  // held, then fallen one pixel
  FMeter.SetLevels(Levels({96}), 1);
  EXPECT_EQ(FMeter.MarkerPosition(0), 334);
  EXPECT_EQ(FMeter.BarLength(0), 334);
}

TEST_F(VUMeter, BarPixels) {
  FMeter.SetLevels(Levels({128}), 1);
  // Lane height 24: the bar on rows 1..23, columns 1..443; row 0, row 24, column 0 and
  // the last two columns stay background.
  EXPECT_EQ(Row(0), Span(446, {}));
  for (int y = 1; y <= 23; ++y) ASSERT_EQ(Row(y), Span(446, {{1, 444}})) << y;
  EXPECT_EQ(Row(24), Span(446, {}));

  // The bar sinks below its marker: columns 1..437 and the marker on 442..443.
  FMeter.SetLevels(Levels({0}), 1);
  FMeter.SetLevels(Levels({0}), 1);
  EXPECT_EQ(FMeter.BarLength(0), 438);
  EXPECT_EQ(Row(12), Span(446, {{1, 438}, {442, 444}}));
}

TEST_F(VUMeter, LanePixels) {
  FMeter.SetLevels(Levels({128, 64}), 2);
  // Lane height 12: bars on rows 1..11 and 13..23; the second reaches 223.
  for (int y : {0, 12, 24}) EXPECT_EQ(Row(y), Span(446, {})) << y;
  for (int y = 1; y <= 11; ++y) EXPECT_EQ(Row(y), Span(446, {{1, 444}})) << y;
  for (int y = 13; y <= 23; ++y) EXPECT_EQ(Row(y), Span(446, {{1, 223}})) << y;

  // Eight lanes of three rows: bars two rows high.
  FMeter.Reset();
  FMeter.SetLevels(Levels({128, 128, 128, 128, 128, 128, 128, 128}), 8);
  for (int y = 0; y < 25; ++y) {
    EXPECT_EQ(Row(y), y % 3 == 0 || y == 24 ? Span(446, {}) : Span(446, {{1, 444}})) << y;
  }

  // More than nine channels are limited to nine: lanes of two rows, the last ending at row 17.
  FMeter.Reset();
  FMeter.SetLevels(Levels({128, 128, 128, 128, 128, 128, 128, 128, 128}), 12);
  for (int y = 0; y < 25; ++y) {
    EXPECT_EQ(Row(y), y % 2 == 1 && y <= 17 ? Span(446, {{1, 444}}) : Span(446, {})) << y;
  }
}

TEST_F(VUMeter, RefusedUpdatesChangeNothing) {
  TPaintCounter paints;
  FMeter.installEventFilter(&paints);
  FMeter.SetLevels(Levels({100}), 1);
  QCoreApplication::processEvents();
  ASSERT_GT(paints.Count, 0);  // an update repaints
  const QImage before = FMeter.Bitmap();

  paints.Count = 0;
  FMeter.SetLevels(Levels({128}), 0);
  FMeter.SetLevels(Levels({128}), -3);
  QCoreApplication::processEvents();
  EXPECT_EQ(paints.Count, 0);
  EXPECT_EQ(FMeter.Bitmap(), before);
  EXPECT_EQ(FMeter.BarLength(0), 348);

  // A hidden meter keeps its bars and markers.
  FMeter.hide();
  FMeter.SetLevels(Levels({0}), 1);
  EXPECT_EQ(FMeter.BarLength(0), 348);
  EXPECT_EQ(FMeter.MarkerPosition(0), 348);
  EXPECT_EQ(FMeter.Bitmap(), before);
}

TEST_F(VUMeter, ColoursShowFromTheNextUpdate) {
  FMeter.SetLevels(Levels({64}), 1);
  const QImage before = FMeter.Bitmap();
  TPaintCounter paints;
  FMeter.installEventFilter(&paints);
  FMeter.SetBackColor(QColor(10, 20, 30));
  QCoreApplication::processEvents();
  EXPECT_GT(paints.Count, 0);
  EXPECT_EQ(FMeter.Bitmap(), before);

  paints.Count = 0;
  FMeter.SetBackColor(QColor(10, 20, 30));  // unchanged: no repaint
  FMeter.SetShowLabels(false);
  QCoreApplication::processEvents();
  EXPECT_EQ(paints.Count, 0);

  FMeter.SetForeColor(QColor(200, 0, 0));
  FMeter.SetLevels(Levels({64}), 1);
  EXPECT_EQ(FMeter.Bitmap().pixel(0, 5), qRgb(10, 20, 30));
  EXPECT_EQ(FMeter.Bitmap().pixel(100, 5), qRgb(200, 0, 0));
  FMeter.SetBackColor(QColor(1, 1, 1));
  FMeter.ClearBitmap();
  EXPECT_EQ(FMeter.Bitmap().pixel(100, 5), qRgb(1, 1, 1));
}

TEST_F(VUMeter, ResetAndResizeEmptyTheMeter) {
  FMeter.SetLevels(Levels({128, 128}), 2);
  FMeter.Reset();
  EXPECT_EQ(FMeter.BarLength(0), 0);
  EXPECT_EQ(FMeter.MarkerPosition(1), 0);
  for (int y = 0; y < 25; ++y) ASSERT_EQ(Row(y), Span(446, {})) << y;

  FMeter.SetLevels(Levels({128}), 1);
  Show(300, 40);
  EXPECT_EQ(FMeter.Bitmap().size(), QSize(300, 40));
  EXPECT_EQ(FMeter.BarLength(0), 0);
  EXPECT_EQ(FMeter.MarkerPosition(0), 0);
  EXPECT_EQ(Row(20), Span(300, {}));
  FMeter.SetLevels(Levels({128}), 1);
  EXPECT_EQ(FMeter.BarLength(0), 298);
}

TEST_F(VUMeter, PaintCopiesThePicture) {
  FMeter.SetLevels(Levels({128, 40}), 2);
  EXPECT_EQ(FMeter.grab().toImage().convertToFormat(QImage::Format_RGB32), FMeter.Bitmap());
}

TEST_F(VUMeter, NeverMirrored) {
  QApplication::setLayoutDirection(Qt::RightToLeft);
  {
    QWidget window;
    window.setLayoutDirection(Qt::RightToLeft);
    auto* meter = new TVUMeter(&window);
    meter->resize(200, 25);
    window.resize(200, 25);
    window.show();
    QCoreApplication::processEvents();
    EXPECT_EQ(meter->layoutDirection(), Qt::LeftToRight);
    meter->SetLevels(Levels({64}), 1);
    const QImage shown = meter->grab().toImage().convertToFormat(QImage::Format_RGB32);
    EXPECT_EQ(shown.pixel(1, 10), Fore);  // the bar grows from the left
    EXPECT_EQ(shown.pixel(198, 10), Back);
  }
  QApplication::setLayoutDirection(Qt::LeftToRight);
}
