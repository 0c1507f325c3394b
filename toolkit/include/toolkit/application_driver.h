#pragma once
// The toolkit's application runner: owns the application delegate and everything the
// toolkit keeps between frames, and runs one frame per main-loop iteration for the platform.
#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "base/duration.h"
#include "toolkit/app_delegate.h"
#include "toolkit/frame_output.h"
#include "toolkit/frame_renderer.h"
#include "toolkit/input_router.h"
#include "toolkit/layer.h"
#include "toolkit/platform.h"
#include "toolkit/resource_database.h"
#include "toolkit/theme.h"
#include "trackparser/track_parser.h"

namespace orvel {

// The offset of a layer's root in a W × H window (1/256 px) by its placement kind: 0 at
// the origin, 1 centred, 2 beside the anchor rectangle, 3 above or below it, 4 and above
// centred on the anchor point; kinds from 2 on keep `current` without an anchor.
Size2 place_layer_root(std::uint32_t placement, std::int32_t gap,
                       const std::optional<LayerAnchor>& anchor, Size2 window, Size2 root,
                       Size2 current);

// The anchor of a layer opened from a node with layout record `origin`.
LayerAnchor anchor_from_origin(const LayoutRecord& origin, std::int32_t window_width,
                               std::int32_t window_height);

// Repaints the hovered and captured nodes and every node's overlay into each layer's overlay
// shapes; a layer whose overlay changed is marked for upload and redraw.
void compose_layer_shapes(std::vector<Layer>& layers, const RoutingState& routing,
                          ResourceDatabase* resources);

// The toolkit's drawing resources at a display scale: the font list at the theme's text
// sizes, the three icon glyph atlases built from the icon sheets and an empty text atlas.
std::unique_ptr<ResourceDatabase> make_resource_database(std::shared_ptr<const FontSet> font,
                                                         std::array<std::uint8_t, 4> text_sizes,
                                                         const std::vector<IconFontSource>& icon_fonts,
                                                         float display_scale);

class ApplicationDriver final : public PlatformApplication {
 public:
  // `layers` are the initial layers, bottom first. The clock is the monotonic clock of the
  // frames and of the input tracks.
  ApplicationDriver(std::unique_ptr<AppDelegate> delegate, std::vector<Layer> layers,
                    std::unique_ptr<ResourceDatabase> resources, MonotonicClock clock = steady_now);
  ~ApplicationDriver() override;

  bool is_dark_theme() override;
  void set_display_scale(std::uint32_t width, std::uint32_t height, float scale) override;
  void update_frame(PlatformServices& platform) override;
  void handle_input_event(const InputEvent& event, PlatformServices& platform) override;
  void request_quit() override;
  bool should_quit() override;
  void open_file(PersistentFile file) override;
  void render_frame(GpuResources& gpu) override;
  void release_gpu_resources() override;
  void create_gpu_resources(GpuResources& gpu, GpuFrameContext& frame) override;
  bool wants_frames() override { return frames_wanted; }

  // `handle_input_event` with what became of the event.
  InputOutcome route_input_event(const InputEvent& event, PlatformServices& platform);

  // The widget event context over the driver's layers and routing state.
  DispatchContext dispatch_context(PlatformServices* platform);

  // Released in this order.
  std::unique_ptr<AppDelegate> delegate;
  std::vector<Layer> layers;  // bottom to top
  std::vector<LayerOp> pending_layer_ops;
  SharedMessageQueue message_queue = std::make_shared<MessageQueue>();
  FrameRenderer renderer;  // the render objects
  RoutingState routing;
  InputState input;
  std::unique_ptr<ResourceDatabase> resources;
  std::shared_ptr<const Theme> theme;
  Duration last_update_time;
  Duration last_frame_time;
  float display_scale = 1.0f;
  std::optional<std::array<std::uint32_t, 2>> window_size;  // 1/256 logical px
  bool needs_relayout = false;
  bool dark = false;
  bool quit_latched = false;
  // The last frame changed something, asked for a redraw or left work queued; false lets the
  // loop wait for input. A tick or hook that moves something marks its layer for rendering,
  // which keeps frames coming while it moves (next_periodic_tick bounds the wait).
  bool frames_wanted = true;
  // A frame was presented: from then on each update makes one pipeline the first frame did
  // not need (prepare_next_pipeline_hook) until none is missing. Colour charts are not among
  // them: each holds over a megabyte in a software driver and most are never shown, so a
  // chart's pipeline is made when it is first drawn.
  bool presented_once = false;
  bool pipelines_pending = true;
  // Makes one of the application's own pipelines not made yet; false when none is left.
  std::function<bool(GpuResources&)> prepare_next_pipeline_hook;

  // Runs platform requests (dialogs, shares); without one they are dropped.
  PlatformRequestRunner run_platform_requests;
  // Messages a flush could not queue because the queue was busy; queued again next frame.
  MessageList kept_messages;
  // A frame stops handling messages once they took this long: the rest wait, in order, for the
  // next frame, so that the window answers between frames however much input is queued.
  Duration message_time_budget = Duration::from_millis(100);
  // The messages a frame left when its time ran out; the next frame handles them first.
  MessageList deferred_messages;
  MonotonicClock clock;

 private:
  struct Frame;
  void handle_messages(Frame& frame, PlatformServices& platform);
  void deliver_node_message(const NodeMessage& message, std::vector<std::unique_ptr<Message>>& stack,
                            PlatformServices& platform);
  void apply_layer_ops(Frame& frame);
  void step_layer(Layer& layer, Frame& frame, PlatformServices& platform);
  void paint_layer(Layer& layer, Frame& frame, PlatformServices& platform);
  void finish_frame(Frame& frame, PlatformServices& platform);
  void prepare_next_pipeline(PlatformServices& platform);
};

}  // namespace orvel
