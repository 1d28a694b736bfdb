// The view's images: the empty view, the three regimes of the waveform, the lanes, the
// selection overlay, the cursor and its incremental updates, and paints while the
// document changes under the view. Glyph areas (ruler labels, decibel texts) are left out.
#include <QTest>
#include <cctype>
#include <cmath>
#include <random>

#include "document_probe.h"
#include "engine/messages.h"
#include "view/rulers.h"
#include "view/waverender.h"
#include "view_support.h"

namespace {

constexpr int R = 20;  // ruler height at 96 pixels per inch

// Rows of image column X holding the wave colour, from the ruler's border down.
std::vector<int> WaveRows(const QImage& Image, int X) {
  std::vector<int> rows;
  for (int y = R + 1; y < Image.height(); ++y)
    if (Image.pixel(X, y) == WaveRgb()) rows.push_back(y);
  return rows;
}

// A case's name as a test name: letters and digits only.
std::string TestName(const std::string& Name) {
  std::string out;
  for (char ch : Name) out += std::isalnum(static_cast<unsigned char>(ch)) ? ch : '_';
  return out;
}

// The row a sample value is drawn at in lane Centre of a view Height high with Lanes lanes.
int RowOf(int Centre, int Value, int Height, int Lanes) {
  return Centre - static_cast<int>(std::nearbyint(Value / static_cast<double>(WaveGain(Height, R, Lanes))));
}

TEST(WaveViewRender, EmptyView) {
  TViewFixture f(698, 250, false);
  f.View->Repaint();
  const QImage& image = f.View->Composite();
  ASSERT_EQ(image.size(), QSize(698, 250));
  ASSERT_EQ(image.format(), QImage::Format_RGB32);
  // The ruler band, without ticks.
  for (int y = 0; y < R; ++y)
    for (int x = 0; x < 698; ++x) ASSERT_EQ(image.pixel(x, y), ScaleRgb()) << x << "," << y;
  // The grey borders, crossed by the grid and the lane lines.
  const std::vector<int> laneRows{40, 78, 116, 135, 154, 192, 230};
  for (int x = 0; x < 698; ++x) {
    if (x % 66 != 0 || x == 0) {
      EXPECT_EQ(image.pixel(x, R), BorderColor) << x;
    }
  }
  for (int y = R; y < 250; ++y) {
    if (std::find(laneRows.begin(), laneRows.end(), y) == laneRows.end()) {
      EXPECT_EQ(image.pixel(668, y), BorderColor) << y;
    }
  }
  // The scale band left of its texts.
  for (int y = R + 1; y < 250; ++y) EXPECT_EQ(image.pixel(669, y), ScaleRgb()) << y;
  // Two lanes.
  EXPECT_EQ(f.View->LaneCentres()[0], 78);
  EXPECT_EQ(f.View->LaneCentres()[1], 192);
  // The dashed grid at every 66 columns, and the background elsewhere between the lane lines.
  for (int x = 0; x < 668; ++x) {
    bool dark = false;
    for (int y = R + 1; y < 250; ++y) {
      if (std::find(laneRows.begin(), laneRows.end(), y) != laneRows.end()) continue;
      const QRgb p = image.pixel(x, y);
      if (x > 0 && x % 66 == 0) {
        ASSERT_TRUE(p == GridColor || p == qRgb(255, 255, 255)) << x << "," << y;
        dark = dark || p == GridColor;
      } else {
        ASSERT_EQ(p, BackRgb()) << x << "," << y;
      }
    }
    EXPECT_EQ(dark, x > 0 && x % 66 == 0) << x;
  }
  // The image the paint copies is the one rendered, and the clean copy matches without a cursor.
  EXPECT_EQ(f.View->Clean(), image);
}

TEST(WaveViewRender, ViewColoursWithAHighByteDrawTheirDefaults) {
  TViewFixture f(698, 250, false);
  f.View->SetColors({.Back = static_cast<TColor>(0x80000005), .Scale = 0x0000FF});  // scale red
  f.View->Repaint();
  EXPECT_EQ(f.View->Composite().pixel(10, 30), qRgb(30, 30, 30));
  EXPECT_EQ(f.View->Composite().pixel(10, 5), qRgb(255, 0, 0));
}

// ---- regimes ----------------------------------------------------------------------

struct TSpike {
  uint32_t Frame;
  int16_t Value;
};

struct TRegimeCase {
  const char* Name;
  uint32_t Visible;          // frames over the 100 columns of the wave area
  std::vector<TSpike> Spikes;
  std::vector<int> Reaching;  // data columns whose stroke reaches the first spike's row
  int JoinColumn;             // an image column holding only the join into a stroke, or -1
  int JoinSide;               // the side of the centre it lies on: -1 above, 1 below
};
// Names the case in test listings (the default prints its bytes).
void PrintTo(const TRegimeCase& C, std::ostream* Os) { *Os << C.Name; }

class WaveViewRegimes : public ::testing::TestWithParam<TRegimeCase> {};

TEST_P(WaveViewRegimes, ColumnExtremes) {
  const TRegimeCase c = GetParam();
  TViewFixture f(130, 250, false);  // wave width 100
  std::vector<int16_t> samples(200000, 0);
  for (const TSpike& s : c.Spikes) samples[s.Frame] = s.Value;
  f.Open(1, samples);
  f.View->SetViewRange(0, c.Visible);
  f.View->SetCursorPos(199999);  // out of the view
  const QImage& image = f.View->Composite();
  const int centre = f.View->LaneCentres()[0];
  ASSERT_EQ(centre, 135);
  const int spikeRow = RowOf(centre, c.Spikes[0].Value, 250, 1);
  // The stroke of data column x stands in image column x + 1.
  std::vector<int> reaching;
  for (int x = 0; x <= 100; ++x) {
    const std::vector<int> rows = WaveRows(image, x);
    if (std::find(rows.begin(), rows.end(), spikeRow) != rows.end()) reaching.push_back(x - 1);
  }
  EXPECT_EQ(reaching, c.Reaching) << c.Name;
  if (c.JoinColumn >= 0) {
    // The join from the flat column before rises toward the stroke's first value.
    const std::vector<int> rows = WaveRows(image, c.JoinColumn);
    ASSERT_FALSE(rows.empty()) << c.Name;
    for (int y : rows) EXPECT_TRUE(c.JoinSide < 0 ? y <= centre : y >= centre) << c.Name << " row " << y;
    EXPECT_GT(rows.back() - rows.front(), 10) << c.Name;
  }
}

// At 768 frames per column, data column 2 alone covers overview block 3, and columns 2
// and 3 cover block 4.
constexpr uint32_t Block3 = 3 * 512 + 100, Block4 = 4 * 512 + 100;

INSTANTIATE_TEST_SUITE_P(
    Table, WaveViewRegimes,
    ::testing::Values(
        // 512 frames per column: the overview, two blocks per column (frames 0..1023, 512..1535).
        TRegimeCase{"512", 51200, {{700, 20000}}, {0, 1}, -1, 0},
        // 511.9: the samples, 512 frames per column from trunc(x * 511.9): 0..511, 511..1022, 1023..
        TRegimeCase{"511.9", 51190, {{700, 20000}}, {1}, -1, 0},
        TRegimeCase{"511.9 shared frame", 51190, {{511, 20000}}, {0, 1}, -1, 0},
        TRegimeCase{"511.9 next column", 51190, {{1023, 20000}}, {2}, -1, 0},
        // 1: two frames per column.
        TRegimeCase{"1", 100, {{10, 20000}}, {9, 10}, -1, 0},
        // The overview draws the extremes in their order: minimum first when the maximum
        // lies in a later block, else the maximum first (also within one block).
        TRegimeCase{"768 minimum first", 76800, {{Block3, -20000}, {Block4, 20000}}, {2}, 2, 1},
        TRegimeCase{"768 maximum first", 76800, {{Block4, -20000}, {Block3, 20000}}, {2, 3}, 2, -1},
        TRegimeCase{"768 one block", 76800, {{Block3, -20000}, {Block3 + 200, 20000}}, {2}, 2, -1},
        // The samples have no order: the maximum first.
        TRegimeCase{"100 raw", 10000, {{510, -20000}, {550, 20000}}, {5}, 5, -1}),
    [](const ::testing::TestParamInfo<TRegimeCase>& Info) { return TestName(Info.param.Name); });

TEST(WaveViewRegimes, PeakColumnsAgreeWithTheSamples) {
  // Random audio against the extremes found sample by sample over each column's blocks.
  std::mt19937 random(7);
  std::uniform_int_distribution<int> value(-32768, 32767);
  const int n = 3;
  const uint32_t frames = 512 * 300 + 100;
  std::vector<int16_t> samples(static_cast<size_t>(frames) * n);
  for (auto& s : samples) s = static_cast<int16_t>(value(random) / (1 + random() % 50));
  TFilter filter(n);
  filter.Write(samples.data(), 2 * static_cast<int64_t>(samples.size()));
  TIndexData overview;
  filter.GetOverview(overview);
  for (double fpp : {512.0, 700.0, 1500.0, 5000.0}) {
    const uint32_t start = 1234;
    const int width = static_cast<int>((frames - start) / fpp) + 2;  // the last columns run past the end
    std::vector<TColumnPair> pairs;
    PeakColumns(overview, n, start, fpp, width, pairs);
    for (int x = 0; x < width; ++x) {
      const uint64_t b0 = static_cast<uint64_t>((x * fpp + start) / 512), k = static_cast<uint64_t>(fpp / 512);
      for (int c = 0; c < n; ++c) {
        int max = -32768, min = 32767;
        uint64_t maxFrame = 0, minFrame = 0;
        for (uint64_t f = b0 * 512; f < std::min<uint64_t>((b0 + k + 1) * 512, frames); ++f) {
          const int v = samples[f * n + c];
          if (v > max) max = v, maxFrame = f;
          if (v < min) min = v, minFrame = f;
        }
        const bool minFirst = maxFrame / 512 > minFrame / 512;
        const TColumnPair want{static_cast<int16_t>(minFirst ? min : max), static_cast<int16_t>(minFirst ? max : min)};
        ASSERT_EQ(pairs[x * n + c].First, want.First) << fpp << " column " << x << " channel " << c;
        ASSERT_EQ(pairs[x * n + c].Second, want.Second) << fpp << " column " << x << " channel " << c;
      }
    }
  }
}

TEST(WaveViewRegimes, RawColumnsAgreeWithTheSamplesAcrossReads) {
  TTestDir dir;
  std::mt19937 random(11);
  const int n = 2;
  const uint32_t frames = 100000;
  std::vector<int16_t> samples(static_cast<size_t>(frames) * n);
  for (auto& s : samples) s = static_cast<int16_t>(random());
  auto store = std::make_shared<TLargeFile>(WriteSnapshot(dir.Folder(), n, 8000, samples), false, 0);
  for (double fpp : {1.0, 1.5, 64.0, 511.9}) {
    const uint32_t start = 777;
    const int width = static_cast<int>((frames - start) / fpp) + 3;  // the last columns move back
    std::vector<TColumnPair> pairs;
    RawColumns(*store, frames, n, start, fpp, width, pairs);
    const uint64_t tf = static_cast<uint64_t>(fpp);
    for (int x = 0; x < width; ++x) {
      uint64_t first = static_cast<uint64_t>(x * fpp) + start;
      if (first + tf >= frames) first = frames - tf;
      for (int c = 0; c < n; ++c) {
        int max = -32768, min = 32767;
        for (uint64_t f = first; f <= first + tf && f < frames; ++f) {
          max = std::max<int>(max, samples[f * n + c]);
          min = std::min<int>(min, samples[f * n + c]);
        }
        ASSERT_EQ(pairs[x * n + c].First, max) << fpp << " column " << x;
        ASSERT_EQ(pairs[x * n + c].Second, min) << fpp << " column " << x;
      }
    }
  }
}

struct TLineCase {
  uint32_t Visible;  // frames over 91 columns
  bool Markers;
};
// Names the case in test listings (the default prints its bytes).
void PrintTo(const TLineCase& C, std::ostream* Os) { *Os << C.Visible << " frames" << (C.Markers ? ", markers" : ""); }

class WaveViewLines : public ::testing::TestWithParam<TLineCase> {};

TEST_P(WaveViewLines, SampleToSampleWithMarkersBeyondSixAndAHalfColumns) {
  const TLineCase c = GetParam();
  TViewFixture f(121, 250, false);  // wave width 91
  std::vector<int16_t> samples(1000, 10000);
  f.Open(1, samples);
  f.View->SetViewRange(100, c.Visible);
  f.View->SetCursorPos(999);
  const QImage& image = f.View->Composite();
  const int y = RowOf(135, 10000, 250, 1);
  const double fpp = c.Visible / 91.0;
  for (uint32_t j = 1; j < c.Visible; ++j) {
    const int px = static_cast<int>(std::nearbyint(j / fpp));
    EXPECT_EQ(image.pixel(px, y), WaveRgb()) << j;
    // A marker's corner lies off the line.
    EXPECT_EQ(image.pixel(px - 2, y - 2) == WaveRgb(), c.Markers) << j;
    EXPECT_EQ(image.pixel(px + 2, y + 2) == WaveRgb(), c.Markers) << j;
  }
  // The first line rises from the lane's centre at column 0.
  EXPECT_EQ(image.pixel(0, 135), WaveRgb());
  EXPECT_EQ(image.pixel(0, y), WaveRgb());
}

// 13 frames over 91 columns: 7 columns a frame; 14 frames: 6.5, which rounds to 6.
INSTANTIATE_TEST_SUITE_P(Table, WaveViewLines, ::testing::Values(TLineCase{13, true}, TLineCase{14, false}));

struct TLaneCase {
  uint16_t Channels;
  std::vector<int32_t> Centres;
};
// Names the case in test listings (the default prints its bytes).
void PrintTo(const TLaneCase& C, std::ostream* Os) { *Os << C.Channels << " channels"; }

class WaveViewLanes : public ::testing::TestWithParam<TLaneCase> {};

TEST_P(WaveViewLanes, SilenceLiesOnEachLanesCentre) {
  const TLaneCase c = GetParam();
  TViewFixture f(130, 250, false);
  f.Open(c.Channels, std::vector<int16_t>(1000 * c.Channels, 0));
  f.View->SetCursorPos(5000);  // not clamped, out of the view
  const QImage& image = f.View->Composite();
  auto grid = [](QRgb p) { return p == GridColor || p == qRgb(255, 255, 255); };
  for (size_t i = 0; i < c.Centres.size(); ++i) {
    EXPECT_EQ(f.View->LaneCentres()[i], c.Centres[i]) << i;
    // The ruler's grid lines are drawn over the wave.
    for (int x = 0; x <= 100; ++x) {
      ASSERT_TRUE(image.pixel(x, c.Centres[i]) == WaveRgb() || grid(image.pixel(x, c.Centres[i]))) << i << " " << x;
    }
  }
  // Nothing else of the wave area carries the wave colour.
  for (int y = R + 1; y < 250; ++y) {
    if (std::find(c.Centres.begin(), c.Centres.end(), y) != c.Centres.end()) continue;
    for (int x = 0; x <= 100; ++x) ASSERT_NE(image.pixel(x, y), WaveRgb()) << x << "," << y;
  }
}

INSTANTIATE_TEST_SUITE_P(Table, WaveViewLanes,
                         ::testing::Values(TLaneCase{1, {135}}, TLaneCase{2, {78, 192}},
                                           TLaneCase{8, {34, 63, 92, 121, 149, 178, 207, 236}}));

// ---- selection and cursor ---------------------------------------------------------

struct TOverlayCase {
  const char* Name;
  uint32_t Start, End;
  int Lo, Hi;  // covered columns [Lo, Hi); Lo == Hi: none
};
// Names the case in test listings (the default prints its bytes).
void PrintTo(const TOverlayCase& C, std::ostream* Os) { *Os << C.Name; }

class WaveViewOverlay : public ::testing::TestWithParam<TOverlayCase> {};

TEST_P(WaveViewOverlay, BlendsTheWaveAreaOnly) {
  const TOverlayCase c = GetParam();
  TViewFixture f(130, 250, false);
  f.Open(1, std::vector<int16_t>(5000, 0));
  f.View->SetViewRange(1000, 1000);  // 10 frames per column
  f.View->SetSelection(c.Start, c.End, true);
  const QImage& image = f.View->Composite();
  const QImage& clean = f.View->Clean();
  for (int y = 0; y < 250; ++y) {
    for (int x = 0; x < 130; ++x) {
      const bool inside = y >= R && x >= c.Lo && x < c.Hi;
      const QRgb under = clean.pixel(x, y), got = image.pixel(x, y);
      if (!inside) {
        ASSERT_EQ(got, under) << c.Name << " " << x << "," << y;
        continue;
      }
      // SelectionColor at 64 / 255 over what lies beneath.
      auto blend = [](int top, int below) { return below + (top - below) * 64.0 / 255.0; };
      ASSERT_NEAR(qRed(got), blend(255, qRed(under)), 1.0) << c.Name << " " << x << "," << y;
      ASSERT_NEAR(qGreen(got), blend(238, qGreen(under)), 1.0);
      ASSERT_NEAR(qBlue(got), blend(221, qBlue(under)), 1.0);
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Table, WaveViewOverlay,
                         ::testing::Values(TOverlayCase{"inside", 1200, 1500, 20, 50},
                                           TOverlayCase{"across", 500, 3000, 0, 100},
                                           TOverlayCase{"from before", 0, 1304, 0, 30},
                                           TOverlayCase{"to beyond", 1996, 4000, 100, 100},
                                           TOverlayCase{"before the view", 0, 900, 0, 0},
                                           TOverlayCase{"after the view", 2100, 2500, 0, 0}),
                         [](const ::testing::TestParamInfo<TOverlayCase>& Info) { return TestName(Info.param.Name); });

TEST(WaveViewCursor, DrawnWithItsMarkersOnlyInsideTheView) {
  TViewFixture f(130, 250, false);
  f.Open(1, std::vector<int16_t>(5000, 0));
  f.View->SetViewRange(1000, 1000);
  f.View->SetCursorPos(1500);
  const QImage& image = f.View->Composite();
  EXPECT_EQ(f.View->CursorX(), 50);
  for (int y = R; y < 250; ++y) EXPECT_EQ(image.pixel(50, y), CursorColor) << y;
  for (int x = 48; x <= 52; ++x) {
    EXPECT_EQ(image.pixel(x, R), CursorColor);
    EXPECT_EQ(image.pixel(x, 249), CursorColor);
  }
  EXPECT_EQ(image.pixel(49, R + 1), CursorColor);
  EXPECT_EQ(image.pixel(51, 248), CursorColor);
  EXPECT_NE(image.pixel(47, R + 5), CursorColor);
  EXPECT_NE(image.pixel(53, R + 5), CursorColor);
  // Moved out of the view: the strip where it stood is restored.
  f.View->SetCursorPos(3000);
  EXPECT_EQ(f.View->Composite(), f.View->Clean());
}

TEST(WaveViewCursor, IncrementalUpdatesEqualAFullRendering) {
  TViewFixture f(160, 250, false);  // wave width 130
  std::vector<int16_t> samples(20000);
  std::mt19937 random(3);
  for (auto& s : samples) s = static_cast<int16_t>(random());
  f.Open(1, samples);
  f.View->SetViewRange(2000, 6500);  // 50 frames per column
  f.View->SetSelection(3000, 5000, true);
  std::uniform_int_distribution<int> frame(0, 20000), column(-20, 180), what(0, 9);
  for (int step = 0; step < 300; ++step) {
    const int w = what(random);
    if (w < 6) {
      f.View->SetCursorPos(frame(random));
    } else if (w < 8) {
      const int from = column(random), to = column(random);
      f.Mouse(QEvent::MouseButtonPress, from);
      for (int i = 0; i < 4; ++i) f.Mouse(QEvent::MouseMove, column(random));
      f.Mouse(QEvent::MouseMove, to);
      f.Mouse(QEvent::MouseButtonRelease, to);
    } else {
      f.View->SetSelection(frame(random), frame(random), what(random) < 7);
    }
    const QImage incremental = f.View->Composite().copy();
    f.View->Repaint();
    ASSERT_EQ(incremental, f.View->Composite()) << "step " << step << " kind " << w;
  }
}

TEST(WaveViewCursor, DragShowsTheRectangleAndTheCursorStrip) {
  TViewFixture f(130, 250, false);
  f.Open(1, std::vector<int16_t>(1000, 0));
  f.Mouse(QEvent::MouseButtonPress, 20);
  f.Mouse(QEvent::MouseMove, 60);
  const QImage& image = f.View->Composite();
  // Columns 20..59 blended, the rest as clean, the cursor drawn at 60 but for the blend.
  EXPECT_NE(image.pixel(40, 100), f.View->Clean().pixel(40, 100));
  EXPECT_EQ(image.pixel(10, 100), f.View->Clean().pixel(10, 100));
  EXPECT_EQ(image.pixel(60, 100), CursorColor);
  f.Mouse(QEvent::MouseMove, 30);
  EXPECT_EQ(image.pixel(40, 100), f.View->Clean().pixel(40, 100));
  EXPECT_NE(image.pixel(25, 100), f.View->Clean().pixel(25, 100));
  f.Mouse(QEvent::MouseMove, 20);  // back to the start: no rectangle
  EXPECT_EQ(image.pixel(25, 100), f.View->Clean().pixel(25, 100));
  f.Mouse(QEvent::MouseButtonRelease, 20);
}

// ---- paints while the document changes ----------------------------------------------

TEST(WaveViewState, AnOverviewOfAnotherSnapshotIsNotDrawn) {
  TViewFixture f(130, 250, false);
  f.Open(2, std::vector<int16_t>(2 * 200000, 12000));
  // Published as during the rescan after an undo: an overview a tenth as long.
  auto stale = std::make_shared<TPeakOverview>(*f.Doc.Doc->Overview());
  stale->FOverview.resize(stale->FOverview.size() / 10);
  stale->FOverviewCount = static_cast<int32_t>(stale->FOverview.size());
  stale->FFrames /= 10;
  Probe(*f.Doc.Doc).PublishOverview(stale);
  f.View->ZoomFull();  // 2000 frames per column: the overview's regime
  for (int y = R + 1; y < 250; ++y)
    for (int x = 0; x <= 100; ++x) ASSERT_NE(f.View->Composite().pixel(x, y), WaveRgb()) << x << "," << y;
  // The samples are still drawn.
  f.View->SetViewRange(0, 10000);
  EXPECT_EQ(f.View->Composite().pixel(50, RowOf(78, 12000, 250, 2)), WaveRgb());
}

// Paints, as the window's timer and events would, until the document is idle.
void PaintUntilIdle(TViewFixture& F) {
  for (int i = 0; i < 100000 && F.Doc.Doc->Busy(); ++i) {
    F.View->ZoomFull();
    F.View->SetViewRange(F.View->ViewStart(), 30000);
    F.View->SetCursorPos(i);
    QCoreApplication::processEvents();
  }
}

TEST(WaveViewState, PaintsDuringAnUndoAndARolledBackEdit) {
  TViewFixture f(130, 250, false);
  std::vector<int16_t> samples(2 * 300000);
  for (size_t i = 0; i < samples.size(); ++i) samples[i] = static_cast<int16_t>((i * 37) % 20000 - 10000);
  f.Open(2, samples);
  f.View->ZoomFull();
  const QImage before = f.View->Composite().copy();

  // An edit that shortens the document, then its undo with the rescan that follows.
  f.Doc.Doc->Delete(1000, 250000);
  PaintUntilIdle(f);
  ASSERT_TRUE(f.Doc.WaitIdle());
  ASSERT_EQ(f.Doc.Doc->State().Length, 51000u);
  f.Doc.Doc->Undo();
  PaintUntilIdle(f);
  ASSERT_TRUE(f.Doc.WaitIdle());
  f.View->SetCursorPos(0);
  f.View->ZoomFull();
  EXPECT_EQ(f.View->Composite(), before);

  // An edit that fails after its new snapshot was made: rolled back to the old one.
  f.Doc.StartEdit([] {
    QThread::msleep(20);
    throw EError("refused");
  });
  PaintUntilIdle(f);
  ASSERT_TRUE(f.Doc.WaitIdle());
  f.View->SetCursorPos(0);
  f.View->ZoomFull();
  EXPECT_EQ(f.View->Composite(), before);
}

}  // namespace
