/*
 * Fills an editor state for view tests through chained setters that change one held state and
 * return the builder. Calls take effect at once and in the order written, which matters for the
 * active surface and for with(). Indices are stored unchecked, so a test can build stale or
 * out-of-range references on purpose. The same file supplies the label-only history records behind
 * the undo and redo setters, the root widget that turns the state into a child node, and the
 * identity search the tests use on the result.
 */
#include "support/editor_state_builder.h"

#include <memory>

namespace orvel::uitest {

namespace {

// An undo step that only has a label; restoring it changes nothing.
class LabelRecord final : public HistoryRecord {
 public:
  explicit LabelRecord(std::string label) : recorder_{std::move(label), {}, 0} {}

  // The new record takes its label from the recorder passed in, not from this record, and the
  // editor state stays untouched.
  std::unique_ptr<HistoryRecord> restore(HistoryRecorder counter, EditorState&) override {
    return std::make_unique<LabelRecord>(std::move(counter.label));
  }
  const HistoryRecorder* recorder() const override { return &recorder_; }
  Result<void, DocumentFileError> measure_size() override { return {}; }
  std::string label() const override { return recorder_.label; }

 private:
  HistoryRecorder recorder_;
};

}  // namespace

model::CanvasLayer canvas_layer(std::string name, std::int32_t width, std::int32_t height) {
  model::CanvasLayer layer;
  layer.name = std::move(name);
  layer.resolution = {width, height};
  return layer;
}

// The settings have to exist from the start, because keymap_preset() dereferences them without a
// check.
EditorStateBuilder::EditorStateBuilder() : state_("orv", nullptr) {
  state_.settings = settings::make_shared_settings(settings::UserSettings{});
}

EditorStateBuilder& EditorStateBuilder::surface(std::string name, std::optional<std::size_t> texture_set) {
  auto& container = state_.model.surfaces;
  model::MeshSurface surface;
  surface.name = std::move(name);
  surface.texture_set_idx = texture_set;
  container.surfaces.push_back(std::move(surface));
  // Fills the index whenever it is empty, not just for the first surface. So
  // active_surface(std::nullopt) has to follow the last surface() call, or the next one makes
  // surface 0 active again.
  if (!container.active_surface_idx) container.active_surface_idx = 0;
  return *this;
}

EditorStateBuilder& EditorStateBuilder::active_surface(std::optional<std::size_t> index) {
  state_.model.surfaces.active_surface_idx = index;
  return *this;
}

EditorStateBuilder& EditorStateBuilder::texture_set(std::vector<model::CanvasLayer> layers,
                                                    std::optional<std::size_t> active_layer) {
  model::TextureSet set;
  // Named by the count before the push, so the first set is "Texture Set 0" and the number equals
  // its index.
  set.name = "Texture Set " + std::to_string(state_.model.texture_sets.size());
  set.layers = std::move(layers);
  set.active_layer_idx = active_layer;
  state_.model.texture_sets.push_back(std::move(set));
  return *this;
}

EditorStateBuilder& EditorStateBuilder::undo_steps(const std::vector<std::string>& labels) {
  for (const auto& label : labels) state_.history.undo.push_back(std::make_unique<LabelRecord>(label));
  return *this;
}

EditorStateBuilder& EditorStateBuilder::redo_steps(const std::vector<std::string>& labels) {
  for (const auto& label : labels) state_.history.redo.push_back(std::make_unique<LabelRecord>(label));
  return *this;
}

EditorStateBuilder& EditorStateBuilder::keymap_preset(settings::KeymapPreset preset) {
  state_.settings->borrow_mut()->camera_control.keymap_preset.value = preset;
  return *this;
}

EditorStateBuilder& EditorStateBuilder::radius(std::array<float, 3> slots, std::uint8_t mode) {
  for (std::size_t i = 0; i < slots.size(); ++i) state_.global_tool_state.radius[i].value = slots[i];
  state_.radius_mode = mode;
  return *this;
}

EditorStateBuilder& EditorStateBuilder::flow(float value) {
  state_.global_tool_state.flow.value = value;
  return *this;
}

EditorStateBuilder& EditorStateBuilder::tool(SharedToolPreset preset) {
  state_.selected_tool = preset;
  // The copy above has to come first; moving before it would leave selected_tool with a moved-from
  // value.
  state_.requested_tool = std::move(preset);
  return *this;
}

EditorStateBuilder& EditorStateBuilder::with(const std::function<void(EditorState&)>& change) {
  // Runs immediately, so the change sees what earlier calls added and nothing from later ones.
  change(state_);
  return *this;
}

std::optional<std::vector<Node>> StateView::build_children(AppDelegate* app, const NodeAddress&) {
  std::vector<Node> out;
  // A missing application, or one exposing another type, gives an empty child list instead of a
  // failure.
  const EditorState* editor = app ? app->as_any().get<EditorState>() : nullptr;
  if (editor && view) out.push_back(view(*editor));
  return out;
}

}  // namespace orvel::uitest

namespace orvel::uitest {

Node* find_node(Node& root, std::string_view identity) {
  // The root itself can match. The pointer leads into the given tree and is good only as long as
  // that tree keeps its nodes.
  if (root.id == node_id(identity)) return &root;
  for (Node& child : root.children)
    if (Node* found = find_node(child, identity)) return found;
  return nullptr;
}

}  // namespace orvel::uitest
