/*
 * Lets the launcher tests drive an application directly, on top of one temporary root folder per
 * process. Each fixture gets its own numbered folder there and an OrvelApp whose services write to
 * shared logs. Messages and frames go in through the fixture with an empty input state, and their
 * effects are read back from the logged calls and the locale counter. A global environment sets
 * the product before the tests run and removes the root after them. The save gate works across
 * threads: a worker stops in its hook until the test releases it.
 */
#include "app_test_support.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <algorithm>
#include <atomic>

#include "core/document/document_controller.h"
#include "product/product.h"
#include "trackparser/track_parser.h"
#include "toolkit/key.h"

namespace orvel::testing {

namespace {

// The static initialiser runs once, so later calls return the same folder. mkdtemp writes the
// final name over the six X characters in place, which is why the pattern is a mutable string.
std::filesystem::path& root_folder() {
  static std::filesystem::path root = [] {
    std::string pattern = (std::filesystem::temp_directory_path() / "orvel-app-XXXXXX").string();
    if (!mkdtemp(pattern.data())) std::abort();
    return std::filesystem::path(pattern);
  }();
  return root;
}

class AppEnvironment : public ::testing::Environment {
 public:
  void SetUp() override {
    set_product(orvel_product());
    // History records of the document runs go below the test's own folder.
    setenv("XDG_CACHE_HOME", (root_folder() / "cache").c_str(), 1);
  }
  void TearDown() override {
    std::error_code ignored;
    std::filesystem::remove_all(root_folder(), ignored);
  }
};

// GoogleTest takes ownership of the environment, so nothing here deletes it.
[[maybe_unused]] ::testing::Environment* const kEnvironment =
    ::testing::AddGlobalTestEnvironment(new AppEnvironment);

std::string_view key_name(std::uint32_t code) { return keycode_name(key_from_code(code)); }

}  // namespace

std::filesystem::path make_test_folder() {
  static std::atomic<int> counter{0};
  // The atomic counter gives t0, t1 and so on, without repeats even when threads ask at once.
  std::filesystem::path folder = root_folder() / ("t" + std::to_string(counter++));
  std::filesystem::create_directories(folder);
  return folder;
}

AppFixture::AppFixture() {
  settings::SettingsStore store{settings::make_shared_settings(settings::UserSettings{}),
                                PersistentFile::file_system(settings_path), &key_name};
  AppServices services;
  // The callbacks hold copies of the shared pointers, so the log and the counter stay valid for an
  // application that was moved out of the fixture.
  auto log = calls;
  services.frame.reset_tool_previews = [log](EditorState&) { log->push_back("reset"); };
  services.frame.update_brush_preview = [log](EditorState&) { log->push_back("brush"); };
  services.frame.render_display_blit = [log](EditorState&, const FrameContext&) {
    log->push_back("blit");
    return true;
  };
  auto changes = locale_changes;
  services.locale.preferred_locales = [] { return settings::PreferredLocales{}; };
  services.locale.set_current_locale = [changes](std::string_view) { ++*changes; };
  // Reads the field at call time, so a test can change it after construction. The fixture must
  // therefore outlive the application.
  services.system_dark = [this] { return system_dark; };
  app = std::make_unique<OrvelApp>(EditorState("orv", center), std::move(store), std::move(services));
}

AppFixture::~AppFixture() {
  std::error_code ignored;
  std::filesystem::remove_all(folder, ignored);
}

int AppFixture::count(const std::string& call) const {
  return static_cast<int>(std::count(calls->begin(), calls->end(), call));
}

void AppFixture::send(const Message& message) {
  const InputState tracks;
  app->handle_message(message, tracks, nullptr);
}

bool AppFixture::frame() {
  const InputState tracks;
  return app->update(Duration{}, tracks, nullptr);
}

void AppFixture::finish_save() {
  wait_for_running_save(*editor().document_controller);
  while (editor().document_controller->running_save) frame();
}

std::function<void()> SaveWorkerGate::hook() const {
  // The copied pointer keeps the mutex alive for a worker that is still waking up when the gate is
  // destroyed. Once opened, the gate never closes, so later workers pass straight through.
  return [state = state_] {
    std::unique_lock held(state->lock);
    ++state->reached;
    state->changed.notify_all();
    state->changed.wait(held, [&] { return state->open; });
  };
}

bool SaveWorkerGate::wait_reached() const {
  std::unique_lock held(state_->lock);
  // The predicate is checked first, so a worker that arrived before this call counts at once.
  return state_->changed.wait_for(held, std::chrono::seconds(10), [&] { return state_->reached > 0; });
}

void SaveWorkerGate::release() const {
  std::lock_guard held(state_->lock);
  state_->open = true;
  // Hooks and wait_reached sleep on the same condition variable, so waking just one sleeper could
  // pick the wrong one.
  state_->changed.notify_all();
}

std::unique_ptr<HistoryRecord> fake_record(std::string label) {
  return std::make_unique<FakeRecord>(new_history_recorder(label), label);
}

}  // namespace orvel::testing
