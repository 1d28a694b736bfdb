#include "view/scrollmap.h"

#include <QScrollBar>
#include <QSignalBlocker>
#include <algorithm>
#include <limits>

namespace {

int ToInt(uint32_t Value) {
  return static_cast<int>(std::min<uint32_t>(Value, std::numeric_limits<int>::max()));
}

}  // namespace

void ApplyScrollFigures(QScrollBar& Bar, const TScrollFigures& Figures) {
  const QSignalBlocker quiet(Bar);
  const uint32_t last = Figures.Max > Figures.PageSize ? Figures.Max - Figures.PageSize : 0;
  // The page step first: a range change may move the value, and the value last.
  Bar.setPageStep(ToInt(Figures.PageSize));
  Bar.setRange(0, ToInt(last));
  if (Figures.SmallChange > 0) Bar.setSingleStep(ToInt(Figures.SmallChange));
  Bar.setValue(ToInt(std::min(Figures.Position, last)));
}

uint32_t ScrollPosition(const QScrollBar& Bar) { return static_cast<uint32_t>(std::max(Bar.value(), 0)); }
