// Colour numbers as the settings store them: red in the low byte, green in the second,
// blue in the third ($00BBGGRR). A number with a non-zero high byte names a system
// colour of another platform. The three colours a waveform view draws with, and their
// defaults, live here, below both the settings and the view.
#pragma once

#include <cstdint>

using TColor = int32_t;

// The RGB value of colour number Value as Qt's QRgb holds one: 0xFFRRGGBB, opaque. The
// high byte of Value is not read.
constexpr uint32_t ColorRgb(TColor Value) {
  const auto number = static_cast<uint32_t>(Value);
  return 0xFF000000u | (number & 0xFF) << 16 | (number & 0xFF00) | (number >> 16 & 0xFF);
}

constexpr TColor DefaultViewBackColor = 0x1E1E1E;   // background of the wave area
constexpr TColor DefaultViewScaleColor = 0xDCDCDC;  // background of the ruler and the scale
constexpr TColor DefaultViewWaveColor = 0xFFBF00;   // the waveform: RGB(0, 191, 255)

// The three colours a view draws with, as colour numbers.
struct TViewColors {
  TColor Back = DefaultViewBackColor;
  TColor Scale = DefaultViewScaleColor;
  TColor Wave = DefaultViewWaveColor;
  bool operator==(const TViewColors&) const = default;
};
