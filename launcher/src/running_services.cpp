#include "launcher/running_services.h"

#include <filesystem>
#include <memory>
#include <optional>
#include <utility>

#include "core/state/editor_refresh.h"
#include "core/state/surface_selection.h"
#include "core/state/viewport/display_blit.h"
#include "core/state/viewport/editor_camera_scene.h"
#include "core/state/viewport/viewport_sync.h"
#include "core/state/viewport/viewport_webgpu.h"
#include "filesys/locations.h"
#include "filesys/open_url.h"
#include "overlay/viewport_modal.h"
#include "product/product.h"
#include "sdl3/sdl3.h"
#include "toolkit/sdl3_platform.h"

namespace orvel {

settings::PreferredLocales platform_locales() {
  const std::vector<sdl3::Locale> found = sdl3::GetPreferredLocales();
  if (found.empty()) return std::nullopt;
  std::vector<settings::PreferredLocale> locales;
  locales.reserve(found.size());
  for (const sdl3::Locale& locale : found) {
    settings::PreferredLocale entry;
    if (!locale.language.empty()) entry.language = locale.language;
    if (!locale.country.empty()) entry.country = locale.country;
    locales.push_back(std::move(entry));
  }
  return locales;
}

void connect_running_services(OrvelApp& app) {
  AppServices& services = app.services();
  services.frame.tick_camera_navigation = panel_camera_ticker(app.editor());
  services.frame.render_display_blit = &render_frame_display_blit;
  services.frame.reset_tool_previews = [](EditorState& editor) { reset_tool_previews(editor); };
  services.locale.preferred_locales = &platform_locales;
  services.system_dark = [] { return system_dark() != 0; };
  services.frame.update_brush_preview = [](EditorState& editor) { refresh_editor_state(editor); };
  services.open_url = [](const std::string& url) -> Result<void, std::string> {
    const IoResult opened = open_url(url);
    if (!opened) return Err(opened.error().message);
    return {};
  };
  // One viewport GPU side for the program's life; the device it works on comes with each frame.
  RendererOptions options;
  // The BRDF table and the environment's lighting cubes are kept with the caches: later starts
  // read them instead of making them again.
  if (const std::optional<std::filesystem::path> cache = cache_dir()) {
    options.brdf_cache_file = *cache / "brdf_table.bin";
    options.lighting_cache_file = *cache / "environment_lighting.bin";
  }
  // The first frame waits only for the pipelines it draws with; the others are made on their
  // first use.
  options.defer_parts = true;
  // A first start makes the environment's light from its second frame on: the window shows
  // about a second sooner on a software device.
  options.defer_lighting = true;
  auto viewport = std::make_shared<WebGpuViewport>(std::move(options));
  services.sync_viewport_gpu_resources = [viewport](EditorState& editor, GpuResources& gpu,
                                                    const webgpu::CommandEncoder& encoder) {
    viewport->begin_frame(gpu, encoder);
    sync_viewport_gpu_resources(editor, *viewport);
  };
  services.prepare_next_viewport_pipeline = [viewport](GpuResources& gpu) {
    return viewport->prepare_next_pipeline(gpu);
  };
  services.prepare_viewport_renderer = [viewport](GpuResources& gpu) { viewport->prepare_renderer(gpu); };
  services.release_viewport_gpu_resources = [viewport](EditorState& editor) {
    release_viewport_gpu_resources(editor, *viewport);
  };
  // The panels draw with the same renderer, and rebuild their overlays every frame.
  ViewportPanelHooks& hooks = app.editor().viewport_panel_hooks;
  hooks.renderer = std::make_shared<const ViewportRendererSource>([viewport] { return viewport->renderer(); });
  hooks.update_overlay = [](EditorState& editor, std::size_t panel) { update_viewport_modal(editor, panel); };
}

std::unique_ptr<OrvelApp> make_running_app(settings::SettingsStore store) {
  auto app = std::make_unique<OrvelApp>(
      EditorState(std::string(product().document_extension), std::make_shared<NotificationCenter>()),
      std::move(store), AppServices{});
  connect_running_services(*app);
  refresh_editor_state(app->editor());
  return app;
}

}  // namespace orvel
