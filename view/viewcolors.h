// The colours of the waveform view, its rulers and its decibel scale.
//
// The three view colours are colour numbers (see colors.h); one that names a system
// colour of another platform is drawn as the default of its role. The fixed colours are
// QRgb values, ready to be written into an RGB32 image.
#pragma once

#include <QRgb>
#include <cstdint>

#include "engine/colors.h"

constexpr QRgb ScaleTextColor = qRgb(0, 0, 0);          // ruler ticks and every text
constexpr QRgb GridColor = qRgb(0, 0, 0);               // first colour of the dashed grid lines (white the second)
constexpr QRgb GuideLineColor = qRgb(111, 135, 159);    // the full-scale guide lines of each lane
constexpr QRgb CentreLineColor = qRgb(140, 23, 23);     // the centre (silence) line of each lane
constexpr QRgb LaneSeparatorColor = qRgb(255, 255, 255);  // lines between lanes

// The RGB value of colour number Value, or of Default when Value's high byte is set.
constexpr QRgb ViewColorRgb(TColor Value, TColor Default) {
  const uint32_t number = static_cast<uint32_t>((Value & 0xFF000000) != 0 ? Default : Value);
  return qRgb(number & 0xFF, (number >> 8) & 0xFF, (number >> 16) & 0xFF);
}

// The cursor, the selection overlay blended over the wave area, and the band borders.
constexpr QRgb CursorColor = qRgb(255, 255, 0);
constexpr QRgb SelectionColor = qRgb(255, 238, 221);
constexpr int SelectionAlpha = 64;  // opacity of the selection overlay, of 255
constexpr QRgb BorderColor = qRgb(150, 150, 150);
