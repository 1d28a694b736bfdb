// TWaveView: the waveform control of the main window. It shows one document between a
// visible start and end frame, keeps the cursor and the selection, turns the mouse and
// the Home, End, Left and Right keys into cursor and selection changes, zooms and follows
// the window's scroll bar, plays the selection (or from the cursor to the end) through
// the player it owns, and asks whether changes are to be saved before its document is
// closed.
//
// Positions are frames (one sample per channel), ranges half-open; times whole
// milliseconds. Everything runs on the main thread.
//
// Drawing. Every change of the view range, the selection or the document renders the
// whole image into an off-screen composite (and a clean copy without the selection and
// the cursor); paintEvent only copies the dirty rectangle of the composite. Cursor moves
// and selection drags redraw a strip from the clean copy. The document is read only
// through its published state (Twavefile::State), taken once per rendering, so a paint
// during an edit, a rescan or a rollback never pairs a store with another store's
// length nor reads an overview that does not cover the store.
#pragma once

#include <QImage>
#include <QRect>
#include <QRegion>
#include <QWidget>
#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "audio_io/playunit.h"
#include "engine/cache.h"
#include "view/viewcolors.h"

class QScrollBar;
class Twavefile;
struct TDocumentState;

// The message boxes of the view; the window passes its own, tests answer them.
class TViewDialogs {
public:
  enum TAnswer { Yes, No, Cancel };
  virtual ~TViewDialogs() = default;
  // A plain message box.
  virtual void ShowMessage(const std::string& Text) = 0;
  // A confirmation with Yes, No and Cancel; Cancel also when the box is closed.
  virtual TAnswer AskYesNoCancel(const std::string& Text) = 0;
};

// Message boxes of QMessageBox, over the view's window.
std::shared_ptr<TViewDialogs> NewViewDialogs(QWidget* Parent);

class TWaveView;
// (Sender, start, stop, startms, stopms, selected); a dropped selection is (0, 0, 0, 0, false).
using TSelectEvent = std::function<void(TWaveView* Sender, uint32_t Start, uint32_t Stop, uint32_t StartMs,
                                        uint32_t StopMs, bool Selected)>;
// (Sender, cursor frame, cursor milliseconds).
using TCursorEvent = std::function<void(TWaveView* Sender, uint32_t Position, uint32_t PositionMs)>;
// Makes the view's player; raises EError when there is no output.
using TPlayerFactory = std::function<std::unique_ptr<TPlayer>()>;

// Conversions at Rate, rounded half to even and clamped; 0 at rate 0.
uint32_t MsToFramesAt(uint32_t Ms, uint32_t Rate);
uint32_t FramesToMsAt(uint32_t Frames, uint32_t Rate);

class TWaveView : public QWidget {
public:
  // Creates the player on the default output (or through MakePlayer, for tests); when
  // that fails its message is shown once through Dialogs and the view works without a
  // player. Dialogs: the view's message boxes (QMessageBox when none is given). The view
  // starts 698 x 250 pixels, its band sizes from the screen's pixels per inch.
  explicit TWaveView(QWidget* Parent = nullptr, std::shared_ptr<TViewDialogs> Dialogs = {},
                     TPlayerFactory MakePlayer = {});
  ~TWaveView() override;

  // The document shown and the window's scroll bar, neither owned; set once after
  // creation, before the first rendering. The view reads the bar's position in
  // ScrollChanged and sets its figures (scrollmap.h) in the zoom routines and AttachDocument.
  void SetDocument(Twavefile* Doc) { FDocument = Doc; }
  void SetScrollBar(QScrollBar* Bar);
  // True: the time ruler (milliseconds); false: the sample ruler. Shown at the next Repaint.
  void SetTimeInMs(bool Value) { FTimeInMs = Value; }

