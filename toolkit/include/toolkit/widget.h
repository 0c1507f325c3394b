#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "toolkit/any_ref.h"
#include "toolkit/frame_output.h"
#include "toolkit/node.h"
#include "trackparser/track_parser.h"

namespace orvel {

class PlatformServices;  // the window's services; defined by the platform layer
struct ViewportRecord;   // a viewport panel's rectangle (app_delegate.h)
class Theme;
struct ResourceDatabase;

// Work a layer is asked to do on the next frame.
struct LayerFlags {
  bool needs_rebuild = false;
  bool needs_layout = false;
  bool needs_placement = false;
  bool needs_paint = false;
  bool needs_overlay = false;
  bool needs_render = false;
  bool forced_repaint = false;
};

// What layout hands a widget: the node being measured or arranged (its layout record
// and children), the theme's spacing unit (1/256 px) that container gaps resolve to, and
// the frame's theme and fonts (null outside a frame).
struct LayoutContext {
  Node& node;
  std::int32_t spacing_unit = 0;
  AppDelegate* app = nullptr;
  const Theme* theme = nullptr;
  const ResourceDatabase* resources = nullptr;
};

// A layer's event context: what widgets may reach while handling events and ticks.
struct EventContext {
  std::uint64_t layer_id = 0;
  std::optional<NodeAddress>* focus_request = nullptr;  // focus at the end of the frame
  LayerFlags* flags = nullptr;
  AppDelegate* app = nullptr;
  PlatformServices* platform = nullptr;
  const InputState* input = nullptr;  // pointer tracks, for velocities
  // The frame's theme and fonts (null outside a frame), for handlers that measure text.
  const Theme* theme = nullptr;
  const ResourceDatabase* resources = nullptr;
  FlushContext flush;                 // queue, layer operations, platform requests
  // Frame hooks only: where viewport panels report their rectangles.
  std::vector<ViewportRecord>* viewport_records = nullptr;
};

// What a widget callback gets about its node.
struct NodeContext {
  EventContext& event;
  NodeAddress address;
  LayoutRecord frame;
  std::vector<Node>* children = nullptr;
  NodeId id = 0;

  // Flushes an output at once, stamped with this node's frame as the origin of layers it
  // opens and closing this node's layer for close operations.
  void emit(FrameOutput output) const;
};

// A pointer event as a widget sees it: the slot's contact, the position in the node's
// frame (logical px) and the platform's remaining fields.
struct PointerEvent {
  TrackContact contact;
  float x = 0;
  float y = 0;
  float tilt_x = 0;
  float tilt_y = 0;
  float pressure = 0;
  float distance = 0;
  std::uint8_t index = 0;
  std::uint8_t phase = 0;  // 0 down, 1 drag, 2 hover, 3 up
  std::uint8_t kind = 0;   // 0 mouse, 1 pen, 2 touch
  std::uint8_t capture_state = 0;
  bool handled = false;    // a deeper node reported handled
  bool cancelled = false;  // a copy sent after another node claimed the pointer
};

// Travel (logical px) a track must exceed before a drag starts: 3 for the mouse buttons
// (tracks 0–2), 6 for the pen (3–4), 10 for touch (5 and above).
constexpr float drag_threshold(std::uint8_t track_id) {
  return track_id <= 2 ? 3.0f : track_id <= 4 ? 6.0f : 10.0f;
}

// Pointer results of `handle_pointer`.
namespace pointer_result {
inline constexpr std::uint8_t kPass = 0;
inline constexpr std::uint8_t kHandled = 1;
inline constexpr std::uint8_t kStop = 2;
inline constexpr std::uint8_t kClaim = 4;
}  // namespace pointer_result

struct WheelInput {
  std::uint32_t delta_kind = 0;
  float delta_x = 0;
  float delta_y = 0;
  float x = 0;  // in the node's frame, logical px
  float y = 0;
  std::uint8_t pointer_kind = 0;  // 0 mouse, 1 pen, 2 touch
};

// A trackpad gesture at a point: 1 pan (both deltas), 2 magnify (delta_x).
struct PositionedInput {
  std::uint32_t kind = 0;
  float delta_x = 0;
  float delta_y = 0;
  float x = 0;  // in the node's frame, logical px
  float y = 0;
};

struct ShortcutInput {
  std::uint32_t key = 0;
  std::uint8_t released = 0;
  std::uint8_t shift = 0;
  std::uint8_t command = 0;
  std::uint8_t alt = 0;
};

struct KeyInput {
  std::uint32_t key = 0;
  std::uint8_t device = 1;  // 0 mouse, 1 keyboard
  std::uint8_t state = 0;   // 0 pressed, 1 released
};

struct TextInput {
  std::string text;
  // Composition only: start and length of the selection within the composed text.
  std::optional<std::pair<std::int32_t, std::int32_t>> selection;
};

using FocusedInput = std::variant<KeyInput, ShortcutInput, TextInput>;

struct HoverInput {
  float x = 0;  // in the node's frame, logical px
  float y = 0;
};

// A child clip: corners and four fade distances, 1/256 px relative to the node.
struct NodeClip {
  std::int32_t min_x = 0;
  std::int32_t min_y = 0;
  std::int32_t max_x = 0;
  std::int32_t max_y = 0;
  std::array<std::int32_t, 4> fades{};
};

// The behaviour of a node's element. Only `clone_box` and `options` are required; every
// other operation has the default stated beside it.
class Widget {
 public:
  virtual ~Widget() = default;

