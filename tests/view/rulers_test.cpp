#include <gtest/gtest.h>

#include <QFontMetricsF>
#include <QImage>
#include <cmath>
#include <cstdint>
#include <set>
#include <vector>

#include "view/rulers.h"
#include "view/viewcolors.h"

namespace {

constexpr QRgb Background = qRgb(1, 2, 3);

QImage Blank(int Width, int Height) {
  QImage image(Width, Height, QImage::Format_RGB32);
  image.fill(Background);
  return image;
}

TViewSizes Sizes(int32_t Width, int32_t Height) { return TViewSizes{Width, Height, 20, 30, 10}; }

QRgb Dash(int Y, int Top) { return ((Y - Top) / 3) % 2 == 0 ? GridColor : qRgb(255, 255, 255); }

// Whether any pixel of the rectangle differs from the background: some text was drawn
// there, whatever the font's shapes.
bool Inked(const QImage& Image, const QRect& Area) {
  const QRect r = Area.intersected(Image.rect());
  for (int y = r.top(); y <= r.bottom(); ++y) {
    for (int x = r.left(); x <= r.right(); ++x) {
      if (Image.pixel(x, y) != Background) return true;
    }
  }
  return false;
}

}  // namespace

// Each colour in its role: a number with its high byte set draws as the role's default.
TEST(ViewColors, NumbersWithAHighByteDrawAsTheDefault) {
  const struct {
    TColor value;
    TColor TViewColors::*role;
    QRgb TViewRgb::*drawn;
    QRgb expected;
  } cases[] = {
      {DefaultViewWaveColor, &TViewColors::Wave, &TViewRgb::Wave, qRgb(0, 191, 255)},
      {0x1E1E1E, &TViewColors::Back, &TViewRgb::Back, qRgb(30, 30, 30)},
      {0x0000FF, &TViewColors::Back, &TViewRgb::Back, qRgb(255, 0, 0)},
      {0xFFFFFF, &TViewColors::Back, &TViewRgb::Back, qRgb(255, 255, 255)},
      {0x123456, &TViewColors::Scale, &TViewRgb::Scale, qRgb(0x56, 0x34, 0x12)},
      {static_cast<TColor>(0x80000005), &TViewColors::Back, &TViewRgb::Back, qRgb(30, 30, 30)},
      {0x01000000, &TViewColors::Scale, &TViewRgb::Scale, qRgb(220, 220, 220)},
      {-1, &TViewColors::Wave, &TViewRgb::Wave, qRgb(0, 191, 255)},
  };
  for (const auto& c : cases) {
    TViewColors colors;
    colors.*c.role = c.value;
    EXPECT_EQ(ViewRgbOf(colors).*c.drawn, c.expected) << std::hex << c.value;
  }
}

TEST(Rulers, LaneLayouts) {
  const struct {
    int32_t height, lanes;
    std::vector<int32_t> centres, separators;
    int32_t guide;
  } cases[] = {
      {250, 1, {135}, {}, 77},
      {250, 2, {78, 192}, {135}, 38},
      {250, 8, {34, 63, 92, 121, 149, 178, 207, 236}, {49, 78, 106, 135, 164, 192, 221}, 10},
      {250, 0, {135}, {}, 77},                                                                 // limited to one lane
      {250, 9, {34, 63, 92, 121, 149, 178, 207, 236}, {49, 78, 106, 135, 164, 192, 221}, 10},  // and to eight
      {20, 2, {20, 21}, {20}, 0},  // no wave area: one row is laid out
      {5, 1, {20}, {}, 0},
  };
  for (const auto& c : cases) {
    const TLaneLayout layout = LaneLayout(c.height, 20, c.lanes);
    const auto n = static_cast<int32_t>(c.centres.size());
    ASSERT_EQ(layout.Lanes, n) << c.height << " " << c.lanes;
    EXPECT_EQ(std::vector<int32_t>(layout.Centres.begin(), layout.Centres.begin() + n), c.centres) << c.lanes;
    EXPECT_EQ(std::vector<int32_t>(layout.Separators.begin(), layout.Separators.begin() + n - 1), c.separators);
    EXPECT_EQ(layout.GuideOffset, c.guide) << c.height << " " << c.lanes;
    for (int32_t i = n; i < MaxChannels; ++i) EXPECT_EQ(layout.Centres[i], 0);
  }
  // Full scale reaches the guide lines.
  EXPECT_EQ(std::nearbyint(32768 / WaveGain(250, 20, 2)), 38);
  EXPECT_EQ(WaveGain(250, 20, 1) * 2, WaveGain(250, 20, 2));
}

