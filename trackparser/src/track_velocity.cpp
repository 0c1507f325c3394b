/*
 * Estimates a contact's velocity from its samples of the last 100 ms, giving zero when fewer than
 * two remain.
 */
#include <algorithm>

#include "trackparser/track_parser.h"

namespace orvel {

std::array<float, 2> track_velocity(const TrackContact& contact, Duration now) {
  if (contact.recent_count < 2) return {0, 0};
  const Duration cutoff = now.saturating_sub(Duration::from_millis(100));
  std::array<const TrackSample*, 5> samples{};
  std::size_t n = 0;
  for (const auto& r : contact.recent)
    if (r && r->time >= cutoff) samples[n++] = &*r;
  if (n < 2) return {0, 0};
  // The sample buffer is circular, so slot order need not be time order.
  std::stable_sort(samples.begin(), samples.begin() + n,
                   [](const TrackSample* a, const TrackSample* b) { return a->time < b->time; });
  float sum_x = 0;
  float sum_y = 0;
  float total = 0;
  for (std::size_t i = 1; i < n; ++i) {
    const TrackSample& a = *samples[i - 1];
    const TrackSample& b = *samples[i];
    const float dt = b.time.saturating_sub(a.time).as_secs_f32();
    // Pairs with equal times are skipped to avoid dividing by zero. Weighting by dt makes the
    // result net displacement over total time.
    if (dt > 0) {
      sum_x += (b.x - a.x) / dt * dt;
      sum_y += (b.y - a.y) / dt * dt;
      total += dt;
    }
  }
  if (total > 0) return {sum_x / total, sum_y / total};
  return {0, 0};
}

std::array<float, 2> track_velocity(const TrackContact& contact) {
  return track_velocity(contact, steady_now());
}

}  // namespace orvel
