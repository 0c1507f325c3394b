/*
 * Drives an application made of widget layers, frame by frame. Input events are routed as they
 * arrive, while update_frame collects the queued messages, applies the layers opened and closed
 * meanwhile, follows theme changes and then takes each layer through build, measuring, ticks,
 * placement and painting. No frame runs until set_display_scale has supplied a window size. Flags
 * on each layer say which stages it needs, so an unchanged layer skips most of the work. Window
 * lengths and positions are in 1/256 px.
 */
#include "toolkit/application_driver.h"
#include "toolkit/frame_pacing.h"

#include <algorithm>
#include <string>

#include "base/console.h"
#include "base/fatal.h"
#include "base/rounding.h"
#include "driver_frame.h"
#include "gpu/gpu_resources.h"
#include "toolkit/input_router.h"
#include "toolkit/layout.h"
#include "toolkit/painter.h"

namespace orvel {

namespace {

// Integer division in C++ drops the fraction towards zero; this steps down once when the signs
// differ and something is left over, so -7 / 2 gives -4 and not -3. The divisor must not be zero.
std::int64_t floor_div(std::int64_t a, std::int64_t b) {
  std::int64_t q = a / b;
  if (a % b != 0 && (a < 0) != (b < 0)) --q;
  return q;
}

// A fraction of a window length, in 1/256 px: floor(length × round(256 × fraction) / 256).
std::int64_t anchor_coordinate(std::int32_t length, float fraction) {
  // For a length of 1000 and a fraction of 0.3, 76.8 rounds to 77 steps, and 77000 / 256 rounds
  // down to 300.
  const auto steps = static_cast<std::int64_t>(round_half_away(256.0 * static_cast<double>(fraction)));
  return floor_div(std::int64_t{length} * steps, 256);
}

// The part of a rectangle that lies inside the window. Each side is held at 0 or more before
// multiplying; otherwise a rectangle outside in both directions would turn two negative sides into
// a positive area.
std::uint64_t visible_area(std::int64_t x, std::int64_t y, std::int64_t w, std::int64_t h,
                           std::int64_t window_w, std::int64_t window_h) {
  const std::int64_t vw = std::max<std::int64_t>(std::min(window_w, x + w) - std::max<std::int64_t>(x, 0), 0);
  const std::int64_t vh = std::max<std::int64_t>(std::min(window_h, y + h) - std::max<std::int64_t>(y, 0), 0);
  return static_cast<std::uint64_t>(vw) * static_cast<std::uint64_t>(vh);
}

// The upper limit is applied last and wins when the content is larger than the window: a size of
// 120 in a window of 100 gives -20, which lines up the far edges. std::clamp would not allow such
// crossed limits.
std::int32_t clamp_into(std::int64_t v, std::int64_t window, std::int64_t size) {
  return static_cast<std::int32_t>(std::min(window - size, std::max<std::int64_t>(v, 0)));
}

// Searches depth first with a node ahead of its children, so the earliest match in tree order gets
// the focus.
std::optional<NodeAddress> first_autofocus(Node& node) {
  if (node.options.autofocus) return node.address;
  for (Node& child : node.children)
    if (auto found = first_autofocus(child)) return found;
  return std::nullopt;
}

}  // namespace

// Finds the top-left corner of a layer's root. Placement 0 sits at the origin and 1 is centred in
// the window; the others hang on an anchor, and without one the layer stays where it is.
Size2 place_layer_root(std::uint32_t placement, std::int32_t gap, const std::optional<LayerAnchor>& anchor,
                       Size2 window, Size2 root, Size2 current) {
  const std::int64_t W = window[0], H = window[1], w = root[0], h = root[1];
  if (placement == 0) return {0, 0};
  if (placement == 1) return {(window[0] - root[0]) >> 1, (window[1] - root[1]) >> 1};
  if (!anchor) return current;
  // The anchor's position is a fraction of the window, so it moves along when the window is
  // resized, while its width and height are fixed lengths.
  const std::int64_t px = anchor_coordinate(window[0], anchor->fx);
  const std::int64_t py = anchor_coordinate(window[1], anchor->fy);
  const std::int64_t aw = anchor->width, ah = anchor->height;
  if (placement == 2) {
    // Spots that touch the anchor: below, above, right and left of it, each lined up with one edge
    // of the anchor and then the other.
    const std::array<std::array<std::int64_t, 2>, 8> candidates{{
        {px, py + ah},
        {px + aw - w, py + ah},
        {px, py - h},
        {px + aw - w, py - h},
        {px + aw, py},
        {px + aw, py + ah - h},
        {px - w, py},
        {px - w, py + ah - h},
    }};
    std::array<std::int64_t, 2> kept = candidates[0];
    std::uint64_t best = visible_area(kept[0], kept[1], w, h, W, H);
    for (std::size_t i = 1; i < candidates.size(); ++i) {
      const std::uint64_t area = visible_area(candidates[i][0], candidates[i][1], w, h, W, H);
      // Only a strictly larger visible area replaces the choice, so ties go to the earlier spot.
      // With a window height of 1000, an anchor from 920 to 950 and a root 200 high, 50 would show
      // below but all 200 above, so above wins.
      if (area > best) {
        best = area;
        kept = candidates[i];
      }
    }
    return {clamp_into(kept[0], W, w), clamp_into(kept[1], H, h)};
  }
  if (placement == 3) {
    // Centred in the window's width; a root wider than the window lines up with its right edge, as
    // clamp_into would do.
    const std::int64_t x = W - w >= 0 ? (W - w) >> 1 : W - w;
    const std::int64_t above = py - (h + gap);
    const std::int64_t below = py + ah + gap;
    // Above is preferred: below has to show strictly more to be chosen.
    const std::int64_t y = visible_area(x, below, w, h, W, H) > visible_area(x, above, w, h, W, H) ? below : above;
    return {static_cast<std::int32_t>(x), clamp_into(y, H, h)};
  }
  // Here the fractions are measured from the middle of the window: an fx of 0 becomes 0.5, half
  // the width. The root is then centred on that point.
  const std::int64_t cx = anchor_coordinate(window[0], anchor->fx + 0.5f);
  const std::int64_t cy = anchor_coordinate(window[1], anchor->fy + 0.5f);
  return {clamp_into(cx - (w >> 1), W, w), clamp_into(cy - (h >> 1), H, h)};
}

// Turns a node's position into an anchor that survives a resize. The fraction is cut to whole
// 1/256 steps, so the way back can land slightly short: 300 of 1000 gives 76 steps, and
// anchor_coordinate returns 296.
LayerAnchor anchor_from_origin(const LayoutRecord& origin, std::int32_t window_width, std::int32_t window_height) {
  auto fraction = [](std::int32_t position, std::int32_t length) -> float {
    // An empty window has no fractions; this also avoids dividing by zero.
    if (length < 1) return 0.0f;
    const std::int64_t steps = std::int64_t{position} * 256 / length;  // truncated
    return static_cast<float>(steps) / 256.0f;
  };
  return LayerAnchor{fraction(origin.x, window_width), fraction(origin.y, window_height), origin.width,
                     origin.height};
}

std::unique_ptr<ResourceDatabase> make_resource_database(std::shared_ptr<const FontSet> font,
                                                         std::array<std::uint8_t, 4> text_sizes,
                                                         const std::vector<IconFontSource>& icon_fonts,
                                                         float display_scale) {
  auto resources = std::make_unique<ResourceDatabase>();
  resources->display_scale = display_scale;
  resources->font_set = font;
  // The font is moved away here, so the copy for font_set has to be made first.
  resources->font_scales = make_font_list(std::move(font), std::span<const std::uint8_t, 4>(text_sizes), display_scale);
  auto sheets = IconFonts::from_sources(icon_fonts);
  // 16-unit icons, 24-unit icons, and 16-unit icons at twice the cell scale.
  for (int i = 0; i < 3; ++i) {
    resources->glyph_atlases.push_back(std::make_unique<BorrowCell<GlyphAtlas>>(
        GlyphAtlas(sheets, i == 1, i == 2 ? 2 : 1, display_scale)));
  }
  return resources;
}

// The input state is given the clock that the clock member then moves from, so input must be
// declared ahead of clock in the class.
ApplicationDriver::ApplicationDriver(std::unique_ptr<AppDelegate> app, std::vector<Layer> initial_layers,
                                     std::unique_ptr<ResourceDatabase> database, MonotonicClock frame_clock)
    : delegate(std::move(app)),
      layers(std::move(initial_layers)),
      input(frame_clock, TrackParserSettings{}),
      resources(std::move(database)),
      clock(frame_clock ? std::move(frame_clock) : MonotonicClock(steady_now)) {
  if (!delegate) fatal("The application driver needs a delegate");
  // From here until the destructor the resources pointer is never null, and the other methods use
  // it unchecked.
  if (!resources) resources = std::make_unique<ResourceDatabase>();
  theme = delegate->current_theme();
  dark = theme && theme->is_dark();
  // Starting both times at the present keeps the clock's absolute reading out of the first frame's
  // elapsed time.
  last_update_time = clock();
  last_frame_time = last_update_time;
}

ApplicationDriver::~ApplicationDriver() {
  // In the record's order: the application first, the device's objects last.
  delegate.reset();
  layers.clear();
  pending_layer_ops.clear();
  message_queue.reset();
  renderer.release();
  routing = {};
  resources->font_scales.clear();
  resources->glyph_atlases.clear();
  theme.reset();
  resources.reset();
}

// Gathers what event and widget code needs from the driver. The context holds references and raw
// pointers, among them the current theme, which update_frame can replace; it is therefore built
// anew for each use and not kept.
DispatchContext ApplicationDriver::dispatch_context(PlatformServices* platform) {
  DispatchContext c{layers, routing, input};
  c.app = delegate.get();
  c.platform = platform;
  c.queue = message_queue;
  c.layer_ops = &pending_layer_ops;
  c.run_platform_requests = run_platform_requests;
  c.kept_messages = &kept_messages;
  c.theme = theme.get();
  c.resources = resources.get();
  return c;
}

// Asks the delegate directly, since the dark member changes only during update_frame. No theme
// counts as light.
bool ApplicationDriver::is_dark_theme() {
  std::shared_ptr<const Theme> current = delegate->current_theme();
  return current && current->is_dark();
}

void ApplicationDriver::set_display_scale(std::uint32_t width, std::uint32_t height, float scale) {
  if (scale != display_scale) {
    display_scale = scale;
    resources->display_scale = scale;
    for (auto& cell : resources->glyph_atlases) {
      // The new atlas is built from the old one's settings while that is borrowed. It is held
      // outside the inner scope, because the borrow must end before the cell it points into is
      // replaced.
      std::optional<GlyphAtlas> rebuilt;
      {
        auto old = cell->borrow();
        rebuilt.emplace(old->icon_fonts, old->large, old->scale, scale);
      }
      cell = std::make_unique<BorrowCell<GlyphAtlas>>(std::move(*rebuilt));
    }
    rescale_font_list(resources->font_scales, scale);
    needs_relayout = true;
  }
  const std::array<std::uint32_t, 2> size{width, height};
  // The first call always stores a size, which is what lets frames begin; later calls cause a
  // relayout only if something differs.
  if (!window_size || *window_size != size) {
    window_size = size;
    needs_relayout = true;
  }
}

namespace {

const char* lock_failure(LockError error) { return error == LockError::Poisoned ? "poisoned" : "busy"; }

}  // namespace

void ApplicationDriver::request_quit() {
  // Does not wait for the lock: if the queue is busy or poisoned, the request is dropped with a
  // console line.
  auto queue = message_queue->try_write();
  if (!queue) {
    eprint_line("Message queue {}: quit request dropped", lock_failure(queue.error()));
    return;
  }
  delegate->request_quit(*queue.value());
}

bool ApplicationDriver::should_quit() {
  // Once the delegate has agreed to quit, it is not asked again and cannot take it back.
  if (quit_latched) return true;
  if (delegate->should_quit()) quit_latched = true;
  return quit_latched;
}

void ApplicationDriver::open_file(PersistentFile file) {
  auto queue = message_queue->try_write();
  if (!queue) {
    eprint_line("Message queue {}: file request dropped", lock_failure(queue.error()));
    return;
  }
  delegate->open_file(std::move(file), *queue.value());
}

void ApplicationDriver::handle_input_event(const InputEvent& event, PlatformServices& platform) {
  route_input_event(event, platform);
}

InputOutcome ApplicationDriver::route_input_event(const InputEvent& event, PlatformServices& platform) {
  DispatchContext context = dispatch_context(&platform);
  InputHooks hooks;
  // The hooks capture the platform and the driver by reference, so they may live no longer than
  // this call.
  hooks.set_cursor = [&platform](std::uint8_t cursor) { platform.set_cursor(cursor); };
  hooks.forward = [this](const InputEvent& e, MessageList& out) { delegate->dispatch_shortcuts(e, out); };
  const InputOutcome outcome = orvel::handle_input_event(context, event, hooks);
  // Overlay changes caused by input are composed at once, without waiting for the next frame.
  if (outcome.overlays_changed) compose_layer_shapes(layers, routing, resources.get());
  return outcome;
}

void ApplicationDriver::update_frame(PlatformServices& platform) {
  if (!window_size) return;

  // The text atlas learns the device's limits once per device.
  if (!resources->text_atlas.borrow()->limits_applied()) {
    if (GpuContextSlot slot = platform.gpu_context()) {
      if (auto gpu = slot->read(); gpu && gpu.value()->has_value()) {
        const WGPULimits& limits = (*gpu.value())->limits();
        resources->text_atlas.borrow_mut()->apply_device_limits(limits.maxTextureDimension2D, limits.maxBufferSize);
      }
    }
  }

  Frame frame;
  const Duration now = clock();
  // The subtraction stops at zero, so a clock that steps back yields no elapsed time.
  frame.elapsed = now.saturating_sub(last_frame_time);
  last_frame_time = now;

  {
    DispatchContext context = dispatch_context(&platform);
    // Comes ahead of handle_messages, so messages that this step queues can be handled in the same
    // frame.
    deliver_hold_events(context);
  }

  std::string name;
  delegate->write_app_name(name);
  platform.set_window_title(name);

  if (std::optional<PersistentFile> share = delegate->take_pending_request()) {
    std::vector<PlatformRequest> requests;
    requests.push_back(ShareFileRequest{std::move(*share), 0, 0});
    if (run_platform_requests) run_platform_requests(std::move(requests), message_queue);
  }

  const Duration t = clock();
  // The delegate gets the time since its own last update, from a fresh clock reading, and not
  // frame.elapsed, which was taken before the work above.
  if (delegate->update(t.saturating_sub(last_update_time), input, platform.gpu_context())) frame.changed = true;
  last_update_time = t;

  handle_messages(frame, platform);
  if (delegate->after_messages(input, platform.gpu_context())) frame.changed = true;
  prepare_next_pipeline(platform);
  // Runs after the messages, so that a layer opened by one of them is built and painted in this
  // same frame.
  apply_layer_ops(frame);

  // Read again only now because a message may have switched the theme. A change between light and
  // dark repaints every layer, including those just opened.
  theme = delegate->current_theme();
  const bool now_dark = theme && theme->is_dark();
  if (now_dark != dark) {
    dark = now_dark;
    for (Layer& layer : layers) {
      layer.invalidate();
      layer.flags.needs_overlay = true;
    }
    frame.changed = true;
  }

  for (Layer& layer : layers) step_layer(layer, frame, platform);
  finish_frame(frame, platform);
}

void ApplicationDriver::handle_messages(Frame& frame, PlatformServices& platform) {
  requeue_kept_messages(*message_queue, kept_messages);
  MessageList stack;
  {
    // The lock is held only while the messages are moved out, so the handlers below run with the
    // queue free.
    auto queue = message_queue->try_write();
    if (!queue) return;  // busy: the messages wait for a later frame
    delegate->before_frame(*queue.value());
    // Messages left over from the last frame go first, ahead of newer ones.
    stack = std::move(deferred_messages);
    deferred_messages.clear();
    for (auto& m : *queue.value()) stack.push_back(std::move(m));
    queue.value()->clear();
  }
  // With the oldest message at the back, pop_back takes them in order, and follow-up messages
  // pushed on top run before the rest.
  std::reverse(stack.begin(), stack.end());
  bool invalidate_all = false;
  const Duration start = clock();
  bool handled_one = false;
  while (!stack.empty()) {
    // The budget is checked only after one message has been handled, so each frame makes progress
    // even if a single message uses it all up. The others are put aside oldest first, the order in
    // which the next frame takes them up.
    if (handled_one && clock().saturating_sub(start) > message_time_budget) {
      for (auto it = stack.rbegin(); it != stack.rend(); ++it) deferred_messages.push_back(std::move(*it));
      stack.clear();
      break;
    }
    handled_one = true;
    std::unique_ptr<Message> message = std::move(stack.back());
    stack.pop_back();
    if (const NodeMessage* node_message = message_as<NodeMessage>(*message)) {
      deliver_node_message(*node_message, stack, platform);
      continue;
    }
    delegate->handle_message(*message, input, platform.gpu_context());
    // Asked after the message has been handled; however many are accepted, the layers are
    // invalidated once, after the loop.
    if (delegate->accepts_message(*message)) invalidate_all = true;
  }
  if (invalidate_all) {
    for (Layer& layer : layers) layer.invalidate();
    frame.changed = true;
  }
}

// Delivers a message to the widget at its address. The layer or node may have gone since the
// message was sent, in which case the message is dropped.
void ApplicationDriver::deliver_node_message(const NodeMessage& message, MessageList& stack, PlatformServices& platform) {
  Layer* layer = find_layer(layers, message.address.layer);
  if (!layer) return;
  layer->mark_for_node_message();
  if (!layer->root || !message.message) return;
  std::vector<Node*> chain = nodes_on_path(*layer->root, message.address.path);
  if (chain.empty() || !chain.back()->widget) return;
  Node& node = *chain.back();
  FrameOutput output = node.widget->handle_node_message(*message.message);
  node.expansion = 0;
  // The output's messages come next, in order, then its node messages.
  for (auto it = output.node_messages.rbegin(); it != output.node_messages.rend(); ++it)
    stack.push_back(std::make_unique<NodeMessage>(std::move(*it)));
  // The back of the stack is handled first, so the pushes run backwards: for messages A and B and
  // a node message C they go C, B, A, and handling runs A, B, C.
  for (auto it = output.messages.rbegin(); it != output.messages.rend(); ++it) stack.push_back(std::move(*it));
  // These are on the stack now; left in the output, they would go out a second time with the flush
  // below.
  output.messages.clear();
  output.node_messages.clear();
  if (output.layer_ops.empty() && output.platform_requests.empty()) return;
  FlushContext flush = dispatch_context(&platform).event_context(*layer).flush;
  flush.origin = node.frame();
  flush_frame_output(flush, std::move(output));
}

void ApplicationDriver::apply_layer_ops(Frame& frame) {
  if (pending_layer_ops.empty()) return;
  std::vector<LayerOp> ops = std::move(pending_layer_ops);
  pending_layer_ops.clear();
  // update_frame has already returned early if there was no window size.
  const auto [width, height] = *window_size;
  std::vector<Layer> opened;
  for (LayerOp& op : ops) {
    if (op.kind == LayerOp::kOpen && op.layer) {
      Layer layer = std::move(*op.layer);
      // The origin is turned into a fraction of the current window size, so the anchor follows
      // later resizes.
      if (op.origin)
        layer.anchor = anchor_from_origin(*op.origin, static_cast<std::int32_t>(width), static_cast<std::int32_t>(height));
      opened.push_back(std::move(layer));
    } else if (op.kind == LayerOp::kClose && op.names_layer == 1) {
      // Layers opened in this batch are not in the list yet: closing them does nothing.
      if (Layer* layer = find_layer(layers, op.layer_id)) {
        // The layer stays in the list without a root. With its lifecycle no longer 0, step_layer
        // does not build it again and passes over the stages that need a root.
        layer->root.reset();
        layer->lifecycle = 2;
        layer->invalidate();
      }
    }
  }
  for (Layer& layer : opened) layers.push_back(std::move(layer));
  // Opening or closing a layer can change what lies under the pointer, so captures and hover start
  // afresh.
  routing.captures.clear();
  routing.hover_target.reset();
  frame.changed = true;
  frame.recompose = true;
}

// Takes one layer through its stages in order. A stage that does work raises the flags of the
// later ones it affects, so the order must stay: placement needs measured sizes, and painting
// needs final positions.
void ApplicationDriver::step_layer(Layer& layer, Frame& frame, PlatformServices& platform) {
  LayerFlags& flags = layer.flags;
  if (needs_relayout) {
    flags.needs_layout = true;
    flags.needs_placement = true;
    flags.needs_paint = true;
    flags.needs_render = true;
  }
  // Read before build_root, since the answer is needed again for the autofocus below.
  const bool first_build = layer.lifecycle == 0;
  if (first_build) layer.build_root(delegate.get());

  if (flags.needs_rebuild && layer.root) {
    if (expand_node(*layer.root, NodeAddress{layer.id, {}}, delegate.get())) {
      flags.needs_layout = true;
      flags.needs_placement = true;
      flags.needs_paint = true;
      flags.needs_render = true;
    }
  }
  // Searched after expansion, so nodes that widgets produced are found too, and only on the first
  // build, so a later rebuild does not pull the focus away.
  if (first_build) layer.focus_request = layer.root ? first_autofocus(*layer.root) : std::nullopt;

  const std::int32_t W = static_cast<std::int32_t>((*window_size)[0]);
  const std::int32_t H = static_cast<std::int32_t>((*window_size)[1]);
  const std::int32_t spacing = theme ? theme->spacing() : 0;
  if (flags.needs_layout && layer.root) {
    measure_tree(*layer.root, W, H, layer.placement == 0, spacing, delegate.get(), theme.get(), resources.get());
    flags.needs_paint = true;
    flags.needs_render = true;
  }

  if (layer.root) {
    std::vector<Node*> nodes;
    // The list holds raw pointers, so ticks and hooks must not add or remove nodes while it is
    // being walked.
    collect_preorder(*layer.root, nodes);
    EventContext event = dispatch_context(&platform).event_context(layer);
    // Ticks and hooks run on whatever frames happen; one that moves something marks the layer
    // for rendering, and only that keeps frames coming: at rest the loop waits for input.
    for (Node* node : nodes) {
      // advance_tick stands first in the condition, so time is counted for every node, even one
      // without a widget.
      if (advance_tick(*node, frame.elapsed) && node->widget)
        node->widget->tick(make_node_context(event, node->address, *node), frame.elapsed);
      for (auto& hook : node->paint_hooks) hook->update(event, node->frame(), frame.elapsed);
      for (auto& hook : node->update_hooks) hook->update(event, node->frame(), frame.elapsed);
    }
  }

  if (flags.needs_placement && layer.root) {
    Node& root = *layer.root;
    // The old offset goes in as well, because an anchored placement without an anchor keeps it.
    root.offset = place_layer_root(layer.placement, layer.placement_gap, layer.anchor, {W, H}, root.size, root.offset);
    arrange_tree(root, 0, 0, spacing, delegate.get(), theme.get(), resources.get());
    flags.needs_paint = true;
    flags.needs_render = true;
  }

  paint_layer(layer, frame, platform);
}

// Gives the shortest wait until some periodic tick is due, or nothing if no node has one.
std::optional<Duration> next_periodic_tick(const std::vector<Layer>& layers) {
  std::optional<Duration> next;
  std::vector<const Node*> stack;
  for (const Layer& layer : layers) {
    if (layer.root) stack.push_back(layer.root.get());
    while (!stack.empty()) {
      const Node* node = stack.back();
      stack.pop_back();
      // Children are pushed before the interval is looked at, so a node that is skipped still has
      // its subtree searched.
      for (const Node& child : node->children) stack.push_back(&child);
      const TickInterval interval = node->options.tick_interval;
      if (interval.is_never() || interval.is_every_frame()) continue;
      // An interval of 500 ms with 380 ms already counted is due in 120 ms; an overdue one gives
      // zero.
      const Duration due = interval.duration().saturating_sub(node->tick_elapsed);
      if (!next || due < *next) next = due;
    }
  }
  return next;
}

}  // namespace orvel
