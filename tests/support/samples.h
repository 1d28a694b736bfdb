// Test audio in code: a ramp whose samples tell where they came from.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

// Sample I of the ramp: never 0, and no value repeats within 30000 samples, so a
// range of it can be found exactly in an output.
inline int16_t RampSample(int64_t I) { return static_cast<int16_t>(1 + (I * 13) % 30000); }

// The first Count samples of the ramp.
inline std::vector<int16_t> Ramp(size_t Count) {
  std::vector<int16_t> samples(Count);
  for (size_t i = 0; i < Count; ++i) samples[i] = RampSample(static_cast<int64_t>(i));
  return samples;
}
