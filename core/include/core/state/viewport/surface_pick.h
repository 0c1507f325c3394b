#pragma once
// Picking the surface under a pixel of a panel: the pixel's ray against every shown surface's
// hierarchy (watertight test, nearest hit per surface, back faces skipped), nearest surface
// first, clicking through places where the displayed colour is fully transparent. Main thread.

#include <cstddef>
#include <optional>
#include <span>
#include <vector>

#include "core/model/surface_runtime.h"
#include "mathlib/vec.h"

namespace orvel {

struct EditorState;

// One surface the ray hits: where on its UV map, and how far from the ray's origin.
struct PickHit {
  std::size_t surface = 0;
  Vec2 uv;
  float distance_squared = 0.0f;
};

// What the pick asks of the layer sampler to see through transparent places.
class PickTransparency {
 public:
  virtual ~PickTransparency() = default;
  // Asked once per pick: whether some domain shows as the display colour. Without one the
  // nearest hit is taken without composing.
  virtual bool has_display_color(const EditorState& editor) = 0;
  // The composed alpha of the display colour of texture set `texture_set` (in range) at `uv`,
  // as seen from screen pixel (0, 0).
  virtual float color_alpha(const EditorState& editor, std::size_t texture_set, Vec2 uv) = 0;
};

// One hit per shown surface with a hierarchy whose nearest hit faces the ray, sorted by
// distance; equal distances keep surface order. `runtimes` are the surfaces' runtimes by
// position. A hierarchy or index list that points outside its arrays stops the program.
std::vector<PickHit> collect_pick_hits(std::span<const model::SurfaceRuntime> runtimes, Vec3 origin,
                                       Vec3 direction);

// Transparency as the layer sampler composes it: the display colour domain of each texture
// set's own visible layers.
class LayerPickTransparency final : public PickTransparency {
 public:
  bool has_display_color(const EditorState& editor) override;
  float color_alpha(const EditorState& editor, std::size_t texture_set, Vec2 uv) override;

 private:
  std::size_t color_domain_ = 0;
};

// The nearest shown surface under logical pixel (x, y) of panel `panel`, transparency aside;
// none without a view or a hit.
std::optional<std::size_t> surface_under_pixel(const EditorState& editor, std::size_t panel, float x, float y);

// Selects (select_surface) the surface under logical pixel (x, y) of panel `panel`, seen
// through its view's camera; nothing when nothing qualifies. False only when the panel has no
// view. Transparency is the layer sampler's unless another is given.
bool pick_surface_at_pixel(EditorState& editor, std::size_t panel, float x, float y);
bool pick_surface_at_pixel(EditorState& editor, std::size_t panel, float x, float y,
                           PickTransparency& transparency);

}  // namespace orvel
