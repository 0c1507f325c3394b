#pragma once

#include <functional>
#include <memory>
#include <vector>

#include "launcher/orvel_app.h"
#include "toolkit/application_driver.h"
#include "toolkit/layer.h"
#include "toolkit/platform.h"

namespace orvel {

// The application driver over the editor with the demo document, showing the main window.
std::unique_ptr<PlatformApplication> make_shell_application();

// `application` once `build` has run on a thread of its own: every call waits for the build
// first, and a build that threw throws on the first call, on the caller's thread (or ends the
// program when the application goes without a call). Only the build may use the application
// until then. A GPU device the platform makes is handed to `on_device`, which touches nothing
// the build uses, at once: the device's own work goes on beside the build.
std::unique_ptr<PlatformApplication> after_building(std::unique_ptr<PlatformApplication> application,
                                                    std::function<void()> build,
                                                    std::function<void(GpuResources&)> on_device = {});

// The window's two layers: the base layer "ui" with the root view, and above it the
// "Document Controller Layer" with the document questions.
std::vector<Layer> main_window_layers();

// The main window's fonts at its text sizes, with the application's icon fonts.
std::unique_ptr<ResourceDatabase> main_window_resources(const OrvelApp& app);

// Lets the application close, through the driver, every layer above those two (modals,
// popups, keypads) when a document question appears.
void connect_question_layer(OrvelApp& app, ApplicationDriver& driver);

}  // namespace orvel
