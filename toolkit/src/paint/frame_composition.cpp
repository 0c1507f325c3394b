// The end of a frame: painting and animating each layer, overlay composition, the frame's
// closing steps, and the GPU side of the driver.
#include <algorithm>
#include <limits>

#include "../core/driver_frame.h"
#include "base/fatal.h"
#include "gpu/gpu_resources.h"
#include "toolkit/application_driver.h"
#include "toolkit/painter.h"

namespace orvel {

namespace {

constexpr std::uint64_t kIdleCompactSecs = 2;

// Whether the painted shapes pair one to one, in order, with the displayed ones.
bool pairs_in_order(const ShapeAnimation& shapes, const PainterFrame& painted) {
  if (shapes.displayed.size() != painted.shapes.size()) return false;
  if (shapes.output.identities.size() != painted.identities.size()) return false;
  for (std::size_t i = 0; i < painted.shapes.size(); ++i) {
    const DisplayedShape& shown = shapes.displayed[i];
    if (shown.track != 0 && shown.track <= shapes.tracks.size() &&
        shapes.tracks[shown.track - 1].kind == track_kind::kDisappear)
      return false;
    const Shape& a = shown.shape;
    const Shape& b = painted.shapes[i];
    if (shapes.output.identities[i] != painted.identities[i] || a.type() != b.type() ||
        (a.style_geom_extra_and_type & 0xFF) != (b.style_geom_extra_and_type & 0xFF) || a.glyph_uv != b.glyph_uv)
      return false;
  }
  return true;
}

// Adds the frame time to the idle clock; false when the clock saturated.
bool add_idle(Duration& idle, Duration elapsed) {
  idle = idle.saturating_add(elapsed);
  return idle.secs != std::numeric_limits<std::uint64_t>::max();
}

void apply_capacity_rule(ShapeAnimation& shapes) {
  const std::size_t length = std::max<std::size_t>(shapes.displayed.size(), 256);
  if (shapes.displayed.capacity() > 4 * length) shapes.trim();
}

}  // namespace

void ApplicationDriver::paint_layer(Layer& layer, Frame& frame, PlatformServices& platform) {
  LayerFlags& flags = layer.flags;
  const std::uint8_t mode = flags.forced_repaint ? 1 : flags.needs_rebuild ? 0 : flags.needs_layout ? 3 : 2;
  const std::int32_t W = static_cast<std::int32_t>((*window_size)[0]);
  const std::int32_t H = static_cast<std::int32_t>((*window_size)[1]);
  layer.shapes.timing = {layer.animation_timing[0], layer.animation_timing[1], layer.animation_timing[2]};

  bool painted = false;
  bool settled = false;
  if (flags.needs_paint) {
    painted = true;
    Painter painter(resources.get());
    painter.frame = std::move(layer.paint_storage);
    painter.scopes.push_back(0);
    if (routing.focus_target && routing.focus_target->layer == layer.id) painter.focus_target = routing.focus_target;
    painter.theme = theme.get();
    if (layer.root && !layer.root->children.empty() && layer.backdrop) {
      ShapeStyle style;
      style.color_primary = *layer.backdrop;
      painter.push_shape(0, 0, W, H, style);
    }
    if (layer.root) painter.paint_layer(*layer.root);
    if (painter.frame.identities.size() != painter.frame.shapes.size()) fatal("Missing shape identities");
    if (painter.frame.shapes.size() >= 0xFFFFFFFFull) fatal("Too many shapes");

    const bool animate = !(mode == 3 || (mode == 0 && !layer.animate_rebuilds));
    const bool animating = mode == 1 || (mode == 0 && layer.animate_rebuilds);
    const bool in_order = animate && pairs_in_order(layer.shapes, painter.frame);
    layer.shapes.update(std::move(painter.frame), animate, animating, layer.overlay);
    if (!in_order) {
      layer.idle = {};
      layer.compacted = false;
    }
    settled = !layer.shapes.has_running_tracks();
    painter.clear();
    painter.frame.draw_events.clear();
    layer.paint_storage = std::move(painter.frame);
  }

  const bool had_tracks = layer.shapes.has_running_tracks();
  const bool advanced = layer.shapes.advance(frame.elapsed);
  const bool has_tracks = layer.shapes.has_running_tracks();
  if (had_tracks && !has_tracks) settled = true;

  if (had_tracks || has_tracks) {
    layer.idle = {};
    layer.compacted = false;
    if (!has_tracks) apply_capacity_rule(layer.shapes);
  } else {
    if (!layer.compacted) {
      const bool counted = add_idle(layer.idle, frame.elapsed);
      if (!counted || layer.idle.secs >= kIdleCompactSecs) {
        layer.shapes.trim(true);
        layer.compacted = true;
      }
    }
    apply_capacity_rule(layer.shapes);
  }

  if (painted || advanced || settled) {
    flags.needs_paint = true;
    flags.needs_render = true;
  }
  if (has_tracks) flags.needs_render = true;

  if (settled && layer.root) {
    std::vector<Node*> nodes;
    collect_preorder(*layer.root, nodes);
    EventContext event = dispatch_context(&platform).event_context(layer);
    event.viewport_records = &frame.viewport_records;
    for (Node* node : nodes) {
      if (node->options.reports_frame == 1 && node->widget)
        node->widget->frame_hook(make_node_context(event, node->address, *node));
    }
  }

  if (flags.needs_paint || flags.needs_overlay) frame.recompose = true;
}

void ApplicationDriver::finish_frame(Frame& frame, PlatformServices& platform) {
  for (const ViewportRecord& record : frame.viewport_records)
    delegate->update_viewport_layout(record, input, platform.gpu_context());
  frame.viewport_records.clear();

  const auto finished = [](const Layer& layer) {
    return layer.lifecycle == 2 && !layer.root && !layer.shapes.has_running_tracks();
  };
  if (std::erase_if(layers, finished) > 0) {
    routing.captures.clear();
    routing.hover_target.reset();
    compose_layer_shapes(layers, routing, resources.get());
    frame.changed = true;
  } else if (frame.recompose) {
    compose_layer_shapes(layers, routing, resources.get());
  }

  for (Layer& layer : layers) {
    const PainterFrame& output = layer.shapes.output;
    for (const DrawEvent& event : output.draw_events) {
      if (event.shape_index >= output.shapes.size()) fatal("draw event shape index out of range");
      if (auto* preparer = dynamic_cast<DrawEventFramePreparer*>(event.renderer.get()))
        preparer->prepare_frame(*delegate, output.shapes[event.shape_index], display_scale);
    }
  }

  for (std::size_t i = layers.size(); i-- > 0;) {
    if (!layers[i].focus_request) continue;
    const NodeAddress target = *layers[i].focus_request;
    DispatchContext context = dispatch_context(&platform);
    update_focus(context, target);
    break;
  }

  needs_relayout = false;
  bool any_render = false;
  for (Layer& layer : layers) {
    any_render = any_render || layer.flags.needs_render;
    layer.focus_request.reset();
    layer.flags = LayerFlags{};
  }
  if (frame.changed || any_render) platform.request_redraw();
  frames_wanted = frame.changed || any_render || !pending_layer_ops.empty() ||
                  !kept_messages.empty() || !deferred_messages.empty() ||
                  (presented_once && pipelines_pending);
}

void compose_layer_shapes(std::vector<Layer>& layers, const RoutingState& routing, ResourceDatabase* resources) {
  std::vector<Painter> painters;
  painters.reserve(layers.size());
  for (std::size_t i = 0; i < layers.size(); ++i) painters.emplace_back(resources);

  auto index_of = [&](std::uint64_t id) -> std::optional<std::size_t> {
    for (std::size_t i = 0; i < layers.size(); ++i)
      if (layers[i].id == id) return i;
    return std::nullopt;
  };
  auto repaint = [&](const NodeAddress& address, std::uint8_t mode) {
    const std::optional<std::size_t> i = index_of(address.layer);
    if (!i || !layers[*i].root) return;
    if (mode == 1 && layers[*i].shapes.has_running_tracks()) return;
    Painter& painter = painters[*i];
    painter.focus_target.reset();
    if (routing.focus_target && routing.focus_target->layer == address.layer) painter.focus_target = routing.focus_target;
    painter.scopes.assign(1, 0);
    painter.identity = 0;
    painter.paint_tree(layers[*i], address.path, mode);
  };
  if (routing.hover_target) repaint(*routing.hover_target, 1);
  for (const PointerCapture& capture : routing.captures)
    if (capture.state != 2) repaint(capture.target, 2);

  for (std::size_t i = 0; i < layers.size(); ++i) {
    Layer& layer = layers[i];
    Painter& painter = painters[i];
    if (layer.root) {
      std::vector<Node*> nodes;
      collect_preorder(*layer.root, nodes);
      for (Node* node : nodes) {
        if (!node->options.paints || !node->widget) continue;
        painter.identity = node->id;
        painter.scopes.assign(1, 0);
        painter.frame.clip_count = node->saved_clip_count;
        painter.frame.clip_mask = node->saved_clip_mask;
        painter.frame.mask_stack.clear();
        painter.focused = routing.focus_target && routing.focus_target->layer == layer.id &&
                          routing.focus_target->path == node->address.path;
        painter.node = node;
        painter.node_frame = node->frame();
        node->widget->paint_overlay(painter);
      }
      painter.frame.clip_bank = {};
      painter.frame.clip_count = 0;
      painter.frame.mask_stack.clear();
      painter.frame.clip_mask = 0;
      painter.strip_draw_events();
    }
    PainterFrame& out = painter.frame;
    if (!out.draw_events.empty()) fatal("Overlay shapes cannot contain draw events");
    if (out.clip_count != 0) fatal("Overlay shapes cannot contain clip rects");
    for (Shape& shape : out.shapes) {
      if (layer.shapes.current_bank) {
        shape.clip_bank = *layer.shapes.current_bank;
      } else {
        shape.clip_bitmask = 0;
        shape.clip_bank = 0;
      }
    }
    if (out.shapes != layer.overlay) {
      layer.overlay = std::move(out.shapes);
      layer.shapes.overlay_dirty = true;
      layer.flags.needs_overlay = true;
      layer.flags.needs_render = true;
    }
  }
}

void ApplicationDriver::render_frame(GpuResources& gpu) {
  std::vector<FrameLayer> frame_layers;
  frame_layers.reserve(layers.size());
  for (Layer& layer : layers) frame_layers.push_back({&layer.shapes, layer.overlay, &layer.gpu_shapes, layer.id});
  std::array<double, 4> clear{0.0, 0.0, 0.0, 1.0};
  if (theme) {
    const std::uint32_t c = theme->box_style(BoxStyleRef::background(0), 0).fill;
    clear = {(c & 0xFF) / 255.0, ((c >> 8) & 0xFF) / 255.0, ((c >> 16) & 0xFF) / 255.0, (c >> 24) / 255.0};
  }
  renderer.render_frame(gpu, *resources, frame_layers, clear,
                        [this](GpuResources& g, const webgpu::CommandEncoder& encoder) {
                          delegate->prepare_gpu_resources(g, encoder);
                        });
  if (renderer.last_frame.presented) presented_once = true;
}

void ApplicationDriver::prepare_next_pipeline(PlatformServices& platform) {
  // Start-up is not made slower: nothing is made before the first frame is shown. Nor while
  // a press is held: its release would be read late, and a tap taken for a hold.
  if (!presented_once || !pipelines_pending || !routing.captures.empty()) return;
  const GpuContextSlot slot = platform.gpu_context();
  if (!slot) return;
  auto gpu = slot->try_write();
  if (!gpu || !(*gpu)->has_value()) return;
  if (prepare_next_pipeline_hook && prepare_next_pipeline_hook(***gpu)) return;
  pipelines_pending = false;
}

void ApplicationDriver::release_gpu_resources() {
  pipelines_pending = true;
  resources->release();
  renderer.release();
  for (Layer& layer : layers) layer.gpu_shapes.release(layer.shapes);
  delegate->release_gpu_resources();
}

void ApplicationDriver::create_gpu_resources(GpuResources& gpu, GpuFrameContext& frame) {
  resources->prepare(gpu, frame.encoder);
  for (Layer& layer : layers) layer.gpu_shapes.upload(layer.shapes, layer.overlay, gpu, frame.encoder);
  delegate->prepare_gpu_resources(gpu, frame.encoder);
}

}  // namespace orvel
