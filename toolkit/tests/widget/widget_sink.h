#pragma once
// Calls widget handlers directly: a node context whose flushed outputs land in a queue and
// a list of layer operations the test reads, and a painter with the embedded fonts.
#include <memory>
#include <utility>
#include <vector>

#include "toolkit/application_driver.h"
#include "toolkit/icon_sheets.h"
#include "toolkit/painter.h"
#include "toolkit/widget.h"

namespace orvel::test {

struct WidgetSink {
  SharedMessageQueue queue = std::make_shared<MessageQueue>();
  std::vector<LayerOp> layer_ops;
  LayerFlags flags;
  EventContext event;
  LayoutRecord frame;

  WidgetSink() {
    event.layer_id = 7;
    event.flags = &flags;
    event.flush.queue = queue;
    event.flush.layer_ops = &layer_ops;
  }
  NodeContext node(NodeAddress address = {7, {}}) { return NodeContext{event, address, frame, nullptr, 0}; }
  MessageList take_messages() {
    auto guard = queue->try_write();
    return std::exchange(**guard, {});
  }
};

inline PointerEvent pointer_at(float x, float y, std::uint8_t phase, std::uint8_t index = 0) {
  PointerEvent e;
  e.x = x;
  e.y = y;
  e.phase = phase;
  e.index = index;
  return e;
}

inline ResourceDatabase& shared_widget_resources(float display_scale = 1.0f) {
  static auto one = make_resource_database(load_embedded_font_set(), {12, 14, 16, 24}, builtin_icon_fonts(), 1.0f);
  static auto two = make_resource_database(load_embedded_font_set(), {12, 14, 16, 24}, builtin_icon_fonts(), 2.0f);
  return display_scale == 2.0f ? *two : *one;
}

// A painter over a node at `frame` with one open scope.
inline Painter painter_for(const Theme& theme, LayoutRecord frame, float display_scale = 1.0f) {
  Painter p(&shared_widget_resources(display_scale));
  p.theme = &theme;
  p.open_scope(1);
  p.node_frame = frame;
  return p;
}

inline std::size_t count_of_type(const std::vector<Shape>& shapes, std::uint32_t type) {
  std::size_t n = 0;
  for (const Shape& s : shapes) n += s.type() == type;
  return n;
}

}  // namespace orvel::test