  // Shows a freshly loaded Doc whole: no selection, cursor at 0 (reported), scroll bar
  // over the whole document.
  void AttachDocument(Twavefile* Doc);
  // Zoom by 1.5 around the cursor (in: at least 50 frames visible), or to the whole
  // document; each sets the scroll bar and renders. Nothing unless the document is ready.
  void ZoomIn();
  void ZoomOut();
  void ZoomFull();
  // Shows Visible frames from Start (kept inside the document), sets the scroll bar and
  // renders; nothing unless the document is ready.
  void SetViewRange(uint32_t Start, uint32_t Visible);
  // Takes the visible start from the scroll bar's position (its change handler calls this).
  void ScrollChanged();
  // Moves the cursor to Frame (not clamped) and reports it; the view does not scroll.
  void SetCursorPos(uint32_t Frame);
  // Sets the selection (ends clamped to the length and ordered), renders and reports it.
  // An empty range is no selection: asked to select one, the view drops its selection.
  void SetSelection(uint32_t Start, uint32_t Stop, bool Selected);
  // Drops the selection (after Cut and Delete, a cursor key, a new or closed document):
  // renders when one was shown and reports the dropped selection, (0, 0, false).
  void DropSelection();

  // MsToFramesAt and FramesToMsAt at the document's rate.
  uint32_t MsToFrames(uint32_t Ms) const;
  uint32_t FramesToMs(uint32_t Frames) const;

  // Plays the selection, or from the cursor to the end; nothing unless the document is
  // ready and idle. A player failure is shown through the dialogs.
  void Play();
  // Stops playback and forgets the play start.
  void Stop();
  // The player's levels (0..128 per channel); Levels untouched without a player.
  void GetLevels(TLevels& Levels);
  // Before the document is closed: false while it is busy; otherwise closes the player
  // and, when the document is modified, asks whether to save (Yes starts the save and
  // refuses, marking close-after-save when the save started; No closes; Cancel refuses).
  // True when the document was closed (its selection dropped and reported) or none was
  // ready.
  bool CanClose();
  // The save that the close question's Yes starts: true when one started. Unset, the
  // document's own Save.
  std::function<bool()> OnSave;
  // Clears the close-after-save mark (the window does when it refuses a close).
  void ClearCloseAfterSave() { FCloseAfterSave = false; }

  // The colours of the next full rendering; nothing is drawn now.
  void SetColors(const TViewColors& Colors) { FColors = Colors; }
  const TViewColors& Colors() const { return FColors; }

  // The full rendering, shown at once.
  void Repaint();
  // After the document's length changed: the shown range fitted to it (the whole
  // document when none was shown) and the scroll bar set to both; the cursor and the
  // selection limited to it, each change reported, and a selection left empty dropped.
  // False, changing nothing, while no ready document is shown.
  bool FitToLength();
  // Rescales the band sizes and the font from the base sizes 20, 30 and 10 pixels by
  // Multiplier / Divider (the screen's pixels per inch over 96), then renders.
  void ChangeScale(int Multiplier, int Divider);

  // Reported after every cursor and selection change, and the player's status.
  TSelectEvent OnSelect;
  TCursorEvent OnCursor;
  TPlayStatus OnPlayStatus;
  TPlayProcess OnPlay;  // nothing sets it and the view never fires it

  // State the window reads.
  bool CloseAfterSave() const { return FCloseAfterSave; }
  TPlayer* Player() const { return FPlayer.get(); }  // null without an output
  bool Selected() const { return FSelected; }
  uint32_t Cursor() const { return FCursor; }
  uint32_t CursorMs() const { return FCursorMs; }
  uint32_t SelStart() const { return FSelStart; }
  uint32_t SelEnd() const { return FSelEnd; }
  bool TimeInMs() const { return FTimeInMs; }
  uint32_t ViewStart() const { return FViewStart; }
  uint32_t ViewEnd() const { return FViewEnd; }
  uint32_t Visible() const { return FVisible; }
  uint32_t PlayStart() const { return FPlayStart; }

