#pragma once

#include <memory>

#include "launcher/orvel_app.h"

namespace orvel {

// The platform's preferred locales, in order; none when it gives no list.
settings::PreferredLocales platform_locales();

// Connects the application to the neighbours of the running program: each panel's camera
// tick, the viewport's display blit and tool preview reset, the platform's preferred
// locales and system appearance; the editor's viewport panels get the renderer and their
// per-frame overlay update.
void connect_running_services(OrvelApp& app);

// The application over an editor with a fresh, empty document and the given settings store,
// connected as above.
std::unique_ptr<OrvelApp> make_running_app(settings::SettingsStore store);

}  // namespace orvel
