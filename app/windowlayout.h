// The main window's placement on the screens and the sizes of its lower panel and status
// bar: the boxes keep their design widths while the window has room for them, the
// status panels fit their captions in the current language and font, and the window's
// minimum is what its content needs. Main thread.
#pragma once

#include <array>
#include <utility>

class QLabel;
class QMainWindow;

namespace Ui {
class mainform;
}

class TWindowLayout {
public:
  // The window with its form and the status bar's four panels, which outlive this.
  TWindowLayout(QMainWindow& Window, Ui::mainform& Form, const std::array<QLabel*, 4>& StatusPanels);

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
  const std::array<QLabel*, 4>& FStatusPanels;
  // The least and the design widths of the selection and cursor boxes, in pixels.
  std::pair<int, int> FSelectionWidths{0, 0};
  std::pair<int, int> FCursorWidths{0, 0};
  // The same for each status panel, and the bar's own pixels besides its panels.
  std::array<std::pair<int, int>, 4> FPanelWidths{};
  int FStatusOverhead = 0;
};
