/*
 * A widget that shows a document's waveform with time and sample rulers and a level scale, and
 * lets the user move a cursor, select a range, zoom, scroll and play. The view range is
 * FViewStart..FViewEnd, FVisible frames wide, and is kept inside the document and mirrored onto an
 * optional scroll bar. Render draws everything into FComposite and copies it to FClean before
 * laying the selection and the cursor over it. Cursor moves and drag rectangles later restore
 * small strips from FClean and draw only those again, and paintEvent only copies FComposite.
 * Changes are reported through OnCursor and OnSelect, and messages go through a TViewDialogs,
 * which shows Qt message boxes unless the caller supplies another.
 */
#include "view/waveview.h"

#include <QEvent>
#include <QKeyEvent>
#include <QMessageBox>
#include <QMouseEvent>
#include <QPaintEvent>
#include <QPainter>
#include <QScrollBar>
#include <algorithm>
#include <cmath>
#include <cstring>
#include <exception>
#include <limits>

#include "engine/messages.h"
#include "engine/wavfile.h"
#include "view/rulers.h"
#include "view/scrollmap.h"
#include "view/waverender.h"

namespace {

// a * b / c rounded to the nearest integer, halves away from zero; -1 when c is 0.
int32_t MulDiv(int32_t A, int32_t B, int32_t C) {
  if (C == 0) return -1;
  const int64_t num = int64_t{A} * B;
  const int64_t n = num < 0 ? -num : num, d = C < 0 ? -int64_t{C} : int64_t{C};
  // Equals floor(n / d + 1/2); example MulDiv(30, 120, 96): 3600 / 96 = 37.5 gives (7200 + 96) /
  // 192 = 38.
  const int64_t q = (2 * n + d) / (2 * d);
  // The sign is put back afterwards, so halves move away from zero on both sides.
  return static_cast<int32_t>((num < 0) != (C < 0) ? -q : q);
}

// Nearest integer, halves to even, clamped to the range of T.
template <typename T>
T RoundTo(double Value) {
  const double r = std::nearbyint(Value);
  // Written as a negated comparison so that NaN also returns the minimum.
  if (!(r >= static_cast<double>(std::numeric_limits<T>::min()))) return std::numeric_limits<T>::min();
  // Values at or above the top of T, infinity included, return the maximum.
  if (r >= static_cast<double>(std::numeric_limits<T>::max())) return std::numeric_limits<T>::max();
  return static_cast<T>(r);
}

// The rectangle from (Left, Top) to (Right, Bottom), both excluded.
QRect Span(int Left, int Top, int Right, int Bottom) { return QRect(Left, Top, Right - Left, Bottom - Top); }

// The default dialogs: Qt message boxes with an empty title, parented to the view.
class TQtViewDialogs : public TViewDialogs {
public:
  explicit TQtViewDialogs(QWidget* Parent) : FParent(Parent) {}
  void ShowMessage(const std::string& Text) override {
    QMessageBox::information(FParent, QString(), QString::fromStdString(Text));
  }
  TAnswer AskYesNoCancel(const std::string& Text) override {
    switch (QMessageBox::question(FParent, QString(), QString::fromStdString(Text),
                                  QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel)) {
      case QMessageBox::Yes: return Yes;
      case QMessageBox::No: return No;
      // Any other result, such as closing the box, counts as Cancel.
      default: return Cancel;
    }
  }

private:
  QWidget* FParent;
};

}  // namespace

std::shared_ptr<TViewDialogs> NewViewDialogs(QWidget* Parent) { return std::make_shared<TQtViewDialogs>(Parent); }

TWaveView::TWaveView(QWidget* Parent, std::shared_ptr<TViewDialogs> Dialogs, TPlayerFactory MakePlayer)
    : QWidget(Parent), FDialogs(Dialogs ? std::move(Dialogs) : NewViewDialogs(this)) {
  const int dpi = logicalDpiY();
  // Band sizes of 20, 30 and 10 pixels at 96 dpi scale with the screen; at 144 dpi they are 30, 45
  // and 15.
  FRulerHeight = MulDiv(20, dpi, 96);
  FScaleWidth = MulDiv(30, dpi, 96);
  FScaleFontHeight = MulDiv(10, dpi, 96);
  try {
    // A factory that returns null leaves the view without a player, and Play, Stop and GetLevels
    // then do nothing.
    FPlayer = MakePlayer ? MakePlayer() : std::make_unique<TPlayer>();
    if (FPlayer) FPlayer->OnPlayStatus = [this](bool Action) { PlayerStatus(Action); };
  } catch (const std::exception& E) {
    // A player that fails to start is dropped, and the view works without sound.
    FPlayer.reset();
    FDialogs->ShowMessage(E.what());
  }
  // The image covers every pixel, so nothing is erased first; the waveform reads left
  // to right whatever the language.
  setAttribute(Qt::WA_OpaquePaintEvent);
  setLayoutDirection(Qt::LeftToRight);
  setFocusPolicy(Qt::StrongFocus);
  resize(698, 250);
  // The recorded size lets resizeEvent tell a real change from a repeated one.
  FBufWidth = width();
  FBufHeight = height();
}