TEST(Rulers, TimeTickIntervals) {
  const std::pair<double, int64_t> cases[] = {
      {1000, 150},       {10000, 1500},     {60000, 10000}, {180000, 30000}, {600000, 60000},
      {3600000, 600000}, {89, 10},          {60, 10},       {0, 10},         {-500, 10},
      {66, 10},          {7200000, 1200000}, {1e30, 9000000000000000},
  };
  for (auto [span, tick] : cases) EXPECT_EQ(TimeTickInterval(span), tick) << span;
}

TEST(Rulers, TimeRulerTicks) {
  const struct {
    uint32_t start, end, rate;
    int32_t waveWidth;
    int64_t count, x0, tickPx, first, step;
  } cases[] = {
      {0, 1000, 1000, 500, 7, 0, 75, 0, 150},
      // Starting between ticks: the first tick lies left of the wave area.
      {1000, 2000, 1000, 500, 8, -50, 75, 900, 150},
      {0, 441000, 44100, 600, 7, 0, 90, 0, 1500},
      {0, 44100 * 3600, 44100, 600, 6, 0, 100, 0, 600000},
      {44100 * 3600, 44100 * 3601, 44100, 500, 7, 0, 75, 3600000, 150},
      // An empty document: a single tick at 0.
      {0, 0, 44100, 668, 1, 0, 100000000000, 0, 10},
      // No sample rate yet: as an empty view.
      {1000, 5000, 0, 668, 1, 0, 100000000000, 0, 10},
      // One column: ticks less than a pixel apart, only the first is shown.
      {0, 1000, 1000, 1, 1, 0, 0, 0, 150},
      // No wave area: no ruler.
      {0, 1000, 1000, 0, 0, 0, 0, 0, 0},
      {0, 1000, 1000, -29, 0, 0, 0, 0, 0},
      // The longest range at the slowest rate stays in range.
      {0, UINT32_MAX, 1, 1920, 8, 0, 268, 0, 600000000000},
  };
  for (const auto& c : cases) {
    const TRulerTicks t = TimeRulerTicks(c.start, c.end, c.rate, c.waveWidth);
    const std::vector<int64_t> got = {t.Count, t.X0, t.TickPx, t.First, t.Step};
    EXPECT_EQ(got, (std::vector<int64_t>{c.count, c.x0, c.tickPx, c.first, c.step}))
        << c.start << ".." << c.end << " at " << c.rate << " Hz over " << c.waveWidth;
    EXPECT_DOUBLE_EQ(t.MinorPx, static_cast<double>(c.tickPx) / 10);
  }
  const TRulerTicks t = TimeRulerTicks(1000, 2000, 1000, 500);
  EXPECT_EQ(t.X(7), 475);
  EXPECT_EQ(t.Value(7), 1950);
}

TEST(Rulers, SampleRulerTicks) {
  const std::pair<uint32_t, int64_t> steps[] = {
      {1000, 200}, {8000, 1500}, {10000, 2000}, {441000, 85000}, {4, 1},
      {0, 1},      {10001, 2000}, {9, 1},       {UINT32_MAX, 858990000},
  };
  for (auto [visible, step] : steps) EXPECT_EQ(SampleTickStep(visible), step) << visible;

  const struct {
    uint32_t start, visible;
    int32_t waveWidth;
    int64_t count, x0, tickPx, first, step;
  } cases[] = {
      {0, 441000, 441, 6, 0, 85, 0, 85000},
      {150, 1000, 500, 6, -75, 100, 0, 200},
      {0, 0, 668, 1, 0, 1, 0, 1},  // an empty document: frame 0 only
      {0, 1000, 1, 6, 0, 0, 0, 200},  // one column: every tick at 0
      {0, 1000, 0, 0, 0, 0, 0, 0},
      {UINT32_MAX - 10, 10, 600, 6, -60, 120, 4294967284, 2},
      {0, UINT32_MAX, 1920, 6, 0, 383, 0, 858990000},
  };
  for (const auto& c : cases) {
    const TRulerTicks t = SampleRulerTicks(c.start, c.visible, c.waveWidth);
    const std::vector<int64_t> got = {t.Count, t.X0, t.TickPx, t.First, t.Step};
    EXPECT_EQ(got, (std::vector<int64_t>{c.count, c.x0, c.tickPx, c.first, c.step}))
        << c.start << " +" << c.visible << " over " << c.waveWidth;
  }
  EXPECT_EQ(SampleRulerTicks(UINT32_MAX - 10, 10, 600).Value(5), 4294967294);
}

TEST(Rulers, TimeLabels) {
  const std::pair<int64_t, const char*> cases[] = {
      {0, "0:00.00"},          {1005, "0:01.00"}, {1500, "0:01.50"}, {61005, "1:01.00"},
      {75 * 60000, "75:00.00"}, {50, "0:00.05"},   {5, "0:00.00"},    {59999, "0:59.99"},
      {4294967295000, "71582788:15.00"},
  };
  for (auto [ms, text] : cases) EXPECT_EQ(TimeLabel(ms).toStdString(), text) << ms;
}

