// The application whose first document is built on another thread: nothing reaches it
// before the build has ended, and a failed build still surfaces.
#include <gtest/gtest.h>

#include <stdlib.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <future>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "../src/forwarding_application.h"
#include "gpu/gpu_resources.h"
#include "../src/shell_delegate.h"
#include "launcher/dialog_runner.h"
#include "toolkit/view_test_kit.h"

namespace orvel {
namespace {

// Notes, for each call, whether the build had ended when the call arrived.
class WatchingApplication final : public PlatformApplication {
 public:
  // Neither pointer is owned, and the destructor still uses both: the flag and the log must
  // outlive the application.
  WatchingApplication(const std::atomic<bool>* built, std::vector<std::string>* log) : built_(built), log_(log) {}
  ~WatchingApplication() override { note("destroyed"); }
  // The comma operator notes the call first and then returns the value after it.
  bool is_dark_theme() override { return note("is_dark_theme"), true; }
  void set_display_scale(std::uint32_t, std::uint32_t, float) override { note("set_display_scale"); }
  void update_frame(PlatformServices&) override { note("update_frame"); }
  void handle_input_event(const InputEvent&, PlatformServices&) override { note("handle_input_event"); }
  void request_quit() override { note("request_quit"); }
  bool should_quit() override { return note("should_quit"), false; }
  void open_file(PersistentFile) override { note("open_file"); }
  void render_frame(GpuResources&) override { note("render_frame"); }
  void release_gpu_resources() override { note("release_gpu_resources"); }
  void create_gpu_resources(GpuResources&, GpuFrameContext&) override { note("create_gpu_resources"); }
  bool wants_frames() override { return note("wants_frames"), true; }
  void device_created(GpuResources&) override { note("device_created"); }