TWaveView::~TWaveView() {
  if (FPlayer) {
    // The callback is cleared first, so no status from the player being destroyed reaches
    // PlayerStatus.
    FPlayer->OnPlayStatus = nullptr;
    FPlayer.reset();
  }
}

bool TWaveView::Ready() const { return FDocument && FDocument->Ready(); }

uint32_t TWaveView::Length() const { return FDocument ? FDocument->State().Length : 0; }

double TWaveView::FramesPerPixel() const {
  const int32_t ww = WaveWidth();
  // Example: 44100 visible frames over 600 columns give 73.5 frames per column; with no wave area
  // the result is 0.
  return ww > 0 ? static_cast<double>(FVisible) / ww : 0.0;
}

uint32_t TWaveView::FrameAtX(int32_t X) const {
  // Example: FViewStart 1000 and 2.5 frames per column put X 3 at 7.5, rounded to 8, so frame
  // 1008.
  return RoundTo<uint32_t>(FViewStart + std::nearbyint(X * FramesPerPixel()));
}

// Frames before the view give negative columns, and frames after it give columns past the wave
// area.
int32_t TWaveView::ColumnOf(uint32_t Frame) const {
  const int32_t ww = WaveWidth();
  if (FVisible == 0 || ww <= 0) return 0;
  // The product is exact in 64 bits; the column is kept well inside int range.
  const int64_t product = (int64_t{Frame} - FViewStart) * ww;
  return std::clamp(RoundTo<int32_t>(static_cast<double>(product) / FVisible), -(1 << 30), 1 << 30);
}

uint32_t MsToFramesAt(uint32_t Ms, uint32_t Rate) {
  if (Rate == 0) return 0;
  // Example: 250 ms at 44100 Hz gives 11025 frames; a rate of 0 gives 0.
  return RoundTo<uint32_t>(Rate * (Ms / 1000.0));
}

uint32_t FramesToMsAt(uint32_t Frames, uint32_t Rate) {
  if (Rate == 0) return 0;
  // The inverse: 11025 frames at 44100 Hz give 250 ms.
  return RoundTo<uint32_t>((static_cast<double>(Frames) / Rate) * 1000.0);
}

uint32_t TWaveView::MsToFrames(uint32_t Ms) const {
  return MsToFramesAt(Ms, FDocument ? FDocument->State().SampleRate : 0);
}

uint32_t TWaveView::FramesToMs(uint32_t Frames) const {
  return FramesToMsAt(Frames, FDocument ? FDocument->State().SampleRate : 0);
}

void TWaveView::ReportSelection(uint32_t Start, uint32_t Stop, bool Selected) {
  // The millisecond figures are 0 whenever nothing is selected.
  if (OnSelect) OnSelect(this, Start, Stop, Selected ? FramesToMs(Start) : 0, Selected ? FramesToMs(Stop) : 0, Selected);
}

void TWaveView::ReportCursor() {
  if (OnCursor) OnCursor(this, FCursor, FCursorMs);
}

// ---- view range -------------------------------------------------------------------

void TWaveView::NormalizeView(uint32_t Length) {
  // Only a ready document is normalized; the view fields then stay as they are.
  if (!Ready()) return;
  // Both ends are clamped to Length and put in order: Length 1000 with start 1200 and end 900
  // gives 900..1000, 100 frames.
  const uint32_t a = std::min(FViewStart, Length), b = std::min(FViewEnd, Length);
  FViewStart = std::min(a, b);
  FViewEnd = std::max(a, b);
  FVisible = FViewEnd - FViewStart;
  if (Length == 0) FViewStart = FViewEnd = FVisible = 0;
  // An empty range over a non-empty document becomes the whole document.
  if (FVisible == 0 && Length > 0) {
    FViewStart = 0;
    FViewEnd = FVisible = Length;
  }
}

void TWaveView::SyncScrollBar() {
  if (!FScrollBar) return;
  // Arrow clicks move a fiftieth of the view, at least one frame: 10000 visible frames step by
  // 200.
  ApplyScrollFigures(*FScrollBar, {FViewStart, Length(), FVisible, std::max<uint32_t>(FVisible / 50, 1)});
}

