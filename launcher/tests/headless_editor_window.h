#pragma once
// The program's main window without a display: the running application over the demo document,
// the window's layers and resources under an application driver, and a headless device whose
// offscreen frame stands for the window surface. Frames are run as the platform runs them
// (update, then render), with a clock the caller moves.

#include <functional>
#include <stdlib.h>

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include "core/settings/settings_file.h"
#include "core/state/editor_refresh.h"
#include "core/state/editor_state.h"
#include "core/state/tool/builtin_presets.h"
#include "core/state/tool_preset.h"
#include "core/state/viewport/viewport_panel_widget.h"
#include "gpu/gpu_resources.h"
#include "launcher/demo_document.h"
#include "launcher/orvel_app.h"
#include "launcher/running_services.h"
#include "product/product.h"
#include "toolkit/application_driver.h"
#include "toolkit/font_set.h"
#include "toolkit/gpu_context.h"
#include "toolkit/platform.h"
#include "webgpu/webgpu.h"
#include "../src/shell_delegate.h"
#include "process_cells.h"

namespace orvel::testing {

class HeadlessPlatform final : public PlatformServices {
 public:
  explicit HeadlessPlatform(GpuContextSlot slot) : slot_(std::move(slot)) {}
  GpuContextSlot gpu_context() override { return slot_; }
  void start_text_input(std::optional<TextInputRect>) override {}
  void stop_text_input() override {}
  bool is_text_input_active() override { return false; }
  void set_cursor(std::uint8_t) override {}
  void set_window_title(std::string_view) override {}
  void reserved() override {}
  std::optional<std::string> clipboard_text() override { return std::nullopt; }
  bool set_clipboard_text(std::string_view) override { return true; }
  bool has_clipboard_text() override { return false; }
  void request_redraw() override { redraw_requested = true; }
  void request_exit() override {}
  bool redraw_requested = true;

 private:
  GpuContextSlot slot_;
};

// No keys or buttons held: the pointer events carry what a stroke needs.
class NoHeldInputs final : public InputStateQuery {
 public:
  bool is_pressed(InputId) const override { return false; }
  bool shift_held() const override { return false; }
  bool alt_held() const override { return false; }
  bool ctrl_held() const override { return false; }
};

inline std::optional<PersistentFile> builtin_asset(const std::string& name) {
  const std::filesystem::path path = std::filesystem::path(ORVEL_BUILTIN_ASSET_DIR) / name;
  if (!std::filesystem::exists(path)) return std::nullopt;
  return PersistentFile::file_system(path);
}

inline std::string_view no_key_names(std::uint32_t) { return {}; }

struct HeadlessEditorWindow {
  std::uint32_t width = 0, height = 0;
  std::shared_ptr<std::uint64_t> ms = std::make_shared<std::uint64_t>(1000);
  GpuContextSlot slot;
  std::unique_ptr<HeadlessPlatform> platform;
  std::unique_ptr<ApplicationDriver> driver;
  OrvelApp* app = nullptr;
  std::string error;
  bool no_device = false;

