// Views through the application driver, a real window and the GPU device, read back from the
// X server and compared with reference images: the toolkit's test view, the editor's screens
// and its viewport panels over a small document.
#include <gtest/gtest.h>
#include <png.h>
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <span>
#include <memory>
#include <string>
#include <vector>

#include "../../toolkit/tests/test_delegate.h"
#include "core/state/asset/asset_manager.h"
#include "core/state/interaction_modal.h"
#include "gpu/main_gpu_features.h"
#include "product/product.h"
#include "sdl3/sdl3.h"
#include "toolkit/gpu_hooks.h"
#include "toolkit/button.h"
#include "toolkit/choice_buttons.h"
#include "toolkit/label.h"
#include "toolkit/sdl3_platform.h"
#include "toolkit/widgets.h"
#include "application/translation.h"
#include "core/state/app_message.h"
#include "core/state/editor_action.h"
#include "core/state/editor_state.h"
#include "core/state/tool/builtin_presets.h"
#include "core/state/viewport/display_blit.h"
#include "core/state/viewport/scene_encoder.h"
#include "core/state/viewport/viewport_panel_widget.h"
#include "launcher/bootstrap.h"
#include "launcher/demo_document.h"
#include "launcher/orvel_app.h"
#include "launcher/running_services.h"
#include "process_cells.h"
#include "toolkit/font_set.h"
#include "toolkit/widgets.h"
#include "ui/domain_color_swatch.h"
#include "ui/export_screens.h"
#include "ui/inspector_host.h"
#include "ui/tool_inspector_sections.h"
#include "ui/import_pending_dialog.h"
#include "ui/settings_modal.h"
#include "ui/settings_pages.h"
#include "ui/setup_screen.h"
#include "ui/ui_text.h"
#include "../src/shell_delegate.h"
#include "locale_texts.h"
#include "xvfb_server.h"

// Last: Xlib defines macros such as None and Status.
#include <X11/Xlib.h>
#include <X11/Xutil.h>

namespace orvel {
namespace {

struct X11Window {
  Display* display = nullptr;
  ::Window window = 0;
};

X11Window x11_of(const WindowContext& context) {
  const sdl3::PropertiesID props = sdl3::GetWindowProperties(context.window());
  return {static_cast<Display*>(sdl3::GetPointerProperty(props, sdl3::PROP_WINDOW_X11_DISPLAY_POINTER, nullptr)),
          static_cast<::Window>(sdl3::GetNumberProperty(props, sdl3::PROP_WINDOW_X11_WINDOW_NUMBER, 0))};
}

// A real window of a fixed size at the screen's origin over an application driver, on a
// private X server; frames advance an injected clock by 200 ms each.
struct ScreenshotWindow {
  int width = 0;
  int height = 0;
  testing::XvfbServer server;
  std::shared_ptr<std::uint64_t> ms = std::make_shared<std::uint64_t>(1000);
  ApplicationDriver* driver = nullptr;
  std::unique_ptr<SDL3Application> platform;
  X11Window x;

  // The screen holds the window whole, so that it reads back.
  ScreenshotWindow(int w, int h) : width(w), height(h), server(std::max(w, 1280), std::max(h, 800)) {}

  MonotonicClock clock() const {
    return [ms = ms] { return Duration::from_millis(*ms); };
  }

  // Starts the server and opens the window; skips the test without Xvfb.
  void open(std::unique_ptr<ApplicationDriver> owned) {
    driver = owned.get();
    platform = std::make_unique<SDL3Application>("Orvel", std::move(owned), window_gpu_hooks());
    ASSERT_TRUE(platform->create());
    ASSERT_TRUE(platform->window);
    // A small window: full-size frames are slow on a software device.
    x = x11_of(*platform->window);
    ASSERT_NE(x.display, nullptr);
    sdl3::SetWindowSize(platform->window->window(), width, height);
    XMoveResizeWindow(x.display, x.window, 0, 0, width, height);
    XSync(x.display, False);
    for (int i = 0; i < 200; ++i) {
      sdl3::Event event;
      while (sdl3::PollEvent(&event)) platform->handle_event(event);
      int w = 0, h = 0;
      sdl3::GetWindowSize(platform->window->window(), &w, &h);
      if (w == width && h == height) break;
      usleep(10 * 1000);
    }
    platform->handle_resize();
    ASSERT_EQ(driver->window_size, (std::array<std::uint32_t, 2>{static_cast<std::uint32_t>(width) * 256,
                                                                 static_cast<std::uint32_t>(height) * 256}));
  }

  void run() {
    *ms += 200;
    platform->iterate();
  }

  // Draws one more frame and reads it back.
  std::vector<std::uint8_t> shoot() {
    platform->window->redraw_requested = true;
    run();
    EXPECT_TRUE(driver->renderer.last_frame.presented);
    return read();
  }

  // A press and a release at the middle of the node, then frames enough for the change.
  void click(const Node& node) {
    click_at((node.position[0] + node.size[0] / 2) / 256.0f, (node.position[1] + node.size[1] / 2) / 256.0f);
  }
  void click_at(float x, float y) {
    InputEvent::Pointer press;
    press.x = x;
    press.y = y;
    press.pressure = 1.0f;
    press.phase = PointerPhase::Down;
    driver->handle_input_event(press, *platform->window);
    *ms += 20;
    InputEvent::Pointer release = press;
    release.phase = PointerPhase::Up;
    driver->handle_input_event(release, *platform->window);
    for (int i = 0; i < 3; ++i) run();
  }

  // The window's pixels as opaque RGBA rows, top first.
  std::vector<std::uint8_t> read() const {
    XSync(x.display, False);
    XImage* image = XGetImage(x.display, x.window, 0, 0, width, height, AllPlanes, ZPixmap);
    if (!image) return {};
    std::vector<std::uint8_t> rgba;
    rgba.reserve(std::size_t(width) * height * 4);
    for (int y = 0; y < height; ++y) {
      for (int xx = 0; xx < width; ++xx) {
        const unsigned long p = XGetPixel(image, xx, y);
        rgba.insert(rgba.end(), {static_cast<std::uint8_t>(p >> 16), static_cast<std::uint8_t>(p >> 8),
                                 static_cast<std::uint8_t>(p), 255});
      }
    }
    XDestroyImage(image);
    return rgba;
  }

