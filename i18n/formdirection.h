// The fixed layout of the dialogs' forms: their face, and their mirroring.
//
// Forms whose controls stand at fixed positions (no layout) are mirrored by hand for a
// right-to-left language: each control's left edge is measured from the right edge of
// its parent instead. A form calls ApplyFormDirection after setupUi and again when its
// layout direction changes; a form with a tab widget also when it is shown, since the
// pages take their size only then (the pages of a stacked widget fill it, so they are
// placed at once).
#pragma once

class QWidget;

// Places the controls of Form (and of its group boxes, panels and tab pages) for Form's layout
// direction, from the positions of the form's design.
void ApplyFormDirection(QWidget* Form);

// Gives Form the face its design was laid out for, Tahoma at 11 pixels; fontconfig
// substitutes the nearest installed face.
void ApplyFormFont(QWidget* Form);
