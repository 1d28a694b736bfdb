// The program's icons, drawn as SVG and compiled into the executable. An action, menu
// item or dialog names its picture by its index in this list.
#pragma once

#include <QIcon>
#include <QString>

// The index of the program's own icon (window and desktop entry).
inline constexpr int AppImageIndex = 24;

// The resource path of picture Index ("" for an index without a picture of its own).
QString ImagePath(int Index);
// Picture Index as an icon, drawn sharp at every size asked for.
QIcon ImageIcon(int Index);