  // At most `tolerance` per channel from tests/goldens/<name>.png; ORVEL_UPDATE_GOLDENS
  // rewrites it.
  void expect_matches_golden(const std::vector<std::uint8_t>& rgba, const std::string& name, int tolerance) const {
    ASSERT_EQ(rgba.size(), std::size_t(width) * height * 4) << name;
    const std::string path = std::string(ORVEL_LAUNCHER_GOLDEN_DIR) + "/" + name + ".png";
    png_image png{};
    png.version = PNG_IMAGE_VERSION;
    if (std::getenv("ORVEL_UPDATE_GOLDENS")) {
      png.width = width;
      png.height = height;
      png.format = PNG_FORMAT_RGBA;
      ASSERT_TRUE(png_image_write_to_file(&png, path.c_str(), 0, rgba.data(), 0, nullptr)) << path;
      return;
    }
    ASSERT_TRUE(png_image_begin_read_from_file(&png, path.c_str())) << "missing golden " << path;
    png.format = PNG_FORMAT_RGBA;
    std::vector<std::uint8_t> expected(PNG_IMAGE_SIZE(png));
    ASSERT_TRUE(png_image_finish_read(&png, nullptr, expected.data(), 0, nullptr)) << path;
    ASSERT_EQ(png.width, static_cast<unsigned>(width));
    ASSERT_EQ(png.height, static_cast<unsigned>(height));
    ASSERT_EQ(expected.size(), rgba.size());
    int worst = 0;
    std::size_t worst_at = 0;
    for (std::size_t i = 0; i < rgba.size(); ++i) {
      const int d = std::abs(int{rgba[i]} - int{expected[i]});
      if (d > worst) {
        worst = d;
        worst_at = i;
      }
    }
    EXPECT_LE(worst, tolerance) << name << ": pixel (" << (worst_at / 4) % width << ", " << worst_at / 4 / width
                                << ")";
  }
};

#define START_SCREENSHOT_SERVER(window)                                                           \
  if (!(window).server.installed()) GTEST_SKIP() << "Xvfb is not installed; the window test needs it"; \
  ASSERT_TRUE((window).server.start()) << (window).server.error();                                \
  ::orvel::testing::set_process_cells_once()

// The interface languages besides English.
constexpr const char* kTranslatedLocales[] = {"ja", "zh"};

// Sets the interface language back to English when the test ends, however it ends.
struct EnglishAfterwards {
  ~EnglishAfterwards() { set_current_locale("en"); }
};

// Every text node of every layer, and every text painted, is a text of `locale`, a name from
// `data` or a term that every locale writes alike: the product's name, "PBR", "Alpha", a
// switch's "ON" and "OFF" and the one text without a translation.
void expect_texts_in(ApplicationDriver& driver, std::string_view locale, std::vector<std::string_view> data) {
  const std::string exact(*ui_catalogue_try_translate("en", "status.exact"));
  data.insert(data.end(), {product().name, "PBR", "Alpha", "ON", "OFF", exact});
  for (Layer& layer : driver.layers) {
    if (!layer.root) continue;
    EXPECT_EQ(testing::texts_not_in_locale(testing::shown_texts(*layer.root, *driver.resources, driver.theme.get()),
                                           locale, data),
              std::vector<std::string>{})
        << locale << ", layer " << layer.name;
  }
}

TEST(DriverScreenshot, TheTestViewWithItsPopupOpen) {
  ScreenshotWindow shot(320, 200);
  START_SCREENSHOT_SERVER(shot);
  std::vector<Layer> layers;
  layers.emplace_back("ui", std::make_unique<test::Root>(test::test_view));
  ASSERT_NO_FATAL_FAILURE(shot.open(std::make_unique<ApplicationDriver>(
      std::make_unique<test::TestDelegate>(), std::move(layers), test::test_resources(), shot.clock())));
  ApplicationDriver* driver = shot.driver;

  shot.run();
  Node* open = nullptr;
  for (Node& child : driver->layers[0].root->children[0].children)
    if (child.id == node_id("open")) open = &child;
  ASSERT_NE(open, nullptr);
  InputEvent::Pointer press;
  press.x = (open->position[0] + open->size[0] / 2) / 256.0f;
  press.y = (open->position[1] + open->size[1] / 2) / 256.0f;
  press.pressure = 1.0f;
  press.phase = PointerPhase::Down;
  driver->handle_input_event(press, *shot.platform->window);
  *shot.ms += 20;
  InputEvent::Pointer release = press;
  release.phase = PointerPhase::Up;
  driver->handle_input_event(release, *shot.platform->window);
  for (int i = 0; i < 3; ++i) shot.run();
  ASSERT_EQ(driver->layers.size(), 2u);
  EXPECT_FALSE(driver->layers[1].shapes.has_running_tracks());

  shot.expect_matches_golden(shot.shoot(), "driver_test_view", 8);
}

// The overlays the main window lays over its layout: the setup screen while a setup exists,
// else the import question while a scene waits.
class OverlayView final : public WidgetOf<OverlayView> {
 public:
  std::optional<WidgetOptions> options(AppDelegate*) const override { return std::nullopt; }
  std::optional<std::vector<Node>> build_children(AppDelegate* app, const NodeAddress&) override {
    std::vector<Node> out;
    const EditorState* editor = app ? app->as_any().get<EditorState>() : nullptr;
    if (!editor) return out;
    if (editor->initial_document_setup) {
      out.push_back(build_setup_screen(*editor->initial_document_setup));
    } else if (editor->pending_scene_import) {
      out.push_back(build_import_pending_dialog(*editor->pending_scene_import));
    }
    return out;
  }
};

IrScene scene_named(std::string name, std::size_t meshes, std::size_t textures) {
  IrScene scene;
  scene.name = std::move(name);
  scene.meshes.resize(meshes);
  scene.textures.resize(textures);
  return scene;
}

TEST(DriverScreenshot, TheSetupScreensAndTheImportQuestion) {
  ScreenshotWindow shot(720, 540);
  START_SCREENSHOT_SERVER(shot);
  set_current_locale("en");
  auto owned_app = std::make_unique<OrvelApp>(EditorState("orv", std::make_shared<NotificationCenter>()),
                                              settings::SettingsStore{}, AppServices{});
  EditorState& editor = owned_app->editor();
  std::vector<Layer> layers;
  layers.emplace_back("ui", std::make_unique<OverlayView>());
  auto resources = main_window_resources(*owned_app);
  ASSERT_NO_FATAL_FAILURE(shot.open(std::make_unique<ApplicationDriver>(std::move(owned_app), std::move(layers),
                                                                        std::move(resources), shot.clock())));

  struct Case {
    const char* golden;
    std::function<void(EditorState&)> state;
  };
  const Case cases[] = {
      {"setup_import_screen", [](EditorState& e) { e.initial_document_setup.emplace(); }},
      {"setup_form",
       [](EditorState& e) {
         InitialDocumentSetup& setup = e.initial_document_setup.emplace();
         setup.scene = scene_named("Robot", 3, 2);
         setup.domain_setup.value = DomainSetup::BasicPbr;
         setup.resolution_policy.value = SetupResolutionPolicy::Custom;
         setup.resolution.value = {2048, 1024};
       }},
      {"import_pending_dialog",
       [](EditorState& e) {
         e.initial_document_setup.reset();
         e.pending_scene_import = scene_named("Statue", 1, 0);
       }},
  };
  for (const Case& c : cases) {
    c.state(editor);
    for (Layer& layer : shot.driver->layers) layer.invalidate();
    for (int i = 0; i < 3; ++i) shot.run();
    shot.expect_matches_golden(shot.shoot(), c.golden, 8);
  }

  const EnglishAfterwards english;
  // The two setup screens in the other languages.
  editor.pending_scene_import.reset();
  for (const char* locale : kTranslatedLocales) {
    set_current_locale(locale);
    for (const Case& c : std::span(cases, 2)) {
      SCOPED_TRACE(c.golden);
      c.state(editor);
      for (Layer& layer : shot.driver->layers) layer.invalidate();
      for (int i = 0; i < 3; ++i) shot.run();
      // The scene's name, the file formats and the custom resolution's own label, which is
      // shown as it stands in every language.
      expect_texts_in(*shot.driver, locale, {"Robot", ".obj, .glb, .gltf, .fbx, .vrm, .stl", "Resolution"});
      shot.expect_matches_golden(shot.shoot(), std::string(c.golden) + "_" + locale, 8);
    }
  }
}

// The first button holding a label with this text.
Node* button_showing(Node& node, std::string_view text) {
  if (dynamic_cast<Button*>(node.widget.get())) {
    std::function<bool(Node&)> shows = [&](Node& n) {
      if (const auto* label = dynamic_cast<Label*>(n.widget.get()); label && *label->text == text) return true;
      for (Node& child : n.children)
        if (shows(child)) return true;
      return false;
    };
    if (shows(node)) return &node;
  }
  for (Node& child : node.children)
    if (Node* found = button_showing(child, text)) return found;
  return nullptr;
}

TEST(DriverScreenshot, TheSettingsModalOnItsSystemAndKeymapPages) {
  ScreenshotWindow shot(640, 440);
  START_SCREENSHOT_SERVER(shot);
  set_current_locale("en");
  // The modal layer over an empty main layer, as the launcher opens it.
  FrameOutput opened = open_settings_modal(settings::make_shared_settings({}), 0);
  std::vector<Layer> layers;
  layers.emplace_back("ui", std::make_unique<Empty>());
  layers.push_back(std::move(*opened.layer_ops.at(0).layer));
  auto delegate = std::make_unique<test::TestDelegate>();
  delegate->theme = std::make_shared<Theme>(dark_theme_record());
  ASSERT_NO_FATAL_FAILURE(shot.open(std::make_unique<ApplicationDriver>(std::move(delegate), std::move(layers),
                                                                        test::test_resources(), shot.clock())));
  ApplicationDriver* driver = shot.driver;
  for (int i = 0; i < 3; ++i) shot.run();
  ASSERT_EQ(driver->layers.size(), 2u);
  shot.expect_matches_golden(shot.shoot(), "settings_modal_system", 8);

  Node* keymap = button_showing(*driver->layers[1].root, "Keymap");
  ASSERT_NE(keymap, nullptr);
  InputEvent::Pointer press;
  press.x = (keymap->position[0] + keymap->size[0] / 2) / 256.0f;
  press.y = (keymap->position[1] + keymap->size[1] / 2) / 256.0f;
  press.pressure = 1.0f;
  press.phase = PointerPhase::Down;
  driver->handle_input_event(press, *shot.platform->window);
  *shot.ms += 20;
  InputEvent::Pointer release = press;
  release.phase = PointerPhase::Up;
  driver->handle_input_event(release, *shot.platform->window);
  for (int i = 0; i < 3; ++i) shot.run();
  EXPECT_EQ(dynamic_cast<SettingsModalView&>(*driver->layers[1].root->widget).page, SettingsPageIndex::Keymap);
  shot.expect_matches_golden(shot.shoot(), "settings_modal_keymap", 8);

  const EnglishAfterwards english;
  // Each page in the other languages, chosen from the page list as a person does.
  const char* const pages[] = {"system", "theme", "navigation", "interface", "performance", "tools", "keymap"};
  static_assert(std::size(pages) == kSettingsPageCount);
  for (const char* locale : kTranslatedLocales) {
    set_current_locale(locale);
    for (std::size_t page = 0; page < kSettingsPageCount; ++page) {
      SCOPED_TRACE(pages[page]);
      driver->layers[1].invalidate();
      shot.run();
      Node* list = nullptr;
      std::vector<Node*> nodes;
      collect_preorder(*driver->layers[1].root, nodes);
      for (Node* node : nodes)
        if (!list && dynamic_cast<ChoiceButtons<std::uint64_t>*>(node->widget.get())) list = node;
      ASSERT_NE(list, nullptr);
      std::vector<Node*> options;
      nodes.clear();
      collect_preorder(*list, nodes);
      for (Node* node : nodes)
        if (dynamic_cast<Button*>(node->widget.get())) options.push_back(node);
      ASSERT_EQ(options.size(), kSettingsPageCount);
      shot.click(*options[page]);
      EXPECT_EQ(dynamic_cast<SettingsModalView&>(*driver->layers[1].root->widget).page,
                static_cast<SettingsPageIndex>(page));
      // Key names are not translated.
      expect_texts_in(*driver, locale, {"Tab"});
      shot.expect_matches_golden(shot.shoot(), std::string("settings_modal_") + pages[page] + "_" + locale, 8);
    }
  }
}

// Three export textures of one texture set, the second selected and mapped to a colour domain.
void sample_export_profile(EditorState& state) {
  state.model.domains.mask.name = std::string("Mask");
  state.model.domains.mask.format = model::CanvasFormat::ByteChannel;
  state.model.domains.custom.emplace_back();
  state.model.domains.custom.back().name = std::string("Albedo");
  model::TextureSet set;
  set.name = "Body";
  set.reference_resolution = {2048, 2048};
  model::CanvasLayer layer;
  layer.name = "Base";
  layer.resolution = {2048, 2048};
  set.layers.push_back(std::move(layer));
  state.model.texture_sets.push_back(std::move(set));
  const auto add = [&](const char* name, bool active, model::ResultionPolicy policy) {
    model::ExportTexture t;
    t.name_format = std::string(name);
    t.active.value = active;
    t.resolution_policy.value = policy;
    t.resolution_override.value = {1024, 512};
    t.channel_policy.value = model::ChannelPolicty::RGBAChannels;
    state.model.export_profile.textures.push_back(std::move(t));
  };
  add("Body_Albedo", true, model::ResultionPolicy::TextureSet);
  add("Body_Mask", false, model::ResultionPolicy::Override);
  add("Body_Height", true, model::ResultionPolicy::LargestLayer);
  auto& selected = state.model.export_profile.textures[1];
  selected.channels[0] = model::ExportChannel{1, 0};
  selected.channels[1] = model::ExportChannel{1, 1};
  selected.channels[2] = model::ExportChannel{0, 0};
  state.selected_export_texture = 1;
}

TEST(DriverScreenshot, TheExportProfileEditorOfASampleProfile) {
  ScreenshotWindow shot(840, 640);
  START_SCREENSHOT_SERVER(shot);
  set_current_locale("en");
  auto owned_app = std::make_unique<OrvelApp>(EditorState("orv", std::make_shared<NotificationCenter>()),
                                              settings::SettingsStore{}, AppServices{});
  sample_export_profile(owned_app->editor());
  std::vector<Layer> layers;
  layers.emplace_back("ui", std::make_unique<Empty>());
  FrameOutput modal = open_export_profile_editor();
  layers.push_back(std::move(*modal.layer_ops.at(0).layer));
  auto resources = main_window_resources(*owned_app);
  ASSERT_NO_FATAL_FAILURE(shot.open(std::make_unique<ApplicationDriver>(std::move(owned_app), std::move(layers),
                                                                        std::move(resources), shot.clock())));
  // The pointer rests on the backdrop, so no row shows its hover look.
  XWarpPointer(shot.x.display, 0, shot.x.window, 0, 0, 0, 0, shot.width - 4, shot.height - 4);
  XSync(shot.x.display, False);
  for (int i = 0; i < 20; ++i) {
    sdl3::Event event;
    while (sdl3::PollEvent(&event)) shot.platform->handle_event(event);
    usleep(5 * 1000);
  }
  for (int i = 0; i < 4; ++i) shot.run();
  ASSERT_EQ(shot.driver->layers.size(), 2u);
  EXPECT_FALSE(shot.driver->layers[1].shapes.has_running_tracks());
  shot.expect_matches_golden(shot.shoot(), "export_profile_editor", 8);

  const EnglishAfterwards english;
  for (const char* locale : kTranslatedLocales) {
    set_current_locale(locale);
    for (Layer& layer : shot.driver->layers) layer.invalidate();
    for (int i = 0; i < 3; ++i) shot.run();
    expect_texts_in(*shot.driver, locale,
                    {"Body", "Body_Albedo", "Body_Mask", "Body_Height", "Albedo", "Mask", "R", "G", "B", "A", "PNG"});
    shot.expect_matches_golden(shot.shoot(), std::string("export_profile_editor_") + locale, 8);
  }
}

// ---- the editor's viewport panels ----

// A unit cube around the origin, each face its own cell of a 3 x 2 UV grid.
std::string cube_obj() {
  struct Face {
    std::array<int, 3> n, u;
  };
  const Face faces[] = {{{1, 0, 0}, {0, 0, -1}}, {{-1, 0, 0}, {0, 0, 1}}, {{0, 1, 0}, {1, 0, 0}},
                        {{0, -1, 0}, {1, 0, 0}}, {{0, 0, 1}, {1, 0, 0}},  {{0, 0, -1}, {-1, 0, 0}}};
  std::string v, vt, f;
  for (int i = 0; i < 6; ++i) {
    const auto& n = faces[i].n;
    const auto& u = faces[i].u;
    const std::array<int, 3> w{n[1] * u[2] - n[2] * u[1], n[2] * u[0] - n[0] * u[2], n[0] * u[1] - n[1] * u[0]};
    const float cu = float(i % 3) / 3.0f, cv = float(i / 3) / 2.0f;
    const int corners[4][2] = {{-1, -1}, {1, -1}, {1, 1}, {-1, 1}};
    for (const auto& c : corners) {
      for (int k = 0; k < 3; ++k) {
        v += (k ? " " : "v ") + std::to_string(0.5f * float(n[k] + c[0] * u[k] + c[1] * w[k]));
      }
      v += "\n";
      vt += "vt " + std::to_string(cu + (0.5f + 0.45f * float(c[0])) / 3.0f) + " " +
            std::to_string(cv + (0.5f + 0.45f * float(c[1])) / 2.0f) + "\n";
    }
    const int b = 4 * i + 1;
    f += "f " + std::to_string(b) + "/" + std::to_string(b) + " " + std::to_string(b + 1) + "/" +
         std::to_string(b + 1) + " " + std::to_string(b + 2) + "/" + std::to_string(b + 2) + " " +
         std::to_string(b + 3) + "/" + std::to_string(b + 3) + "\n";
  }
  return v + vt + f;
}

std::string_view no_key_name(std::uint32_t) { return {}; }

// A 3D panel beside a UV panel, each as wide as the other.
std::vector<Node> panel_view() {
  Node row = Node::container(0);
  row.fill = {1, 1};
  for (std::size_t panel : {0, 1}) {
    Node node(std::make_unique<ViewportPanelWidget>(panel));
    node.fill = {1, 1};
    row.push_child(std::move(node));
  }
  std::vector<Node> out;
  out.push_back(std::move(row));
  return out;
}

// A running editor over a cube mesh written to a private temporary folder (also the cache
// folder); the folder goes with the fixture.
struct CubeApp {
  std::filesystem::path folder;
  std::filesystem::path mesh;
  std::unique_ptr<OrvelApp> app;
  OrvelApp* editor_app = nullptr;
  InputState no_tracks;

