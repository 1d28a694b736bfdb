// The horizontal scroll bar over a document, described as the view thinks of it: a
// maximum (the document's length in frames), a page (the frames the view shows) and a
// position (the first frame shown), so that the last position is maximum - page.
// QScrollBar counts the other way: its range ends at the last position and its page
// step is the thumb's size. One mapping between the two, shared by the view and the
// main window. Main thread.
#pragma once

#include <cstdint>

class QScrollBar;

struct TScrollFigures {
  uint32_t Position = 0;     // first frame shown; clamped to Max - PageSize
  uint32_t Max = 0;          // frames of the document
  uint32_t PageSize = 0;     // frames shown; also the step of a click beside the thumb
  uint32_t SmallChange = 0;  // frames per arrow click; 0 keeps the bar's current step
};

// Applies Figures to Bar: range 0..max(Max - PageSize, 0), page step PageSize, value
// Position, single step SmallChange. Figures beyond a QScrollBar's int range are clamped.
// The bar emits no valueChanged for this change: the caller already shows Position.
void ApplyScrollFigures(QScrollBar& Bar, const TScrollFigures& Figures);

// The first frame Bar shows, 0 or above.
uint32_t ScrollPosition(const QScrollBar& Bar);
