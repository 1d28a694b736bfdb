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

// The three view colours as the view draws them.
struct TViewRgb {
  QRgb Back, Scale, Wave;
};

// The RGB values Colors are drawn in: a colour number that names a system colour of
// another platform (its high byte set) is drawn as the default of its role.
constexpr TViewRgb ViewRgbOf(const TViewColors& Colors) {
  const auto drawn = [](TColor Value, TColor Default) {
    return static_cast<QRgb>(ColorRgb((Value & 0xFF000000) != 0 ? Default : Value));
  };
  return {drawn(Colors.Back, DefaultViewBackColor), drawn(Colors.Scale, DefaultViewScaleColor),
          drawn(Colors.Wave, DefaultViewWaveColor)};
}

// The cursor, the selection overlay blended over the wave area, and the band borders.
constexpr QRgb CursorColor = qRgb(255, 255, 0);
constexpr QRgb SelectionColor = qRgb(255, 238, 221);
constexpr int SelectionAlpha = 64;  // opacity of the selection overlay, of 255
constexpr QRgb BorderColor = qRgb(150, 150, 150);