TEST(Rulers, LevelScaleLines) {
  const struct {
    int32_t lanes;
    std::set<int> guides, separators, centres;
  } cases[] = {
      {1, {58, 212}, {}, {135}},
      {2, {40, 116, 154, 230}, {135}, {78, 192}},
      {8, {24, 44, 53, 73, 82, 102, 111, 131, 139, 159, 168, 188, 197, 217, 226, 246},
       {49, 78, 106, 135, 164, 192, 221}, {34, 63, 92, 121, 149, 178, 207, 236}},
  };
  for (const auto& c : cases) {
    QImage image = Blank(698, 250);
    const TLaneLayout layout = DrawLevelScale(image, Sizes(698, 250), c.lanes);
    EXPECT_EQ(std::set<int>(layout.Centres.begin(), layout.Centres.begin() + c.lanes), c.centres);
    // The lines run from x = 0 to the border column 668; the labels start at 671.
    for (int y = 0; y < 250; ++y) {
      QRgb expected = Background;
      if (c.centres.count(y)) {
        expected = CentreLineColor;
      } else if (c.separators.count(y)) {
        expected = LaneSeparatorColor;
      } else if (c.guides.count(y)) {
        expected = GuideLineColor;
      }
      for (int x = 0; x <= 670; ++x) {
        ASSERT_EQ(image.pixel(x, y), x <= 668 ? expected : Background) << c.lanes << " lanes at " << x << "," << y;
      }
    }
    for (int centre : c.centres) EXPECT_TRUE(Inked(image, QRect(671, centre - 4, 27, 10))) << centre;
  }
}

// The scale's labels stand 3 pixels right of the band's border and must end inside the
// band, at every screen density's sizes (scaled from 30 and 10 pixels).
TEST(Rulers, ScaleLabelsFitTheBand) {
  const struct {
    int32_t scaleWidth, fontHeight;
  } cases[] = {{30, 10}, {38, 13}, {45, 15}, {60, 20}};
  for (const auto& c : cases) {
    const QFontMetricsF metrics(ScaleFont(c.fontHeight));
    for (const char* label : {"0db", "-90db"}) {
      EXPECT_LE(3 + metrics.horizontalAdvance(QString::fromLatin1(label)), c.scaleWidth)
          << label << " at " << c.fontHeight << " pixels";
    }
  }
  // Drawn: nothing of a label reaches the image's last column.
  QImage image = Blank(698, 250);
  DrawLevelScale(image, Sizes(698, 250), 2);
  EXPECT_FALSE(Inked(image, QRect(697, 0, 1, 250)));
}

TEST(Rulers, EmptyGrid) {
  QImage image = Blank(698, 250);
  DrawEmptyGrid(image, Sizes(698, 250));
  const std::set<int> lines = {66, 132, 198, 264, 330, 396, 462, 528, 594, 660};
  for (int y = 0; y < 250; ++y) {
    for (int x = 0; x < 698; ++x) {
      const QRgb expected = y >= 20 && lines.count(x) ? Dash(y, 20) : Background;
      ASSERT_EQ(image.pixel(x, y), expected) << x << "," << y;
    }
  }
  EXPECT_EQ(image.pixel(66, 20), GridColor);
  EXPECT_EQ(image.pixel(66, 23), qRgb(255, 255, 255));
  EXPECT_EQ(image.pixel(66, 26), GridColor);
}

namespace {

// Checks the tick rows 0..7 (no glyph reaches them) and the wave area of a ruler drawn
// on a 530 x 100 image (wave width 500): major ticks on rows 0..6, minor ticks on rows
// 0..2, dashed grid lines from row 20 down at the grid columns.
void ExpectRuler(const QImage& Image, const std::set<int>& Majors, const std::set<int>& Minors, const std::set<int>& Grid) {
  for (int y = 0; y < 100; ++y) {
    if (y >= 8 && y < 20) continue;
    for (int x = 0; x < 530; ++x) {
      QRgb expected = Background;
      if (y <= 6 && Majors.count(x)) expected = ScaleTextColor;
      if (y <= 2 && Minors.count(x)) expected = ScaleTextColor;
      if (y >= 20 && Grid.count(x)) expected = Dash(y, 20);
      ASSERT_EQ(Image.pixel(x, y), expected) << x << "," << y;
    }
  }
}

}  // namespace

