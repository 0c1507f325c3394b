#pragma once

// Everything the editor needs before its first frame except the GPU device, the window
// and the user interface: the data folder with the built-in assets copied in, the asset
// library, the settings, the tools and an empty document.

#include <filesystem>
#include <memory>

#include "application/update_check.h"
#include "core/settings/settings_file.h"
#include "core/state/editor_state.h"
#include "filesys/locations.h"

namespace orvel {

// The built-in asset kinds, in the order they are copied.
inline constexpr std::string_view kBuiltinAssetKinds[] = {"Alpha", "Decal", "HDRI", "Stencil"};

// Fills <data folder>/Assets/<kind> from the built-in folder "builtin/<kind>" for each kind
// whose folder is missing or empty, with one "Copying" line on standard output per kind
// copied. Empty files and subfolders are not copied; every failure skips silently.
void copy_builtin_assets(const std::filesystem::path& data_folder, const AssetSearchPlaces& places);

// The built-in brush presets, made in the current language, with the first paint brush
// selected and requested.
void choose_first_paint_brush(EditorState& editor);

struct BootstrapServices {
  AssetSearchPlaces asset_places = current_asset_search_places();
  settings::SettingsServices settings;
};

struct BootstrappedApplication {
  EditorState editor;
  settings::SettingsStore settings;
  // Null when no client could be made: the update check stays off.
  std::shared_ptr<const UpdateServiceClient> update_client;
  std::shared_ptr<UpdateResultSlot> update_slot;
};

// Runs once on the main thread after the product is set. Writes "User data directory"
// and "Settings file path" lines; never fails: folder and file problems leave defaults.
// Starts one scan thread per asset folder found.
BootstrappedApplication bootstrap_application(const BootstrapServices& services);

}  // namespace orvel
