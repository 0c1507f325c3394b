/*
 * Runs the real program start against a private home folder and a small set of fake built-in
 * assets, then checks the printed lines, the files left on disk and the returned application. The
 * fixture redirects the environment before each test, and start() bootstraps once and returns the
 * captured output. Calling it again in the same test acts as a second launch over the files the
 * first one left. Further tests cover a start without update requests, a broken settings file and
 * the gizmo that the start makes available to the symmetry tool.
 */
#include "launcher/bootstrap.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <fstream>
#include <set>
#include <sstream>

#include "app_test_support.h"
#include "core/state/asset/asset_manager.h"
#include "core/state/panel_view_state.h"
#include "core/state/tool/symmetry_origin.h"
#include "core/state/tool/tool_state.h"
#include "core/state/tool_preset.h"

namespace orvel {
namespace {

namespace fs = std::filesystem;

// A file that cannot be opened gives an empty string, so comparing against some text also proves
// that the file exists.
std::string content(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// With the error code, a missing folder gives an empty set instead of an exception. An empty
// result therefore does not tell a missing folder from an empty one.
std::set<std::string> names(const fs::path& folder) {
  std::set<std::string> out;
  std::error_code error;
  for (const auto& entry : fs::directory_iterator(folder, error)) out.insert(entry.path().filename().string());
  return out;
}

// A temporary HOME and a fake built-in asset folder in the working folder's "orvel/assets".
class Bootstrap : public ::testing::Test {
 protected:
  fs::path folder = testing::make_test_folder();
  fs::path home = folder / "home";
  fs::path builtin = folder / "work" / "orvel" / "assets" / "builtin";
  BootstrapServices services{{std::nullopt, folder / "work"}, {}};
  std::optional<std::string> saved_home, saved_data;

  void SetUp() override {
    // The values are copied into strings because setenv and unsetenv may invalidate the pointers
    // that getenv returned.
    if (const char* h = getenv("HOME")) saved_home = h;
    if (const char* d = getenv("XDG_DATA_HOME")) saved_data = d;
    setenv("HOME", home.c_str(), 1);
    // With this variable unset, the data folder is derived from HOME and lands under the test's
    // .local/share. Otherwise a value from the caller's environment would lead the test to the
    // user's real data.
    unsetenv("XDG_DATA_HOME");
    fs::create_directories(home);
    services.settings.locale.set_current_locale = [](std::string_view) {};
    services.settings.locale.preferred_locales = [] { return settings::PreferredLocales{}; };
    put("Alpha/round.png", "alpha");
    // Alpha gets three direct entries: a file with content, an empty file and a folder with a file
    // in it. Only the first is expected to arrive in the user's assets.
    put("Alpha/empty.png", "");
    fs::create_directories(builtin / "Alpha" / "nested");
    put("Alpha/nested/deep.png", "deep");
    put("Decal/star.png", "decal");
    put("HDRI/sky.exr", "hdri");
    put("Stencil/grid.png", "stencil");
  }
  void TearDown() override {
    if (saved_home) setenv("HOME", saved_home->c_str(), 1);
    if (saved_data) setenv("XDG_DATA_HOME", saved_data->c_str(), 1);
  }
  void put(const std::string& name, const std::string& text) {
    fs::create_directories((builtin / name).parent_path());
    std::ofstream(builtin / name, std::ios::binary) << text;
  }
  fs::path data() const { return *data_dir(); }
  // The start's standard output.
  std::string start(std::optional<BootstrappedApplication>* kept = nullptr) {
    ::testing::internal::CaptureStdout();
    // If the caller passes no optional, the application is destroyed on return, so a following
    // start() shares nothing with it but the files and process-wide state.
    BootstrappedApplication app = bootstrap_application(services);
    const std::string out = ::testing::internal::GetCapturedStdout();
    if (kept) kept->emplace(std::move(app));
    return out;
  }
  static std::size_t count(const std::string& text, const std::string& part) {
    std::size_t n = 0;
    // Continues one character after each match, so overlapping matches would count too.
    for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
    return n;
  }
};

TEST_F(Bootstrap, FirstStartCopiesTheFourKindsAndWritesDefaultSettings) {
  std::optional<BootstrappedApplication> app;
  const std::string out = start(&app);
  ASSERT_EQ(data().parent_path(), home / ".local" / "share");
  EXPECT_NE(out.find("User data directory: " + data().string() + "\n"), std::string::npos) << out;
  // The printed number covers the direct entries of the folder, not the files copied: round.png,
  // empty.png and nested make 3, though the check below finds round.png alone in the target.
  EXPECT_NE(out.find("Copying 3 builtin assets from builtin/Alpha\n"), std::string::npos) << out;
  for (const char* kind : {"Decal", "HDRI", "Stencil"}) {
    EXPECT_NE(out.find("Copying 1 builtin assets from builtin/" + std::string(kind) + "\n"), std::string::npos);
  }
  // One line for Alpha and one for each of the three kinds in the loop, so no other folder was
  // copied.
  EXPECT_EQ(count(out, "Copying"), 4u);
  EXPECT_NE(out.find("Settings file path: Some(\"" + (data() / "settings.toml").string() + "\")\n"),
            std::string::npos);

  EXPECT_EQ(names(data() / "Assets" / "Alpha"), std::set<std::string>{"round.png"});
  EXPECT_EQ(content(data() / "Assets" / "Alpha" / "round.png"), "alpha");
  EXPECT_EQ(content(data() / "Assets" / "HDRI" / "sky.exr"), "hdri");
  EXPECT_EQ(content(data() / "settings.toml"),
            settings::settings_text(settings::UserSettings{}, app->settings.key_names));

  EditorState& editor = app->editor;
  EXPECT_EQ(editor.asset_manager->directories.size(), 4u);
  EXPECT_FALSE(editor.tool_presets.empty());
  ASSERT_TRUE(editor.selected_tool);
  EXPECT_EQ(editor.selected_tool, editor.requested_tool);
  EXPECT_EQ(tool_kind((*editor.selected_tool->read())->tool), ToolKind::PaintBrush);
  EXPECT_EQ(editor.settings, app->settings.settings);
  EXPECT_TRUE(app->update_slot);
  EXPECT_TRUE(editor.history.undo.empty());
}

// Without a service address the start sets up neither libcurl nor OpenSSL. In a fresh
// process, so that no earlier test has made a request.
TEST_F(Bootstrap, ADisabledUpdateCheckSetsUpNoHttpsTransport) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // The threadsafe style runs the statement in a newly executed process, so the changed variable
  // does not reach the other tests. The result has to travel in the exit code: 0 needs no spawned
  // thread, an existing client and an untouched curl.
  EXPECT_EXIT(
      {
        setenv("ORVEL_UPDATE_SERVICE", "", 1);
        std::optional<BootstrappedApplication> app;
        start(&app);
        const bool spawned = spawn_update_check_thread(app->update_client, app->update_slot, app->editor.notifications);
        std::exit(!spawned && app->update_client && !curl_http_initialised() ? 0 : 1);
      },
      ::testing::ExitedWithCode(0), "");
}

TEST_F(Bootstrap, AKindWithAnyEntryStaysAndAnEmptiedOneIsRefilled) {
  start();
  const fs::path assets = data() / "Assets";
  // Alpha loses its copied file but gains a user file, so it is not empty and must be left alone.
  // Decal loses its single file and is the one kind to be filled again, hence one copy line.
  fs::remove(assets / "Alpha" / "round.png");
  std::ofstream(assets / "Alpha" / "mine.png") << "user";
  fs::remove(assets / "Decal" / "star.png");
  const std::string out = start();
  EXPECT_EQ(count(out, "Copying"), 1u) << out;
  EXPECT_NE(out.find("Copying 1 builtin assets from builtin/Decal\n"), std::string::npos);
  EXPECT_EQ(names(assets / "Alpha"), std::set<std::string>{"mine.png"});
  EXPECT_EQ(names(assets / "Decal"), std::set<std::string>{"star.png"});
}

TEST_F(Bootstrap, WithoutBuiltInFoldersNothingIsCopied) {
  fs::remove_all(builtin / "Stencil");
  fs::remove_all(builtin / "HDRI");
  std::string out = start();
  // Alpha and Decal still have a source, so two copy lines remain.
  EXPECT_EQ(count(out, "Copying"), 2u) << out;
  EXPECT_TRUE(names(data() / "Assets" / "Stencil").empty());

  fs::remove_all(folder / "work" / "orvel");
  // The targets go as well. If they stayed, the filled folders alone would explain why nothing is
  // copied.
  fs::remove_all(data() / "Assets");
  out = start();
  EXPECT_EQ(count(out, "Copying"), 0u) << out;
}

TEST_F(Bootstrap, ABrokenSettingsFileLeavesTheDefaultsAndKeepsItsText) {
  // The folder must exist before the first start, because ofstream does not create parent folders.
  // The missing bracket after "system" makes the text invalid TOML.
  fs::create_directories(data());
  const std::string broken = "[system\nlanguage = \"Japanese\"\n";
  std::ofstream(data() / "settings.toml") << broken;
  std::optional<BootstrappedApplication> app;
  ::testing::internal::CaptureStderr();
  start(&app);
  ::testing::internal::GetCapturedStderr();
  EXPECT_EQ(**app->settings.settings->try_borrow(), settings::UserSettings{});
  bool kept = false;
  // Searches by content, so the test holds whichever file name the start keeps the broken text
  // under.
  for (const auto& entry : fs::directory_iterator(data())) kept = kept || content(entry.path()) == broken;
  EXPECT_TRUE(kept);
}

// The started program's symmetry origin tool drags with the real gizmo: its x line, 30 pixels
// right of the origin in a view of 100 render pixels per unit, moves the origin along x. The
// viewport renders at half the logical size, which halves the handles too.
TEST_F(Bootstrap, TheSymmetryOriginToolGetsTheTransformGizmo) {
  std::optional<BootstrappedApplication> app;
  // Needed for its side effect: the start registers the gizmo factory that the tool uses below.
  start(&app);
  model::MeshSurface surface;
  PanelViewState panel;
  panel.logical_size = {802, 802};
  panel.render_size = {401, 401};
  // A height of 4 units over 401 render pixels gives about 100 pixels per unit.
  panel.blit_camera.projection = model::ProjectionType::orthographic(4.0f);
  panel.blit_camera.position = {0, 0, 5};
  panel.blit_camera.forward = {0, 0, -1};
  panel.blit_camera.up = {0, 1, 0};
  ToolContext context;
  context.panel = &panel;
  context.surface = &surface;
  context.document_surface = &surface;
  ToolState state = make_tool_state(ToolVariant::SymmetryOrigin);
  auto sample = [](std::uint8_t phase, float x, float y) {
    ToolSample s;
    s.x = x;
    s.y = y;
    s.phase = static_cast<PointerPhase>(phase);
    return s;
  };
  update_active_tool(state, context, sample(0, 230, 200));
  // The pointer moves 30 pixels right and 15 down. The x line keeps just the horizontal part, so
  // the origin moves by 30 / 100.25, about 0.3 units, and y stays at 0.
  update_active_tool(state, context, sample(1, 260, 215));
  EXPECT_NEAR(surface.symmetry.local_space[12], 0.3f, 1e-3f);
  EXPECT_NEAR(surface.symmetry.local_space[13], 0.0f, 1e-5f);
  // This sample repeats the last position, so it ends the drag without moving the origin further
  // and yields the undo record.
  const ToolUpdateOutcome end = update_active_tool(state, context, sample(3, 260, 215));
  EXPECT_TRUE(end.is_finished());
  EXPECT_TRUE(end.record);
  // The factory is process-wide, so it is cleared here to keep later tests from inheriting it.
  set_symmetry_gizmo_factory({});
}

}  // namespace
}  // namespace orvel
