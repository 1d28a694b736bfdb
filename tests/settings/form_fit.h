// Checks that every text of a form fits the control that shows it, in the control's
// own font (the face fontconfig substitutes for the one asked for): nothing cut off.
#pragma once

#include <QString>

class QWidget;

// Labels, buttons, check boxes, the items of combo boxes and the titles of group
// boxes of Form. PixelSize > 0: every control's font must also have that pixel size.
void ExpectTextsFit(QWidget* Form, int PixelSize = 0);
// Text in Control's font fits Room pixels across and Control's height.
void ExpectTextFits(QWidget* Control, const QString& Text, int Room);