  explicit CubeApp(const char* name) {
    std::string pattern = (std::filesystem::temp_directory_path() / (std::string(name) + "-XXXXXX")).string();
    if (mkdtemp(pattern.data()) == nullptr) return;
    folder = pattern;
    setenv("XDG_CACHE_HOME", (folder / "cache").c_str(), 1);
    mesh = folder / "cube.obj";
    std::ofstream(mesh) << cube_obj();
    app = make_running_app(settings::SettingsStore{settings::make_shared_settings(settings::UserSettings{}),
                                                   PersistentFile::file_system(folder / "settings.toml"),
                                                   &no_key_name});
    editor_app = app.get();
  }
  ~CubeApp() {
    std::error_code ignored;
    if (!folder.empty()) std::filesystem::remove_all(folder, ignored);
  }

  void send(AppMessage message) { editor_app->handle_message(message, no_tracks, nullptr); }

  // Opens the window over the two panels of panel_view; the driver takes the app.
  void open(ScreenshotWindow& shot) {
    std::vector<Layer> layers;
    layers.emplace_back("ui", std::make_unique<test::Root>(panel_view));
    shot.open(std::make_unique<ApplicationDriver>(std::move(app), std::move(layers), test::test_resources(),
                                                  shot.clock()));
  }
};

TEST(DriverScreenshot, ViewportPanelsWithTheBrushCursorThenAFlowModal) {
  ScreenshotWindow shot(320, 200);
  START_SCREENSHOT_SERVER(shot);
  CubeApp cube("orvel-viewport");
  ASSERT_NE(cube.app, nullptr);
  cube.editor_app->editor().tool_presets = builtin_brush_presets();
  const auto send = [&](AppMessage message) { cube.send(std::move(message)); };
  using A = AppMessage;
  send(A::ImportMeshSurface{PersistentFile::file_system(cube.mesh)});
  send(A::AddDomain{"Color", model::DomainUsage::Color, model::CanvasFormat::ByteColor});
  send(A::SetDomainEditEnabled{1, true});
  send(A::CreateTextureSet{"Cube Textures"});
  send(A::SetTextureSetReferenceResolution{0, 256, 256});
  send(A::AssignTextureSetToSurface{0, 0});
  send(A::AddLayer{0, 0});
  send(A::ResizeLayer{0, 0, 256, 256});
  send(A::FillLayer{0, 0, 1, model::Color{0.8f, 0.45f, 0.2f, 1.0f}});
  send(A::ActivateLayer{0, 0});
  send(A::SetPanelSplit{true});
  send(A::SetPanelContent{1, model::ViewportSceneContent::Uv2d});
  send(A::SelectTool{static_cast<std::uint8_t>(ToolKind::PaintBrush)});
  EditorState& editor = cube.editor_app->editor();
  ASSERT_EQ(editor.model.surfaces.surfaces.size(), 1u);
  ASSERT_EQ(editor.panel_view_states.size(), 2u);
  // Seen from a corner, and kept so: the viewport frames only panels not yet framed.
  model::Camera& camera = editor.model.layout.panels[0].camera_3d.camera;
  camera.position = {1.8f, 1.4f, 2.2f};
  camera.forward = {-0.5681f, -0.4418f, -0.6943f};
  editor.panel_view_states[0].framed_contents.push_back(model::ViewportSceneContent::Scene3d);

  ASSERT_NO_FATAL_FAILURE(cube.open(shot));
  for (int i = 0; i < 4; ++i) shot.run();
  // The window may show a presented frame only once the next one is presented.
  const auto capture = [&] {
    shot.platform->window->redraw_requested = true;
    shot.run();
    return shot.shoot();
  };

  // The mouse over the cube in the 3D panel: the brush cursor follows it.
  InputEvent::Pointer hover;
  hover.x = 80.0f;
  hover.y = 100.0f;
  hover.phase = PointerPhase::Hover;
  shot.driver->handle_input_event(hover, *shot.platform->window);
  for (int i = 0; i < 3; ++i) shot.run();
  ASSERT_TRUE(editor.hovered_panel.has_value());
  EXPECT_EQ(editor.hovered_panel->panel, 0u);
  shot.expect_matches_golden(capture(), "viewport_brush_cursor", 12);

  // A flow modal at the panel's centre shows its slider, half full, in place of the cursor.
  editor.global_tool_state.flow.value = 0.5f;
  send(A::StartInteractionModalCentered{static_cast<std::uint8_t>(ModalKind::Flow)});
  ASSERT_NE(editor.modal->runtime(), nullptr);
  shot.expect_matches_golden(capture(), "viewport_flow_modal", 12);
  shot.platform.reset();
}

// Camera events queued together are applied one by one, while the panels' material is
// resampled once, when the frame is built, and uploaded in that same frame.
TEST(DriverScreenshot, QueuedCameraEventsResampleThePanelsOncePerFrame) {
  ScreenshotWindow shot(320, 200);
  START_SCREENSHOT_SERVER(shot);
  CubeApp cube("orvel-resample");
  ASSERT_NE(cube.app, nullptr);
  const auto send = [&](AppMessage message) { cube.send(std::move(message)); };
  using A = AppMessage;
  send(A::ImportMeshSurface{PersistentFile::file_system(cube.mesh)});
  send(A::AddDomain{"Color", model::DomainUsage::Color, model::CanvasFormat::ByteColor});
  send(A::CreateTextureSet{"Cube Textures"});
  send(A::AssignTextureSetToSurface{0, 0});
  send(A::AddLayer{0, 0});
  send(A::FillLayer{0, 0, 1, model::Color{0.8f, 0.45f, 0.2f, 1.0f}});
  send(A::SetPanelSplit{true});
  send(A::SetPanelContent{1, model::ViewportSceneContent::Uv2d});
  EditorState& editor = cube.editor_app->editor();
  ASSERT_EQ(editor.panel_view_states.size(), 2u);

  ASSERT_NO_FATAL_FAILURE(cube.open(shot));
  for (int i = 0; i < 6; ++i) shot.run();
  for (const PanelViewState& view : editor.panel_view_states) {
    ASSERT_TRUE(view.dirty);
    ASSERT_TRUE(view.dirty->resample_rects.empty());
  }
  const std::uint64_t before = display_material_resample_count();
  const std::uint64_t draws = display_blit_draw_count();

  const model::Camera camera = editor.model.layout.panels[0].camera_3d.camera;
  {
    auto queue = shot.driver->message_queue->try_write();
    ASSERT_TRUE(queue);
    for (int i = 0; i < 8; ++i) {
      queue.value()->push_back(std::make_unique<AppMessage>(A::CameraInput{InputEvent(
          InputEvent::Wheel{0, 0.0f, 1.0f, 80.0f, 100.0f})}));
    }
  }
  shot.platform->window->redraw_requested = true;
  shot.run();
  EXPECT_NE(editor.model.layout.panels[0].camera_3d.camera.position, camera.position);
  // One pass over each of the two panels, and at most one draw of each panel's picture.
  EXPECT_EQ(display_material_resample_count(), before + 2);
  const std::uint64_t camera_draws = display_blit_draw_count();
  EXPECT_GE(camera_draws, draws + 1);
  EXPECT_LE(camera_draws, draws + 2);
  for (std::size_t i = 0; i < 2; ++i) {
    SCOPED_TRACE(i);
    const PanelViewState& view = editor.panel_view_states[i];
    // Resampled and uploaded in the frame of the events, not the next one.
    EXPECT_TRUE(view.dirty->resample_rects.empty());
    EXPECT_TRUE(view.dirty->upload_rects.empty());
  }

  // Layer edits under still cameras resample the panels but draw no picture again.
  {
    auto queue = shot.driver->message_queue->try_write();
    ASSERT_TRUE(queue);
    for (int i = 0; i < 3; ++i) {
      queue.value()->push_back(std::make_unique<AppMessage>(
          A::FillLayer{0, 0, 1, model::Color{0.1f * float(i), 0.5f, 0.2f, 1.0f}}));
    }
  }
  shot.platform->window->redraw_requested = true;
  shot.run();
  EXPECT_EQ(display_material_resample_count(), before + 4);
  EXPECT_EQ(display_blit_draw_count(), camera_draws);
  shot.platform.reset();
}

// Frames that change nothing of a panel's scene (the interface asked for them) keep its
// picture, and a changed layer redraws only its material over the kept geometry; what they
// show is what a whole redraw shows. A camera move draws the picture whole.
TEST(DriverScreenshot, FramesThatChangeNoSceneKeepItsPicture) {
  ScreenshotWindow shot(320, 200);
  START_SCREENSHOT_SERVER(shot);
  CubeApp cube("orvel-kept-picture");
  ASSERT_NE(cube.app, nullptr);
  using A = AppMessage;
  cube.send(A::ImportMeshSurface{PersistentFile::file_system(cube.mesh)});
  cube.send(A::AddDomain{"Color", model::DomainUsage::Color, model::CanvasFormat::ByteColor});
  cube.send(A::CreateTextureSet{"Cube Textures"});
  cube.send(A::AssignTextureSetToSurface{0, 0});
  cube.send(A::AddLayer{0, 0});
  cube.send(A::FillLayer{0, 0, 1, model::Color{0.8f, 0.45f, 0.2f, 1.0f}});
  cube.send(A::SetPanelSplit{true});
  cube.send(A::SetPanelContent{1, model::ViewportSceneContent::Uv2d});
  EditorState& editor = cube.editor_app->editor();
  ASSERT_EQ(editor.panel_view_states.size(), 2u);
  ASSERT_NO_FATAL_FAILURE(cube.open(shot));
  for (int i = 0; i < 6; ++i) shot.run();
  // The window may show a presented frame only once the next one is presented.
  const auto capture = [&] {
    shot.platform->window->redraw_requested = true;
    shot.run();
    return shot.shoot();
  };

  const std::vector<std::uint8_t> first = capture();
  const std::uint64_t whole = scene_whole_redraw_count();
  EXPECT_EQ(capture(), first);
  EXPECT_EQ(scene_whole_redraw_count(), whole);

  // A layer of another colour shows in both panels without a whole redraw, and a whole redraw
  // of the same state shows exactly the same.
  cube.send(A::FillLayer{0, 0, 1, model::Color{0.1f, 0.3f, 0.9f, 1.0f}});
  const std::vector<std::uint8_t> filled = capture();
  EXPECT_NE(filled, first);
  EXPECT_EQ(scene_whole_redraw_count(), whole);
  for (PanelViewState& view : editor.panel_view_states) view.scene_picture.clear();
  EXPECT_EQ(capture(), filled);
  EXPECT_EQ(scene_whole_redraw_count(), whole + 2);

  // A camera move draws the moved panel whole.
  cube.send(A::CameraInput{InputEvent(InputEvent::Wheel{0, 0.0f, 1.0f, 80.0f, 100.0f})});
  EXPECT_NE(capture(), filled);
  EXPECT_GE(scene_whole_redraw_count(), whole + 3);
  shot.platform.reset();
}

// A rectangle in px.
struct ShotRect {
  int x = 0;
  int y = 0;
  int width = 0;
  int height = 0;
  bool contains(int px, int py) const { return px >= x && py >= y && px < x + width && py < y + height; }
};

ShotRect rect_of(const Node& node) {
  return {node.position[0] / 256, node.position[1] / 256, (node.size[0] + 255) / 256, (node.size[1] + 255) / 256};
}

// Clears (to transparent black) the pixels of the viewport panels ("v" and the panel index),
// which the GPU draws, except where the notification column and the bottom dock lie over
// them; the references are written cleared the same way. Returns how many panels it found.
int clear_viewport_panels(std::vector<std::uint8_t>& rgba, int width, Node& root, Node* popup = nullptr) {
  std::vector<Node*> nodes;
  collect_preorder(root, nodes);
  std::vector<ShotRect> hidden;
  std::vector<ShotRect> kept;
  // A popup over a panel stays.
  if (popup)
    for (Node& child : popup->children) kept.push_back(rect_of(child));
  for (Node* node : nodes) {
    if (node->id == node_id("v0") || node->id == node_id("v1")) hidden.push_back(rect_of(*node));
    if (node->id == node_id("notification_warnings_panel")) kept.push_back(rect_of(*node));
    if (node->id == node_id("asset_browser") && node->children.size() == 2) kept.push_back(rect_of(node->children[1]));
  }
  const int height = static_cast<int>(rgba.size() / 4) / width;
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      bool hide = false;
      for (const ShotRect& r : hidden) hide = hide || r.contains(x, y);
      for (const ShotRect& r : kept) hide = hide && !r.contains(x, y);
      if (hide) std::fill_n(rgba.begin() + (std::ptrdiff_t(y) * width + x) * 4, 4, std::uint8_t{0});
    }
  }
  return static_cast<int>(hidden.size());
}

