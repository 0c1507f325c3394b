#pragma once
// Widgets paint through a Painter: shapes in device pixels with stable identities, clip
// rectangles recorded in one bank of 32, draw events and text.
#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "toolkit/color_chart.h"
#include "toolkit/frame_renderer.h"
#include "toolkit/layer.h"
#include "toolkit/line_edit_controller.h"
#include "toolkit/node.h"
#include "toolkit/resource_database.h"
#include "toolkit/shape.h"
#include "toolkit/text_glyphs.h"
#include "toolkit/text_layout.h"
#include "toolkit/theme.h"

namespace orvel {

// Colours and four lengths (1/256 px) of a rounded rectangle.
struct ShapeStyle {
  std::uint32_t color_primary = 0;
  std::uint32_t color_secondary = 0;
  std::int32_t radius = 0;
  std::int32_t border = 0;
  std::int32_t shadow_size = 0;
  std::int32_t shadow_offset = 0;
};

// What a colour chart shape carries to its shader.
struct ColorChart {
  ColorChartKind kind = ColorChartKind::HsvSquare;
  std::uint32_t color = 0;  // premultiplied RGBA, red lowest
  float hue = 0;            // HSV hue, saturation, value and Okhsl lightness, 0 … 1
  float saturation = 0;
  float value = 0;
  float lightness = 0;
  std::int32_t radius = 0;         // 1/256 px
  std::int32_t outline_width = 0;  // 1/256 px
  std::uint8_t outline_grey = 0;
};

// The renderer of a chart's draw event (kind 2).
class ColorChartRenderer : public DrawEventRenderer, public FrameDrawRenderer {
 public:
  explicit ColorChartRenderer(ColorChartKind kind) : kind(kind) {}
  void prepare(ResourceDatabase& resources, GpuResources& gpu, const webgpu::CommandEncoder&, const Shape&) override {
    resources.prepare_chart(kind, gpu);
  }
  void render(const ResourceDatabase& resources, WGPURenderPassEncoder pass, std::uint32_t shape_index) override {
    draw_color_chart(kind, resources, pass, shape_index);
  }
  // The chart is drawn from its shape record alone, once its pipeline exists.
  bool picture_key(const ResourceDatabase& resources, std::vector<std::byte>& key) override;
  ColorChartKind kind;
};


// A circle's colours and stroke width (1/256 px).
struct CircleStyle {
  std::uint32_t fill = 0;
  std::uint32_t stroke = 0;
  std::int32_t stroke_width = 0;
};

// A rectangle of the clip stack: absolute corners, 1/256 px.
struct ClipBounds {
  std::int32_t x0 = 0, y0 = 0, x1 = 0, y1 = 0;
  friend bool operator==(const ClipBounds&, const ClipBounds&) = default;
};

// Centred text starts its glyph ordinals at its hash modulo this bound.
inline constexpr std::uint64_t kCenteredTextOrdinalBound = std::uint64_t{1} << 31;

class Painter {
 public:
  explicit Painter(ResourceDatabase* resources = nullptr);

  PainterFrame frame;
  std::vector<ClipBounds> clip_stack;
  LayoutRecord node_frame;  // absolute position and size of the node being painted
  ResourceDatabase* resources = nullptr;
  std::vector<std::uint32_t> scopes;  // identity-scope counters, innermost last
  std::uint64_t identity = 0;
  bool focused = false;
  const Node* node = nullptr;
  std::optional<NodeAddress> focus_target;  // the focus target of this frame
  const Theme* theme = nullptr;              // the frame's theme; none paints text white
  // When set, every text painted is added to it whole, as the widget holds it: what a screen
  // shows, for checks that read it.
  std::vector<std::string>* text_log = nullptr;
  void log_text(std::string_view text) {
    if (text_log) text_log->emplace_back(text);
  }

  float display_scale() const { return resources ? resources->display_scale : 1.0f; }

  // Device pixels of a position (with the node origin) or a size, saturated to 16 bits.
  std::int16_t to_device(std::int32_t origin, std::int32_t value) const;
  // A style length in whole device pixels, clamped to 0 … 255 (never wrapped).
  std::uint8_t style_byte(std::int32_t value) const;

