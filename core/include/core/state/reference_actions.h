#pragma once

// The reference image actions: import, focus, delete and show or hide the pictures of the
// reference board. None is undoable; out-of-range indices do nothing. Main thread.

#include <array>
#include <cstddef>

#include "core/model/values.h"
#include "filesys/persistent_file.h"

namespace orvel {

struct EditorState;

// A colour of four [0, 1] channels as bytes: each clamped, times 255, rounded half away from
// zero and capped at 255 (NaN gives 0).
model::U8Color reference_pixel(const std::array<float, 4>& rgba);

// When no panel shows the reference board: splits a single view, then shows the board in the
// second panel. A panel that already shows it is left alone.
void show_reference_board(EditorState& editor);

// Frames the panels that show the board on image `reference` and refits every panel's clip
// planes and drawing camera; nothing for an index past the images.
void focus_reference_board(EditorState& editor, std::size_t reference);

namespace editor {

// Loads the file premultiplied, appends it, shows the board and focuses the new image. A file
// that does not load raises "notification.reference.import_failed" and changes nothing.
void import_reference_image(EditorState& editor, const PersistentFile& file);
// Shows the board and focuses the image.
void focus_reference_image(EditorState& editor, std::size_t reference);
// Removes the image and lays the rest out again; the board is not refocused.
void delete_reference_image(EditorState& editor, std::size_t reference);
// Shows or hides the image, then focuses the board on its place in any case.
void toggle_reference_image_visibility(EditorState& editor, std::size_t reference);

}  // namespace editor
}  // namespace orvel
