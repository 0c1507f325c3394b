#include "state/tool/record_painter.h"

#include <atomic>

namespace orvel {

namespace record_painter_detail {
namespace {
std::atomic<bool> wide_lanes_allowed{true};
}  // namespace

bool wide_lanes() {
#if defined(ORVEL_BLEND_AVX)
  static const bool yes = __builtin_cpu_supports("avx2") && __builtin_cpu_supports("fma");
  return yes && wide_lanes_allowed.load(std::memory_order_relaxed);
#else
  return false;
#endif
}

}  // namespace record_painter_detail

// Whether a dab's texels need nothing but their corner weights and the texels themselves: the
// round tip, unit influence, one source colour per target, no alpha lock, and only the
// four-channel formats. RecordPainter then paints them straight from the records.
bool paints_from_records(const BrushPass& pass, const DabSetup& setup) {
  if (!setup.unit_influence || setup.per_texel_source || setup.paint.alpha_lock ||
      !is_round_tip(pass.falloff, pass.tip))
    return false;
  for (const DabTarget& t : setup.targets) {
    const bool fits = std::visit(
        [&](const auto& data) {
          using T = typename std::decay_t<decltype(data)>::texel_type;
          return kFourWide<T>;
        },
        t.canvas->value);
    if (!fits) return false;
  }
  return true;
}

void allow_wide_texel_lanes(bool allowed) {
  record_painter_detail::wide_lanes_allowed.store(allowed, std::memory_order_relaxed);
}

}  // namespace orvel
