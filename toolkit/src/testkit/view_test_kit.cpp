#include "toolkit/view_test_kit.h"

#include <cxxabi.h>
#include <fmt/format.h>

#include <deque>
#include <typeinfo>

#include "base/fatal.h"
#include "base/rounding.h"

namespace orvel::testkit {
namespace {

std::string type_name(const Widget& w) {
  int status = 0;
  const char* mangled = typeid(w).name();
  char* demangled = abi::__cxa_demangle(mangled, nullptr, nullptr, &status);
  std::string out = status == 0 && demangled ? demangled : mangled;
  std::free(demangled);
  return out;
}

void collect(Node& node, std::vector<Node*>& out) {
  out.push_back(&node);
  for (auto& child : node.children) collect(child, out);
}

std::optional<NodeAddress> first_autofocus(Node& node) {
  if (node.options.autofocus) return node.address;
  for (auto& child : node.children)
    if (auto found = first_autofocus(child)) return found;
  return std::nullopt;
}

void dump_into(const Node& node, int depth, std::string& out) {
  const RectPx r = rect_px(node);
  out += fmt::format("{:{}}{} id={:016x} [{} {} {} {}]\n", "", depth * 2,
                     node.widget ? type_name(*node.widget) : std::string("(none)"), node.id, r.x,
                     r.y, r.width, r.height);
  for (const auto& child : node.children) dump_into(child, depth + 1, out);
}

void mark_all_unexpanded(Node& node) {
  node.expansion = 0;
  for (auto& child : node.children) mark_all_unexpanded(child);
}

}  // namespace

RectPx rect_px(const Node& node) {
  return {node.position[0] / 256.0f, node.position[1] / 256.0f, node.size[0] / 256.0f,
          node.size[1] / 256.0f};
}

ViewHarness::ViewHarness(std::unique_ptr<Widget> root_view, float width, float height)
    : width_(round_to<std::int32_t>(width * 256.0f)),
      height_(round_to<std::int32_t>(height * 256.0f)),
      input_([ms = now_ms_] { return Duration::from_millis(*ms); }) {
  layers_.emplace_back("ui", std::move(root_view));
  frame();
}

Node& ViewHarness::root(std::size_t layer_index) {
  Layer& l = layers_.at(layer_index);
  if (!l.root) fatal("layer has no root");
  return *l.root;
}

DispatchContext ViewHarness::dispatch_context() {
  DispatchContext c{layers_, routing_, input_};
  c.app = app;
  c.queue = queue_;
  c.layer_ops = &pending_ops_;
  c.run_platform_requests = [this](std::vector<PlatformRequest> r, SharedMessageQueue) {
    for (auto& req : r) requests_.push_back(std::move(req));
  };
  c.kept_messages = &kept_;
  return c;
}

void ViewHarness::frame() {
  const Duration elapsed = Duration::from_millis(*now_ms_ - last_frame_ms_);
  last_frame_ms_ = *now_ms_;
  {
    DispatchContext c = dispatch_context();
    deliver_hold_events(c);
  }
  deliver_queue();
  apply_layer_ops();
  for (auto& layer : layers_) update_layer(layer, elapsed);

  // Focus requests: the topmost layer's request wins.
  std::optional<std::optional<NodeAddress>> request;
  for (auto& layer : layers_) {
    if (layer.focus_request) request = layer.focus_request;
    layer.focus_request.reset();
  }
  if (request && *request) {
    DispatchContext c = dispatch_context();
    update_focus(c, *request);
  }
}

void ViewHarness::rebuild() {
  for (auto& layer : layers_) {
    if (!layer.root) continue;
    mark_all_unexpanded(*layer.root);
    layer.flags.needs_rebuild = true;
  }
  frame();
}

void ViewHarness::resize(float width, float height) {
  width_ = round_to<std::int32_t>(width * 256.0f);
  height_ = round_to<std::int32_t>(height * 256.0f);
  for (auto& layer : layers_) {
    layer.flags.needs_layout = true;
    layer.flags.needs_placement = true;
  }
  frame();
}

void ViewHarness::deliver_queue() {
  requeue_kept_messages(*queue_, kept_);
  std::deque<std::unique_ptr<Message>> work;
  {
    auto guard = queue_->try_write();
    if (!guard) return;
    for (auto& m : *guard.value()) work.push_back(std::move(m));
    guard.value()->clear();
  }
  while (!work.empty()) {
    std::unique_ptr<Message> message = std::move(work.front());
    work.pop_front();
    const NodeMessage* node_message = message_as<NodeMessage>(*message);
    if (!node_message) {
      received_.push_back(std::move(message));
      continue;
    }
    Layer* layer = find_layer(layers_, node_message->address.layer);
    if (!layer) continue;
    layer->mark_for_node_message();
    if (!layer->root) continue;
    auto chain = nodes_on_path(*layer->root, node_message->address.path);
    if (chain.empty() || !chain.back()->widget || !node_message->message) continue;
    Node& node = *chain.back();
    FrameOutput out = node.widget->handle_node_message(*node_message->message);
    node.expansion = 0;
    // The output's messages are handled within this frame, before the rest of the queue.
    std::size_t at = 0;
    for (auto& m : out.messages) work.insert(work.begin() + at++, std::move(m));
    for (auto& nm : out.node_messages)
      work.insert(work.begin() + at++, std::make_unique<NodeMessage>(std::move(nm)));
    out.messages.clear();
    out.node_messages.clear();
    FlushContext flush = dispatch_context().event_context(*layer).flush;
    flush.origin = node.frame();
    flush_frame_output(flush, std::move(out));
  }
}

void ViewHarness::apply_layer_ops() {
  if (pending_ops_.empty()) return;
  std::vector<LayerOp> ops = std::move(pending_ops_);
  pending_ops_.clear();
  for (auto& op : ops) {
    if (op.kind == LayerOp::kOpen && op.layer) {
      Layer layer = std::move(*op.layer);
      if (op.origin && width_ > 0 && height_ > 0)
        layer.anchor = LayerAnchor{static_cast<float>(op.origin->x) / static_cast<float>(width_),
                                   static_cast<float>(op.origin->y) / static_cast<float>(height_),
                                   op.origin->width, op.origin->height};
      layers_.push_back(std::move(layer));
    } else if (op.kind == LayerOp::kClose && op.names_layer) {
      // No fade-out here: a closed layer goes at once.
      std::erase_if(layers_, [&](const Layer& l) { return l.id == op.layer_id; });
    }
  }
  routing_.captures.clear();
}

void ViewHarness::update_layer(Layer& layer, Duration elapsed) {
  const bool first = layer.lifecycle == 0;
  if (first) layer.build_root(app);
  if (!layer.root) return;
  Node& root = *layer.root;
  if (layer.flags.needs_rebuild) {
    if (expand_node(root, NodeAddress{layer.id, {}}, app)) {
      layer.flags.needs_layout = true;
      layer.flags.needs_placement = true;
    }
    if (first) layer.focus_request = first_autofocus(root);
  }
  if (layer.flags.needs_layout)
    measure_tree(root, width_, height_, layer.placement == 0, spacing_unit, app);

  EventContext event = dispatch_context().event_context(layer);
  for (Node* node : [&] {
         std::vector<Node*> all;
         collect(root, all);
         return all;
       }()) {
    if (advance_tick(*node, elapsed) && node->widget)
      node->widget->tick(make_node_context(event, node->address, *node), elapsed);
    for (auto& hook : node->paint_hooks) hook->update(event, node->frame(), elapsed);
    for (auto& hook : node->update_hooks) hook->update(event, node->frame(), elapsed);
  }

  if (layer.flags.needs_placement || layer.flags.needs_layout) {
    if (layer.placement == 1)
      root.offset = {(width_ - root.size[0]) >> 1, (height_ - root.size[1]) >> 1};
    else if (layer.placement == 0)
      root.offset = {0, 0};
    arrange_tree(root, 0, 0, spacing_unit, app);
  }
  const bool keep_closing = layer.lifecycle == 2;
  layer.flags = LayerFlags{};
  if (keep_closing) layer.lifecycle = 2;
}

Node* ViewHarness::find(std::string_view identity) {
  const NodeId id = node_id(identity);
  for (Node* n : all_nodes())
    if (n->id == id) return n;
  return nullptr;
}

std::vector<Node*> ViewHarness::find_all(std::string_view identity) {
  const NodeId id = node_id(identity);
  std::vector<Node*> out;
  for (Node* n : all_nodes())
    if (n->id == id) out.push_back(n);
  return out;
}

const FrameOutput* ViewHarness::prepared_output_of(std::string_view identity) {
  Node* node = find(identity);
  if (!node || !node->widget) return nullptr;
  auto* source = dynamic_cast<const PreparedOutputSource*>(node->widget.get());
  return source ? &source->prepared_output() : nullptr;
}

std::vector<Node*> ViewHarness::all_nodes() {
  std::vector<Node*> out;
  for (auto& layer : layers_)
    if (layer.root) collect(*layer.root, out);
  return out;
}

std::string ViewHarness::dump(const Node& node) {
  std::string out;
  dump_into(node, 0, out);
  return out;
}

MessageList ViewHarness::take_messages() {
  deliver_queue();
  return std::exchange(received_, {});
}

InputOutcome ViewHarness::send(const InputEvent& event) {
  DispatchContext c = dispatch_context();
  InputHooks hooks;
  hooks.set_cursor = [this](std::uint8_t k) { cursors_.push_back(k); };
  hooks.forward = [this](const InputEvent& e, MessageList&) { forwarded_.push_back(e); };
  return handle_input_event(c, event, hooks);
}

namespace {
InputEvent pointer(float x, float y, std::uint8_t index, PointerPhase phase, PointerKind kind) {
  InputEvent::Pointer p;
  p.x = x;
  p.y = y;
  p.index = index;
  p.phase = phase;
  p.kind = kind;
  p.pressure = phase == PointerPhase::Hover ? 0.0f : 1.0f;
  return p;
}
}  // namespace

InputOutcome ViewHarness::press(float x, float y, std::uint8_t button, PointerKind kind) {
  return send(pointer(x, y, button, PointerPhase::Down, kind));
}
InputOutcome ViewHarness::drag(float x, float y, std::uint8_t button, PointerKind kind) {
  return send(pointer(x, y, button, PointerPhase::Drag, kind));
}
InputOutcome ViewHarness::release(float x, float y, std::uint8_t button, PointerKind kind) {
  return send(pointer(x, y, button, PointerPhase::Up, kind));
}
InputOutcome ViewHarness::hover(float x, float y) {
  return send(pointer(x, y, 0, PointerPhase::Hover, PointerKind::Mouse));
}
InputOutcome ViewHarness::wheel(float x, float y, float dx, float dy) {
  InputEvent::Wheel w;
  w.x = x;
  w.y = y;
  w.delta_x = dx;
  w.delta_y = dy;
  return send(w);
}
InputOutcome ViewHarness::key(std::uint32_t code, bool pressed) {
  InputEvent::Key k;
  k.key = code;
  k.device = 1;
  k.state = pressed ? 0 : 1;
  return send(k);
}
InputOutcome ViewHarness::shortcut(std::uint32_t code, bool released, bool shift, bool command,
                                   bool alt) {
  InputEvent::Shortcut s;
  s.key = static_cast<decltype(s.key)>(code);
  s.released = released;
  s.shift = shift;
  s.command = command;
  s.alt = alt;
  return send(s);
}
InputOutcome ViewHarness::text(std::string committed) {
  InputEvent::Text t;
  t.text = std::move(committed);
  return send(t);
}

void ViewHarness::tap(std::string_view identity) {
  Node* node = find(identity);
  if (!node) fatal(fmt::format("no node with identity \"{}\"", identity));
  const RectPx r = rect_px(*node);
  const float x = r.x + r.width / 2;
  const float y = r.y + r.height / 2;
  press(x, y);
  advance_ms(50);
  release(x, y);
  frame();
}

}  // namespace orvel::testkit