  // The rendered images and layout (tests).
  const QImage& Composite() const { return FComposite; }
  const QImage& Clean() const { return FClean; }
  const std::array<int32_t, MaxChannels>& LaneCentres() const { return FLaneCentres; }
  int32_t CursorX() const { return FCursorX; }
  int32_t RulerHeight() const { return FRulerHeight; }
  int32_t ScaleWidth() const { return FScaleWidth; }
  int32_t ScaleFontHeight() const { return FScaleFontHeight; }

protected:
  bool event(QEvent* Event) override;
  void paintEvent(QPaintEvent* Event) override;
  void resizeEvent(QResizeEvent* Event) override;
  void changeEvent(QEvent* Event) override;
  void mousePressEvent(QMouseEvent* Event) override;
  void mouseMoveEvent(QMouseEvent* Event) override;
  void mouseReleaseEvent(QMouseEvent* Event) override;
  void keyPressEvent(QKeyEvent* Event) override;

private:
  bool Ready() const;
  uint32_t Length() const;  // frames of the published store; 0 without a document
  int32_t WaveWidth() const { return FBufWidth - FScaleWidth; }
  double FramesPerPixel() const;
  uint32_t FrameAtX(int32_t X) const;
  int32_t ColumnOf(uint32_t Frame) const;
  // The selection's pixel span in the wave area; false when it lies outside the view.
  bool SelectionSpan(int32_t& Lo, int32_t& Hi) const;
  QRect GetSelectionRect() const;

  void NormalizeView(uint32_t Length);
  void SyncScrollBar();
  void ZoomAround(uint32_t Length);
  int32_t ClampX(int32_t X) const;
  void BeginSelection(int32_t X);
  void DragSelection(int32_t X);
  void EndSelection(int32_t X);
  void PlayerStatus(bool Action);
  void ReportSelection(uint32_t Start, uint32_t Stop, bool Selected);
  void ReportCursor();

  // A full rendering into the images from one state of the document: the backgrounds,
  // the decibel scale, the grid, the waveform and the rulers into both, then the
  // selection and the cursor over the composite.
  void Render();
  void DrawWave(const TDocumentState& State);
  void FillSelection(QImage& Image, const QRect& Rect);
  void DrawCursor(int32_t X);
  void UpdateCursor();
  void UpdateSelectionRect(const QRect& Rect);
  void EraseDragRect();
  // Shows Rect of the composite at the next paint; while a drag runs the rectangle is
  // also kept for FlushShown, which paints the drag's strips at once.
  void ShowRect(const QRect& Rect);
  void FlushShown();

  std::shared_ptr<TViewDialogs> FDialogs;
  bool FResumePlay = false;   // playback ran when a mouse selection began
  uint32_t FPlayStart = 0;    // first frame last handed to the player
  std::array<int32_t, MaxChannels> FLaneCentres{};
  bool FSelecting = false;
  int32_t FMouseDownX = 0;
  QImage FComposite;          // the finished image
  QImage FClean;              // the image without selection and cursor
  uint32_t FAnchor = 0;       // frame where the mouse selection began
  int32_t FLastCursorX = -1;  // cursor column as last drawn
  int32_t FCursorX = 0;
  int32_t FBufWidth = 0, FBufHeight = 0;  // control size at the last full rendering
  QRect FDragRect;            // selection rectangle drawn while dragging
  bool FDragRectShown = false;
  bool FCloseAfterSave = false;
  std::unique_ptr<TPlayer> FPlayer;
  bool FSelected = false;
  QScrollBar* FScrollBar = nullptr;
  Twavefile* FDocument = nullptr;
  bool FTimeInMs = true;
  uint32_t FVisible = 0, FViewStart = 0, FViewEnd = 0;
  uint32_t FCursor = 0, FCursorMs = 0;
  uint32_t FSelStart = 0, FSelEnd = 0;
  bool FLeftDown = false;
  // Band sizes in pixels, scaled from 20, 30 and 10 at 96 pixels per inch.
  int32_t FRulerHeight = 20, FScaleWidth = 30, FScaleFontHeight = 10;
  QRegion FShown;  // strips of the current drag not yet painted
  TViewColors FColors;
};
