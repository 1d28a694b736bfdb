// The main window's placement on the screens, the status bar's panels, and the sizes of
// its lower panel and status bar: the boxes keep their design widths while the window
// has room for them, the status panels fit their captions in the current language and
// font, and the window's minimum is what its content needs. Main thread.
#pragma once

#include <QString>
#include <array>
#include <cstddef>
#include <span>
#include <utility>
#include <vector>

class QLabel;
class QMainWindow;
struct TDocumentInfo;

namespace Ui {
class mainform;
}

// One panel of the status bar: with a ready document it shows its caption in the
// current language and a value, and it is as wide as the caption with its widest value.
struct TStatusPanel {
  const char* Id;       // the caption's message identifier
  const char* Caption;  // the caption's English text
  // The value shown of the document's facts; none for the cursor's panel, which the
  // cursor's moves fill, in the current time format.
  QString (*Value)(const TDocumentInfo& Info);
  // The widest values it shows for a usual document (the cursor's in either time
  // format); the second may be empty.
  std::array<const char*, 2> Widest;

  // The caption in the current language, a space and Value.
  QString Text(const QString& Value) const;
};

// The status bar's panels, left to right: the window makes one label for each.
extern const std::span<const TStatusPanel> StatusPanels;
// The index of the cursor's panel in StatusPanels.
extern const size_t CursorPanel;

class TWindowLayout {
public:
  // The window with its form and the status bar's labels, one for each of StatusPanels,
  // which outlive this.
  TWindowLayout(QMainWindow& Window, Ui::mainform& Form, const std::vector<QLabel*>& StatusLabels);

  // The stored place and size (-1 for none; a place of (-1, -1) centres the window),
  // kept on a screen that shows it, shrunk to the screen's free area when larger.
  void Place(int PosX, int PosY, int Width, int Height);
  // Sizes the lower panel's boxes, the level meter and the status panels for the
  // current language, font and pixels per inch, and makes the window's minimum size
  // what they need together.
  void Fit();
  // The widths of the selection and cursor boxes and of the status panels for the
  // window's current width.
  void FitBoxes();

private:
  QMainWindow& FWindow;
  Ui::mainform& FForm;
  const std::vector<QLabel*>& FStatusLabels;
  // The least and the design widths of the selection and cursor boxes, in pixels.
  std::pair<int, int> FSelectionWidths{0, 0};
  std::pair<int, int> FCursorWidths{0, 0};
  // The same for each status panel, and the bar's own pixels besides its panels.
  std::vector<std::pair<int, int>> FPanelWidths;
  int FStatusOverhead = 0;
};