TEST(DriverScreenshot, TheMainWindowsDockedLayout) {
  ScreenshotWindow shot(960, 600);
  START_SCREENSHOT_SERVER(shot);
  set_current_locale("en");
  auto owned_app = std::make_unique<OrvelApp>(EditorState("orv", std::make_shared<NotificationCenter>()),
                                              settings::SettingsStore{}, AppServices{});
  EditorState& editor = owned_app->editor();
  auto resources = main_window_resources(*owned_app);
  ASSERT_NO_FATAL_FAILURE(shot.open(std::make_unique<ApplicationDriver>(std::move(owned_app), main_window_layers(),
                                                                        std::move(resources), shot.clock())));

  struct Case {
    const char* golden;
    settings::ThemeVariant theme;
    std::uint8_t open_inspector;
    bool asset_browser;
  };
  const Case cases[] = {
      {"main_window_dark", settings::ThemeVariant::Dark, EditorState::kNoInspector, false},
      {"main_window_light", settings::ThemeVariant::Light, EditorState::kNoInspector, false},
      {"main_window_inspector_open", settings::ThemeVariant::Dark, 3, false},
      {"main_window_asset_browser", settings::ThemeVariant::Dark, EditorState::kNoInspector, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.golden);
    editor.settings->borrow_mut()->theme.theme_variant.value = c.theme;
    editor.open_inspector = c.open_inspector;
    editor.asset_manager->browser_open = c.asset_browser;
    for (Layer& layer : shot.driver->layers) layer.invalidate();
    for (int i = 0; i < 3; ++i) shot.run();
    std::vector<std::uint8_t> pixels = shot.shoot();
    ASSERT_EQ(pixels.size(), std::size_t(shot.width) * shot.height * 4);
    EXPECT_GT(clear_viewport_panels(pixels, shot.width, *shot.driver->layers[0].root), 0);
    shot.expect_matches_golden(pixels, c.golden, 8);
  }

  const EnglishAfterwards english;
  // At the first start in the other languages, with the tool, layer or document inspector open.
  editor.settings->borrow_mut()->theme.theme_variant.value = settings::ThemeVariant::Dark;
  editor.asset_manager->browser_open = false;
  const std::pair<const char*, InspectorPage> inspectors[] = {
      {"main_window", InspectorPage::Tool},
      {"layer_inspector", InspectorPage::Layer},
      {"document_inspector", InspectorPage::Document},
  };
  for (const char* locale : kTranslatedLocales) {
    set_current_locale(locale);
    for (const auto& [name, page] : inspectors) {
      SCOPED_TRACE(name);
      editor.open_inspector = static_cast<std::uint8_t>(page);
      for (Layer& layer : shot.driver->layers) layer.invalidate();
      for (int i = 0; i < 3; ++i) shot.run();
      expect_texts_in(*shot.driver, locale, {});
      std::vector<std::uint8_t> pixels = shot.shoot();
      ASSERT_EQ(pixels.size(), std::size_t(shot.width) * shot.height * 4);
      EXPECT_GT(clear_viewport_panels(pixels, shot.width, *shot.driver->layers[0].root), 0);
      shot.expect_matches_golden(pixels, std::string(name) + "_" + locale, 8);
    }
  }
}