  // False (with `error`) without a device or without the generated demo files.
  bool open(std::uint32_t w, std::uint32_t h) {
    width = w;
    height = h;
    set_process_cells_once();
    fill_input_state_query(std::make_shared<NoHeldInputs>());
    if (!builtin_asset("demo/mesh.glb")) {
      error = "the built-in assets were not generated";
      return false;
    }
    // The device is made on a surfaceless display; programs this process starts later (the
    // start-up benchmarks) must not inherit that and fail to show their window.
    const char* platform_before = getenv("EGL_PLATFORM");
    const std::optional<std::string> kept_platform =
        platform_before ? std::optional<std::string>(platform_before) : std::nullopt;
    setenv("EGL_PLATFORM", "surfaceless", 0);
    auto made = GpuResources::create_headless(w, h);
    if (kept_platform) {
      setenv("EGL_PLATFORM", kept_platform->c_str(), 1);
    } else {
      unsetenv("EGL_PLATFORM");
    }
    if (!made) {
      error = made.error();
      no_device = true;
      return false;
    }
    slot = std::make_shared<GpuContext>(std::optional<GpuResources>(std::move(made).value()));
    platform = std::make_unique<HeadlessPlatform>(slot);
    // As the program starts: the running services, then the demo document.
    auto owned = std::make_unique<OrvelApp>(
        EditorState(std::string(product().document_extension), std::make_shared<NotificationCenter>()),
        settings::SettingsStore{settings::make_shared_settings(settings::UserSettings{}), std::nullopt, &no_key_names},
        AppServices{});
    connect_running_services(*owned);
    app = owned.get();
    EditorState& editor = app->editor();
    build_demo_document(editor, &builtin_asset, app->services().frame, [] {});
    refresh_editor_state(editor);
    editor.tool_presets = builtin_brush_presets();
    editor.selected_tool = find_tool_by_kind(editor.tool_presets, ToolKind::PaintBrush);
    editor.requested_tool = editor.selected_tool;
    auto resources = make_resource_database(load_embedded_font_set(), {12, 14, 16, 24}, app->icon_fonts(), 1.0f);
    driver = std::make_unique<ApplicationDriver>(std::move(owned), main_window_layers(), std::move(resources),
                                                 [ms = ms] { return Duration::from_millis(*ms); });
    driver->set_display_scale(w * 256, h * 256, 1.0f);
    return true;
  }

  GpuResources& gpu() { return **slot->write().value(); }
  EditorState& editor() { return app->editor(); }

  // One platform iteration: the update, then the frame when one was asked for; `before_render`
  // runs between the two.
  void frame(std::uint64_t advance_ms = 16, const std::function<void()>& before_render = {}) {
    *ms += advance_ms;
    driver->update_frame(*platform);
    if (before_render) before_render();
    if (!platform->redraw_requested && !driver->wants_frames()) return;
    platform->redraw_requested = false;
    auto guard = slot->try_write();
    if (guard && (*guard)->has_value()) driver->render_frame(***guard);
  }

  // Waits until the device has run everything submitted so far.
  void wait_for_device() {
    GpuResources& g = gpu();
    static const webgpu::Buffer fence = webgpu::create_buffer(g.device(), "headless_window::fence",
                                                              WGPUBufferUsage_CopySrc | WGPUBufferUsage_CopyDst, 4);
    (void)webgpu::read_buffer(g.instance(), g.device(), g.queue(), fence.get(), 0, 4);
  }

  void pointer(float x, float y, PointerPhase phase) {
    InputEvent::Pointer p;
    p.x = x;
    p.y = y;
    p.phase = phase;
    p.pressure = phase == PointerPhase::Hover ? 0.0f : 1.0f;
    driver->handle_input_event(p, *platform);
  }

  void wheel(float x, float y, float delta) {
    driver->handle_input_event(InputEvent(InputEvent::Wheel{0, 0.0f, delta, x, y}), *platform);
  }

  // The colour of panel `panel`'s lit picture, RGBA8 rows; empty without one.
  std::vector<std::uint8_t> panel_picture(std::size_t panel) {
    const PanelViewState& view = editor().panel_view_states.at(panel);
    const auto framebuffer = view.framebuffer.borrow();
    if (!framebuffer->has_value()) return {};
    GpuResources& g = gpu();
    auto read = webgpu::read_texture(g.instance(), g.device(), g.queue(), (*framebuffer)->color_texture.get(),
                                     std::uint32_t(view.render_size[0]), std::uint32_t(view.render_size[1]));
    return read ? std::move(read).value() : std::vector<std::uint8_t>{};
  }

  // The first 3D viewport panel's rectangle in window pixels (x, y, w, h); zeros without one.
  std::array<float, 4> scene_panel_rect() const {
    std::array<float, 4> out{};
    std::function<bool(const Node&)> search = [&](const Node& n) {
      if (const auto* panel = dynamic_cast<const ViewportPanelWidget*>(n.widget.get())) {
        (void)panel;
        out = {n.position[0] / 256.0f, n.position[1] / 256.0f, n.size[0] / 256.0f, n.size[1] / 256.0f};
        return true;
      }
      for (const Node& c : n.children)
        if (search(c)) return true;
      return false;
    };
    if (!driver->layers.empty() && driver->layers[0].root) search(*driver->layers[0].root);
    return out;
  }
};

}  // namespace orvel::testing