// Clamps the view, the cursor and the selection after the document's length has changed; a
// selection is cut at the end, or dropped when it starts at or past the end.
bool TWaveView::FitToLength() {
  if (!Ready()) return false;
  const uint32_t length = Length();
  NormalizeView(length);
  SyncScrollBar();
  if (FCursor > length) SetCursorPos(length);
  if (FSelected && FSelEnd > length) {
    if (FSelStart < length) SetSelection(FSelStart, length, true);
    else DropSelection();
  }
  return true;
}

void TWaveView::ZoomAround(uint32_t Length) {
  // Centres the view on the cursor but keeps it inside the document; example: Length 10000, 2000
  // visible, cursor 500 gives 0..2000, and cursor 9500 gives 8000..10000.
  const uint32_t half = FVisible / 2;
  uint32_t centre = FCursor;
  if (half > FCursor) centre = half;
  else if (FCursor > Length - std::min(half, Length)) centre = Length - std::min(half, Length);
  FViewStart = centre - std::min(half, centre);
  // Summed in 64 bits and held to UINT32_MAX, so the end cannot wrap.
  FViewEnd = static_cast<uint32_t>(std::min<uint64_t>(uint64_t{FViewStart} + FVisible, UINT32_MAX));
  NormalizeView(Length);
  SyncScrollBar();
  Repaint();
}

void TWaveView::ZoomIn() {
  // Never narrower than 50 frames; example 3000 becomes 2000.
  if (!Ready() || FVisible <= 50) return;
  // Rounded in single precision, as the zoom steps were always computed.
  FVisible = std::max<uint32_t>(RoundTo<uint32_t>(std::nearbyintf(static_cast<float>(FVisible) / 1.5f)), 50);
  ZoomAround(Length());
}

void TWaveView::ZoomOut() {
  const uint32_t length = Length();
  if (!Ready() || FVisible >= length) return;
  // A zero width starts at 1 so that it can grow: 1 * 1.5 rounds to 2.
  if (FVisible == 0) FVisible = 1;
  // Never wider than the document.
  FVisible = std::min(RoundTo<uint32_t>(std::nearbyintf(static_cast<float>(FVisible) * 1.5f)), length);
  ZoomAround(length);
}

void TWaveView::ZoomFull() {
  if (!Ready()) return;
  FViewStart = 0;
  FViewEnd = FVisible = Length();
  SyncScrollBar();
  Repaint();
}

void TWaveView::SetViewRange(uint32_t Start, uint32_t Visible) {
  if (!Ready()) return;
  FViewStart = Start;
  FViewEnd = static_cast<uint32_t>(std::min<uint64_t>(uint64_t{Start} + Visible, UINT32_MAX));
  NormalizeView(Length());
  SyncScrollBar();
  Repaint();
}

void TWaveView::ScrollChanged() {
  if (!Ready() || !FScrollBar) return;
  // FVisible is kept; only the start follows the bar, and NormalizeView clamps the result.
  FViewStart = ScrollPosition(*FScrollBar);
  FViewEnd = static_cast<uint32_t>(std::min<uint64_t>(uint64_t{FViewStart} + FVisible, UINT32_MAX));
  NormalizeView(Length());
  Repaint();
}

// A null Doc gives length 0 and an empty view.
void TWaveView::AttachDocument(Twavefile* Doc) {
  FDocument = Doc;
  FSelected = false;
  const uint32_t length = Length();
  FViewStart = 0;
  FViewEnd = FVisible = length;
  // SmallChange 0 keeps the bar's current arrow step until the next SyncScrollBar.
  if (FScrollBar) ApplyScrollFigures(*FScrollBar, {0, length, length, 0});
  FSelStart = FSelEnd = FCursor = FCursorMs = 0;
  FCursorX = 0;
  ReportCursor();
  Repaint();
  FDragRectShown = false;
  FDragRect = QRect();
  // The empty selection is reported last, after the cursor and the repaint.
  ReportSelection(0, 0, false);
}

void TWaveView::SetCursorPos(uint32_t Frame) {
  // The frame is not checked against the length here; callers keep it in range.
  FCursor = Frame;
  FCursorMs = FramesToMs(Frame);
  ReportCursor();
  // Redraws only the strips of the old and new cursor, not the whole image.
  UpdateCursor();
}

