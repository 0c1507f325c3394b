#pragma once

#include <memory>
#include <vector>

#include "toolkit/layer.h"
#include "toolkit/platform.h"

namespace orvel {

// The application driver over the editor with the demo document, showing the main window.
std::unique_ptr<PlatformApplication> make_shell_application();

// The window's two layers: the base layer "ui" with the root view, and above it the
// "Document Controller Layer" with the document questions.
std::vector<Layer> main_window_layers();

}  // namespace orvel