TEST(Rulers, TimeRulerPixels) {
  // 1000..2000 ms at 1000 Hz: ticks every 150 ms, 75 pixels, the first at x = -50.
  QImage image = Blank(530, 100);
  const TRulerView view{1000, 2000, 1000, 1000, true};
  DrawTimeRuler(image, Sizes(530, 100), view);
  const std::set<int> majors = {25, 100, 175, 250, 325, 400, 475};
  // Every 7.5 pixels, halves rounded to even: after the tick at -50 and the one at 25
  // as written out, the others likewise.
  std::set<int> minors = {2, 10, 18, 32, 40, 48, 55, 62, 70, 78, 85, 92};
  for (int major : majors) {
    for (int j = 1; j <= 9; ++j) minors.insert(static_cast<int>(std::nearbyint(major + j * 7.5)));
  }
  ExpectRuler(image, majors, minors, majors);
  EXPECT_TRUE(Inked(image, QRect(15, 8, 30, 12)));  // the label of x = 25

  // The other format draws nothing.
  QImage untouched = Blank(530, 100);
  DrawSampleRuler(untouched, Sizes(530, 100), view);
  EXPECT_EQ(untouched, Blank(530, 100));
}

TEST(Rulers, SampleRulerPixels) {
  // Frames 150..1150: a tick every 200 frames, 100 pixels, the first at x = -75.
  QImage image = Blank(530, 100);
  const TRulerView view{150, 1150, 1000, 44100, false};
  DrawSampleRuler(image, Sizes(530, 100), view);
  const std::set<int> majors = {25, 125, 225, 325, 425};
  std::set<int> minors = {5, 15};
  for (int major : majors) {
    for (int j = 1; j <= 9; ++j) minors.insert(major + j * 10);
  }
  ExpectRuler(image, majors, minors, majors);
  EXPECT_TRUE(Inked(image, QRect(15, 8, 30, 12)));

  QImage untouched = Blank(530, 100);
  DrawTimeRuler(untouched, Sizes(530, 100), view);
  EXPECT_EQ(untouched, Blank(530, 100));
}

TEST(Rulers, EmptyDocumentShowsOneTickAtZero) {
  for (bool timeInMs : {true, false}) {
    QImage image = Blank(530, 100);
    const TRulerView view{0, 0, 0, 44100, timeInMs};
    DrawTimeRuler(image, Sizes(530, 100), view);
    DrawSampleRuler(image, Sizes(530, 100), view);
    // The sample ruler's ticks of an empty view lie a pixel apart.
    const std::set<int> minors = timeInMs ? std::set<int>{} : std::set<int>{0, 1};
    ExpectRuler(image, {0}, minors, {0});
  }
}

TEST(Rulers, TinyViews) {
  // One column of wave area: everything at x = 0, and no endless tick count.
  for (bool timeInMs : {true, false}) {
    QImage image = Blank(31, 60);
    const TRulerView view{0, 1000, 1000, 1000, timeInMs};
    DrawTimeRuler(image, Sizes(31, 60), view);
    DrawSampleRuler(image, Sizes(31, 60), view);
    for (int y = 0; y <= 6; ++y) EXPECT_EQ(image.pixel(0, y), ScaleTextColor) << y;
    for (int y = 20; y < 60; ++y) EXPECT_EQ(image.pixel(0, y), Dash(y, 20)) << y;
    for (int y = 20; y < 60; ++y) EXPECT_EQ(image.pixel(1, y), Background) << y;
  }
  // No wave area: no ruler and no grid.
  for (int width : {30, 10, 1}) {
    QImage image = Blank(width, 60);
    DrawTimeRuler(image, Sizes(width, 60), TRulerView{0, 1000, 1000, 1000, true});
    DrawSampleRuler(image, Sizes(width, 60), TRulerView{0, 1000, 1000, 1000, false});
    DrawEmptyGrid(image, Sizes(width, 60));
    EXPECT_EQ(image, Blank(width, 60)) << width;
    DrawLevelScale(image, Sizes(width, 60), 8);  // only its labels, clipped
  }
  // Images of nothing and views lower than the ruler.
  QImage none;
  DrawLevelScale(none, Sizes(0, 0), 2);
  DrawTimeRuler(none, Sizes(0, 0), TRulerView{});
  DrawEmptyGrid(none, Sizes(0, 0));
  QImage flat = Blank(698, 15);
  DrawEmptyGrid(flat, Sizes(698, 15));
  DrawSampleRuler(flat, Sizes(698, 15), TRulerView{0, 441000, 441000, 44100, false});
  EXPECT_EQ(flat.pixel(66, 14), Background);
}

TEST(Rulers, ConvertsOtherFormats) {
  QImage image(698, 250, QImage::Format_ARGB32);
  image.fill(Background);
  DrawEmptyGrid(image, Sizes(698, 250));
  EXPECT_EQ(image.format(), QImage::Format_RGB32);
  EXPECT_EQ(image.pixel(66, 20), GridColor);
}
