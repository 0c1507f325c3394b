/*
 * Builds the state the editor starts from: user folders, asset list, update client, settings and
 * first tool, returned together as one application record. Built-in assets are copied into the
 * data folder before the asset manager is given that folder's subdirectories, so a first start
 * already finds them. Without a data folder both steps are skipped, and a failed update client
 * leaves a null pointer, so neither stops the start.
 */
#include "launcher/bootstrap.h"

#include <exception>
#include <string>

#include "base/console.h"
#include "core/state/asset/asset_manager.h"
#include "core/state/tool/builtin_presets.h"
#include "core/state/tool/tool_state.h"
#include "core/state/tool_preset.h"
#include "gizmo/symmetry_gizmo.h"
#include "product/product.h"

namespace orvel {

namespace fs = std::filesystem;

namespace {

// Listing failures count as empty: the folder is then filled.
bool has_entries(const fs::path& folder) {
  std::error_code error;
  // The error code overload reports a missing or unreadable folder through `error` instead of
  // throwing during start-up.
  fs::directory_iterator it(folder, error);
  return !error && it != fs::directory_iterator();
}

void copy_kind(const fs::path& destination, const std::string& source, const AssetSearchPlaces& places) {
  std::error_code ignored;
  fs::create_directories(destination, ignored);
  // One entry is enough to skip the whole kind, so files the user changed or deleted stay that way
  // on later starts; a folder emptied completely is filled again.
  if (has_entries(destination)) return;
  const std::optional<std::vector<std::string>> names = list_builtin_assets(source, places);
  if (!names) return;
  print_line("Copying {} builtin assets from {}", names->size(), source);
  for (const std::string& name : *names) {
    const std::optional<PersistentFile> file = builtin_asset_file(source + "/" + name, places);
    if (!file || !file->is_file_system()) continue;
    const FileBytes content = file->read();  // folders and unreadable files give nothing
    // A built-in file of zero length is skipped here too, so no empty file is created for it.
    if (content.empty()) continue;
    (void)PersistentFile::file_system(destination / name).write(content);
  }
}

void add_asset_folders(AssetManager& assets) {
  const std::optional<fs::path> data = data_dir();
  if (!data) return;
  const fs::path root = *data / "Assets";
  std::error_code error;
  // Also false when the folder does not exist, which leaves the asset manager without these
  // folders.
  if (!fs::is_directory(root, error)) return;
  auto folders = list_subdirectories(root);
  if (!folders) return;
  for (fs::path& folder : *folders) assets.add_directory(std::make_shared<const fs::path>(std::move(folder)));
}

std::shared_ptr<const UpdateServiceClient> update_client() {
  // A client that cannot be made leaves the update check off; the editor still starts.
  try {
    return make_update_service_client();
  } catch (const std::exception& error) {
    eprint_line("Update service client unavailable: {}", error.what());
    // Callers must accept null: the notice's Download button then does nothing.
    return nullptr;
  }
}

}  // namespace

void choose_first_paint_brush(EditorState& editor) {
  editor.tool_presets = builtin_brush_presets();
  const SharedToolPreset brush = find_tool_by_kind(editor.tool_presets, ToolKind::PaintBrush);
  // The search ran over the list stored just above, so the selected and requested tools are one
  // shared preset.
  editor.selected_tool = brush;
  editor.requested_tool = brush;
}

void copy_builtin_assets(const fs::path& data_folder, const AssetSearchPlaces& places) {
  for (std::string_view kind : kBuiltinAssetKinds) {
    // The kind's name is used on both sides: a kind `k` goes from `builtin/k` to `Assets/k` under
    // the data folder.
    copy_kind(data_folder / "Assets" / kind, "builtin/" + std::string(kind), places);
  }
}

BootstrappedApplication bootstrap_application(const BootstrapServices& services) {
  auto center = std::make_shared<NotificationCenter>();
  BootstrappedApplication app{EditorState(std::string(product().document_extension), center), {}, nullptr, nullptr};

  if (const std::optional<fs::path> data = data_dir()) {
    print_line("User data directory: {}", data->string());
    copy_builtin_assets(*data, services.asset_places);
  }
  add_asset_folders(*app.editor.asset_manager);

  app.update_client = update_client();
  // Made even when the client is null.
  app.update_slot = std::make_shared<UpdateResultSlot>();

  // The settings file is read, or written with the defaults; the interface language follows.
  app.settings = settings::open_settings_store(settings::UserSettings{}, config_dir(), services.settings);
  app.editor.settings = app.settings.settings;

  choose_first_paint_brush(app.editor);
  // The symmetry origin tool lives in core, below the gizmo library: it gets its gizmo here.
  install_symmetry_gizmo();
  return app;
}

}  // namespace orvel