 private:
  // The flag is read as the call arrives, so a call that did not wait leaves "before" in the log
  // for good.
  void note(const std::string& call) { log_->push_back(call + (built_->load() ? " after" : " before")); }
  const std::atomic<bool>* built_;
  std::vector<std::string>* log_;
};

// A build slow enough that a call not waiting for it arrives first.
std::function<void()> slow_build(std::atomic<bool>& built) {
  // The flag is set as the last step, so "after" in the log means the whole build had run.
  return [&built] {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    built = true;
  };
}

TEST(AfterBuilding, EveryFirstCallWaitsForTheBuild) {
  testkit::FakePlatform services;
  // The calls that can be made without a GPU device; those taking GpuResources are not in this
  // table.
  const std::vector<std::pair<std::string, std::function<void(PlatformApplication&)>>> calls = {
      {"is_dark_theme", [](PlatformApplication& app) { (void)app.is_dark_theme(); }},
      {"set_display_scale", [](PlatformApplication& app) { app.set_display_scale(256, 256, 1.0f); }},
      {"update_frame", [&](PlatformApplication& app) { app.update_frame(services); }},
      {"handle_input_event",
       [&](PlatformApplication& app) { app.handle_input_event(InputEvent::Key{53, 1, 0}, services); }},
      {"request_quit", [](PlatformApplication& app) { app.request_quit(); }},
      {"should_quit", [](PlatformApplication& app) { (void)app.should_quit(); }},
      {"open_file", [](PlatformApplication& app) { app.open_file(PersistentFile::file_system("/nonexistent")); }},
      {"release_gpu_resources", [](PlatformApplication& app) { app.release_gpu_resources(); }},
      {"wants_frames", [](PlatformApplication& app) { (void)app.wants_frames(); }},
  };
  // Each call gets an application of its own, since only the first call on one can meet a running
  // build.
  for (const auto& [name, call] : calls) {
    std::atomic<bool> built{false};
    std::vector<std::string> log;
    std::unique_ptr<PlatformApplication> app =
        after_building(std::make_unique<WatchingApplication>(&built, &log), slow_build(built));
    call(*app);
    // The second call shows that forwarding goes on once the wait is over.
    call(*app);
    // Destroyed before the comparison so that the destructor's entry is in the log too: three
    // entries, such as "should_quit after" twice and then "destroyed after".
    app.reset();
    EXPECT_EQ(log, (std::vector<std::string>{name + " after", name + " after", "destroyed after"})) << name;
  }
}

TEST(AfterBuilding, AnApplicationGoingWithoutACallWaitsForTheBuildFirst) {
  std::atomic<bool> built{false};
  std::vector<std::string> log;
  // The temporary is reset at once, while the build still sleeps; an application destroyed too
  // early would log "destroyed before".
  after_building(std::make_unique<WatchingApplication>(&built, &log), slow_build(built)).reset();
  EXPECT_EQ(log, std::vector<std::string>{"destroyed after"});
}

// The device's own work (the viewport's renderer) runs beside the build: a device made while
// the build runs is handed on at once, never to the application the build works on.
TEST(AfterBuilding, ADeviceIsHandedOnWithoutWaitingForTheBuild) {
  // On a surfaceless display, only while the device is made.
  const bool had_platform = getenv("EGL_PLATFORM") != nullptr;
  // The final 0 leaves a value already set in the environment alone; the variable is removed again
  // below only if it was not there before.
  setenv("EGL_PLATFORM", "surfaceless", 0);
  auto made = GpuResources::create_headless(64, 64);
  if (!had_platform) unsetenv("EGL_PLATFORM");
  // A machine without a usable GPU device skips the test rather than failing it.
  if (!made) GTEST_SKIP() << "No GPU device: " << made.error();
  GpuResources& gpu = made.value();
  std::atomic<bool> built{false};
  std::vector<std::string> log;
  // The build stays blocked until the test fulfils this promise, so the order checked below does
  // not depend on timing.
  std::promise<void> release;
  std::shared_future<void> released = release.get_future().share();
  std::vector<WGPUDevice> handed;
  std::unique_ptr<PlatformApplication> app = after_building(
      std::make_unique<WatchingApplication>(&built, &log),
      [&built, released] {
        released.wait();
        built = true;
      },
      [&](GpuResources& device) {
        // Keeps the raw handle, so the test can check that the very same device was handed on.
        handed.push_back(device.device().get());
        log.push_back(built ? "device after" : "device before");
      });
  // The build cannot end before set_value below, so a wrapper that waited here would hang the
  // test.
  app->device_created(gpu);
  EXPECT_EQ(log, std::vector<std::string>{"device before"});
  EXPECT_EQ(handed, std::vector<WGPUDevice>{gpu.device().get()});
  // Lets the build end. The is_dark_theme call then waits for it, which makes the second device
  // certain to arrive after the build.
  release.set_value();
  (void)app->is_dark_theme();
  app->device_created(gpu);
  app.reset();
  // No "device_created" entry appears: before and after the build alike, the device goes to the
  // callback and not to the application.
  EXPECT_EQ(log, (std::vector<std::string>{"device before", "is_dark_theme after", "device after", "destroyed after"}));
}

TEST(AfterBuilding, AFailedBuildThrowsOnTheFirstCallOnly) {
  std::atomic<bool> built{false};
  std::vector<std::string> log;
  const std::thread::id caller = std::this_thread::get_id();
  std::thread::id builder;
  std::unique_ptr<PlatformApplication> app =
      after_building(std::make_unique<WatchingApplication>(&built, &log), [&] {
        builder = std::this_thread::get_id();
        // Set before the throw, so that the call made after the failure is logged as "after".
        built = true;
        throw std::runtime_error("the demo files are unreadable");
      });
  try {
    (void)app->is_dark_theme();
    // Reached only if the call returned normally, that is, if the exception never crossed to this
    // thread.
    ADD_FAILURE() << "the build's failure was lost";
  } catch (const std::runtime_error& error) {
    EXPECT_STREQ(error.what(), "the demo files are unreadable");
  }
  // Reading `builder` needs no lock here, because the first call has already waited for the build
  // that wrote it.
  EXPECT_NE(builder, caller);
  // The call that threw was not passed on to the application.
  EXPECT_TRUE(log.empty());
  // The failure is delivered once; from then on calls go through as after a build that succeeded.
  EXPECT_TRUE(app->is_dark_theme());
  EXPECT_EQ(log, std::vector<std::string>{"is_dark_theme after"});
}

// The main loop bounds its wait for input by the driver's next periodic tick: it finds the
// driver through the dialog runner and the first document's wait.
TEST(AfterBuilding, TheMainLoopSeesThroughTheWrappersToTheApplication) {
  std::atomic<bool> built{false};
  std::vector<std::string> log;
  auto watching = std::make_unique<WatchingApplication>(&built, &log);
  // Taken before the move: ownership passes to the wrappers, but the object stays at the same
  // address.
  PlatformApplication* inner = watching.get();
  // The factory returns null and the message callback does nothing, as no dialog is opened in this
  // test.
  auto dialogs = std::make_shared<DialogRunner>([](std::function<bool()>) { return nullptr; },
                                                [](const std::string&) {});
  std::unique_ptr<PlatformApplication> app =
      after_building(with_dialog_runner(std::move(watching), std::move(dialogs)), slow_build(built));
  EXPECT_EQ(&innermost_application(*app), inner);
  // The build sleeps 50 ms, so a set flag here shows that finding the inner application also
  // waited for the build.
  EXPECT_TRUE(built);
}

}  // namespace
}  // namespace orvel
