#pragma once
// The editor's side of the camera controller: a panel's camera scene over the editor state
// (depth picks and bounds from the surfaces, navigation notices that drop or rebuild the
// panel's CPU-sampled material), the per-pointer-event clip-plane refresh of every panel and
// the frame update's camera tick. Built on the stack for one call; owns nothing. Main thread.

#include <cstddef>
#include <functional>
#include <optional>
#include <span>
#include <variant>

#include "base/duration.h"
#include "camera/camera_controller.h"
#include "camera/viewport_camera.h"
#include "core/model/panel.h"
#include "core/model/surface_runtime.h"
#include "core/state/panel_view_state.h"

namespace orvel {

struct EditorState;

// The nearest hit of a ray in front of its origin on the shown surfaces that have a
// hierarchy, both windings; on equal distances the earlier surface wins.
std::optional<Vec3> nearest_surface_point(std::span<const model::SurfaceRuntime> runtimes, Vec3 origin,
                                          Vec3 direction);

// The union of the hierarchy bounds of the surfaces that have built geometry; with
// `shown_only`, of the shown ones alone. None when there is no such surface.
std::optional<Bounds3> surface_bounds(std::span<const model::SurfaceRuntime> runtimes, bool shown_only);

class EditorCameraScene final : public CameraScene {
 public:
  // The scene of `panel` and its view, with the panel's active camera by content. Fast
  // navigation follows the editor's settings (on without settings or while they are held
  // for writing).
  EditorCameraScene(EditorState& editor, model::Panel& panel, PanelViewState& view,
                    const InputState* track_parser = nullptr);

  ViewportCameraControl& camera() override;
  // The view's logical size.
  std::pair<std::uint32_t, std::uint32_t> viewport_size() const override;
  const InputState* track_parser() const override { return track_parser_; }
  std::optional<Vec3> pick_point(float x, float y) override;
  std::optional<Bounds3> scene_bounds() const override;
  // With fast navigation a start drops the view's refresh state (the GPU material shows while
  // moving), a move resets it only when present; an end, or any phase without fast
  // navigation, opens or replaces it with the whole panel.
  void set_navigation_state(NavigationPhase phase) override;

  bool fast_navigation = true;

 private:
  EditorState& editor_;
  PanelViewState& view_;
  const InputState* track_parser_;
  std::variant<ViewportCamera3DControl, ViewportCamera2DControl> camera_;
};

// For every panel that has a view: the camera's clip planes are fitted to the shown surfaces
// and the view takes the panel's camera. (A controller ends its own navigation and reports
// it.) Run on pointer events while no interaction modal is requested.
void refresh_panel_cameras(EditorState& editor, const InputState* track_parser);

// The frame update's camera tick for `EditorFrameServices::tick_camera_navigation`: advances
// the panel's travel and inertia through its camera scene, with the frame's track parser
// (may be null), then the view takes the panel's camera. `editor` must outlive the function.
std::function<bool(model::Panel&, PanelViewState&, Duration, const InputState*)> panel_camera_ticker(
    EditorState& editor);

}  // namespace orvel