void TWaveView::SetSelection(uint32_t Start, uint32_t Stop, bool Selected) {
  const uint32_t length = Length();
  // Clamped to the length and put in order: 800..200 with length 500 gives 200..500.
  FSelStart = std::min(Start, length);
  FSelEnd = std::min(Stop, length);
  if (FSelStart > FSelEnd) std::swap(FSelStart, FSelEnd);
  // An empty range asked to be selected drops any selection instead.
  if (Selected && FSelStart == FSelEnd) {
    DropSelection();
    return;
  }
  FSelected = Selected;
  Repaint();
  // Unlike ReportSelection, the millisecond figures are sent even when Selected is false.
  if (OnSelect) OnSelect(this, FSelStart, FSelEnd, FramesToMs(FSelStart), FramesToMs(FSelEnd), Selected);
}

void TWaveView::DropSelection() {
  const bool shown = FSelected;
  FSelected = false;
  FSelStart = FSelEnd = 0;
  // The image is redrawn only if a selection was shown, but the empty selection is always
  // reported.
  if (shown) Repaint();
  ReportSelection(0, 0, false);
}

// ---- mouse and keys ---------------------------------------------------------------

int32_t TWaveView::ClampX(int32_t X) const { return std::min(std::max(X, 0), width() - FScaleWidth); }

void TWaveView::BeginSelection(int32_t X) {
  if (!Ready()) return;
  FSelected = false;
  ReportSelection(0, 0, false);
  // The anchor is the frame under the press, which the drag keeps as one end of the selection.
  FAnchor = std::min(FrameAtX(X), Length());
  FMouseDownX = X;
  FCursor = FAnchor;
  FCursorMs = FramesToMs(FCursor);
  ReportCursor();
  // A press during playback restarts it from the pressed frame, since nothing is selected now and
  // Play starts at the cursor, and marks it to resume on release.
  if (FPlayer && FPlayer->Playing()) {
    Play();
    FResumePlay = true;
  }
  FSelStart = FSelEnd = FAnchor;
  FSelecting = true;
  FDragRectShown = false;
  FDragRect = QRect();
  Repaint();
}

void TWaveView::DragSelection(int32_t X) {
  if (!Ready()) return;
  if (FSelecting) {
    X = ClampX(X);
    const uint32_t length = Length();
    const uint32_t p = std::min(FrameAtX(X), length);
    FCursor = p;
    FCursorMs = FramesToMs(FCursor);
    ReportCursor();
    // The cursor column is computed before UpdateCursor, which compares it against FLastCursorX.
    FCursorX = ColumnOf(FCursor);
    FSelStart = std::min(p, FAnchor);
    FSelEnd = std::max(p, FAnchor);
    UpdateCursor();
    int32_t lo = 0, hi = 0;
    // Only a selection at least one column wide gets a drag rectangle.
    if (FVisible > 0 && SelectionSpan(lo, hi) && hi != lo) {
      UpdateSelectionRect(Span(lo, FRulerHeight, hi, FBufHeight));
    } else if (FDragRectShown) {
      EraseDragRect();
    }
  }
  // Paints the strips gathered during this move at once, not at the next pass of the event loop.
  FlushShown();
}

void TWaveView::EndSelection(int32_t X) {
  if (!Ready()) return;
  FSelecting = false;
  const bool dragShown = FDragRectShown;
  FDragRectShown = false;
  FDragRect = QRect();
  // A selection is kept only if the mouse moved from the pressed column and the two frames differ;
  // a click without a move clears it.
  if (X != FMouseDownX && FSelStart != FSelEnd) {
    FSelected = true;
    Repaint();
    ReportSelection(FSelStart, FSelEnd, true);
  } else {
    // A drag rectangle still on the screen goes with the selection it promised.
    if (FSelected || dragShown) {
      FSelected = false;
      Repaint();
    }
    ReportSelection(0, 0, false);
  }
}

void TWaveView::mousePressEvent(QMouseEvent* Event) {
  Event->accept();
  setFocus(Qt::MouseFocusReason);
  // Any button takes the focus, but only the left one starts a selection.
  if (Event->button() != Qt::LeftButton) return;
  // The column is rounded down and held inside the wave area.
  const int32_t x = ClampX(static_cast<int32_t>(std::floor(Event->position().x())));
  BeginSelection(x);
  FLeftDown = true;
}

void TWaveView::mouseMoveEvent(QMouseEvent* Event) {
  Event->accept();
  if (!FLeftDown) return;
  DragSelection(ClampX(static_cast<int32_t>(std::floor(Event->position().x()))));
  // Dragging stops the playback; FResumePlay stays set, so the release starts it again.
  if (FResumePlay) Stop();
}

void TWaveView::mouseReleaseEvent(QMouseEvent* Event) {
  Event->accept();
  if (Event->button() != Qt::LeftButton || !FLeftDown) return;
  EndSelection(ClampX(static_cast<int32_t>(std::floor(Event->position().x()))));
  FLeftDown = false;
  if (FResumePlay) {
    // Runs after EndSelection, so Play sees the selection just made or dropped.
    Play();
    FResumePlay = false;
  }
  FDragRectShown = false;
  FDragRect = QRect();
}

