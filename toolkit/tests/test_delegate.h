#pragma once
// A small application for driver tests: a delegate that records what reaches it, a flat
// theme, and a view of labels and buttons in a row, one button opening a popup layer.
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "toolkit/application_driver.h"
#include "toolkit/icon_sheets.h"
#include "toolkit/layout.h"
#include "toolkit/painter.h"

namespace orvel::test {

struct Named : MessageOf<Named> {
  std::string name;
  explicit Named(std::string n) : name(std::move(n)) {}
};

// The dark theme at 6 px spacing, with a base colour and text close to the screenshot
// goldens' (40, 44, 52) and 240.
inline ThemeRecord flat_theme_record() {
  ThemeRecord record = dark_theme_record();
  record.backgrounds[0] = 44;
  record.texts[0] = 240;
  record.spacing_unit = 1536;
  record.padding_unit = 1536;
  return record;
}

// Records the messages it handles (by name) and answers as configured.
class TestDelegate final : public AppDelegate {
 public:
  std::shared_ptr<std::vector<std::string>> handled = std::make_shared<std::vector<std::string>>();
  std::shared_ptr<const Theme> theme = std::make_shared<Theme>(flat_theme_record());
  bool accepts = false;
  bool quit = false;
  int updates = 0;
  std::vector<ViewportRecord> viewports;
  std::optional<PersistentFile> share;
  std::function<void(const std::string&)> on_handle;  // runs as each named message is handled

