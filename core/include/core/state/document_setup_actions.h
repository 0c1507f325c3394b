#pragma once

// The actions of the new-document setup screen: load and clear its scene, build the document
// from the setup record, or skip the setup. None is undoable. Main thread.

#include <cstdint>
#include <string>

#include "base/result.h"
#include "core/model/canvas.h"
#include "core/model/canvas_storage.h"
#include "core/model/domain.h"
#include "dedadida/scene_io_error.h"
#include "filesys/persistent_file.h"

namespace orvel {

struct EditorState;

// A canvas of `format` with every texel the neutral value: grey 127 with alpha 255, grey 0.5
// with alpha 1, 128, or 0.5.
Result<model::CanvasStorage, model::CanvasResolutionError> fill_neutral_canvas(model::CanvasFormat format,
                                                                              std::int32_t width,
                                                                              std::int32_t height);

// The text the setup screen shows for a scene that did not load: the application catalogue's
// text of the error's key in the current locale (the key itself when no locale has it) with
// its placeholder filled, or the plain text of the two unlocalised variants.
std::string setup_scene_error_text(const SceneIoError& error);

// The first domain, layer-mask domain first, whose usage is Color or Albedo.
std::optional<model::Index> find_base_color_domain(const model::DomainContainer& domains);

namespace editor {

// Without a setup record nothing happens. A scene that loads replaces the record's scene; a
// file named *.vrm (exactly lower case) switches the display choice to GpuForward. A failure
// is notified and changes nothing.
void load_setup_scene(EditorState& editor, const PersistentFile& file);
void clear_setup_scene(EditorState& editor);
// Appends the setup's domains, imports its scene, frames the panels and gives the surfaces
// without layers a "Texture Set" with a neutral "Base" layer. A resolution the canvases cannot
// take, or a scene import that fails, changes nothing and keeps the setup record.
void setup_document(EditorState& editor);
// Closes the setup screen and leaves a single "Color" domain.
void reset_domains_to_default(EditorState& editor);

}  // namespace editor
}  // namespace orvel
