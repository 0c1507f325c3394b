/*
 * Finds which node an input event belongs to and passes the event to the widgets there. hit_test
 * turns a point into a path of child indexes. A PointerCapture keeps such a path with its layer
 * id, and delivery resolves it to nodes again for each event, so a target that is gone simply gets
 * nothing. Pointer and track events climb from the deepest node to the root, or go to a single
 * node once the capture is claimed. Focus changes use the same address lookup, and the routing
 * state they share lives in the DispatchContext.
 */
#include "toolkit/layer.h"

namespace orvel {

// Gives each source kind its own slots: kind 0 uses 0 to 2, with every button from 2 up sharing
// slot 2, kind 1 uses 3 and 4, and other kinds start at 5, so button 3 there gives slot 8. There
// is no upper limit here; deliver_pointer rejects a slot beyond the capture table.
std::size_t capture_slot(std::uint8_t source_kind, std::uint8_t button) {
  switch (source_kind) {
    case 0:
      return button < 2 ? button : 2;
    case 1:
      return button == 0 ? 3 : 4;
    default:
      return std::size_t{button} + 5;
  }
}

// Focus and hover need pointer_mode to be exactly 1, while any nonzero mode is enough for a
// pointer target.
bool is_focus_target(const WidgetOptions& o) { return o.focusable == 1 && o.pointer_mode == 1; }
bool is_hover_target(const WidgetOptions& o) { return o.pointer_mode == 1; }
bool is_pointer_target(const WidgetOptions& o) { return o.pointer_mode != 0; }

namespace {

// The right and bottom edges count as inside, so a point on an edge shared by two siblings is in
// both and the search order decides. The sums are 64-bit, so position plus size cannot overflow.
bool contains(const Node& node, std::int32_t x, std::int32_t y) {
  const std::int64_t left = node.position[0];
  const std::int64_t top = node.position[1];
  return x >= left && x <= left + node.size[0] && y >= top && y <= top + node.size[1];
}

// Goes through children from last to first, so the later of two overlapping siblings wins, and
// asks descendants before the child itself, so the deepest accepted node wins. A child that does
// not contain the point hides its whole subtree. On failure the path is back to what it was on
// entry.
bool search(Node& node, std::int32_t x, std::int32_t y, const NodePredicate& predicate,
            NodePath& path) {
  for (std::size_t i = node.children.size(); i-- > 0;) {
    Node& child = node.children[i];
    if (!contains(child, x, y)) continue;
    // Once the path is full, deeper levels are still searched but not recorded, so the path ends
    // at the last ancestor that fitted. Only an index pushed here may be popped here.
    const bool pushed = !path.full();
    if (pushed) path.push(static_cast<std::uint16_t>(i));
    // The parent can take the point from a child that would accept it; dropping the child's index
    // leaves the path naming the parent.
    if (node.widget && node.widget->intercepts_point(x, y, node.frame()) &&
        predicate(child.options)) {
      if (pushed) path.pop();
      return true;
    }
    if (search(child, x, y, predicate, path)) return true;
    if (predicate(child.options)) return true;
    if (pushed) path.pop();
  }
  return false;
}

}  // namespace

// An empty path is a valid hit and names the root, as when the root's widget intercepts the point.
// The root is not tested with the predicate itself.
std::optional<NodePath> hit_test(Node& root, std::int32_t x, std::int32_t y,
                                 const NodePredicate& predicate) {
  NodePath path;
  if (search(root, x, y, predicate, path)) return path;
  return std::nullopt;
}

bool same_target(const NodeAddress& a, const NodeAddress& b) {
  return a.layer == b.layer && a.path == b.path;
}

Layer* find_layer(std::vector<Layer>& layers, std::uint64_t id) {
  for (auto& layer : layers)
    if (layer.id == id) return &layer;
  return nullptr;
}

// Yields the chain from the root down to the target, or the target alone when the capture is
// claimed (state 1). A result holds at least one node.
std::optional<ResolvedTarget> resolve_address(std::vector<Layer>& layers,
                                              const PointerCapture& capture) {
  Layer* layer = find_layer(layers, capture.target.layer);
  if (!layer || !layer->root) return std::nullopt;
  std::vector<Node*> chain = nodes_on_path(*layer->root, capture.target.path);
  if (chain.empty()) return std::nullopt;
  if (capture.state == 1) chain = {chain.back()};
  return ResolvedTarget{layer, std::move(chain)};
}

// The result points into the layer, so it must not outlive it; focus requests and flags written
// through it land in the layer itself.
EventContext DispatchContext::event_context(Layer& layer) const {
  EventContext e;
  e.layer_id = layer.id;
  e.focus_request = &layer.focus_request;
  e.flags = &layer.flags;
  e.app = app;
  e.platform = platform;
  e.input = &input;
  e.theme = theme;
  e.resources = resources;
  e.flush.layer_id = layer.id;
  e.flush.queue = queue;
  e.flush.layer_ops = layer_ops;
  e.flush.run_platform_requests = run_platform_requests;
  e.flush.kept_messages = kept_messages;
  return e;
}

NodeContext make_node_context(EventContext& event, const NodeAddress& address, Node& node) {
  return NodeContext{event, address, node.frame(), &node.children, node.id};
}

namespace {

// The node at an address together with its layer, when both still exist.
std::pair<Layer*, Node*> resolve_node(std::vector<Layer>& layers, const NodeAddress& address) {
  Layer* layer = find_layer(layers, address.layer);
  if (!layer || !layer->root) return {nullptr, nullptr};
  auto chain = nodes_on_path(*layer->root, address.path);
  if (chain.empty()) return {nullptr, nullptr};
  return {layer, chain.back()};
}

// Address of the i-th node of a chain that starts at the root of `target`'s layer.
NodeAddress prefix_address(const NodeAddress& target, std::size_t length) {
  NodeAddress a{target.layer, {}};
  for (std::size_t i = 0; i < length && i < target.path.size(); ++i) a.path.push(target.path[i]);
  return a;
}

// Falls back to the last contact when the current one is not active, so an event that arrives
// after a contact has ended can still carry one.
const TrackContact* contact_of(const InputState& input, std::size_t slot) {
  const InputTrack* track = input.track(slot);
  if (!track) return nullptr;
  if (track->contact.active()) return &track->contact;
  if (track->last_contact) return &*track->last_contact;
  return nullptr;
}

// Node origins count in 1/256 of a window unit: window 10 with origin 640 gives 10 - 2.5 = 7.5.
float to_local(float window, std::int32_t origin) {
  return window - static_cast<float>(origin) / 256.0f;
}

}  // namespace

// The old node is told of the loss before the new one is told of the gain, and the stored target
// changes only after both calls, so during them the routing state still names the old target. A
// node that no longer resolves is skipped, yet the new target is stored all the same.
void update_focus(DispatchContext& context, const std::optional<NodeAddress>& new_target) {
  auto& stored = context.routing.focus_target;
  if (new_target && stored && same_target(*new_target, *stored)) return;
  if (!new_target && !stored) return;
  if (stored) {
    auto [layer, node] = resolve_node(context.layers, *stored);
    if (node && node->widget) {
      EventContext event = context.event_context(*layer);
      node->widget->on_focus_lost(make_node_context(event, *stored, *node));
    }
  }
  if (new_target) {
    auto [layer, node] = resolve_node(context.layers, *new_target);
    if (node && node->widget) {
      EventContext event = context.event_context(*layer);
      node->widget->on_focus_gained(make_node_context(event, *new_target, *node));
    }
  }
  stored = new_target;
}

bool deliver_pointer(DispatchContext& context, std::size_t slot, const PointerInput& input) {
  auto& captures = context.routing.captures;
  if (slot >= captures.size() || captures[slot].state == 2) return false;
  // Kept as a copy because a claim rewrites the slot, while address_of still needs the old target
  // to address the cancelled events.
  const PointerCapture capture = captures[slot];
  auto resolved = resolve_address(context.layers, capture);
  if (!resolved) return false;
  EventContext event = context.event_context(*resolved->layer);
  auto& chain = resolved->nodes;

  // Address of chain entry i: a claimed capture names its node; otherwise entry i lies
  // i levels below the root.
  auto address_of = [&](std::size_t i) {
    return capture.state == 1 ? capture.target : prefix_address(capture.target, i);
  };
  auto call = [&](std::size_t i, std::uint8_t capture_state, bool handled, bool cancelled,
                  std::uint8_t& result) {
    const TrackContact* contact = contact_of(context.input, slot);
    if (!contact) return false;
    Node& node = *chain[i];
    PointerEvent e;
    e.contact = *contact;
    e.x = to_local(input.x, node.position[0]);
    e.y = to_local(input.y, node.position[1]);
    e.tilt_x = input.tilt_x;
    e.tilt_y = input.tilt_y;
    e.pressure = input.pressure;
    e.distance = input.distance;
    e.index = input.index;
    e.phase = input.phase;
    e.kind = input.kind;
    e.capture_state = capture_state;
    e.handled = handled;
    e.cancelled = cancelled;
    result = node.widget ? node.widget->handle_pointer(
                               make_node_context(event, address_of(i), node), e)
                         : 0;
    return true;
  };

  bool handled = false;
  for (std::size_t i = chain.size(); i-- > 0;) {
    std::uint8_t r = 0;
    if (!call(i, capture.state, handled, false, r)) return false;
    if (r == pointer_result::kStop) return true;
    if (r >= pointer_result::kClaim) {
      PointerCapture& slot_capture = captures[slot];
      if (capture.state != 1) {
        // Entry i is reached by the first i steps of the path: with target path 2, 0, 1, a claim
        // at i = 1 stores path 2. Later events then resolve to that node alone.
        slot_capture.target = prefix_address(capture.target, std::min(i, capture.target.path.size()));
      }
      slot_capture.state = 1;
      // The nodes that saw the event, deepest first and the claimer last, get a
      // cancelled copy.
      for (std::size_t j = chain.size(); j-- > i;) {
        std::uint8_t ignored = 0;
        if (!call(j, 0, false, true, ignored)) break;
      }
      return true;
    }
    // Being handled does not end the walk; the ancestors still get the event, with the flag set.
    if (r & 1) handled = true;
  }
  return handled;
}

// Unlike pointer events, these reach every widget on the chain: no result is read and the capture
// stays as it is. The track id doubles as the capture slot.
void deliver_track_events(DispatchContext& context, const std::vector<TrackEvent>& events) {
  for (const TrackEvent& track_event : events) {
    const std::size_t slot = track_event.track_id;
    if (slot >= context.routing.captures.size()) continue;
    const PointerCapture capture = context.routing.captures[slot];
    if (capture.state == 2) continue;
    auto resolved = resolve_address(context.layers, capture);
    if (!resolved) continue;
    EventContext event = context.event_context(*resolved->layer);
    auto& chain = resolved->nodes;
    for (std::size_t i = chain.size(); i-- > 0;) {
      Node& node = *chain[i];
      if (!node.widget) continue;
      TrackEvent local = track_event;
      local.x = to_local(track_event.x, node.position[0]);
      local.y = to_local(track_event.y, node.position[1]);
      const NodeAddress address =
          capture.state == 1 ? capture.target : prefix_address(capture.target, i);
      node.widget->handle_track_event(make_node_context(event, address, node), local);
    }
  }
}

}  // namespace orvel