// The built-in file of this name, as the build generates it.
std::optional<PersistentFile> builtin_file(const std::string& name) {
  const std::filesystem::path path = std::filesystem::path(ORVEL_BUILTIN_ASSET_DIR) / name;
  if (!std::filesystem::exists(path)) return std::nullopt;
  return PersistentFile::file_system(path);
}

// The first node in pre-order whose widget is a W.
template <class W>
Node* first_with(Node& node) {
  if (dynamic_cast<W*>(node.widget.get())) return &node;
  for (Node& child : node.children)
    if (Node* found = first_with<W>(child)) return found;
  return nullptr;
}

// The main window over a painted cube keeps its picture: a frame asked for with nothing
// changed draws nothing, a button's hover highlight draws only around the button, and what
// the window shows is what a whole redraw shows.
TEST(DriverScreenshot, TheWindowRedrawsOnlyWhatChanged) {
  ScreenshotWindow shot(960, 600);
  START_SCREENSHOT_SERVER(shot);
  CubeApp cube("orvel-kept-window");
  ASSERT_NE(cube.app, nullptr);
  using A = AppMessage;
  cube.editor_app->editor().tool_presets = builtin_brush_presets();
  cube.send(A::ImportMeshSurface{PersistentFile::file_system(cube.mesh)});
  cube.send(A::AddDomain{"Color", model::DomainUsage::Color, model::CanvasFormat::ByteColor});
  cube.send(A::CreateTextureSet{"Cube Textures"});
  cube.send(A::AssignTextureSetToSurface{0, 0});
  cube.send(A::AddLayer{0, 0});
  cube.send(A::FillLayer{0, 0, 1, model::Color{0.8f, 0.45f, 0.2f, 1.0f}});
  cube.send(A::SelectTool{static_cast<std::uint8_t>(ToolKind::PaintBrush)});
  auto resources = main_window_resources(*cube.editor_app);
  ASSERT_NO_FATAL_FAILURE(shot.open(std::make_unique<ApplicationDriver>(std::move(cube.app), main_window_layers(),
                                                                        std::move(resources), shot.clock())));
  for (int i = 0; i < 10; ++i) shot.run();
  const FrameRenderer::Stats& stats = shot.driver->renderer.last_frame;
  const std::uint64_t window = std::uint64_t(shot.width) * shot.height;
  const std::vector<std::uint8_t> before = shot.shoot();

  const std::vector<std::uint8_t> unchanged = shot.shoot();
  EXPECT_FALSE(stats.whole);
  EXPECT_EQ(stats.redrawn_pixels, 0u);
  EXPECT_EQ(stats.draw_calls, 0u);
  EXPECT_EQ(unchanged, before);

  Node* button = first_with<Button>(*shot.driver->layers[0].root);
  ASSERT_NE(button, nullptr);
  InputEvent::Pointer hover;
  hover.x = (button->position[0] + button->size[0] / 2) / 256.0f;
  hover.y = (button->position[1] + button->size[1] / 2) / 256.0f;
  hover.phase = PointerPhase::Hover;
  shot.driver->handle_input_event(hover, *shot.platform->window);
  shot.platform->window->redraw_requested = true;
  shot.run();
  EXPECT_FALSE(stats.whole);
  EXPECT_GT(stats.redrawn_pixels, 0u);
  EXPECT_LT(stats.redrawn_pixels, window / 20);
  // Whatever the hover starts (a tooltip) has settled.
  for (int i = 0; i < 10; ++i) shot.run();
  const std::vector<std::uint8_t> hovered = shot.shoot();
  EXPECT_NE(hovered, before);

  shot.driver->renderer.invalidate();
  EXPECT_EQ(shot.shoot(), hovered);
  EXPECT_TRUE(stats.whole);
  shot.platform.reset();
}