void TWaveView::keyPressEvent(QKeyEvent* Event) {
  if (!Ready()) {
    QWidget::keyPressEvent(Event);
    return;
  }
  const uint32_t length = Length();
  const int32_t ww = WaveWidth();
  // Frames per pixel column, at least one; a view with no wave area steps one frame.
  uint32_t step = ww > 0 ? FVisible / static_cast<uint32_t>(ww) : 0;
  if (step == 0) step = 1;
  const int key = Event->key();
  if (key == Qt::Key_End || key == Qt::Key_Home || key == Qt::Key_Left || key == Qt::Key_Right) {
    Event->accept();
    if (FSelected) DropSelection();
    if (key == Qt::Key_End) FCursor = length;
    else if (key == Qt::Key_Home) FCursor = 0;
    else if (key == Qt::Key_Left) FCursor = FCursor > step ? FCursor - step : 0;
    else FCursor = static_cast<uint32_t>(std::min<uint64_t>(uint64_t{FCursor} + step, length));
  } else {
    // Ignored keys pass on to the parent widget.
    Event->ignore();  // the window's keys
  }
  // Runs for every key, ignored ones included, so the cursor is reported even when it did not
  // move.
  FCursorMs = FramesToMs(FCursor);
  ReportCursor();
  UpdateCursor();
}

// ---- playback and closing ---------------------------------------------------------

void TWaveView::Play() {
  // Nothing plays while the document is busy or has no sample store.
  if (!Ready() || FDocument->Busy()) return;
  const TDocumentState state = FDocument->State();
  if (!state.Storage) return;
  TWaveFormatEx format;
  InitPcmFormat(format, state.SampleRate, state.Channels, 16);
  int64_t count;
  // A selection plays from its start to its end; otherwise playback runs from the cursor to the
  // document's end.
  if (FSelected) {
    FPlayStart = FSelStart;
    count = int64_t{FSelEnd} - FSelStart;
  } else {
    FPlayStart = FCursor;
    count = std::max<int64_t>(int64_t{state.Length} - FCursor, 0);
  }
  // FPlayStart is set even when there is no player.
  if (!FPlayer) return;
  try {
    // Start and count are turned from frames into samples by multiplying by the channel count.
    FPlayer->Open(state.Storage, &FDocument->PlayEvent(), int64_t{state.Channels} * FPlayStart,
                  int64_t{state.Channels} * count, format, false);
    FPlayer->Play();
  } catch (const std::exception& E) {
    FDialogs->ShowMessage(E.what());
  }
}

void TWaveView::Stop() {
  if (!FPlayer) return;
  FPlayer->Stop();
  // Resets the start frame whether or not anything was playing.
  FPlayStart = 0;
}

void TWaveView::GetLevels(TLevels& Levels) {
  if (FPlayer) FPlayer->GetLevels(Levels);
}

void TWaveView::PlayerStatus(bool Action) {
  if (OnPlayStatus) OnPlayStatus(Action);
}

bool TWaveView::CanClose() {
  // Cleared on every call, so it only reflects the save made by this call.
  FCloseAfterSave = false;
  if (!FDocument) return true;
  // A busy document cannot be closed (its Close does nothing); the caller waits.
  if (FDocument->Busy()) return false;
  if (!FDocument->Ready()) return true;
  // The player is closed before the question, even if the answer turns out to be Cancel.
  if (FPlayer) FPlayer->Close();
  bool result = true;
  if (FDocument->Modified()) {
    switch (FDialogs->AskYesNoCancel(Msg("waveview.savechanges", "Would you like to save changes?"))) {
      case TViewDialogs::Yes:
        // Saving also returns false: the document stays open, and FCloseAfterSave records only
        // that the save succeeded.
        if (OnSave ? OnSave() : FDocument->Save()) FCloseAfterSave = true;
        result = false;
        break;
      case TViewDialogs::No: break;
      case TViewDialogs::Cancel: result = false; break;
    }
  }
  if (result) {
    FDocument->Close();
    // No document has a cursor: the panel and the Pick buttons then show the start.
    FCursor = FCursorMs = 0;
    FCursorX = 0;
    ReportCursor();
    const bool shown = FSelected;
    DropSelection();
    if (!shown) Repaint();  // else the drop rendered the closed document
  }
  return result;
}

// ---- rendering --------------------------------------------------------------------

