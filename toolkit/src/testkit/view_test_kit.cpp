/*
 * Runs a widget tree inside a real ApplicationDriver, with FakePlatform in the platform's place
 * and a clock read from a counter the harness holds. Input helpers build one event each and pass
 * it through send() to the driver; the messages that result are handled in frame(), where Delegate
 * records them and then passes them to the test's application, if there is one. Lookups walk the
 * layers' current node trees, and geometry is converted between pixels and units of 1/256 pixel.
 * Because sending input runs no frame, a test calls frame() or take_messages() before it checks
 * the effects.
 */
#include "toolkit/view_test_kit.h"

#include <cxxabi.h>
#include <fmt/format.h>

#include <typeinfo>

#include "base/fatal.h"
#include "base/rounding.h"
#include "gpu/gpu_resources.h"
#include "toolkit/font_set.h"
#include "toolkit/icon_sheets.h"

namespace orvel::testkit {
namespace {

std::string type_name(const Widget& w) {
  int status = 0;
  // typeid on a reference to a polymorphic object gives the dynamic type, so this names the
  // concrete widget. The demangled buffer comes from malloc and must be freed here; on failure it
  // is null, which free accepts, and the mangled name is used.
  const char* mangled = typeid(w).name();
  char* demangled = abi::__cxa_demangle(mangled, nullptr, nullptr, &status);
  std::string out = status == 0 && demangled ? demangled : mangled;
  std::free(demangled);
  return out;
}

// Writes the parent before its children, so indentation alone shows the tree. The empty string
// padded to depth * 2 makes the indent: depth 3 gives six spaces.
void dump_into(const Node& node, int depth, std::string& out) {
  const RectPx r = rect_px(node);
  out += fmt::format("{:{}}{} id={:016x} [{} {} {} {}]\n", "", depth * 2,
                     node.widget ? type_name(*node.widget) : std::string("(none)"), node.id, r.x,
                     r.y, r.width, r.height);
  for (const auto& child : node.children) dump_into(child, depth + 1, out);
}

// Inverse of the scaling in rect_px: 800 px becomes 204800. The result is unsigned, so sizes must
// not be negative.
std::uint32_t to_units(float px) { return round_to<std::uint32_t>(px * 256.0f); }

// The application's theme record (the harness's own without an application) with the
// harness's spacing unit.
std::shared_ptr<const Theme> harness_theme(const std::shared_ptr<const Theme>& app_theme,
                                           const ThemeRecord& own, std::int32_t spacing) {
  // Works on a copy, so the application's theme keeps its own spacing unit. Each call makes a new
  // Theme, so compare records and not pointers.
  ThemeRecord record = app_theme ? app_theme->record() : own;
  record.spacing_unit = spacing;
  return std::make_shared<Theme>(record);
}

}  // namespace

// Stands in for the application: passes everything on to `app` when the test set one, and
// keeps copies of the messages and events it received for the test to read.
class ViewHarness::Delegate final : public AppDelegate {
 public:
  explicit Delegate(ViewHarness& kit) : kit_(kit) {}

