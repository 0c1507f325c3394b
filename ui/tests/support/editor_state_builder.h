#pragma once
// Editor states for headless view tests: a builder of the document parts views read, an
// application that hands the state to the toolkit, and a root widget that shows one view
// of it. No threads, GPU or files.
#include <cstdint>
#include <functional>
#include <optional>
#include <string_view>
#include <string>
#include <vector>

#include "core/state/editor_state.h"
#include "toolkit/app_delegate.h"
#include "toolkit/widget.h"

namespace orvel::uitest {

// A layer with a name and a resolution.
model::CanvasLayer canvas_layer(std::string name, std::int32_t width, std::int32_t height);

class EditorStateBuilder {
 public:
  EditorStateBuilder();

  // Adds a surface; the first one added becomes the active surface.
  EditorStateBuilder& surface(std::string name, std::optional<std::size_t> texture_set = std::nullopt);
  EditorStateBuilder& active_surface(std::optional<std::size_t> index);
  // Adds a texture set of these layers.
  EditorStateBuilder& texture_set(std::vector<model::CanvasLayer> layers, std::optional<std::size_t> active_layer);
  // Undo records with these labels, oldest first; redo records likewise.
  EditorStateBuilder& undo_steps(const std::vector<std::string>& labels);
  EditorStateBuilder& redo_steps(const std::vector<std::string>& labels);
  EditorStateBuilder& keymap_preset(settings::KeymapPreset preset);
  EditorStateBuilder& radius(std::array<float, 3> slots, std::uint8_t mode);
  EditorStateBuilder& flow(float value);
  EditorStateBuilder& tool(SharedToolPreset preset);
  // Further changes to the state being built.
  EditorStateBuilder& with(const std::function<void(EditorState&)>& change);

  EditorState& state() { return state_; }
  EditorState build() { return std::move(state_); }

 private:
  EditorState state_;
};

// The application side of a harness: hands the editor state to views and records nothing
// else (the harness records the messages).
class EditorApp final : public AppDelegate {
 public:
  explicit EditorApp(EditorState state) : editor(std::move(state)) {}

  EditorState editor;

  AnyRef as_any() const override { return AnyRef::of(&editor); }
  AnyMut as_any_mut() override { return AnyMut::of(&editor); }
  void handle_message(const Message&, const InputState&, GpuContextSlot) override {}
  void write_app_name(std::string& sink) const override { sink += "Orvel"; }
  bool request_quit(MessageList&) override { return true; }
  bool should_quit() override { return false; }
  std::shared_ptr<const Theme> current_theme() override { return nullptr; }
};

// A root widget whose only child is a view built from the editor state every build.
class StateView final : public WidgetOf<StateView> {
 public:
  explicit StateView(std::function<Node(const EditorState&)> build) : view(std::move(build)) {}

  std::function<Node(const EditorState&)> view;

  std::optional<WidgetOptions> options(AppDelegate*) const override { return std::nullopt; }
  std::optional<std::vector<Node>> build_children(AppDelegate* app, const NodeAddress& address) override;
};

}  // namespace orvel::uitest

namespace orvel::uitest {

// The first node in pre-order with this identity, or null.
Node* find_node(Node& root, std::string_view identity);
// Every widget of type W in pre-order.
template <class W>
std::vector<W*> widgets_in(Node& root) {
  std::vector<W*> out;
  std::function<void(Node&)> walk = [&](Node& node) {
    if (auto* w = dynamic_cast<W*>(node.widget.get())) out.push_back(w);
    for (Node& child : node.children) walk(child);
  };
  walk(root);
  return out;
}

}  // namespace orvel::uitest