void TWaveView::Repaint() {
  Render();
  // Strips gathered for FlushShown are dropped, since the full repaint below shows them.
  FShown = QRegion();
  if (isVisible()) repaint();
}

void TWaveView::ChangeScale(int Multiplier, int Divider) {
  // Example: Multiplier 120 and Divider 96 give 25, 38 and 13 pixels.
  FRulerHeight = MulDiv(20, Multiplier, Divider);
  FScaleWidth = MulDiv(30, Multiplier, Divider);
  FScaleFontHeight = MulDiv(10, Multiplier, Divider);
  Repaint();
}

void TWaveView::Render() {
  const bool ready = Ready();
  // The document as one consistent state for the whole rendering.
  TDocumentState state;
  if (ready) state = FDocument->State();
  // Normalized against the same state that the rest of the rendering uses.
  NormalizeView(state.Length);
  FBufWidth = width();
  FBufHeight = height();
  const int32_t w = FBufWidth, h = FBufHeight, r = FRulerHeight, ww = WaveWidth();
  // The two images are reallocated only when the size changes, and they always share size and
  // format, which the copy below needs.
  if (FComposite.size() != QSize(w, h)) {
    FComposite = QImage(w, h, QImage::Format_RGB32);
    FClean = QImage(w, h, QImage::Format_RGB32);
  }
  // A zero size gives a null image, and nothing is drawn.
  if (FComposite.isNull()) return;

  const TViewRgb colours = ViewRgbOf(FColors);
  FComposite.fill(colours.Scale);
  FillRect(FComposite, Span(0, r, ww, h), colours.Back);
  DrawHLine(FComposite, 0, w, r, BorderColor);
  DrawVLine(FComposite, ww, r, h, BorderColor);

  const TViewSizes sizes{w, h, r, FScaleWidth, FScaleFontHeight};
  // The wave is drawn only with a store and 1 to MaxChannels channels; otherwise the level scale
  // shows two lanes.
  const bool wave = ready && state.Storage && state.Channels >= 1 && state.Channels <= MaxChannels;
  const TLaneLayout lanes = DrawLevelScale(FComposite, sizes, wave ? state.Channels : 2);
  // The lane centres are kept for DrawWave, which places each channel around them.
  FLaneCentres = lanes.Centres;
  if (ww > 0) {
    if (!ready) {
      // With no document the wave area shows only an empty grid.
      DrawEmptyGrid(FComposite, sizes);
    } else {
      if (wave) {
        try {
          DrawWave(state);
        } catch (const std::exception&) {
          // A store that cannot be read leaves the wave unfinished; the next rendering
          // tries again. Nothing is shown from inside a paint.
        }
      }
      const TRulerView view{FViewStart, FViewEnd, FVisible, state.SampleRate, FTimeInMs};
      DrawTimeRuler(FComposite, sizes, view);
      DrawSampleRuler(FComposite, sizes, view);
    }
  }
  // The clean copy leaves out the selection and the cursor, so later strip updates can restore
  // from it.
  std::memcpy(FClean.bits(), FComposite.constBits(), static_cast<size_t>(FComposite.sizeInBytes()));

  int32_t lo = 0, hi = 0;
  // The selection and cursor are laid over the composite only.
  if (FSelected && SelectionSpan(lo, hi) && hi != lo) FillSelection(FComposite, Span(lo, r, hi, h));
  FCursorX = ColumnOf(FCursor);
  DrawCursor(FCursorX);
}

