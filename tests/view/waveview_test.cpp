// The view's model: conversions, zoom, scroll bar, keys, mouse selection with playback,
// and the close prompt.
#include <QKeyEvent>
#include <QTest>
#include <cctype>
#include <cstdint>

#include "audio_io/writerfactory.h"
#include "busydocument.h"
#include "document_probe.h"
#include "view/scrollmap.h"
#include "view_support.h"

namespace {

// Tests the wave view against a fixture document: frame and millisecond conversions, zoom steps,
// the scroll bar mapping, cursor keys, mouse selection with playback restarts, and the close
// prompt. Most tests build a TViewFixture, open a silent document through it, drive the view by
// its public calls or by synthetic key and mouse events, then compare the view's state and the
// ordered reports collected in f.Events. Parameterised tables hold the worked numbers, each with a
// PrintTo so a failing row is named. The event list accumulates across calls, so tests clear it
// after setup steps whose own reports are not under test.
std::vector<int16_t> Silence(uint32_t Frames, uint16_t Channels = 1) {
  return std::vector<int16_t>(static_cast<size_t>(Frames) * Channels, 0);
}

// sendEvent delivers the press synchronously, so the view has handled it and reported its events
// before the call returns; with no modifiers only the plain key binding is exercised.
void PressKey(TWaveView& View, int Key) {
  QKeyEvent event(QEvent::KeyPress, Key, Qt::NoModifier);
  QApplication::sendEvent(&View, &event);
}

TEST(WaveViewSizes, BandsFollowThePixelsPerInch) {
  TViewFixture f;
  // The offscreen screen reports 96 pixels per inch.
  ASSERT_EQ(f.View->logicalDpiY(), 96);
  EXPECT_EQ(f.View->RulerHeight(), 20);
  EXPECT_EQ(f.View->ScaleWidth(), 30);
  EXPECT_EQ(f.View->ScaleFontHeight(), 10);
  EXPECT_EQ(f.View->width(), 698);
  EXPECT_EQ(f.View->height(), 250);
  // Always from the base sizes, halves away from zero: 20 * 108 / 96 = 22.5.
  f.View->ChangeScale(108, 96);
  // Each band is rounded separately from its own base size, which gives 23, 34 and 11 rather than
  // sizes derived from one another.
  EXPECT_EQ(f.View->RulerHeight(), 23);
  EXPECT_EQ(f.View->ScaleWidth(), 34);   // 33.75
  EXPECT_EQ(f.View->ScaleFontHeight(), 11);  // 11.25
  f.View->ChangeScale(96, 96);
  // Returning to 96/96 yields exactly 20 again only because each change starts from the base
  // sizes, not from the previous rounded value.
  EXPECT_EQ(f.View->RulerHeight(), 20);
  EXPECT_EQ(f.View->layoutDirection(), Qt::LeftToRight);
}

TEST(WaveViewSizes, NeverMirrored) {
  TViewFixture f;
  QWidget parent;
  parent.setLayoutDirection(Qt::RightToLeft);
  f.View->setParent(&parent);
  // The view stays left to right under a right-to-left parent, and SetScrollBar forces the same on
  // the bar, so frame positions grow rightwards in both.
  EXPECT_EQ(f.View->layoutDirection(), Qt::LeftToRight);
  f.Bar.setLayoutDirection(Qt::RightToLeft);
  f.View->SetScrollBar(&f.Bar);
  EXPECT_EQ(f.Bar.layoutDirection(), Qt::LeftToRight);
  // parent is destroyed before the fixture and would delete its children, so the view is taken
  // back out first.
  f.View->setParent(nullptr);
}

struct TConversion {
  // One conversion case; ToFrames selects MsToFrames, otherwise FramesToMs is tested, and a Rate
  // of 0 means no document is opened.
  uint32_t Rate;
  bool ToFrames;
  uint32_t In;
  uint32_t Out;
};
// Names the case in test listings (the default prints its bytes).
void PrintTo(const TConversion& C, std::ostream* Os) { *Os << C.In << (C.ToFrames ? " ms at " : " frames at ") << C.Rate << " Hz"; }

class WaveViewConversion : public ::testing::TestWithParam<TConversion> {};

TEST_P(WaveViewConversion, RoundsHalvesToEvenAndClamps) {
  const TConversion c = GetParam();
  TViewFixture f(698, 250, false);
  // With no document open both conversions give 0 for any input, as the last two rows check.
  if (c.Rate > 0) f.Open(1, Silence(10), c.Rate);
  EXPECT_EQ(c.ToFrames ? f.View->MsToFrames(c.In) : f.View->FramesToMs(c.In), c.Out);
}

INSTANTIATE_TEST_SUITE_P(
    Table, WaveViewConversion,
    ::testing::Values(TConversion{44100, false, 44100, 1000}, TConversion{44100, true, 1, 44},
                      TConversion{44100, false, 22050, 500}, TConversion{44100, false, 1, 0},
                      TConversion{44100, true, 1000, 44100},
                      TConversion{44100, true, 5, 220},   // 220.5
                      TConversion{44100, true, 15, 662},  // 661.5
                      TConversion{8000, false, 4, 0},     // 0.5 ms
                      TConversion{8000, false, 12, 2},    // 1.5 ms
                      TConversion{44100, true, UINT32_MAX, UINT32_MAX},
                      TConversion{8000, false, UINT32_MAX, 536870912},
                      TConversion{0, true, 1000, 0}, TConversion{0, false, 1000, 0}));

struct TZoom {
  // Start and Visible set the view before the zoom and Cursor the frame it is taken around;
  // WantStart and WantVisible are the view after it.
  uint32_t Length;
  uint32_t Start, Visible;  // the view before
  uint32_t Cursor;
  bool In;
  uint32_t WantStart, WantVisible;
};
// Names the case in test listings (the default prints its bytes).
void PrintTo(const TZoom& C, std::ostream* Os) { *Os << (C.In ? "in" : "out") << " from " << C.Start << "+" << C.Visible << " of " << C.Length; }

class WaveViewZoom : public ::testing::TestWithParam<TZoom> {};

TEST_P(WaveViewZoom, KeepsTheViewInsideAroundTheCursor) {
  const TZoom z = GetParam();
  TViewFixture f(698, 250, false);
  f.Open(1, Silence(z.Length));
  f.View->SetViewRange(z.Start, z.Visible);
  f.View->SetCursorPos(z.Cursor);
  if (z.In) f.View->ZoomIn();
  else f.View->ZoomOut();
  EXPECT_EQ(f.View->ViewStart(), z.WantStart);
  EXPECT_EQ(f.View->Visible(), z.WantVisible);
  EXPECT_EQ(f.View->ViewEnd(), z.WantStart + z.WantVisible);
  // The scroll bar: last position length - page, page step the visible frames.
  EXPECT_EQ(f.Bar.value(), static_cast<int>(z.WantStart));
  EXPECT_EQ(f.Bar.pageStep(), static_cast<int>(z.WantVisible));
  EXPECT_EQ(f.Bar.maximum(), static_cast<int>(z.Length - z.WantVisible));
  // The single step is a fiftieth of the page but at least 1: a 50-frame page steps by 1, a
  // 666667-frame page by 13333.
  EXPECT_EQ(f.Bar.singleStep(), static_cast<int>(std::max<uint32_t>(z.WantVisible / 50, 1)));
}

INSTANTIATE_TEST_SUITE_P(
    Table, WaveViewZoom,
    ::testing::Values(TZoom{1000, 0, 60, 0, true, 0, 50},        // round(40) is below 50
                      TZoom{1000, 0, 51, 0, true, 0, 50},
                      TZoom{1000, 100, 50, 0, true, 100, 50},    // 50: nothing
                      TZoom{1000, 0, 50, 0, false, 0, 75},
                      TZoom{1000, 0, 3, 0, false, 0, 4},         // 4.5 to the even 4
                      TZoom{1000, 0, 1000, 0, false, 0, 1000},   // whole: nothing
                      TZoom{1000, 0, 900, 0, false, 0, 1000},    // beyond the length: whole
                      TZoom{1000000, 0, 1000000, 10, true, 0, 666667},
                      // The odd length ends at the document's end one frame shorter.
                      TZoom{1000000, 0, 1000000, 999999, true, 333334, 666666},
                      TZoom{1000000, 0, 1000000, 500000, true, 166667, 666667},
                      // Single precision: 16777217 / 1.5 is taken from 16777216.
                      TZoom{20000000, 0, 16777217, 0, true, 0, 11184811}));

TEST(WaveViewZoom, ZoomOutFromNothingVisibleAndZoomFull) {
  TViewFixture f(698, 250, false);
  f.Open(1, Silence(1000));
  f.View->ZoomFull();
  EXPECT_EQ(f.View->Visible(), 1000u);
  // Without a ready document nothing changes.
  f.Doc.Doc->Close();
  f.View->ZoomIn();
  f.View->ZoomFull();
  // Had ZoomIn acted it would have left 667 of the 1000 frames, so the unchanged 1000 shows both
  // calls were skipped.
  EXPECT_EQ(f.View->Visible(), 1000u);
}

TEST(WaveViewScroll, TakesTheStartFromTheBarAndStaysInside) {
  TViewFixture f(698, 250, false);
  f.Open(1, Silence(10000));
  f.View->SetViewRange(0, 1000);
  // The maximum is the 10000 frames less the 1000-frame page.
  EXPECT_EQ(f.Bar.maximum(), 9000);
  f.Bar.setValue(4000);
  // ScrollChanged takes the bar's value as the new start and keeps the visible count, giving 4000
  // to 5000.
  f.View->ScrollChanged();
  EXPECT_EQ(f.View->ViewStart(), 4000u);
  EXPECT_EQ(f.View->ViewEnd(), 5000u);
  // A position the bar would not give still ends at the document's end.
  ApplyScrollFigures(f.Bar, {9500, 20000, 1000, 0});
  f.View->ScrollChanged();
  EXPECT_EQ(f.View->ViewStart(), 9500u);
  EXPECT_EQ(f.View->ViewEnd(), 10000u);
  // The start 9500 is kept but the end is held at 10000, so the visible count shrinks from 1000 to
  // 500.
  EXPECT_EQ(f.View->Visible(), 500u);
}

TEST(WaveViewScroll, MapsMaximumAndPageOntoTheBar) {
  QScrollBar bar(Qt::Horizontal);
  int changes = 0;
  QObject::connect(&bar, &QScrollBar::valueChanged, [&] { ++changes; });
  // The maximum is length less page: 1000 - 250 = 750.
  ApplyScrollFigures(bar, {300, 1000, 250, 5});
  EXPECT_EQ(bar.minimum(), 0);
  EXPECT_EQ(bar.maximum(), 750);
  EXPECT_EQ(bar.pageStep(), 250);
  EXPECT_EQ(bar.value(), 300);
  EXPECT_EQ(bar.singleStep(), 5);
  EXPECT_EQ(ScrollPosition(bar), 300u);
  // Past the last position, a page above the length, a step of 0 kept.
  ApplyScrollFigures(bar, {900, 1000, 250, 0});
  // 900 lies past 750 and is clamped to it; a step of 0 leaves the earlier step of 5.
  EXPECT_EQ(bar.value(), 750);
  EXPECT_EQ(bar.singleStep(), 5);
  ApplyScrollFigures(bar, {10, 100, 400, 0});
  // A 400 page over a length of 100 leaves nothing to scroll, so maximum and value are both 0.
  EXPECT_EQ(bar.maximum(), 0);
  EXPECT_EQ(bar.value(), 0);
  ApplyScrollFigures(bar, {0, UINT32_MAX, 0, 0});
  // UINT32_MAX does not fit the bar's int range and is held at INT32_MAX.
  EXPECT_EQ(bar.maximum(), INT32_MAX);
  // No call emitted valueChanged, although the value moved from 0 to 300, then 750 and 0.
  EXPECT_EQ(changes, 0);
}

TEST(WaveViewAttach, ShowsTheWholeDocumentAndReportsTheCursor) {
  TViewFixture f(698, 250, false);
  // A selection set with no document yet must be dropped by AttachDocument.
  f.View->SetSelection(5, 10, true);
  f.Doc.OpenSamples(1, Silence(5000));
  f.Events.clear();
  f.View->AttachDocument(f.Doc.Doc.get());
  // Attaching reports the cursor at 0 first, then the empty selection.
  EXPECT_EQ(f.Events, (std::vector<std::string>{"cursor 0 0", "select 0 0 0 0 0"}));
  EXPECT_FALSE(f.View->Selected());
  EXPECT_EQ(f.View->SelEnd(), 0u);
  EXPECT_EQ(f.View->Visible(), 5000u);
  // All 5000 frames form one page, so the bar has no room to scroll.
  EXPECT_EQ(f.Bar.maximum(), 0);
  EXPECT_EQ(f.Bar.pageStep(), 5000);
}

TEST(WaveViewSelection, ClampsOrdersAndReports) {
  TViewFixture f(698, 250, false);
  f.Open(1, Silence(500), 1000);
  // The ends are put in order and 900 is clamped to the 500-frame length, giving 100 to 500.
  f.View->SetSelection(900, 100, true);
  EXPECT_EQ(f.View->SelStart(), 100u);
  EXPECT_EQ(f.View->SelEnd(), 500u);
  // At 1000 Hz, 20 and 30 ms are 20 and 30 frames, as the second event shows.
  f.View->SetSelection(f.View->MsToFrames(20), f.View->MsToFrames(30), true);
  // An empty range is no selection: the view drops it.
  f.View->SetSelection(700, 600, true);
  EXPECT_FALSE(f.View->Selected());
  EXPECT_EQ(f.View->SelEnd(), 0u);
  // Each SetSelection call reports once; the dropped range reports the all-zero selection.
  EXPECT_EQ(f.Events, (std::vector<std::string>{"select 100 500 100 500 1", "select 20 30 20 30 1",
                                                "select 0 0 0 0 0"}));
}

// After the document's length changed the cursor and the selection lie inside it, each
// change reported; a selection left empty is dropped.
TEST(WaveViewSelection, FitToLengthLimitsTheCursorAndTheSelection) {
  struct TCase {
    const char* Name;
    uint32_t SelStart, SelEnd, Cursor;
    std::vector<std::string> Events;
    bool Selected;
  };
  // With the new length 300: a range and cursor already inside cause no event; 100 to 450 with the
  // cursor at 450 becomes 100 to 300 with the cursor reported first at 300; 350 to 450 clamps to
  // 300 to 300, which is empty and dropped, while the cursor at 300 needs no change.
  const TCase cases[] = {
      {"inside", 100, 200, 150, {}, true},
      {"across the end", 100, 450, 450, {"cursor 300 300", "select 100 300 100 300 1"}, true},
      {"past the end", 350, 450, 300, {"select 0 0 0 0 0"}, false},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    TViewFixture f(698, 250, false);
    f.Open(1, Silence(500), 1000);
    f.View->SetSelection(c.SelStart, c.SelEnd, true);
    f.View->SetCursorPos(c.Cursor);
    f.Doc.OpenSamples(1, Silence(300), 1000);  // the same document, 300 frames long now
    // Drops the reports from setup so only those of FitToLength are compared.
    f.Events.clear();
    ASSERT_TRUE(f.View->FitToLength());
    EXPECT_EQ(f.Events, c.Events);
    EXPECT_EQ(f.View->Selected(), c.Selected);
    EXPECT_LE(f.View->Cursor(), 300u);
  }
}

struct TKey {
  uint32_t Length, Visible, Cursor;
  int Key;
  uint32_t Want;
};
// Names the case in test listings (the default prints its bytes).
void PrintTo(const TKey& C, std::ostream* Os) { *Os << "key " << C.Key << " at " << C.Cursor << " of " << C.Length; }

class WaveViewKeys : public ::testing::TestWithParam<TKey> {};

TEST_P(WaveViewKeys, MoveTheCursorByOneColumnAndDropTheSelection) {
  const TKey k = GetParam();
  TViewFixture f(130, 250, false);  // wave width 100
  f.Open(1, Silence(k.Length), 1000);
  f.View->SetViewRange(0, k.Visible);
  // The selection is set before the cursor; SetCursorPos leaves it in place, as the Key_A row
  // expects.
  f.View->SetSelection(1, 2, true);
  f.View->SetCursorPos(k.Cursor);
  f.Events.clear();
  PressKey(*f.View, k.Key);
  EXPECT_EQ(f.View->Cursor(), k.Want);
  // Key_A is the only key in the table that leaves the cursor and the selection as they were.
  const bool moves = k.Key != Qt::Key_A;
  EXPECT_EQ(f.View->Selected(), !moves);
  // Any key reports the cursor; a cursor key first reports the dropped selection.
  std::vector<std::string> events;
  if (moves) events.push_back("select 0 0 0 0 0");
  events.push_back("cursor " + std::to_string(k.Want) + " " + std::to_string(k.Want));
  EXPECT_EQ(f.Events, events);
  // The view never scrolls to follow the cursor.
  EXPECT_EQ(f.View->ViewStart(), 0u);
}

// One column is Visible / 100 frames, truncated: 1000 and 1099 both give 10. The cursor stays
// within 0 and the length, so 5 - 10 stops at 0 and 4995 + 10 at 5000. With 50 frames over 100
// columns a column is half a frame, and the step becomes 1 frame.
INSTANTIATE_TEST_SUITE_P(Table, WaveViewKeys,
                         ::testing::Values(TKey{5000, 1000, 500, Qt::Key_Right, 510},
                                           TKey{5000, 1000, 500, Qt::Key_Left, 490},
                                           TKey{5000, 1099, 500, Qt::Key_Left, 490},  // 10.99 columns: 10
                                           TKey{5000, 1000, 5, Qt::Key_Left, 0},
                                           TKey{5000, 1000, 4995, Qt::Key_Right, 5000},
                                           TKey{5000, 1000, 500, Qt::Key_End, 5000},
                                           TKey{5000, 1000, 500, Qt::Key_Home, 0},
                                           TKey{50, 50, 20, Qt::Key_Right, 21},  // shorter than the wave width
                                           TKey{50, 50, 20, Qt::Key_Left, 19},
                                           TKey{50, 50, 0, Qt::Key_Left, 0},
                                           TKey{50, 50, 50, Qt::Key_Right, 50},
                                           TKey{5000, 1000, 500, Qt::Key_A, 500}));

TEST(WaveViewKeys, NoWaveAreaStepsOneFrameAndDrawsNoWave) {
  TViewFixture f(20, 250, false);  // narrower than the decibel scale
  // Samples of 20000 would draw a plainly visible wave if any wave area existed.
  f.Open(1, std::vector<int16_t>(1000, 20000), 1000);
  PressKey(*f.View, Qt::Key_End);
  PressKey(*f.View, Qt::Key_Left);
  // End goes to frame 1000 and Left steps a single frame to 999, as there are no columns to divide
  // the visible frames by.
  EXPECT_EQ(f.View->Cursor(), 999u);
  f.Mouse(QEvent::MouseButtonPress, 10);
  f.Mouse(QEvent::MouseMove, 15);
  f.Mouse(QEvent::MouseButtonRelease, 15);
  EXPECT_FALSE(f.View->Selected());
  // No pixel may carry the wave colour that the loud samples would give a drawn wave.
  const QImage& image = f.View->Composite();
  for (int y = 0; y < image.height(); ++y)
    for (int x = 0; x < image.width(); ++x) ASSERT_NE(image.pixel(x, y), WaveRgb()) << x << "," << y;
}

TEST(WaveViewKeys, NothingWithoutAReadyDocument) {
  TViewFixture f(698, 250, false);
  PressKey(*f.View, Qt::Key_End);
  // With no document opened the key is ignored and nothing is reported.
  EXPECT_TRUE(f.Events.empty());
}

// ---- mouse ------------------------------------------------------------------------

TEST(WaveViewMouse, DragSelectsAndReportsOnRelease) {
  TViewFixture f(130, 250, false);  // 10 frames per column
  f.Open(1, Silence(1000), 1000);
  // The drag from column 70 to 20 reports 700 on the press, an intermediate 450 and 200 at the
  // end; the range is stored in order as 200 to 700, while the cursor stays where the mouse ended.
  f.Drag(70, 20);
  EXPECT_TRUE(f.View->Selected());
  EXPECT_EQ(f.View->SelStart(), 200u);
  EXPECT_EQ(f.View->SelEnd(), 700u);
  EXPECT_EQ(f.View->Cursor(), 200u);
  // The press drops any selection first; the new selection is reported once, after the last cursor
  // report.
  EXPECT_EQ(f.Events, (std::vector<std::string>{"select 0 0 0 0 0", "cursor 700 700", "cursor 450 450",
                                                "cursor 200 200", "select 200 700 200 700 1"}));
}

TEST(WaveViewMouse, AClickOrAnEmptyDragSelectsNothing) {
  TViewFixture f(130, 250, false);
  f.Open(1, Silence(1000), 1000);
  f.View->SetSelection(10, 20, true);
  f.Events.clear();
  f.Mouse(QEvent::MouseButtonPress, 40);
  f.Mouse(QEvent::MouseButtonRelease, 40);
  EXPECT_FALSE(f.View->Selected());
  // The press drops the earlier selection and puts the cursor at column 40, frame 400; the release
  // then reports the empty selection again.
  EXPECT_EQ(f.Events, (std::vector<std::string>{"select 0 0 0 0 0", "cursor 400 400", "select 0 0 0 0 0"}));
  // Out and back to the starting column.
  f.Drag(40, 80);
  f.Events.clear();
  f.Mouse(QEvent::MouseButtonPress, 40);
  f.Mouse(QEvent::MouseMove, 60);
  f.Mouse(QEvent::MouseMove, 40);
  f.Mouse(QEvent::MouseButtonRelease, 40);
  EXPECT_FALSE(f.View->Selected());
  EXPECT_EQ(f.Events.back(), "select 0 0 0 0 0");
  // Positions beyond the wave area are taken at its edges; only the left button selects.
  f.Drag(-50, 500);
  // Column -50 is taken as frame 0 and column 500 as frame 1000.
  EXPECT_EQ(f.View->SelStart(), 0u);
  EXPECT_EQ(f.View->SelEnd(), 1000u);
  f.Events.clear();
  f.Mouse(QEvent::MouseButtonPress, 40, Qt::RightButton);
  f.Mouse(QEvent::MouseButtonRelease, 40, Qt::RightButton);
  // The right button reports nothing and keeps the 0 to 1000 selection.
  EXPECT_TRUE(f.Events.empty());
  EXPECT_TRUE(f.View->Selected());
}

TEST(WaveViewMouse, ADragDuringPlaybackReplaysFromTheClickAndPlaysTheSelection) {
  TViewFixture f(130, 250);
  ASSERT_NE(f.Out, nullptr);
  f.Open(2, Silence(1000, 2), 1000);
  f.View->SetCursorPos(100);
  // Playback starts from the cursor at frame 100.
  f.View->Play();
  ASSERT_TRUE(f.View->Player()->Playing());
  EXPECT_EQ(f.View->PlayStart(), 100u);
  f.Events.clear();

  f.Mouse(QEvent::MouseButtonPress, 30);
  // Restarted from the clicked frame, to the end.
  EXPECT_TRUE(f.View->Player()->Playing());
  EXPECT_EQ(f.View->PlayStart(), 300u);
  // The press drops the selection and moves the cursor before the player is stopped and restarted
  // from column 30, frame 300.
  EXPECT_EQ(f.Events, (std::vector<std::string>{"select 0 0 0 0 0", "cursor 300 300", "stop", "play"}));
  f.Events.clear();
  // Each move stops playback.
  f.Mouse(QEvent::MouseMove, 50);
  EXPECT_FALSE(f.View->Player()->Playing());
  f.Mouse(QEvent::MouseMove, 60);
  // Each move reports the cursor before stopping, and the second move reports a stop although
  // playback had already ended.
  EXPECT_EQ(f.Events, (std::vector<std::string>{"cursor 500 500", "stop", "cursor 600 600", "stop"}));
  f.Events.clear();
  // The release plays the new selection.
  f.Mouse(QEvent::MouseButtonRelease, 60);
  EXPECT_TRUE(f.View->Player()->Playing());
  EXPECT_EQ(f.View->PlayStart(), 300u);
  EXPECT_EQ(f.Events, (std::vector<std::string>{"select 300 600 300 600 1", "stop", "play"}));
  // The range handed over: 300 frames of two channels, then the end.
  uint32_t bytes = 0, result = 0;
  while (!((result = f.Out->Pull(400)) & AudioStreamEnd)) bytes += result;
  // 300 frames × 2 channels × 2 bytes per int16_t sample = 1200 bytes.
  EXPECT_EQ(bytes, 300u * 2 * 2);

  f.View->Stop();
  // Stop resets the play start to 0.
  EXPECT_EQ(f.View->PlayStart(), 0u);
  EXPECT_FALSE(f.View->Player()->Playing());
}

TEST(WaveViewMouse, AClickWithoutPlaybackDoesNotPlay) {
  TViewFixture f(130, 250);
  f.Open(1, Silence(1000), 1000);
  f.Drag(10, 40);
  EXPECT_FALSE(f.View->Player()->Playing());
  // The output was never created, so selecting without playback leaves the sound device unopened.
  EXPECT_EQ(f.Out->Creates, 0);
}

TEST(WaveViewPlayer, AFailedPlayerIsShownOnceAndTheViewGoesOn) {
  auto dialogs = std::make_shared<TScriptedDialogs>();
  TTestDir dir;
  // The player factory hands over an output whose initialisation fails with AudioOutErrorDevice.
  TWaveView view(nullptr, dialogs, []() -> std::unique_ptr<TPlayer> {
    auto out = std::make_unique<FakeAudioOut>();
    out->InitCode = AudioOutErrorDevice;
    return std::make_unique<TPlayer>(std::move(out));
  });
  // Construction discards the failed player, so every later call must cope with a null player.
  EXPECT_EQ(view.Player(), nullptr);
  EXPECT_EQ(dialogs->Log, (std::vector<std::string>{"message Sound output error at SDL_OpenAudioDevice. Code: 23"}));
  TDocFixture doc;
  doc.OpenSamples(1, Silence(100));
  view.SetDocument(doc.Doc.get());
  view.AttachDocument(doc.Doc.get());
  view.Play();
  view.Stop();
  TLevels levels{};
  levels[0] = 7;
  view.GetLevels(levels);
  // GetLevels leaves the array untouched, so the 7 written beforehand remains.
  EXPECT_EQ(levels[0], 7);
  EXPECT_TRUE(view.CanClose());
  // None of the calls after construction added a second message.
  EXPECT_EQ(dialogs->Log.size(), 1u);
}

TEST(WaveViewPlayer, PlaysNothingWhileTheDocumentIsBusy) {
  TViewFixture f(130, 250);
  f.Open(1, Silence(1000), 1000);
  // The document stays busy with a peak scan until Release is called.
  TBusyDocument busy(*f.Doc.Doc, opScanPeaks);
  ASSERT_TRUE(f.Doc.Doc->Busy());
  f.View->Play();
  EXPECT_FALSE(f.View->Player()->Playing());
  busy.Release();
  // Waits for the released operation to end before the fixture is torn down.
  ASSERT_TRUE(f.Doc.WaitIdle());
}

// ---- closing ----------------------------------------------------------------------

struct TCloseCase {
  // One close case: Load opens a document, Busy starts an operation, Result is what CanClose
  // returns, Asked says whether a dialog was logged, and CloseAfterSave and Closed are the
  // expected state afterwards.
  const char* Name;
  bool Load;
  bool Busy;
  bool Modified;
  TViewDialogs::TAnswer Answer;
  const char* Source;  // the document's source name, in the test's folder
  bool Result;
  bool Asked;
  bool CloseAfterSave;
  bool Closed;
};
// Names the case in test listings (the default prints its bytes).
void PrintTo(const TCloseCase& C, std::ostream* Os) { *Os << C.Name; }

class WaveViewCanClose : public ::testing::TestWithParam<TCloseCase> {};

TEST_P(WaveViewCanClose, AsksWhenModifiedAndClosesWhenAllowed) {
  const TCloseCase c = GetParam();
  TDocumentServices services;
  // Writers are supplied so that a yes answer for the .wav source can start a save.
  services.Writers = std::make_shared<TAudioWriterFactory>();
  TViewFixture f(130, 250, true, services);
  if (c.Load) f.Open(1, Silence(1000), 1000);
  Probe(*f.Doc.Doc).FSourceName = f.Doc.Dir.File(c.Source);
  Probe(*f.Doc.Doc).FModified = c.Modified;
  f.Dialogs->Answer = c.Answer;
  if (c.Load) {
    f.View->SetSelection(10, 20, true);
    // A selection and running playback let the test see that closing stops the player and drops
    // the selection.
    f.View->Play();
  }
  // An operation waiting for the playback gate is busy.
  if (c.Busy) Probe(*f.Doc.Doc).StartOperationForTest(opScanPeaks, [] {});

  EXPECT_EQ(f.View->CanClose(), c.Result) << c.Name;
  // The player is closed whenever a ready document was asked about, not when busy.
  if (c.Load) {
    EXPECT_EQ(f.View->Player()->Playing(), c.Busy) << c.Name;
  }
  f.View->Stop();
  // Stopping playback and waiting for idle lets any started operation finish before the logs and
  // the storage are checked.
  ASSERT_TRUE(f.Doc.WaitIdle());
  EXPECT_EQ(!f.Dialogs->Log.empty(), c.Asked) << c.Name;
  if (c.Asked) {
    EXPECT_EQ(f.Dialogs->Log.front(), "ask Would you like to save changes?");
  }
  EXPECT_EQ(f.View->CloseAfterSave(), c.CloseAfterSave) << c.Name;
  // The storage is gone when the view closed the document, and was never there when nothing was
  // loaded.
  EXPECT_EQ(f.Doc.Doc->State().Storage == nullptr, c.Closed || !c.Load) << c.Name;
  if (c.Closed) {
    EXPECT_FALSE(f.View->Selected()) << c.Name;
  }
  f.View->ClearCloseAfterSave();
  EXPECT_FALSE(f.View->CloseAfterSave());
}

// Busy refuses without asking; unmodified closes without asking; yes with a.wav starts a save,
// returns false and sets CloseAfterSave, while a.wma gives no save and stays open; no closes
// without saving; cancel keeps the document open.
INSTANTIATE_TEST_SUITE_P(
    Table, WaveViewCanClose,
    ::testing::Values(
        TCloseCase{"not ready", false, false, false, TViewDialogs::Yes, "a.wav", true, false, false, false},
        TCloseCase{"busy", true, true, true, TViewDialogs::No, "a.wav", false, false, false, false},
        TCloseCase{"unmodified", true, false, false, TViewDialogs::Yes, "a.wav", true, false, false, true},
        TCloseCase{"yes, save starts", true, false, true, TViewDialogs::Yes, "a.wav", false, true, true, false},
        TCloseCase{"yes, no save", true, false, true, TViewDialogs::Yes, "a.wma", false, true, false, false},
        TCloseCase{"no", true, false, true, TViewDialogs::No, "a.wav", true, true, false, true},
        TCloseCase{"cancel", true, false, true, TViewDialogs::Cancel, "a.wav", false, true, false, false}),
    [](const ::testing::TestParamInfo<TCloseCase>& Info) {
      std::string name;
      // Test names allow only letters, digits and underscores, so every other character becomes
      // '_': "yes, save starts" gives "yes__save_starts".
      for (const char* p = Info.param.Name; *p; ++p) name += std::isalnum(static_cast<unsigned char>(*p)) ? *p : '_';
      return name;
    });

}  // namespace
