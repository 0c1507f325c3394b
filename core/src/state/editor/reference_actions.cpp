/*
 * Imports, deletes, shows or hides and frames reference images on a board, and makes sure a panel
 * displays that board. An import or a focus request first gives the board a panel if none has it,
 * then aims the board panels at one image's rectangle. Changes to the image list are only noted in
 * the history as unrecorded, so no undo step is filed here. Pixels arrive as floats and are stored
 * as four bytes each.
 */
#include "core/state/reference_actions.h"

#include <algorithm>
#include <cmath>
#include <utility>
#include <vector>

#include "core/model/reference_layout.h"
#include "core/state/editor_state.h"
#include "core/state/viewport/camera_framing.h"
#include "core/state/viewport/editor_camera_scene.h"
#include "core/state/working_state_actions.h"
#include "dedadida/image_load.h"
#include "surface_action_support.h"

namespace orvel {

namespace {

// The negated test catches NaN because a comparison with NaN is false. Values above 1 are capped
// before scaling; 0.5 becomes 127.5 and rounds to 128.
std::uint8_t channel_byte(float v) {
  if (!(v > 0.0f)) return 0;  // also NaN
  const float scaled = std::min(v, 1.0f) * 255.0f;
  return static_cast<std::uint8_t>(std::min(std::round(scaled), 255.0f));
}

bool shows_board(const model::Panel& panel) { return panel.content == model::ViewportSceneContent::ReferenceBoard; }

}  // namespace

model::U8Color reference_pixel(const std::array<float, 4>& rgba) {
  return {channel_byte(rgba[0]), channel_byte(rgba[1]), channel_byte(rgba[2]), channel_byte(rgba[3])};
}

// Leaves the layout alone when a panel already has the board. Otherwise the split comes first,
// because the board goes to index 1, the second panel.
void show_reference_board(EditorState& editor) {
  const auto& panels = editor.model.layout.panels;
  if (std::any_of(panels.begin(), panels.end(), shows_board)) return;
  if (editor.model.layout.distribution != model::PanelDistribution::Split) editor::set_panel_split(editor, true);
  editor::set_panel_content(editor, 1, model::ViewportSceneContent::ReferenceBoard);
}

void focus_reference_board(EditorState& editor, std::size_t reference) {
  const auto& images = editor.model.references.images;
  if (reference >= images.size()) return;
  const Bounds3 rectangle = reference_image_rectangle(images[reference]);
  auto& panels = editor.model.layout.panels;
  std::vector<bool> board(panels.size());
  std::transform(panels.begin(), panels.end(), board.begin(), shows_board);
  const std::size_t n = std::min(panels.size(), editor.panel_view_states.size());
  for (std::size_t k = 0; k < n; ++k) {
    PanelViewState& view = editor.panel_view_states[k];
    EditorCameraScene scene(editor, panels[k], view);
    // Only board panels move to the image; the clip planes and blit camera are refreshed for the
    // other panels too.
    if (board[k]) view.camera_controller.frame_bounding_box(scene, rectangle);
    fit_clip_planes(scene);
    view.blit_camera = panel_blit_camera(panels[k]);
  }
}

namespace editor {

void import_reference_image(EditorState& editor, const PersistentFile& file) {
  auto image = load_image_file(file, true);
  if (!image) {
    notify_error(editor, "notification.reference.import_failed");
    return;
  }
  model::ImageReference reference;
  reference.name = model::SharedString(image->name);
  // Widened before multiplying: 65536 by 65536 would wrap to 0 in 32 bits.
  const std::size_t count = std::size_t{image->width} * image->height;
  reference.pixels.reserve(count);
  const std::size_t held = image->texel_count();
  for (std::size_t i = 0; i < count; ++i) {
    // A pixel list shorter than the size reads as transparent black.
    const Vec4 p = i < held ? image->texel(i) : Vec4{};
    reference.pixels.push_back(reference_pixel({p.x, p.y, p.z, p.w}));
  }
  reference.resolution = {image->width, image->height};
  model::add_reference_image(editor.model.references, std::move(reference));
  editor.history.note_unrecorded_change();
  show_reference_board(editor);
  focus_reference_board(editor, editor.model.references.images.size() - 1);
  notify_info(editor, "notification.reference.imported");
}

void focus_reference_image(EditorState& editor, std::size_t reference) {
  show_reference_board(editor);
  focus_reference_board(editor, reference);
}

void delete_reference_image(EditorState& editor, std::size_t reference) {
  auto& images = editor.model.references.images;
  if (reference >= images.size()) return;
  images.erase(images.begin() + static_cast<std::ptrdiff_t>(reference));
  editor.history.note_unrecorded_change();
  // The remaining images are laid out again after the erase; those behind the deleted one now have
  // an index one lower.
  model::lay_out_references(editor.model.references);
  notify_info(editor, "notification.reference.deleted");
}

void toggle_reference_image_visibility(EditorState& editor, std::size_t reference) {
  auto& images = editor.model.references.images;
  if (reference < images.size()) {
    images[reference].visible = !images[reference].visible;
    editor.history.note_unrecorded_change();
  }
  // A bad index needs no return above, as this call does its own bounds check.
  focus_reference_board(editor, reference);
}

}  // namespace editor
}  // namespace orvel