void TWaveView::DrawWave(const TDocumentState& State) {
  const int32_t ww = WaveWidth();
  if (FVisible == 0 || ww <= 0) return;
  const int32_t n = State.Channels;
  const double fpp = static_cast<double>(FVisible) / ww;
  const double g = WaveGain(FBufHeight, FRulerHeight, n);
  const QRgb colour = ViewRgbOf(FColors).Wave;
  // Positive values go up from the lane centre, scaled down by the gain.
  auto yOf = [&](int32_t c, int32_t v) { return FLaneCentres[c] - RoundTo<int32_t>(v / g); };

  if (fpp >= 1) {
    std::vector<TColumnPair> pairs;
    // At least one overview block per column draws from the overview; between one frame and one
    // block per column it reads samples.
    if (fpp >= OverviewBlockFrames) {
      // Only an overview built from this very store is drawn from; during the rescan
      // after an undo the wave stays empty until the new overview is published.
      if (!State.OverviewCovers()) return;
      PeakColumns(State.Overview->FOverview, n, FViewStart, fpp, ww, pairs);
    } else {
      RawColumns(*State.Storage, State.Length, n, FViewStart, fpp, ww, pairs);
    }
    // Each lane's first stroke joins from the lane centre.
    std::array<int32_t, MaxChannels> previous = FLaneCentres;
    for (int32_t x = 0; x < ww; ++x) {
      const TColumnPair* column = pairs.data() + static_cast<size_t>(x) * n;
      for (int32_t c = 0; c < n; ++c) {
        const int32_t y1 = yOf(c, column[c].First), y2 = yOf(c, column[c].Second);
        // The stroke of column x stands at x + 1 and joins the previous one.
        DrawLine(FComposite, x, previous[c], x + 1, y1, colour);
        DrawVLine(FComposite, x + 1, y1, y2, colour);
        previous[c] = y2;
      }
    }
    return;
  }

  // Below one frame per column: lines from sample to sample, with a marker on each
  // sample when samples stand more than 6.5 columns apart.
  const uint32_t frames = std::min(FVisible, State.Length > FViewStart ? State.Length - FViewStart : 0u);
  std::vector<int16_t> samples(static_cast<size_t>(frames) * n);
  const uint32_t got = State.Storage->ReadBlock(samples.data(), FViewStart * n, frames * n) / 2;
  // A short read is filled with silence.
  std::fill(samples.begin() + got, samples.end(), int16_t{0});
  const bool markers = std::nearbyint(1 / fpp) > 6;
  // The first line of each lane starts at the left edge on its centre.
  std::array<int32_t, MaxChannels> px{}, py = FLaneCentres;
  for (uint32_t j = 0; j < frames; ++j) {
    // Example: at 0.25 frames per column, sample j stands at column 4j.
    const int32_t x = RoundTo<int32_t>(j / fpp);
    for (int32_t c = 0; c < n; ++c) {
      const int32_t y = yOf(c, samples[static_cast<size_t>(j) * n + c]);
      DrawLine(FComposite, px[c], py[c], x, y, colour);
      px[c] = x;
      py[c] = y;
      // A five-by-five square outline centred on the sample.
      if (markers) DrawRectOutline(FComposite, x - 2, y - 2, x + 3, y + 3, colour);
    }
  }
}

bool TWaveView::SelectionSpan(int32_t& Lo, int32_t& Hi) const {
  const int32_t ww = WaveWidth();
  // False when the selection lies wholly outside the view or there is no wave area.
  if (FSelStart > FViewEnd || FSelEnd < FViewStart || FVisible == 0 || ww <= 0) return false;
  const double k = static_cast<double>(ww) / FVisible;
  const int32_t x1 = FSelStart < FViewStart ? 0 : RoundTo<int32_t>((FSelStart - FViewStart) * k);
  // Example: view 1000..3000 over 500 columns, selection 1200..5000: x1 = 200 * 0.25 = 50, and x2
  // = 500 because the end lies past the view.
  const int32_t x2 = FSelEnd > FViewEnd ? ww : RoundTo<int32_t>((FSelEnd - FViewStart) * k);
  Lo = std::max(std::min(x1, x2), 0);
  Hi = std::min(std::max(x1, x2), ww);
  // A selection that just touches an edge gives Lo equal to Hi; callers test for that.
  return true;
}

QRect TWaveView::GetSelectionRect() const {
  int32_t lo = 0, hi = 0;
  if (!SelectionSpan(lo, hi) || hi == lo) return QRect();
  return Span(lo, FRulerHeight, hi, FBufHeight);
}

void TWaveView::FillSelection(QImage& Image, const QRect& Rect) {
  if (SelectionAlpha == 0 || Rect.isEmpty()) return;
  BlendRect(Image, Rect, SelectionColor, SelectionAlpha);
}

void TWaveView::DrawCursor(int32_t X) {
  // A cursor outside the view draws nothing and leaves FLastCursorX as it was.
  if (!Ready() || FVisible == 0 || FCursor < FViewStart || FCursor > FViewEnd) return;
  FCursorX = X;
  FLastCursorX = X;
  const int32_t r = FRulerHeight, h = FBufHeight;
  DrawVLine(FComposite, X, r, h, CursorColor);
  // Small triangles, five columns wide, mark the cursor at the top and bottom of the wave area.
  DrawLine(FComposite, X - 2, r, X + 2, r, CursorColor);
  DrawLine(FComposite, X + 2, r, X, r + 2, CursorColor);
  DrawLine(FComposite, X, r + 2, X - 2, r, CursorColor);
  DrawLine(FComposite, X - 2, h - 1, X + 2, h - 1, CursorColor);
  DrawLine(FComposite, X + 2, h - 1, X, h - 3, CursorColor);
  DrawLine(FComposite, X, h - 3, X - 2, h - 1, CursorColor);
}

