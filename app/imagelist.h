// The program's icons, drawn as SVG and compiled into the executable. An action, menu
// item or dialog names its picture by its index in this list.
#pragma once

#include <QIcon>
#include <QString>

// Entries of the list; an index without a picture of its own gives an empty icon.
inline constexpr int ImageCount = 28;
// The index of the program's own icon (window and desktop entry).
inline constexpr int AppImageIndex = 24;

// The resource path of picture Index ("" when it has none).
QString ImagePath(int Index);
// Picture Index as an icon, drawn sharp at every size asked for.
QIcon ImageIcon(int Index);