  virtual std::unique_ptr<Widget> clone_box() const = 0;
  // Absent means the fallback options.
  virtual std::optional<WidgetOptions> options(AppDelegate* app) const = 0;
  virtual void notify(const NodeContext& context, AnyRef payload);  // nothing
  virtual FrameOutput handle_node_message(const Message& message);  // empty output
  // Generated children, or none to keep the declared ones.
  virtual std::optional<std::vector<Node>> build_children(AppDelegate* app,
                                                          const NodeAddress& address);
  virtual std::optional<AnyMut> as_any();           // no state
  virtual void take_state(AnyMut previous_state);   // nothing
  virtual std::int32_t min_size(const LayoutContext& context, int axis) const;        // 0
  virtual std::int32_t preferred_size(const LayoutContext& context, int axis) const;  // 0
  virtual void measure(LayoutContext& context, int axis, bool stretch);  // overlay
  virtual void arrange(LayoutContext& context);                          // align children
  virtual void tick(const NodeContext& context, Duration elapsed);      // nothing
  virtual std::uint8_t handle_pointer(const NodeContext& context, const PointerEvent& event);
  virtual bool intercepts_point(std::int32_t x, std::int32_t y, const LayoutRecord& frame) const;
  virtual std::uint8_t handle_track_event(const NodeContext& context, const TrackEvent& event);
  virtual bool handle_wheel(const NodeContext& context, const WheelInput& event);
  // Offered before `handle_wheel` for pan and magnify gestures; true when taken.
  virtual bool handle_positioned_event(const NodeContext& context, const PositionedInput& event);
  virtual bool handle_shortcut(const NodeContext& context, const ShortcutInput& shortcut);
  // Owns the input; the default releases it and answers 0.
  virtual std::uint8_t handle_focused_input(const NodeContext& context, FocusedInput input);
  virtual void handle_hover(const NodeContext& context, const HoverInput& event);
  virtual void on_focus_gained(const NodeContext& context);
  virtual void on_focus_lost(const NodeContext& context);
  virtual std::uint8_t cursor_kind() const;  // 0 arrow
  virtual std::uint8_t frame_hook(const NodeContext& context);
  virtual void paint(Painter& painter, std::uint8_t mode);
  virtual void paint_after_children(Painter& painter, std::uint8_t mode);
  virtual void paint_overlay(Painter& painter);
  virtual std::optional<NodeClip> child_clip(Painter& painter);
};

// Widget base giving `clone_box` to copy-constructible T.
template <class T>
class WidgetOf : public Widget {
 public:
  std::unique_ptr<Widget> clone_box() const override {
    return std::make_unique<T>(static_cast<const T&>(*this));
  }
};

// Implemented by widgets that keep a frame output prepared at build time and emit copies
// of it (buttons, menu entries), so tests can read what they would send.
class PreparedOutputSource {
 public:
  virtual ~PreparedOutputSource() = default;
  virtual const FrameOutput& prepared_output() const = 0;
};

// Adds the frame's elapsed time to the node's tick time by its `tick_interval`; true when
// `tick` is due this frame. Stops the program on overflow.
bool advance_tick(Node& node, Duration elapsed);

}  // namespace orvel
