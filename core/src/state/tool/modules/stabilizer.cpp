/*
 * Smooths pointer input in two stages: a moving average over recent samples, then a rope that
 * drags the output point behind the average. The ring and rope point persist between calls, so
 * samples must arrive in stroke order, with the first one reporting phase 0 to reset them.
 */
#include "core/state/tool/modules/stabilizer.h"

#include <cmath>
#include <cstdint>

namespace orvel {

ToolSample stabilize_stroke_sample(PointerStabilizer& s, const ToolSample& sample) {
  if (!s.enabled.value) {
    std::vector<PointerStabilizer::RingSample>().swap(s.ring);  // releases the storage
    s.ring_index = 0;
    s.target = {0.0f, 0.0f};
    s.rope_point = {0.0f, 0.0f};
    return sample;
  }
  const bool begin = sample_phase(sample) == 0;
  model::Vec2f averaged{sample.x, sample.y};
  float pressure = sample.pressure;

  const auto n = static_cast<std::int32_t>(s.average_samples.value);
  if (n >= 2) {
    const auto count = static_cast<std::size_t>(n);
    const PointerStabilizer::RingSample current{{sample.x, sample.y}, sample.pressure};
    s.ring.resize(count, current);
    // Every stroke starts at its pen-down point with the pressure tapering in.
    if (begin)
      for (auto& e : s.ring) e = {current.position, 0.0f};
    // The index can be out of bounds after the sample count has been lowered.
    if (s.ring_index >= count) s.ring_index = 0;
    s.ring[s.ring_index] = current;
    s.ring_index = (s.ring_index + 1) % count;
    float sx = 0.0f;
    float sy = 0.0f;
    float sp = -0.0f;
    for (const auto& e : s.ring) {
      sx += e.position[0];
      sy += e.position[1];
      sp += e.pressure;
    }
    const auto nf = static_cast<float>(count);
    averaged = {sx / nf, sy / nf};
    // Ring slots zeroed at pen-down make pressure ramp up: four samples at a steady 0.8 yield 0.2,
    // 0.4, 0.6 and 0.8.
    pressure = sp / nf;
  }

  model::Vec2f out = averaged;
  const float rope = s.rope_length.value;
  if (rope > 0.0f) {
    s.target = averaged;
    if (begin) s.rope_point = averaged;
    const float dx = averaged[0] - s.rope_point[0];
    const float dy = averaged[1] - s.rope_point[1];
    const float d = std::sqrt(dx * dx + dy * dy);
    // Moves only by the excess: at distance 10 with rope 4, the point advances 6. A positive rope
    // also means d is not zero in the division.
    if (d >= rope) {
      const float k = (d - rope) / d;
      s.rope_point = {s.rope_point[0] + dx * k, s.rope_point[1] + dy * k};
    }
    out = s.rope_point;
  }

  ToolSample result = sample;
  result.x = out[0];
  result.y = out[1];
  result.pressure = pressure;
  return result;
}

}  // namespace orvel
