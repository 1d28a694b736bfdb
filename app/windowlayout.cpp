#include "app/windowlayout.h"

#include <QGuiApplication>
#include <QLabel>
#include <QLayout>
#include <QMainWindow>
#include <QScreen>
#include <QStatusBar>
#include <QStyle>
#include <algorithm>
#include <cmath>

#include "dialogs/fileproperties.h"
#include "engine/messages.h"
#include "engine/wavfile.h"
#include "ui_mainform.h"
#include "view/vumeter.h"

namespace {

// The status bar's panels, left to right.
constexpr TStatusPanel Panels[] = {
    {"main.formatstring", "Format:",
     [](const TDocumentInfo& Info) { return QStringLiteral("%1 Hz, %2 Ch.").arg(Info.SampleRate).arg(Info.Channels); },
     {"96000 Hz, 8 Ch.", ""}},
    {"main.cursorpositionstring", "Cursor Position:", nullptr, {"000:00.000", "000000000"}},
    {"main.amplitudestring", "Max. Amplitude:",
     [](const TDocumentInfo& Info) { return QStringLiteral("%1 dB").arg(Info.PeakDb); }, {"-90 dB", ""}},
    {"main.durationstring", "Duration:", [](const TDocumentInfo& Info) { return FormatDuration(Info.Duration); },
     {"00:00:00.000", ""}},
};

// The one panel without a value of the document's facts.
constexpr size_t FindCursorPanel() {
  size_t i = 0;
  while (Panels[i].Value) ++i;
  return i;
}

constexpr int StatusPanelWidth = 150;  // pixels at 96 dpi
// The form's sizes, in pixels at 96 dpi: the smallest window, the boxes of the lower
// panel that keep their width, and the level meter's height.
constexpr QSize DesignMinimum(510, 320);
constexpr int SelectionBoxWidth = 250;
constexpr int CursorBoxWidth = 200;
constexpr int VolumeBoxWidth = 64;
constexpr int MeterHeight = 25;
// Stored window figures beyond this (pixels, either sign) are no real place or size.
constexpr int StoredFigureLimit = 1 << 20;

}  // namespace

constinit const std::span<const TStatusPanel> StatusPanels(Panels);
constinit const size_t CursorPanel = FindCursorPanel();

QString TStatusPanel::Text(const QString& Value) const { return MsgText(Id, Caption) + QLatin1Char(' ') + Value; }

TWindowLayout::TWindowLayout(QMainWindow& Window, Ui::mainform& Form, const std::vector<QLabel*>& StatusLabels)
    : FWindow(Window), FForm(Form), FStatusLabels(StatusLabels), FPanelWidths(StatusLabels.size(), {0, 0}) {}

void TWindowLayout::Place(int PosX, int PosY, int Width, int Height) {
  // The stored figures come from a file anyone may edit: they are limited before any
  // arithmetic, which could overflow otherwise (-1 stays -1).
  const auto limited = [](int Value) { return std::clamp(Value, -StoredFigureLimit, StoredFigureLimit); };
  const int posx = limited(PosX), posy = limited(PosY);
  if (Width != -1 && Height != -1) FWindow.resize(limited(Width), limited(Height));
  // The screen that shows most of the stored place.
  const QRect stored(posx, posy, FWindow.width(), FWindow.height());
  QScreen* screen = nullptr;
  int64_t shown = 0;
  for (QScreen* s : QGuiApplication::screens()) {
    const QRect common = s->geometry().intersected(stored);
    if (const int64_t area = int64_t{common.width()} * common.height(); !common.isEmpty() && area > shown) {
      screen = s;
      shown = area;
    }
  }
  // Only the pair (-1, -1) asks for centring; a stored place that no screen shows any
  // more (a monitor since removed) is centred too, so the window cannot open out of
  // reach.
  const bool centre = (posx == -1 && posy == -1) || !screen;
  if (!screen) screen = QGuiApplication::primaryScreen();
  if (!screen) {
    FWindow.move(posx, posy);
    return;
  }
  // A window larger than the screen's free area (the design size on a small or highly
  // scaled screen) shrinks to fit it, as far as its minimum allows, and stands on it.
  const QRect area = screen->availableGeometry();
  const QSize fitted = FWindow.size().boundedTo(area.size()).expandedTo(FWindow.minimumSize());
  const bool shrunk = fitted != FWindow.size();
  if (shrunk) FWindow.resize(fitted);
  if (centre) {
    FWindow.move(area.x() + std::max(0, (area.width() - FWindow.width()) / 2), area.y() + std::max(0, (area.height() - FWindow.height()) / 2));
  } else if (shrunk) {
    FWindow.move(std::clamp(posx, area.left(), std::max(area.left(), area.right() + 1 - FWindow.width())),
         std::clamp(posy, area.top(), std::max(area.top(), area.bottom() + 1 - FWindow.height())));
  } else {
    FWindow.move(posx, posy);
  }
}

