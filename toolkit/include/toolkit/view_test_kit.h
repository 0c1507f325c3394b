#pragma once
// Runs views without a window or GPU: the application driver's own frames (messages, layer
// operations, build, layout, painting and composition) over a root widget at a window size;
// find nodes by identity, read what they emit and feed them synthetic input on an injected
// clock. Nothing is rendered. For tests only.
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "toolkit/application_driver.h"
#include "toolkit/input_router.h"
#include "toolkit/layer.h"
#include "toolkit/layout.h"
#include "toolkit/theme.h"

namespace orvel::testkit {

// A node's rectangle in logical px.
struct RectPx {
  float x = 0;
  float y = 0;
  float width = 0;
  float height = 0;
  friend bool operator==(const RectPx&, const RectPx&) = default;
};
RectPx rect_px(const Node& node);

// A window without a GPU device or a screen: it records text-input starts (with their
// rectangles) and stops and cursor changes, and holds a clipboard of its own.
class FakePlatform final : public PlatformServices {
 public:
  GpuContextSlot slot = std::make_shared<GpuContext>();
  std::vector<std::uint8_t> cursors;
  std::vector<std::optional<TextInputRect>> text_input_starts;
  std::uint32_t text_input_stops = 0;
  bool text_input_active = false;
  std::optional<std::string> clipboard;  // absent or empty reads as no text
  std::uint32_t clipboard_writes = 0;

  GpuContextSlot gpu_context() override { return slot; }
  void start_text_input(std::optional<TextInputRect> area) override;
  void stop_text_input() override;
  bool is_text_input_active() override { return text_input_active; }
  void set_cursor(std::uint8_t cursor) override { cursors.push_back(cursor); }
  void set_window_title(std::string_view) override {}
  void reserved() override {}
  std::optional<std::string> clipboard_text() override;
  bool set_clipboard_text(std::string_view text) override;
  bool has_clipboard_text() override { return clipboard_text().has_value(); }
  void request_redraw() override {}
  void request_exit() override {}
};

class ViewHarness {
 public:
  // A harness whose bottom layer "ui" fills a window of the given size (logical px) at a
  // display scale (device px per logical px).
  explicit ViewHarness(std::unique_ptr<Widget> root_view, float width = 1280, float height = 800,
                       float display_scale = 1.0f);
  ~ViewHarness();
  ViewHarness(const ViewHarness&) = delete;
  ViewHarness& operator=(const ViewHarness&) = delete;

  // Theme spacing unit handed to layout (1/256 px). The application, when set, is what the
  // frames and widgets talk to (its theme supplies the colours); without one the harness
  // answers for a minimal application that accepts every message.
  std::int32_t spacing_unit = 6 * 256;
  AppDelegate* app = nullptr;
  // The theme record used without an application (its spacing unit is `spacing_unit`).
  ThemeRecord theme_record = dark_theme_record();
  // The theme the frames currently resolve with.
  std::shared_ptr<const Theme> theme();

  // One frame of the application driver, without rendering.
  void frame();
  // Regenerates every layer's tree, as after a message the application accepted, and runs a
  // frame; state passes from old to new widgets as in a real rebuild.
  void rebuild();
  void resize(float width, float height);

  std::vector<Layer>& layers() { return driver_->layers; }
  Layer& layer(std::size_t index = 0) { return driver_->layers.at(index); }
  Node& root(std::size_t layer_index = 0);

  // First node in pre-order, layers bottom to top, whose identity is `identity`; null
  // when there is none.
  Node* find(std::string_view identity);
  std::vector<Node*> find_all(std::string_view identity);
  // First node whose widget is a W.
  template <class W>
  Node* find_widget() {
    for (Node* n : all_nodes())
      if (n->widget && dynamic_cast<W*>(n->widget.get())) return n;
    return nullptr;
  }
  template <class W>
  static W& widget_of(Node& node) {
    return dynamic_cast<W&>(*node.widget);
  }
  std::vector<Node*> all_nodes();
  // The prepared output of the node with this identity (a button's click output), or
  // null when there is no such node or its widget keeps none.
  const FrameOutput* prepared_output_of(std::string_view identity);
  NodeAddress address_of(const Node& node) const { return node.address; }
  // One line per node: depth indentation, widget type, identity, rectangle in px.
  static std::string dump(const Node& node);

  // Messages the application received since the last call (node messages excluded: they
  // go to their nodes). Runs a frame first when messages wait in the queue.
  MessageList take_messages();
  template <class T>
  static std::vector<const T*> messages_of(const MessageList& list) {
    std::vector<const T*> out;
    for (const auto& m : list)
      if (const T* t = message_as<T>(*m)) out.push_back(t);
    return out;
  }
  std::vector<PlatformRequest>& platform_requests() { return requests_; }
  // Layer operations flushed but not yet applied by a frame.
  std::vector<LayerOp>& pending_layer_ops() { return driver_->pending_layer_ops; }

  // Clock and input.
  void advance_ms(std::uint64_t ms) { *now_ms_ += ms; }
  std::uint64_t now_ms() const { return *now_ms_; }
  InputOutcome send(const InputEvent& event);
  InputOutcome press(float x, float y, std::uint8_t button = 0,
                     PointerKind kind = PointerKind::Mouse);
  InputOutcome drag(float x, float y, std::uint8_t button = 0,
                    PointerKind kind = PointerKind::Mouse);
  InputOutcome release(float x, float y, std::uint8_t button = 0,
                       PointerKind kind = PointerKind::Mouse);
  InputOutcome hover(float x, float y);
  InputOutcome wheel(float x, float y, float dx, float dy);
  InputOutcome key(std::uint32_t code, bool pressed);
  InputOutcome shortcut(std::uint32_t code, bool released = false, bool shift = false,
                        bool command = false, bool alt = false);
  InputOutcome text(std::string committed);
  // An input-method composition update; an empty text ends composing.
  InputOutcome compose(std::string composed);
  // Press and release (50 ms apart) at the centre of the node with this identity, then a
  // frame. Stops the test program when there is no such node.
  void tap(std::string_view identity);

  RoutingState& routing() { return driver_->routing; }
  InputState& input() { return driver_->input; }
  DispatchContext dispatch_context();
  // Events no node consumed, as the application's shortcut dispatch received them.
  std::vector<InputEvent>& forwarded() { return forwarded_; }
  std::vector<std::uint8_t>& cursors();
  FakePlatform& platform() { return *platform_; }
  const SharedMessageQueue& queue() const { return driver_->message_queue; }

 private:
  class Delegate;

  std::shared_ptr<std::uint64_t> now_ms_ = std::make_shared<std::uint64_t>(1000);
  MessageList received_;
  std::vector<PlatformRequest> requests_;
  std::vector<InputEvent> forwarded_;
  std::unique_ptr<FakePlatform> platform_;
  // Last, so it goes first: its delegate writes into the members above.
  std::unique_ptr<ApplicationDriver> driver_;
};

}  // namespace orvel::testkit
