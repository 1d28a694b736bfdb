// Forms whose controls stand at fixed positions (no layout) are mirrored by hand for a
// right-to-left language: each control's left edge is measured from the right edge of
// its parent instead. A form calls ApplyFormDirection after setupUi and again when its
// layout direction changes.
#pragma once

class QWidget;

// Places the controls of Form (and of its group boxes and panels) for Form's layout
// direction, from the positions of the form's design.
void ApplyFormDirection(QWidget* Form);