  AnyRef as_any() const override { return kit_.app ? kit_.app->as_any() : AnyRef::of(this); }
  AnyMut as_any_mut() override { return kit_.app ? kit_.app->as_any_mut() : AnyMut::of(this); }
  bool update(Duration since, const InputState& tracks, GpuContextSlot gpu) override {
    // Without an application the answer is false, and the short circuit leaves gpu unmoved. The
    // other bool hooks that end in a call on the application work the same way.
    return kit_.app && kit_.app->update(since, tracks, std::move(gpu));
  }
  void before_frame(MessageList& queue) override {
    if (kit_.app) kit_.app->before_frame(queue);
  }
  bool accepts_message(const Message& message) override {
    // Accepting everything by default lets a test with no application still find its widgets'
    // messages in received_.
    return kit_.app ? kit_.app->accepts_message(message) : true;
  }
  void handle_message(const Message& message, const InputState& tracks, GpuContextSlot gpu) override {
    // The message is only borrowed for this call, so a clone is kept. It is recorded before the
    // application runs, whatever its handler then does.
    kit_.received_.push_back(message.clone_box());
    if (kit_.app) kit_.app->handle_message(message, tracks, std::move(gpu));
  }
  bool after_messages(const InputState& tracks, GpuContextSlot gpu) override {
    return kit_.app && kit_.app->after_messages(tracks, std::move(gpu));
  }
  void dispatch_shortcuts(const InputEvent& event, MessageList& out) override {
    // Recorded whether or not an application is there to turn the event into messages.
    kit_.forwarded_.push_back(event);
    if (kit_.app) kit_.app->dispatch_shortcuts(event, out);
  }
  void open_file(PersistentFile file, MessageList& out) override {
    if (kit_.app) kit_.app->open_file(std::move(file), out);
  }
  void update_viewport_layout(const ViewportRecord& record, const InputState& tracks,
                              GpuContextSlot gpu) override {
    if (kit_.app) kit_.app->update_viewport_layout(record, tracks, std::move(gpu));
  }
  void write_app_name(std::string& sink) const override {
    if (kit_.app) kit_.app->write_app_name(sink);
  }
  std::optional<PersistentFile> take_pending_request() override {
    return kit_.app ? kit_.app->take_pending_request() : std::nullopt;
  }
  bool request_quit(MessageList& out) override { return kit_.app && kit_.app->request_quit(out); }
  bool should_quit() override { return kit_.app && kit_.app->should_quit(); }
  std::shared_ptr<const Theme> current_theme() override {
    // Same inputs as ViewHarness::theme(), so the driver and the test see equal theme records.
    return harness_theme(kit_.app ? kit_.app->current_theme() : nullptr, kit_.theme_record,
                         kit_.spacing_unit);
  }