// The screens people work in, over the first-start demo with the brush selected and a
// second surface under a long name: the tool inspector on each tab, the scene inspector,
// the viewport inspector and the colour popover of the strip's swatch, in every language.
TEST(DriverScreenshot, TheDemoDocumentsWorkingScreensInEachLanguage) {
  // The window size of a small laptop screen, where the inspector column is at its tightest.
  ScreenshotWindow shot(1600, 1000);
  START_SCREENSHOT_SERVER(shot);
  const EnglishAfterwards english;
  set_current_locale("en");
  auto owned_app = std::make_unique<OrvelApp>(EditorState("orv", std::make_shared<NotificationCenter>()),
                                              settings::SettingsStore{}, AppServices{});
  EditorState& editor = owned_app->editor();
  constexpr std::string_view kLongName = "node_damagedHelmet_-6514_mat0";
  ::testing::internal::CaptureStdout();
  build_demo_document(editor, &builtin_file, EditorFrameServices{}, [&] {
    if (std::optional<PersistentFile> mesh = builtin_file("demo/mesh.glb"))
      apply_editor_action(editor, AppMessage::ImportMeshSurface{std::move(*mesh)}, nullptr, EditorFrameServices{});
    apply_editor_action(editor, AppMessage::RenameSurface{1, std::string(kLongName)}, nullptr, EditorFrameServices{});
    apply_editor_action(editor, AppMessage::SelectSurface{0}, nullptr, EditorFrameServices{});
  });
  ::testing::internal::GetCapturedStdout();
  ASSERT_EQ(editor.model.surfaces.surfaces.size(), 2u);
  // The import's and the rename's notices, told in English, are not what is looked at.
  editor.notifications->clear();
  choose_first_paint_brush(editor);
  auto resources = main_window_resources(*owned_app);
  ASSERT_NO_FATAL_FAILURE(shot.open(std::make_unique<ApplicationDriver>(std::move(owned_app), main_window_layers(),
                                                                        std::move(resources), shot.clock())));
  ApplicationDriver* driver = shot.driver;
  const std::size_t window_layers = driver->layers.size();
  // Names the document holds, which no catalogue translates.
  const std::string demo(kDemoModelName);
  const std::string demo_textures = demo + " Textures";
  // The status bar's document line, a fixed template filled with names, alike in every language.
  const std::string status = demo + " \u2014 Layer 1 (Color) @ 4096x4096";
  const std::vector<std::string_view> data = {demo, demo_textures, "Color", "Base", kLongName, status};

  struct State {
    const char* golden;
    std::uint8_t inspector;
    std::uint8_t tool_tab;
    bool popover;
  };
  const State states[] = {
      {"tool_inspector_presets", std::uint8_t(InspectorPage::Tool), std::uint8_t(ToolInspectorTab::Presets), false},
      {"tool_inspector_settings", std::uint8_t(InspectorPage::Tool), std::uint8_t(ToolInspectorTab::Settings), false},
      {"tool_inspector_paint", std::uint8_t(InspectorPage::Tool), std::uint8_t(ToolInspectorTab::Paint), false},
      {"tool_inspector_influence", std::uint8_t(InspectorPage::Tool), std::uint8_t(ToolInspectorTab::Influence),
       false},
      {"scene_inspector", std::uint8_t(InspectorPage::Scene), 0, false},
      {"viewport_inspector", std::uint8_t(InspectorPage::Viewport), 0, false},
      {"color_popover", EditorState::kNoInspector, 0, true},
  };
  for (const char* locale : {"en", "ja", "zh"}) {
    set_current_locale(locale);
    for (const State& state : states) {
      SCOPED_TRACE(std::string(state.golden) + "_" + locale);
      editor.open_inspector = state.inspector;
      editor.tool_inspector_tab = state.tool_tab;
      for (Layer& layer : driver->layers) layer.invalidate();
      for (int i = 0; i < 3; ++i) shot.run();
      if (state.popover) {
        Node* swatch = first_with<DomainColorSwatch>(*driver->layers[0].root);
        ASSERT_NE(swatch, nullptr);
        shot.click(*swatch);
        ASSERT_EQ(driver->layers.size(), window_layers + 1);
      }
      if (std::string_view(locale) != "en") expect_texts_in(*driver, locale, data);
      std::vector<std::uint8_t> pixels = shot.shoot();
      ASSERT_EQ(pixels.size(), std::size_t(shot.width) * shot.height * 4);
      Node* popup = state.popover ? driver->layers.back().root.get() : nullptr;
      EXPECT_GT(clear_viewport_panels(pixels, shot.width, *driver->layers[0].root, popup), 0);
      shot.expect_matches_golden(pixels, std::string(state.golden) + "_" + locale, 8);
      if (state.popover) {
        // A press outside the popover closes it.
        shot.click_at(float(shot.width) / 2, 4.0f);
        for (int i = 0; i < 3; ++i) shot.run();
        ASSERT_EQ(driver->layers.size(), window_layers);
      }
    }
  }
  shot.platform.reset();
}

