// A drop-down list of colours with a swatch and a readable name each: a custom colour
// entry first, then the sixteen standard and four extended colours, then the default
// entry. Colours are colour numbers ($00BBGGRR) as the settings store them; the default
// entry stands for DefaultColorNumber, which the view draws in its own default colour.
// A colour that is not in the list is shown by the custom entry. Main thread.
#pragma once

#include <QComboBox>
#include <cstdint>
#include <functional>
#include <optional>

#include "engine/colors.h"

// The number of the default entry: a colour with its high byte set.
inline constexpr TColor DefaultColorNumber = 0x20000000;

class TColorBox : public QComboBox {
public:
  explicit TColorBox(QWidget* Parent = nullptr);

  // Selects Value: its entry, or the custom entry holding it.
  void SetSelected(TColor Value);
  TColor Selected() const;
  // The colour the default entry's swatch shows.
  void SetDefaultSwatch(TColor Value);

  // Called when the user has chosen a colour (not when SetSelected selects one).
  std::function<void()> OnChange;
  // Asks for a custom colour, starting from Current; nullopt when cancelled. Opens
  // QColorDialog unless replaced (tests do).
  std::function<std::optional<TColor>(QWidget* Parent, TColor Current)> AskCustomColor;

protected:
  void changeEvent(QEvent* Event) override;

private:
  void FillItems();
  void Chosen(int Index);
  void SetCustom(TColor Value);

  int FLastIndex = -1;  // the entry selected before the user's choice
};
