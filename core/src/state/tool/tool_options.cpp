#include "core/state/tool/tool_options.h"

#include "core/state/tool/brush_preview.h"
#include "core/state/tool/paint_brush.h"
#include "record/schema.h"

#include <cmath>
#include <type_traits>
#include <variant>

namespace orvel {

namespace {

template <class T>
bool take(TrackedValue<T>& setting, const PropertyChange& change) {
  if (setting.id != change.id) return false;
  const T* value = change.value_as<T>();
  if (!value) return false;
  if constexpr (std::is_same_v<T, float>) {
    if (!std::isfinite(*value)) return false;
  }
  // A one-byte enum past its last variant is a stray byte, not a setting.
  if constexpr (model::UnitEnum<T>) {
    if (static_cast<std::size_t>(*value) >= model::enum_count<T>()) return false;
  }
  if (setting.value == *value) return false;
  setting.value = *value;
  return true;
}

// Every setting of the module is offered the change; the result is the OR.
template <class M>
bool apply_all(M& module, const PropertyChange& change) {
  bool changed = false;
  for_each_setting(module, [&](const SettingInfo&, auto& setting) { changed = take(setting, change) || changed; });
  return changed;
}

}  // namespace

bool apply_property_change(SurfacePaintKernel& m, const PropertyChange& c) { return apply_all(m, c); }
bool apply_property_change(ViewportShape& m, const PropertyChange& c) { return apply_all(m, c); }
bool apply_property_change(SurfaceInfluenceProvider& m, const PropertyChange& c) { return apply_all(m, c); }
bool apply_property_change(BrushFalloff& m, const PropertyChange& c) { return apply_all(m, c); }
bool apply_property_change(BrushInputDynamics& m, const PropertyChange& c) { return apply_all(m, c); }
bool apply_property_change(PointerStabilizer& m, const PropertyChange& c) { return apply_all(m, c); }
bool apply_property_change(BrushTip& m, const PropertyChange& c) { return apply_all(m, c); }
bool apply_property_change(BrushJitter& m, const PropertyChange& c) { return apply_all(m, c); }

bool apply_property_change(BrushSettings& brush, const PropertyChange& change) {
  const bool changed = apply_all(brush, change);
  if (changed && brush.preview) {
    // A poisoned preview keeps its image; the refresh skips it too.
    clear_brush_preview(*brush.preview);
  }
  // Texel lists scanned under the old settings are not reused by the running stroke.
  if (changed && brush.stroke && brush.stroke->stroke && brush.stroke->stroke->pass) {
    if (const auto& cache = brush.stroke->stroke->pass->cache) {
      if (auto lists = cache->lists.write()) std::vector<std::vector<TexelRecord>>().swap(**lists);
    }
  }
  return changed;
}

bool apply_property_change(ToolState& state, const PropertyChange& change) {
  return std::visit(
      [&](auto& tool) -> bool {
        using T = std::decay_t<decltype(tool)>;
        if constexpr (std::is_same_v<T, BrushSettings>) {
          return apply_property_change(tool, change);
        } else {
          return apply_all(tool, change);
        }
      },
      state.value);
}

}  // namespace orvel
