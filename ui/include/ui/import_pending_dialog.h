#pragma once
// The question laid over the main window while an imported scene waits: add it to the
// open document, start a new document from it, or drop it.
#include "scene-ir/ir_scene.h"
#include "toolkit/node.h"

namespace orvel {

// The half-transparent backdrop over the whole window holding the 400 px wide dialog.
Node build_import_pending_dialog(const IrScene& scene);

}  // namespace orvel