void TWaveView::UpdateCursor() {
  FBufWidth = width();
  FBufHeight = height();
  if (FComposite.isNull()) return;
  const int32_t newX = ColumnOf(FCursor);
  // A cursor that stays in the same column needs no redraw.
  if (newX == FLastCursorX) return;
  const int32_t r = FRulerHeight, h = FBufHeight;
  // United gives the bounding rectangle: old column 100 and new column 110 restore columns 98 to
  // 112.
  const QRect strip = Span(FLastCursorX - 2, r, FLastCursorX + 3, h)
                          .united(Span(newX - 2, r, newX + 3, h))
                          .intersected(Span(0, r, FBufWidth, h));
  if (!strip.isEmpty()) {
    CopyRect(FComposite, FClean, strip);
    // The restore removed the selection tint inside the strip, so it is blended again there.
    if (FSelected) FillSelection(FComposite, GetSelectionRect().intersected(strip));
    DrawCursor(newX);
    ShowRect(strip);
  }
  // Updated even when the strip is empty, so the next move compares against the new column.
  FLastCursorX = newX;
}

void TWaveView::UpdateSelectionRect(const QRect& Rect) {
  const QRect area = Span(0, FRulerHeight, WaveWidth(), FBufHeight);
  const QRect strip = (FDragRectShown ? FDragRect.united(Rect) : Rect).intersected(area);
  if (!strip.isEmpty() && !FComposite.isNull()) {
    // Restoring the old rectangle from the clean image also removes its tint; an empty old
    // rectangle copies nothing.
    CopyRect(FComposite, FClean, FDragRect);
    // The old rectangle's restore may have taken cursor pixels the cursor strip just drew.
    DrawCursor(ColumnOf(FCursor));
    if (!Rect.isEmpty()) FillSelection(FComposite, Rect);
    ShowRect(strip);
  }
  FDragRect = Rect;
  FDragRectShown = true;
}

void TWaveView::EraseDragRect() {
  if (!FComposite.isNull()) {
    CopyRect(FComposite, FClean, FDragRect);
    DrawCursor(ColumnOf(FCursor));
  }
  // The screen is updated for the old rectangle even if the image was null.
  ShowRect(FDragRect);
  FDragRectShown = false;
  FDragRect = QRect();
}

void TWaveView::ShowRect(const QRect& Rect) {
  if (Rect.isEmpty()) return;
  // While selecting, the strips are also gathered so that FlushShown can paint them synchronously.
  if (FSelecting) FShown += Rect;
  update(Rect);
}

void TWaveView::FlushShown() {
  if (FShown.isEmpty()) return;
  // Painted at once so that a drag shows without waiting for the event loop.
  if (isVisible()) repaint(FShown);
  FShown = QRegion();
}

void TWaveView::paintEvent(QPaintEvent* Event) {
  QPainter painter(this);
  const QRect image = FComposite.rect();
  // Only the parts of each dirty rectangle that lie in the image are copied.
  for (const QRect& rect : Event->region()) {
    const QRect inside = rect.intersected(image);
    if (!inside.isEmpty()) painter.drawImage(inside.topLeft(), FComposite, inside);
  }
  // Areas of the control the image does not cover yet (before the first rendering).
  const QRegion rest = Event->region().subtracted(QRegion(image));
  for (const QRect& rect : rest) painter.fillRect(rect, QColor(ViewRgbOf(FColors).Scale));
}

void TWaveView::resizeEvent(QResizeEvent* Event) {
  QWidget::resizeEvent(Event);
  // Re-rendered only with a document and a real change of size; without one, paintEvent fills the
  // uncovered parts with the scale colour.
  if (FDocument && (width() != FBufWidth || height() != FBufHeight || FComposite.size() != size())) Repaint();
}

void TWaveView::SetScrollBar(QScrollBar* Bar) {
  FScrollBar = Bar;
  // Scrolling right always moves later in the document.
  if (Bar) Bar->setLayoutDirection(Qt::LeftToRight);
}

bool TWaveView::event(QEvent* Event) {
  const bool result = QWidget::event(Event);
  // On another screen the band sizes follow its pixels per inch.
  if (Event->type() == QEvent::ScreenChangeInternal && MulDiv(20, logicalDpiY(), 96) != FRulerHeight) {
    ChangeScale(logicalDpiY(), 96);
  }
  return result;
}

void TWaveView::changeEvent(QEvent* Event) {
  QWidget::changeEvent(Event);
  // The waveform is never mirrored, also when the window's language reads right to left.
  if (Event->type() == QEvent::LayoutDirectionChange && layoutDirection() != Qt::LeftToRight) {
    setLayoutDirection(Qt::LeftToRight);
  }
}