 private:
  // The application is looked up through this reference on every call, so a test can set or
  // replace it after construction. The harness must stay at its address while the driver holds
  // this delegate.
  ViewHarness& kit_;
};

void FakePlatform::start_text_input(std::optional<TextInputRect> area) {
  // Each start is logged, even if input is already active, so repeated starts show up in a test.
  text_input_starts.push_back(area);
  text_input_active = true;
}

void FakePlatform::stop_text_input() {
  ++text_input_stops;
  text_input_active = false;
}

std::optional<std::string> FakePlatform::clipboard_text() {
  // An empty clipboard string reads the same as no clipboard at all.
  if (!clipboard || clipboard->empty()) return std::nullopt;
  return clipboard;
}

bool FakePlatform::set_clipboard_text(std::string_view text) {
  // Refused text leaves both the old contents and the write count as they were.
  if (text.find('\0') != std::string_view::npos) return false;
  clipboard = std::string(text);
  ++clipboard_writes;
  return true;
}


RectPx rect_px(const Node& node) {
  return {node.position[0] / 256.0f, node.position[1] / 256.0f, node.size[0] / 256.0f,
          node.size[1] / 256.0f};
}

std::shared_ptr<const Theme> ViewHarness::theme() {
  return harness_theme(app ? app->current_theme() : nullptr, theme_record, spacing_unit);
}

ViewHarness::ViewHarness(std::unique_ptr<Widget> root_view, float width, float height,
                         float display_scale)
    : platform_(std::make_unique<FakePlatform>()) {
  std::vector<Layer> initial;
  initial.emplace_back("ui", std::move(root_view));
  // All members are initialized by the time this body runs, so the delegate may take *this. The
  // clock lambda copies the handle to the counter, not its value, so later changes to the time
  // reach the driver.
  driver_ = std::make_unique<ApplicationDriver>(
      std::make_unique<Delegate>(*this), std::move(initial),
      make_resource_database(load_embedded_font_set(), {12, 14, 16, 24}, builtin_icon_fonts(), display_scale),
      [ms = now_ms_] { return Duration::from_millis(*ms); });
  // Platform requests are stored for the test and not carried out. The hook is set before the
  // first frame so that requests from that frame are caught too.
  driver_->run_platform_requests = [this](std::vector<PlatformRequest> r, SharedMessageQueue) {
    for (auto& req : r) requests_.push_back(std::move(req));
  };
  // The size has to be known before the first frame lays out the tree.
  driver_->set_display_scale(to_units(width), to_units(height), display_scale);
  frame();
}

ViewHarness::~ViewHarness() = default;

// Stops the test when the layer has no tree, where all_nodes() just skips such a layer.
Node& ViewHarness::root(std::size_t layer_index) {
  Layer& l = layer(layer_index);
  if (!l.root) fatal("layer has no root");
  return *l.root;
}

DispatchContext ViewHarness::dispatch_context() { return driver_->dispatch_context(platform_.get()); }

std::vector<std::uint8_t>& ViewHarness::cursors() { return platform_->cursors; }

// As the program's loop, which goes on with frames until the messages a frame left are handled.
void ViewHarness::frame() {
  driver_->update_frame(*platform_);
  // Each pass must leave fewer deferred messages than the one before, which bounds the loop.
  // Counts of 3, 1, 0 take two extra frames; 3, 3 stops after one.
  for (std::size_t left = driver_->deferred_messages.size(); left > 0;) {
    driver_->update_frame(*platform_);
    const std::size_t now = driver_->deferred_messages.size();
    if (now >= left) break;  // the queue is held: nothing moved
    left = now;
  }
}

void ViewHarness::rebuild() {
  // Invalidating every layer first makes the frame rebuild the trees even when no state has
  // changed.
  for (Layer& l : layers()) l.invalidate();
  frame();
}

void ViewHarness::resize(float width, float height) {
  driver_->set_display_scale(to_units(width), to_units(height), driver_->display_scale);
  frame();
}

// Returns the first match in layer order, parents before children, so a duplicate further on is
// seen only through find_all(). The pointer leads into the live tree; look it up again after a
// rebuild.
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

// Null can mean no such node, a node without a widget, or a widget that is not a
// PreparedOutputSource. The output stays owned by its source.
const FrameOutput* ViewHarness::prepared_output_of(std::string_view identity) {
  Node* node = find(identity);
  if (!node || !node->widget) return nullptr;
  auto* source = dynamic_cast<const PreparedOutputSource*>(node->widget.get());
  return source ? &source->prepared_output() : nullptr;
}

std::vector<Node*> ViewHarness::all_nodes() {
  std::vector<Node*> out;
  for (auto& layer : layers())
    if (layer.root) collect_preorder(*layer.root, out);
  return out;
}

std::string ViewHarness::dump(const Node& node) {
  std::string out;
  dump_into(node, 0, out);
  return out;
}

MessageList ViewHarness::take_messages() {
  bool waiting = !driver_->kept_messages.empty() || !driver_->deferred_messages.empty();
  // If the queue cannot be locked, the two driver lists alone decide. The guard's scope ends with
  // this statement, so the lock is released before frame() runs.
  if (auto queue = driver_->message_queue->try_write()) waiting = waiting || !queue.value()->empty();
  if (waiting) frame();
  // Leaves received_ empty, so each message is handed to the test once.
  return std::exchange(received_, {});
}

InputOutcome ViewHarness::send(const InputEvent& event) {
  return driver_->route_input_event(event, *platform_);
}

namespace {
InputEvent pointer(float x, float y, std::uint8_t index, PointerPhase phase, PointerKind kind) {
  InputEvent::Pointer p;
  p.x = x;
  p.y = y;
  p.index = index;
  p.phase = phase;
  p.kind = kind;
  // Hovering has no contact and so no pressure; down, drag and up all report full pressure.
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
  // The event's state runs opposite to the bool: 0 for pressed, 1 for released.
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
// Leaves the kind at its default, which is what separates committed text from compose().
InputOutcome ViewHarness::text(std::string committed) {
  InputEvent::Text t;
  t.text = std::move(committed);
  return send(t);
}

InputOutcome ViewHarness::compose(std::string composed) {
  InputEvent::Text t;
  t.kind = InputEvent::TextKind::Composition;
  t.text = std::move(composed);
  return send(t);
}

// Aims at the middle: x 10 and width 40 give 30. The rectangle is read before the press, so the
// release lands on the same point even if the press changes the layout, and the node pointer is
// not used again. The closing frame handles the resulting messages.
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