  AnyRef as_any() const override { return AnyRef::of(this); }
  AnyMut as_any_mut() override { return AnyMut::of(this); }
  bool update(Duration, const InputState&, GpuContextSlot) override {
    ++updates;
    return false;
  }
  void handle_message(const Message& message, const InputState&, GpuContextSlot) override {
    if (const Named* n = message_as<Named>(message)) {
      handled->push_back(n->name);
      if (on_handle) on_handle(n->name);
    }
  }
  bool accepts_message(const Message&) override { return accepts; }
  void update_viewport_layout(const ViewportRecord& record, const InputState&, GpuContextSlot) override {
    viewports.push_back(record);
  }
  void open_file(PersistentFile file, MessageList& out) override {
    out.push_back(std::make_unique<Named>("open " + file.file_name()));
  }
  std::optional<PersistentFile> take_pending_request() override { return std::exchange(share, std::nullopt); }
  void write_app_name(std::string& sink) const override { sink += "Test"; }
  bool request_quit(MessageList& out) override {
    out.push_back(std::make_unique<Named>("quit"));
    return false;
  }
  bool should_quit() override { return quit; }
  std::shared_ptr<const Theme> current_theme() override { return theme; }
  std::vector<IconFontSource> icon_fonts() const override { return builtin_icon_fonts(); }
};

// A fixed-size box in a colour, with optional centred text.
struct Box : WidgetOf<Box> {
  std::int32_t width = 0, height = 0;  // px
  std::uint32_t color = 0;
  std::string text;
  std::int32_t radius = 0;  // px
  Box(std::int32_t w, std::int32_t h, std::uint32_t c, std::string t = {}, std::int32_t r = 0)
      : width(w), height(h), color(c), text(std::move(t)), radius(r) {}
  std::optional<WidgetOptions> options(AppDelegate*) const override {
    WidgetOptions o;
    o.paints = 1;
    return o;
  }
  std::int32_t min_size(const LayoutContext&, int axis) const override { return (axis == 0 ? width : height) * 256; }
  std::int32_t preferred_size(const LayoutContext& c, int axis) const override { return min_size(c, axis); }
  void paint(Painter& painter, std::uint8_t) override {
    if (color != 0) {
      ShapeStyle style;
      style.color_primary = color;
      style.radius = radius * 256;
      painter.push_shape(0, 0, painter.node_frame.width, painter.node_frame.height, style);
    }
    if (!text.empty()) painter.draw_centered_text(0, text);
  }
};

// A box that sends its prepared output when tapped, and lightens under the pointer.
struct Button : WidgetOf<Button>, PreparedOutputSource {
  Box face;
  FrameOutput output;
  Button(Box f, FrameOutput out) : face(std::move(f)), output(std::move(out)) {}
  Button(const Button& other) : WidgetOf<Button>(other), face(other.face), output(other.output.clone()) {}
  const FrameOutput& prepared_output() const override { return output; }
  std::optional<WidgetOptions> options(AppDelegate*) const override {
    WidgetOptions o;
    o.paints = 1;
    o.pointer_mode = 1;
    o.focusable = 1;
    return o;
  }
  std::int32_t min_size(const LayoutContext& c, int axis) const override { return face.min_size(c, axis); }
  std::int32_t preferred_size(const LayoutContext& c, int axis) const override { return face.min_size(c, axis); }
  void paint(Painter& painter, std::uint8_t mode) override {
    Box shown = face;
    if (mode == 1) shown.color = 0xFF807060u;  // hovered
    shown.paint(painter, mode);
  }
  std::uint8_t handle_track_event(const NodeContext& context, const TrackEvent& event) override {
    if (event.kind == TrackEventKind::TapClick) context.emit(output.clone());
    return 0;
  }
};

// A box that asks for the focus when its layer is first built and reports its rectangle as
// a viewport panel once its layer settled.
struct FocusBox : WidgetOf<FocusBox> {
  std::shared_ptr<std::vector<std::string>> log;
  std::string name;
  FocusBox(std::shared_ptr<std::vector<std::string>> l, std::string n) : log(std::move(l)), name(std::move(n)) {}
  std::optional<WidgetOptions> options(AppDelegate*) const override {
    WidgetOptions o;
    o.autofocus = 1;
    o.focusable = 1;
    o.pointer_mode = 1;
    o.reports_frame = 1;
    return o;
  }
  std::int32_t min_size(const LayoutContext&, int) const override { return 40 * 256; }
  std::int32_t preferred_size(const LayoutContext&, int) const override { return 40 * 256; }
  void on_focus_gained(const NodeContext&) override { log->push_back(name + " focused"); }
  std::uint8_t frame_hook(const NodeContext& context) override {
    if (context.event.viewport_records) {
      const LayoutRecord& f = context.frame;
      context.event.viewport_records->push_back({f.x, f.y, f.x + f.width, f.y + f.height, 7, 1.0f});
    }
    return 0;
  }
};

// Logs node messages by name; a message named "N1" answers with messages C and D and a
// node message N2 to the same node.
struct Receiver : WidgetOf<Receiver> {
  std::shared_ptr<std::vector<std::string>> log;
  std::shared_ptr<NodeAddress> self;
  Receiver(std::shared_ptr<std::vector<std::string>> l, std::shared_ptr<NodeAddress> a)
      : log(std::move(l)), self(std::move(a)) {}
  std::optional<WidgetOptions> options(AppDelegate*) const override { return std::nullopt; }
  FrameOutput handle_node_message(const Message& message) override {
    FrameOutput out;
    const Named* n = message_as<Named>(message);
    if (!n) return out;
    log->push_back(n->name);
    if (n->name == "N1") {
      out.messages.push_back(std::make_unique<Named>("C"));
      out.messages.push_back(std::make_unique<Named>("D"));
      out.node_messages.emplace_back(std::make_unique<Named>("N2"), *self);
    }
    return out;
  }
};

// A root that builds its children from a function, counting its builds.
struct Root : WidgetOf<Root> {
  std::function<std::vector<Node>()> build;
  std::shared_ptr<int> builds = std::make_shared<int>(0);
  explicit Root(std::function<std::vector<Node>()> b) : build(std::move(b)) {}
  std::optional<WidgetOptions> options(AppDelegate*) const override { return std::nullopt; }
  std::optional<std::vector<Node>> build_children(AppDelegate*, const NodeAddress&) override {
    ++*builds;
    return build();
  }
};

inline constexpr std::uint32_t kPanelColor = 0xFF6A5040u;
inline constexpr std::uint32_t kButtonColor = 0xFF9A5A2Au;

// The popup the "open" button opens: a panel with two labels, closed by a press outside.
inline Layer popup_layer() {
  Node column = Node::container(1);
  column.push_child(Node(std::make_unique<Box>(120, 24, 0u, "First")));
  column.push_child(Node(std::make_unique<Box>(120, 24, 0u, "Second")));
  Node panel(std::make_unique<Box>(120, 60, kPanelColor, std::string(), 4));
  panel.push_child(std::move(column));
  auto root = std::make_unique<Root>([panel = std::make_shared<Node>(std::move(panel))] {
    std::vector<Node> out;
    out.push_back(clone_node(*panel));
    return out;
  });
  Layer layer("popup", std::move(root));
  layer.placement = 2;
  layer.input_policy = InputPolicy::kPopup;
  layer.animate_rebuilds = 1;
  return layer;
}

// A row at the top left: a label, the "open" button (popup) and the "send" button (a message).
inline std::vector<Node> test_view() {
  Node row = Node::container(0);
  row.push_child(Node(std::make_unique<Box>(80, 32, 0u, "Orvel")).with_id("label"));
  row.push_child(Node(std::make_unique<Button>(Box(80, 32, kButtonColor, "Open", 6),
                                               FrameOutput::open_layer(popup_layer())))
                     .with_id("open"));
  row.push_child(Node(std::make_unique<Button>(Box(80, 32, kButtonColor, "Send", 6),
                                               FrameOutput::message(std::make_unique<Named>("sent"))))
                     .with_id("send"));
  std::vector<Node> out;
  out.push_back(std::move(row));
  return out;
}

inline std::unique_ptr<ResourceDatabase> test_resources(float scale = 1.0f) {
  return make_resource_database(load_embedded_font_set(), {12, 14, 16, 24}, builtin_icon_fonts(), scale);
}

}  // namespace orvel::test