  // Identity scopes: entering a node with an id adds it to the identity.
  void open_scope(std::uint64_t id);
  void close_scope(std::uint64_t id);
  // The next ordinal of the innermost scope with the current identity.
  ShapeIdentity next_identity();

  // Appends a finished record with the next identity; its clip mask is the current one.
  void push_record(Shape shape);
  void push_shape(std::int32_t x, std::int32_t y, std::int32_t w, std::int32_t h,
                  const ShapeStyle& style);
  // A box of the theme over (x, y, w, h) relative to the node.
  void push_box(std::int32_t x, std::int32_t y, std::int32_t w, std::int32_t h, const BoxStyle& box) {
    push_shape(x, y, w, h, shape_style(box));
  }
  static ShapeStyle shape_style(const BoxStyle& box) {
    return {box.fill, box.stroke, box.corner_radius, box.stroke_width, box.shape_param_a, box.shape_param_b};
  }
  // A line segment between two points relative to the node (1/256 px); end points are
  // saturated to 16-bit device pixels and the thickness clamped to 0 … 255 device px.
  void push_line(std::int32_t x0, std::int32_t y0, std::int32_t x1, std::int32_t y1,
                 std::uint32_t color, std::int32_t thickness);
  // A circle of radius r centred on (x, y) relative to the node (1/256 px); its square is
  // converted to device pixels like a shape's rectangle.
  void push_circle(std::int32_t x, std::int32_t y, std::int32_t r, const CircleStyle& style);
  void push_custom_shape(std::int32_t w, std::int32_t h, const ShapeStyle& style,
                         std::unique_ptr<DrawEventRenderer> renderer);
  void push_chart(std::int32_t x, std::int32_t y, std::int32_t w, std::int32_t h,
                  const ColorChart& chart);
  // A placeholder shape over the node's (0, 0, w, h) and a draw event of `kind` on it; a
  // texture mask passes its colour and shape kind 3.
  void push_draw_event(std::int32_t w, std::int32_t h, std::unique_ptr<DrawEventRenderer> callback,
                       std::uint64_t kind = DrawEvent::kCallback, std::uint32_t color = 0xFFFFFFFFu,
                       std::uint32_t shape_kind = shape_type::kRoundedRect);

  // rect and fades (right, left, bottom, top) relative to the node, 1/256 px. False when
  // the rectangle is clipped away entirely.
  bool push_clip_rect(const NodeClip& rect, std::array<std::int32_t, 2> outset);
  void pop_clip();

  void draw_text(std::int32_t x, std::int32_t y, std::string_view text, std::uint8_t font_index,
                 std::uint32_t color);
  // One line centred in the node, in the theme's Text(0) colour or in `color`.
  void draw_centered_text(std::uint8_t font_index, std::string_view text);
  void draw_centered_text(std::uint8_t font_index, std::string_view text, std::uint32_t color);
  // The theme's colour of a reference; opaque white without a theme.
  std::uint32_t theme_color(ColorRef ref, std::uint8_t state) const {
    return theme ? theme->color(ref, state) : 0xFFFFFFFFu;
  }

  // The paint pass over a layer's whole tree.
  void paint_layer(Node& root);
  // The paint pass over one subtree, the target painted with `mode`.
  void paint_tree(Layer& layer, const NodePath& path, std::uint8_t mode);

  void strip_draw_events();
  void clear();

 private:
  void paint_nodes(Node& start, std::uint8_t target_mode, bool whole_layer);
  bool is_focus_target(const Node& n) const;
};

// Pushes one glyph shape per visible glyph of the layout at (x, y) (1/256 px, relative to
// the painter origin).
void draw_text_glyphs(Painter& painter, std::int32_t x, std::int32_t y, const TextLayout& layout,
                      std::uint32_t color, TextAlign align);

// Paints a text field's selection, text, composition underline and caret inside its
// rectangle (1/256 px, relative to the painter origin).
void paint_line_edit_text(const LineEditController& edit, std::int32_t x0, std::int32_t y0,
                          std::int32_t x1, std::int32_t y1, Painter& painter, bool focused);

}  // namespace orvel
