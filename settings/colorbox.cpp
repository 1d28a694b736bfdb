/*
 * Builds a combo box with a custom entry at index 0, the twenty named colours at 1 to 20 and the
 * default entry at 21, each item's data holding its colour number. SetSelected picks an entry by
 * matching that data, and the custom entry takes any other value. A user's pick reaches Chosen,
 * which asks for a custom colour when needed, goes back to the previous entry on cancel and
 * otherwise records the pick in FLastIndex before calling OnChange.
 */
#include "settings/colorbox.h"

#include <QColorDialog>
#include <QEvent>
#include <QPainter>
#include <QPixmap>
#include <array>
#include <string_view>

#include "engine/messages.h"

namespace {

// One list entry: its colour number, the identifier its name is looked up by, and its built-in
// English name.
struct TNamedColor {
  TColor Value;
  std::string_view Id;
  std::string_view Name;
};

// The standard and extended colours, in list order.
constexpr std::array<TNamedColor, 20> NamedColors = {{
    {0x000000, "colorbox.black", "Black"},
    {0x000080, "colorbox.maroon", "Maroon"},
    {0x008000, "colorbox.green", "Green"},
    {0x008080, "colorbox.olive", "Olive"},
    {0x800000, "colorbox.navy", "Navy"},
    {0x800080, "colorbox.purple", "Purple"},
    {0x808000, "colorbox.teal", "Teal"},
    {0x808080, "colorbox.gray", "Gray"},
    {0xC0C0C0, "colorbox.silver", "Silver"},
    {0x0000FF, "colorbox.red", "Red"},
    {0x00FF00, "colorbox.lime", "Lime"},
    {0x00FFFF, "colorbox.yellow", "Yellow"},
    {0xFF0000, "colorbox.blue", "Blue"},
    {0xFF00FF, "colorbox.fuchsia", "Fuchsia"},
    {0xFFFF00, "colorbox.aqua", "Aqua"},
    {0xFFFFFF, "colorbox.white", "White"},
    {0xC0DCC0, "colorbox.moneygreen", "Money Green"},
    {0xF0CAA6, "colorbox.skyblue", "Sky Blue"},
    {0xF0FBFF, "colorbox.cream", "Cream"},
    {0xA4A0A0, "colorbox.medgray", "Medium Gray"},
}};

constexpr int CustomIndex = 0;
// The default entry follows the custom entry and the twenty named ones: 1 + 20 = 21.
constexpr int DefaultIndex = 1 + static_cast<int>(NamedColors.size());

QColor ToQColor(TColor Value) { return QColor(static_cast<QRgb>(ColorRgb(Value))); }

// Packs Qt's channels into a colour number with red in the low byte: QColor(255, 128, 0) gives
// 0x0080FF.
TColor ToNumber(const QColor& Color) { return Color.red() | Color.green() << 8 | Color.blue() << 16; }

// A 16 by 16 square of the colour with a black frame on its outermost pixels.
QIcon Swatch(TColor Value) {
  QPixmap pixmap(16, 16);
  pixmap.fill(ToQColor(Value));
  QPainter painter(&pixmap);
  painter.setPen(Qt::black);
  painter.drawRect(0, 0, 15, 15);
  return QIcon(pixmap);
}

}  // namespace

TColorBox::TColorBox(QWidget* Parent) : QComboBox(Parent) {
  AskCustomColor = [](QWidget* Parent, TColor Current) -> std::optional<TColor> {
    const QColor chosen = QColorDialog::getColor(ToQColor(Current), Parent);
    if (!chosen.isValid()) return std::nullopt;
    return ToNumber(chosen);
  };
  // Items are added with empty texts; FillItems names them here and again on every language
  // change.
  addItem(QString(), QVariant::fromValue<TColor>(0));
  for (const TNamedColor& color : NamedColors) addItem(Swatch(color.Value), QString(), color.Value);
  addItem(QString(), QVariant::fromValue<TColor>(DefaultColorNumber));
  FillItems();
  // The custom entry starts out holding 0, which is black, until SetSelected or the dialog gives
  // it another colour.
  SetCustom(0);
  // activated is sent only for the user's choices, so SetSelected never reaches OnChange.
  connect(this, &QComboBox::activated, this, [this](int Index) { Chosen(Index); });
}

void TColorBox::FillItems() {
  setItemText(CustomIndex, MsgText("colorbox.custom", "Custom..."));
  for (size_t i = 0; i < NamedColors.size(); ++i) {
    setItemText(static_cast<int>(i) + 1, MsgText(NamedColors[i].Id, NamedColors[i].Name));
  }
  setItemText(DefaultIndex, MsgText("colorbox.default", "Default"));
}

void TColorBox::SetCustom(TColor Value) {
  setItemData(CustomIndex, QVariant::fromValue<TColor>(Value));
  setItemIcon(CustomIndex, Swatch(Value));
}

void TColorBox::SetSelected(TColor Value) {
  // The search starts after the custom entry, so the colour it holds never counts as a match, and
  // the first equal entry wins: 0x0000FF selects Red at index 10, DefaultColorNumber the default
  // entry.
  for (int i = 1; i < count(); ++i) {
    if (itemData(i).value<TColor>() == Value) {
      setCurrentIndex(i);
      FLastIndex = i;
      return;
    }
  }
  SetCustom(Value);
  setCurrentIndex(CustomIndex);
  FLastIndex = CustomIndex;
}

TColor TColorBox::Selected() const { return currentData().value<TColor>(); }

void TColorBox::SetDefaultSwatch(TColor Value) {
  setItemIcon(DefaultIndex, Swatch(Value));
}

void TColorBox::Chosen(int Index) {
  if (Index == CustomIndex) {
    const std::optional<TColor> chosen =
        AskCustomColor ? AskCustomColor(this, itemData(CustomIndex).value<TColor>()) : std::nullopt;
    if (!chosen) {
      // A cancelled dialog leaves the colour as it was.
      setCurrentIndex(FLastIndex);
      return;
    }
    SetCustom(*chosen);
  }
  FLastIndex = Index;
  if (OnChange) OnChange();
}

void TColorBox::changeEvent(QEvent* Event) {
  if (Event->type() == QEvent::LanguageChange) FillItems();
  QComboBox::changeEvent(Event);
}