void TWindowLayout::FitBoxes() {
  // The selection and cursor boxes keep their design widths while the panel has room
  // for them; in a narrower window the cursor box, then the selection box, shrink
  // toward their content's minimum, so no box overlaps another. The panel spans the
  // window's width.
  Ui::mainform& f = FForm;
  const QMargins margins = f.Panel2->layout()->contentsMargins();
  const int room = FWindow.width() - margins.left() - margins.right() - 3 * f.BoxesLayout->spacing() -
                   f.VolumeBox->minimumWidth() - f.LevelsBox->minimumSizeHint().width();
  const auto [selectionLeast, selectionDesign] = FSelectionWidths;
  const auto [cursorLeast, cursorDesign] = FCursorWidths;
  const int excess = std::max(0, selectionDesign + cursorDesign - room);
  const int cursor = std::max(cursorLeast, cursorDesign - excess);
  const int selection = std::max(selectionLeast, selectionDesign - (excess - (cursorDesign - cursor)));
  // Fixed widths: the layout gives the rest to the levels box.
  f.CursorBox->setFixedWidth(cursor);
  f.SelectionBox->setFixedWidth(selection);
  // The status panels have their design width when all of them fit with it, else the
  // width their widest text needs.
  int designs = FStatusOverhead;
  for (const auto& widths : FPanelWidths) designs += widths.second;
  for (size_t i = 0; i < FStatusLabels.size(); ++i) {
    FStatusLabels[i]->setFixedWidth(designs <= FWindow.width() ? FPanelWidths[i].second : FPanelWidths[i].first);
  }
}

void TWindowLayout::Fit() {
  Ui::mainform& f = FForm;
  const int dpi = FWindow.logicalDpiY();
  const auto scaled = [dpi](int Pixels) { return static_cast<int>(std::lround(Pixels * dpi / 96.0)); };

  // Each status panel is wide enough for its caption with the widest value it shows
  // for a usual document.
  FPanelWidths.assign(FStatusLabels.size(), {0, 0});
  int least = 0;
  for (size_t i = 0; i < FStatusLabels.size(); ++i) {
    QLabel& label = *FStatusLabels[i];
    const QMargins margins = label.contentsMargins();
    const QFontMetrics metrics = label.fontMetrics();
    int need = 0;
    for (const char* value : StatusPanels[i].Widest) {
      if (*value) need = std::max(need, metrics.horizontalAdvance(StatusPanels[i].Text(QString::fromLatin1(value))));
    }
    need += margins.left() + margins.right();
    FPanelWidths[i] = {need, std::max(scaled(StatusPanelWidth), need)};
    label.setFixedWidth(need);
    least += need;
  }
  FWindow.statusBar()->layout()->invalidate();
  FStatusOverhead = FWindow.statusBar()->minimumSizeHint().width() - least;

  // The large time display holds minutes, seconds and milliseconds ("000:00.000").
  f.timedisplay->ensurePolished();
  f.timedisplay->setMinimumWidth(f.timedisplay->fontMetrics().horizontalAdvance(QStringLiteral("000:00.000")));

  // The meter is as high as the form has it and as wide as its box, at the top.
  f.VUMeter1->setFixedHeight(scaled(MeterHeight));
  f.VUMeter1->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
  f.LevelsLayout->setAlignment(f.VUMeter1, Qt::AlignTop);

  // The volume box has no layout: its bar stands centred in it.
  const int volumeWidth = std::max({scaled(VolumeBoxWidth), f.VolumeBox->minimumSizeHint().width(),
                                    f.VolumeBar->width() + 2 * f.VolumeBox->style()->pixelMetric(QStyle::PM_LayoutLeftMargin)});
  f.VolumeBox->setFixedWidth(volumeWidth);
  QRect bar = f.VolumeBar->geometry();
  bar.moveLeft((volumeWidth - bar.width()) / 2);
  f.VolumeBar->setGeometry(bar);
  // The selection and cursor boxes may give up room down to what their content needs;
  // the window's minimum is measured with both at that width.
  FSelectionWidths = {f.SelectionBox->minimumSizeHint().width(), 0};
  FSelectionWidths.second = std::max(scaled(SelectionBoxWidth), FSelectionWidths.first);
  FCursorWidths = {f.CursorBox->minimumSizeHint().width(), 0};
  FCursorWidths.second = std::max(scaled(CursorBoxWidth), FCursorWidths.first);
  f.SelectionBox->setFixedWidth(FSelectionWidths.first);
  f.CursorBox->setFixedWidth(FCursorWidths.first);

  // The window is never narrower than what its content needs, which may exceed the
  // form's 510 pixels in a language with long captions or a wide font.
  f.BoxesLayout->invalidate();
  FWindow.centralWidget()->layout()->invalidate();
  FWindow.layout()->invalidate();
  const QSize need(std::max(FWindow.centralWidget()->minimumSizeHint().width(), FWindow.statusBar()->minimumSizeHint().width()),
                   FWindow.layout()->minimumSize().height());
  FWindow.setMinimumSize(need.expandedTo(QSize(scaled(DesignMinimum.width()), scaled(DesignMinimum.height()))));
  FitBoxes();
}