// The interface language picked in the settings modal, which the document panel opens: the
// modal and the window behind it show the new language on the frame after the pick, and once
// the modal is closed the window is the reference of that language; back in English it is as
// it was before.
TEST(DriverScreenshot, PickingALanguageRelabelsTheWholeWindowAtOnce) {
  ScreenshotWindow shot(960, 600);
  START_SCREENSHOT_SERVER(shot);
  const EnglishAfterwards english;
  set_current_locale("en");
  std::string pattern = (std::filesystem::temp_directory_path() / "orvel-language-XXXXXX").string();
  ASSERT_NE(mkdtemp(pattern.data()), nullptr);
  const std::filesystem::path folder(pattern);
  // A settings file to save the pick in, so no warning about it appears.
  auto owned_app = std::make_unique<OrvelApp>(
      EditorState("orv", std::make_shared<NotificationCenter>()),
      settings::SettingsStore{settings::make_shared_settings(settings::UserSettings{}),
                              PersistentFile::file_system(folder / "settings.toml"), &no_key_name},
      AppServices{});
  EditorState& editor = owned_app->editor();
  editor.open_inspector = static_cast<std::uint8_t>(InspectorPage::Document);
  // The built-in presets, made in English as at start, with the brush selected.
  choose_first_paint_brush(editor);
  auto resources = main_window_resources(*owned_app);
  ASSERT_NO_FATAL_FAILURE(shot.open(std::make_unique<ApplicationDriver>(std::move(owned_app), main_window_layers(),
                                                                        std::move(resources), shot.clock())));
  ApplicationDriver* driver = shot.driver;
  for (int i = 0; i < 3; ++i) shot.run();
  const auto show_inspector = [&](InspectorPage page) {
    editor.open_inspector = static_cast<std::uint8_t>(page);
    editor.tool_inspector_tab = 0;
    for (Layer& layer : driver->layers) layer.invalidate();
    for (int i = 0; i < 3; ++i) shot.run();
  };
  const auto window_pixels = [&] {
    std::vector<std::uint8_t> pixels = shot.shoot();
    EXPECT_GT(clear_viewport_panels(pixels, shot.width, *driver->layers[0].root), 0);
    return pixels;
  };
  const std::vector<std::uint8_t> english_before = window_pixels();
  const std::size_t window_layers = driver->layers.size();

  struct Step {
    const char* locale;
    const char* option;
    const char* lineart;  // the first built-in preset's name
  };
  const Step steps[] = {{"ja", "settings.system.language_japanese", "線画"},
                        {"zh", "settings.system.language_chinese", "线稿"},
                        {"en", "settings.system.language_english", "Lineart"}};
  for (const Step& step : steps) {
    SCOPED_TRACE(step.locale);
    Node* settings_button = button_showing(*driver->layers[0].root, application_text_or_key("settings.button"));
    ASSERT_NE(settings_button, nullptr);
    shot.click(*settings_button);
    ASSERT_EQ(driver->layers.size(), window_layers + 1);
    ASSERT_EQ(driver->layers.back().name, "settings_modal");
    Node* option = button_showing(*driver->layers.back().root, application_text_or_key(step.option));
    ASSERT_NE(option, nullptr);
    shot.click(*option);
    EXPECT_EQ(*current_locale(), step.locale);
    ASSERT_EQ(driver->layers.size(), window_layers + 1);
    if (std::string_view(step.locale) != "en") expect_texts_in(*driver, step.locale, {});

    // A press on the backdrop closes the modal.
    shot.click_at(4.0f, float(shot.height) - 4.0f);
    for (int i = 0; i < 5; ++i) shot.run();
    ASSERT_EQ(driver->layers.size(), window_layers);
    std::vector<std::uint8_t> pixels = window_pixels();
    if (std::string_view(step.locale) != "en") {
      shot.expect_matches_golden(pixels, std::string("document_inspector_") + step.locale, 8);
    } else {
      ASSERT_EQ(pixels.size(), english_before.size());
      int worst = 0;
      for (std::size_t i = 0; i < pixels.size(); ++i) worst = std::max(worst, std::abs(pixels[i] - english_before[i]));
      EXPECT_LE(worst, 8);
    }

    // The tool inspector's presets, made before the switch, are named in the new language.
    show_inspector(InspectorPage::Tool);
    EXPECT_NE(button_showing(*driver->layers[0].root, step.lineart), nullptr);
    if (std::string_view(step.locale) != "en") {
      EXPECT_EQ(button_showing(*driver->layers[0].root, "Lineart"), nullptr);
      expect_texts_in(*driver, step.locale, {});
    }
    show_inspector(InspectorPage::Document);
  }
  shot.platform.reset();
  std::error_code ignored;
  std::filesystem::remove_all(folder, ignored);
}

}  // namespace
}  // namespace orvel
