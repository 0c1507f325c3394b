#pragma once
// The scene inspector: the Surfaces, Texture Sets and References tabs with the surface
// cards and reference image rows they list. Rebuilt from the editor state every frame; every
// control only emits an `AppMessage`. The page itself is `build_scene_inspector`
// (inspector_host.h).
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <vector>

#include "core/model/record_identity.h"
#include "toolkit/frame_output.h"
#include "toolkit/node.h"

namespace orvel {

struct EditorState;

// The values of `EditorState::scene_inspector_tab`.
enum class SceneInspectorTab : std::uint8_t { Surfaces = 0, TextureSets = 1, References = 2 };

// The tab a stored byte shows: every value above 2 shows References.
SceneInspectorTab scene_inspector_tab(std::uint8_t stored);

// The tab contents, each a column of its own identity.
Node build_scene_surfaces_tab(const EditorState& state);
Node build_scene_texture_sets_tab(const EditorState& state);
Node build_scene_references_tab(const EditorState& state);

// One `ImportScene` per chosen file, in order.
MessageList import_scene_files_to_messages(std::vector<std::filesystem::path> files);

// The node identity of a document record's card: its run-time identity, not its place in
// the list nor its name.
NodeId record_card_id(const model::RecordIdentity& identity);

// Whether surface `surface` is shown: not muted and, while any surface is soloed, soloed
// itself. False past the list.
bool surface_shown(const EditorState& state, std::size_t surface);

// ---- Surface cards ----

// The card of surface `surface`; none past the list.
std::optional<Node> surface_card(const EditorState& state, std::size_t surface);
// The row "symm_row" of the X, Y and Z toggles (empty past the list).
Node surface_symmetry_toggles(const EditorState& state, std::size_t surface);
// The toggle of axis 0 (X), 1 (Y) or 2 (Z); none past the list or for another axis.
std::optional<Node> symmetry_axis_toggle(const EditorState& state, std::size_t surface, std::uint8_t axis);

// A set axis toggle's background: the axis colour halved at alpha 127 inside an outline of
// the axis colour, with the corners and outline width of the frame theme's accent tint.
class AxisHighlightHook final : public NodeHook {
 public:
  explicit AxisHighlightHook(std::uint32_t color) : color(color) {}
  std::unique_ptr<NodeHook> clone_box() const override { return std::make_unique<AxisHighlightHook>(*this); }
  void paint(Painter& painter) override;

  std::uint32_t color = 0;  // packed RGBA, red in the lowest byte
};

// ---- Reference image rows ----

// The row of reference image `reference`; none past the list.
std::optional<Node> reference_image_row(const EditorState& state, std::size_t reference);

}  // namespace orvel
