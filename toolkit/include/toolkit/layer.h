#pragma once
#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "toolkit/frame_output.h"
#include "toolkit/node.h"
#include "toolkit/shape_animation.h"
#include "toolkit/shape_buffer.h"
#include "toolkit/widget.h"

namespace orvel {

// Where a layer opened from a node sits: the point as fractions of the window's width and
// height, and the anchor's size in 1/256 px.
struct LayerAnchor {
  float fx = 0;
  float fy = 0;
  std::int32_t width = 0;
  std::int32_t height = 0;
};

// Input policies of a layer.
struct InputPolicy {
  static constexpr std::uint8_t kPassThrough = 0;  // a miss goes on to the layers below
  static constexpr std::uint8_t kModal = 1;        // a miss stops here
  static constexpr std::uint8_t kPopup = 2;        // a miss stops here; a press outside closes it
};

// One layer of the user interface: a root widget, the tree built from it and its
// per-frame state. Layers are drawn and searched in list order, last on top.
struct Layer {
  // Declared parts, set by the builder.
  std::string name;
  std::uint64_t id = 0;  // unique among the layers alive at once
  std::unique_ptr<Widget> root_widget;
  std::uint32_t placement = 0;  // 0 fill, 1 centred, 2 beside anchor, 3 above/below, 4+ on point
  std::int32_t placement_gap = 0;
  std::optional<LayerAnchor> anchor;
  std::array<float, 3> animation_timing{0.05f, 0.05f, 0.15f};  // appear, disappear, change
  std::uint8_t animate_rebuilds = 0;
  std::optional<std::uint32_t> backdrop;  // RGBA, red in the lowest byte
  std::uint8_t input_policy = InputPolicy::kPassThrough;

  // Per-frame state, never cloned.
  std::unique_ptr<Node> root;
  std::optional<NodeAddress> focus_request;
  LayerFlags flags;
  std::uint8_t lifecycle = 0;  // 0 new, 1 open, 2 closing
  ShapeAnimation shapes;       // displayed shapes, tracks, clip banks, upload bookkeeping
  std::vector<Shape> overlay;  // hover, capture and overlay repaints above the shapes
  ShapeBuffer gpu_shapes;
  PainterFrame paint_storage;  // the emptied output of the last paint, reused
  Duration idle;               // time without running tracks
  bool compacted = false;      // animation storage trimmed after idling

  // A new layer with a fresh identifier and every update flag that a first build needs.
  Layer();
  Layer(std::string name, std::unique_ptr<Widget> root_widget);
  Layer(Layer&&) noexcept;
  Layer& operator=(Layer&&) noexcept;
  ~Layer();

  // A fresh layer from the declared parts (root widget cloned, new identifier) with empty
  // per-frame state.
  Layer clone_declared() const;

  // Builds the root node from the root widget (first build) and marks the layer open.
  void build_root(AppDelegate* app = nullptr);

  // A node message delivered into the layer asks for a rebuild and a redraw.
  void mark_for_node_message();
  // The same, and every node regenerates its children.
  void invalidate();
};

// A popup's layer: placed beside the node that opens it, closed by a press outside, with
// the popup parameters (timing 0.05, 0.05, 0.15 and its rebuilds animated).
Layer popup_layer(std::string name, std::unique_ptr<Widget> root_widget);

// A ready-to-run layer from a layer record: the description copied (root widget cloned),
// every runtime part empty, so its first frame builds, lays out and paints everything.
inline Layer instantiate_layer(const Layer& source) { return source.clone_declared(); }

// A pointer capture: state 0 captured at a press (events go to the chain from the root),
// 1 claimed by a widget (that node alone), 2 none.
struct PointerCapture {
  NodeAddress target;
  std::uint8_t state = 2;
};

// Slot of a capture from the event's source kind and button.
std::size_t capture_slot(std::uint8_t source_kind, std::uint8_t button);

using NodePredicate = std::function<bool(const WidgetOptions&)>;
bool is_focus_target(const WidgetOptions& options);  // focusable and pointer mode 1
bool is_hover_target(const WidgetOptions& options);  // pointer mode 1
bool is_pointer_target(const WidgetOptions& options);  // pointer mode not 0

// Path of the node under (x, y) (1/256 px, layer coordinates) that satisfies the
// predicate, searching the topmost child first; rectangles are closed.
std::optional<NodePath> hit_test(Node& root, std::int32_t x, std::int32_t y,
                                 const NodePredicate& predicate);

// Same layer and same path.
bool same_target(const NodeAddress& a, const NodeAddress& b);

// The layer with this identifier, or null.
Layer* find_layer(std::vector<Layer>& layers, std::uint64_t id);

struct ResolvedTarget {
  Layer* layer = nullptr;
  std::vector<Node*> nodes;  // root to target, or the target alone for a claimed capture
};
// Resolves a capture to its node list; nothing when its layer is gone, has no root, or
// (claimed) an index is out of range.
std::optional<ResolvedTarget> resolve_address(std::vector<Layer>& layers,
                                              const PointerCapture& capture);

// The routing state the driver keeps next to the track parser.
struct RoutingState {
  std::optional<NodeAddress> hover_target;
  std::optional<NodeAddress> focus_target;
  std::vector<PointerCapture> captures;
  std::vector<std::uint32_t> consumed_keys;
};

// What event delivery needs: the layers, the routing and track state, and where outputs
// that widgets emit go.
struct DispatchContext {
  std::vector<Layer>& layers;
  RoutingState& routing;
  InputState& input;
  AppDelegate* app = nullptr;
  PlatformServices* platform = nullptr;
  SharedMessageQueue queue = nullptr;
  std::vector<LayerOp>* layer_ops = nullptr;
  PlatformRequestRunner run_platform_requests = nullptr;
  MessageList* kept_messages = nullptr;
  const Theme* theme = nullptr;
  const ResourceDatabase* resources = nullptr;

  // The layer's event context for widgets.
  EventContext event_context(Layer& layer) const;
};

// The node context of a node reached at `address`.
NodeContext make_node_context(EventContext& event, const NodeAddress& address, Node& node);

// Moves the focus to `new_target`, telling the old node it lost the focus and the new one
// it gained it. Nothing happens when the target does not change.
void update_focus(DispatchContext& context, const std::optional<NodeAddress>& new_target);

// The platform pointer fields the toolkit passes on to widgets.
struct PointerInput {
  float x = 0;  // window position, logical px
  float y = 0;
  float tilt_x = 0;
  float tilt_y = 0;
  float pressure = 0;
  float distance = 0;
  std::uint8_t index = 0;
  std::uint8_t phase = 0;
  std::uint8_t kind = 0;
};

// Delivers a pointer event along the captured chain of its slot, deepest first; a widget
// may stop it (2) or claim the pointer (4 and above). True when a node handled it.
bool deliver_pointer(DispatchContext& context, std::size_t slot, const PointerInput& event);

// Delivers each track event to every node of the captured chain of its slot.
void deliver_track_events(DispatchContext& context, const std::vector<TrackEvent>& events);

}  // namespace orvel
