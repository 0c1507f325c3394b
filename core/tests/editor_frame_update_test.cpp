/*
 * Tests the work done once per frame: taking file dialog answers from their channels, moving
 * expired notifications into a log, and pump_document_controller, which does both along with
 * document commands, highlight fading, camera navigation and the display blit. The pump returns
 * whether the frame must be redrawn, and most checks here are about that answer. The pump tests
 * call it several times on one editor, so each frame starts from what the last one left. Clocks
 * are fixed or moved by hand, so expiry does not depend on real time.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "core/document/document_command.h"
#include "core/document/document_controller.h"
#include "core/state/editor_frame_update.h"
#include "core/state/editor_state.h"
#include "core/state/file_dialog_result.h"
#include "core/state/notification_log.h"
#include "document_test_support.h"
#include "test_dir.h"

namespace orvel {
namespace {

using namespace std::chrono_literals;
using Paths = FileDialogResult::Paths;

// Copies the paths into plain strings, so that whole lists can be compared in order with one
// expectation.
std::vector<std::string> texts(const Paths& paths) {
  std::vector<std::string> out;
  for (const auto& path : paths) out.emplace_back(path.view());
  return out;
}

// Puts each situation a slot can be in side by side: idle, answered, still open, closed without an
// answer, answered and then closed, and already ready. One poll must treat each slot by its own
// state.
TEST(FileDialogResults, WaitingSlotsTakeWhatTheirChannelHolds) {
  auto [sent_tx, sent_rx] = make_channel<Paths>();
  auto [empty_tx, empty_rx] = make_channel<Paths>();
  auto [dropped_tx, dropped_rx] = make_channel<Paths>();
  auto [late_tx, late_rx] = make_channel<Paths>();
  ASSERT_TRUE(sent_tx.send(Paths{"/tmp/a.orv", "/tmp/b.orv"}));
  ASSERT_TRUE(late_tx.send(Paths{"/tmp/c.orv"}));
  { auto gone = std::move(dropped_tx); }
  { auto gone = std::move(late_tx); }  // sent, then the dialog's thread ended

  std::vector<FileDialogResult> slots(6);
  slots[0].state = FileDialogResult::Idle{};
  slots[1].state = FileDialogResult::Waiting{std::move(sent_rx)};
  slots[2].state = FileDialogResult::Waiting{std::move(empty_rx)};
  slots[3].state = FileDialogResult::Waiting{std::move(dropped_rx)};
  slots[4].state = FileDialogResult::Waiting{std::move(late_rx)};
  slots[5].state = FileDialogResult::Ready{Paths{"/kept"}};
  poll_file_dialog_results(slots);

  EXPECT_TRUE(std::holds_alternative<FileDialogResult::Idle>(slots[0].state));
  ASSERT_TRUE(std::holds_alternative<FileDialogResult::Ready>(slots[1].state));
  EXPECT_EQ(texts(std::get<FileDialogResult::Ready>(slots[1].state).paths),
            (std::vector<std::string>{"/tmp/a.orv", "/tmp/b.orv"}));
  ASSERT_TRUE(std::holds_alternative<FileDialogResult::Waiting>(slots[2].state));
  // A channel closed without an answer counts as an answer with no paths; otherwise the slot would
  // wait forever for a sender that is gone.
  ASSERT_TRUE(std::holds_alternative<FileDialogResult::Ready>(slots[3].state));
  EXPECT_TRUE(std::get<FileDialogResult::Ready>(slots[3].state).paths.empty());
  // A value sent before the sender went away is still delivered; the closed channel must not turn
  // it into an empty answer.
  ASSERT_TRUE(std::holds_alternative<FileDialogResult::Ready>(slots[4].state));
  EXPECT_EQ(texts(std::get<FileDialogResult::Ready>(slots[4].state).paths),
            (std::vector<std::string>{"/tmp/c.orv"}));
  EXPECT_EQ(texts(std::get<FileDialogResult::Ready>(slots[5].state).paths),
            (std::vector<std::string>{"/kept"}));

  // The slot still waiting keeps its receiver: a later answer arrives.
  ASSERT_TRUE(empty_tx.send(Paths{"/tmp/d.orv"}));
  // The second poll meets only one waiting slot, number 2, whose sender was kept alive for this.
  poll_file_dialog_results(slots);
  ASSERT_TRUE(std::holds_alternative<FileDialogResult::Ready>(slots[2].state));
  EXPECT_EQ(texts(std::get<FileDialogResult::Ready>(slots[2].state).paths),
            (std::vector<std::string>{"/tmp/d.orv"}));
}

// A notification center whose clock the test can move. The center's clock holds a copy of the
// shared pointer, so changing *now changes what the center reads. The order of the members
// matters: center is initialised from now.
struct ClockedCenter {
  std::shared_ptr<MonotonicInstant> now = std::make_shared<MonotonicInstant>(100s);
  NotificationCenter center{[clock = now] { return *clock; }};
};

// The duration is given as seconds and nanoseconds. With {0, 0} the notification has expired by
// the next check, without the clock moving.
Notification lasting(std::string text, Duration duration) {
  Notification notification(text);
  notification.duration = duration;
  return notification;
}

// The log is capped at 50 entries and drops from the front, where the oldest are.
TEST(NotificationLog, KeepsTheFiftyMostRecentExpiredNotifications) {
  ClockedCenter fixture;
  std::vector<NotificationEntry> log;
  for (int i = 0; i < 50; ++i) fixture.center.add(lasting("n" + std::to_string(i), Duration{0, 0}));
  fixture.center.add(lasting("later", Duration{1, 0}));
  // The 50 entries of zero duration move over and fill the log exactly; "later" has a second left
  // and stays in the center.
  EXPECT_TRUE(expire_notifications_into_log(fixture.center, log));
  ASSERT_EQ(log.size(), 50u);
  EXPECT_EQ(log.front().notification.message, "n0");
  // Nothing has expired since, so the call reports no change.
  EXPECT_FALSE(expire_notifications_into_log(fixture.center, log));

  *fixture.now += 1s;
  // Now "later" has lasted its second. It would be entry 51, so "n0" is dropped and "n1" becomes
  // the first.
  EXPECT_TRUE(expire_notifications_into_log(fixture.center, log));
  ASSERT_EQ(log.size(), 50u);
  EXPECT_EQ(log.front().notification.message, "n1");
  EXPECT_EQ(log.back().notification.message, "later");
  EXPECT_TRUE(fixture.center.snapshot().empty());
}

TEST(NotificationLog, ABusyCentreOrAFutureEntryMovesNothing) {
  ClockedCenter fixture;
  std::vector<NotificationEntry> log;
  fixture.center.add(lasting("soon", Duration{0, 0}));
  {
    // Holding the read lock makes the center busy. The call must then give up and return false,
    // not wait, as the lock is held by this same thread. The block releases it before the next
    // call.
    auto reader = fixture.center.entries().try_read();
    ASSERT_TRUE(reader);
    EXPECT_FALSE(expire_notifications_into_log(fixture.center, log));
  }
  *fixture.now -= 5s;  // the entry's creation lies ahead of the clock
  fixture.center.add(lasting("ahead", Duration{1, 0}));
  // "soon" was added at 100 s and the clock now reads 95 s. With zero duration it still expires,
  // while "ahead", added at 95 s for one second, stays in the center.
  EXPECT_TRUE(expire_notifications_into_log(fixture.center, log));
  ASSERT_EQ(log.size(), 1u);
  EXPECT_EQ(log[0].notification.message, "soon");
  EXPECT_EQ(fixture.center.snapshot().size(), 1u);
}

constexpr Duration kTenthOfASecond{0, 100'000'000};

// Holds one editor and the notification center it shares with the test. Members are built in
// order, so center must stand before editor, which is constructed from it.
class PumpTest : public ::testing::Test {
 protected:
  // An editor whose lighting is not ready redraws every frame, which would hide all other reasons
  // for a redraw.
  PumpTest() { editor.ibl_ready = true; }

  // Runs one frame of a tenth of a second. By default no service callbacks are set, so the pump
  // has to manage without them.
  bool pump(const EditorFrameServices& services = {}) {
    return pump_document_controller(editor, kTenthOfASecond, FrameContext{}, services);
  }

  testing::TestDir dir;
  // The clock stands still at 100 s, so in these tests only notifications of zero duration expire.
  SharedNotificationCenter center =
      std::make_shared<NotificationCenter>([] { return MonotonicInstant(100s); });
  EditorState editor{"orv", center};
};

TEST_F(PumpTest, AQuietFrameNeedsNoRedraw) {
  editor.surface_runtimes.resize(2);
  EXPECT_FALSE(pump());
  editor.ibl_ready = false;  // until the environment lighting is ready, every frame redraws
  EXPECT_TRUE(pump());
}

TEST_F(PumpTest, AFailedSaveIsPrintedAndTheRestOfTheFrameStillRuns) {
  // The directory "missing" is not created, so the write fails on opening the file.
  editor.document_controller->pending_command =
      DocumentCommand::save(PersistentFile::file_system(dir / "missing/scene.orv"));
  auto [tx, rx] = make_channel<Paths>();
  { auto gone = std::move(tx); }
  editor.file_dialog_results.resize(1);
  editor.file_dialog_results[0].state = FileDialogResult::Waiting{std::move(rx)};
  editor.surface_runtimes.resize(1);
  editor.surface_runtimes[0].highlight_strength = 0.25f;
  center->add(lasting("expired", Duration{0, 0}));

  ::testing::internal::CaptureStderr();
  EXPECT_TRUE(pump());  // the save is written on its worker meanwhile
  ASSERT_TRUE(std::holds_alternative<FileDialogResult::Ready>(editor.file_dialog_results[0].state));
  EXPECT_TRUE(std::get<FileDialogResult::Ready>(editor.file_dialog_results[0].state).paths.empty());
  // The highlight fades by 1 per second: 0.25 minus 0.1 for this frame leaves 0.15.
  EXPECT_FLOAT_EQ(editor.surface_runtimes[0].highlight_strength, 0.15f);
  ASSERT_EQ(editor.notification_log.size(), 1u);
  EXPECT_EQ(editor.notification_log[0].notification.message, "expired");

  // A later frame picks the failure up, prints it and redraws for its notification, unless the
  // save failed before the first frame ended and that frame did.
  editor.surface_runtimes[0].highlight_strength = 0.0f;
  if (editor.document_controller->running_save) {
    // Waiting for the worker makes sure that the next frame finds the finished save and does not
    // just see it running.
    wait_for_running_save(*editor.document_controller);
    EXPECT_TRUE(pump());
  }
  // The capture spans all frames so far, so the exact text also proves that the failure is printed
  // only once.
  EXPECT_EQ(::testing::internal::GetCapturedStderr(),
            "Document write failed: No such file or directory\nDocument controller error: FileWriteFailed\n");
  // The failed command is gone and not queued again, so the next frame is quiet.
  EXPECT_EQ(editor.document_controller->pending_command.tag(), DocumentCommandTag::None);
  EXPECT_FALSE(editor.document_controller->running_save);
  EXPECT_FALSE(pump());
}

TEST_F(PumpTest, TheFrameThatPicksUpAFinishedSaveRedrawsEvenWhenItAlsoStartedIt) {
  editor.document_controller->pending_command =
      DocumentCommand::save(PersistentFile::file_system(dir / "missing/scene.orv"));
  ::testing::internal::CaptureStderr();
  // The failing save may end on its worker before or after the first frame looks at it.
  bool redrawn = pump();
  // The failure is picked up either by the first frame or by a later one, after the wait. redrawn
  // always holds the answer of the last frame run, which is the one that cleared running_save.
  for (int frame = 0; frame < 2 && editor.document_controller->running_save; ++frame) {
    wait_for_running_save(*editor.document_controller);
    redrawn = pump();
  }
  ::testing::internal::GetCapturedStderr();
  EXPECT_FALSE(editor.document_controller->running_save);
  EXPECT_TRUE(redrawn);
  EXPECT_FALSE(pump());
}

TEST_F(PumpTest, AFadingHighlightRedrawsUntilItReachesZero) {
  // The placeholder has a runtime of its own outside the list. In the second round the listed
  // runtime is already at zero, so only the placeholder can cause the redraws.
  for (bool placeholder : {false, true}) {
    editor.surface_runtimes.resize(1);
    model::SurfaceRuntime& runtime = placeholder ? editor.placeholder.runtime : editor.surface_runtimes[0];
    runtime.highlight_strength = 0.25f;
    std::vector<bool> redraws;
    for (int frame = 0; frame < 4; ++frame) redraws.push_back(pump());
    // 0.25 goes to 0.15, then 0.05, then stops at 0 instead of turning negative. The third frame
    // still changed the value and redraws; the fourth finds zero and does not.
    EXPECT_EQ(redraws, (std::vector<bool>{true, true, true, false})) << placeholder;
    EXPECT_EQ(runtime.highlight_strength, 0.0f);
  }
}

TEST_F(PumpTest, EveryPairedPanelIsTickedAndTheBlitCounts) {
  editor.model.layout.panels.push_back(editor.model.layout.panels.front());
  editor.panel_view_states.resize(3);  // the shorter list decides: two pairs
  std::vector<Duration> ticks;
  bool first_moves = true;
  EditorFrameServices services;
  services.tick_camera_navigation = [&](model::Panel&, PanelViewState&, Duration dt, const InputState*) {
    ticks.push_back(dt);
    // Only the very first tick reports a movement. The second panel must be ticked all the same,
    // so the results have to be combined without stopping at the first true.
    return std::exchange(first_moves, false);
  };
  bool blit_draws = false;
  services.render_display_blit = [&](EditorState&, const FrameContext&) { return blit_draws; };

  EXPECT_TRUE(pump(services));
  EXPECT_EQ(ticks, (std::vector<Duration>{kTenthOfASecond, kTenthOfASecond}));
  // Neither camera moves and the blit draws nothing, so the same services now ask for no redraw.
  EXPECT_FALSE(pump(services));
  blit_draws = true;
  EXPECT_TRUE(pump(services));
}

TEST_F(PumpTest, AReplacedDocumentGetsFreshRuntimeListsForItsSurfacesAndPanels) {
  // The lists start with lengths and values that do not fit the new document, so leftovers would
  // show.
  editor.surface_runtimes.resize(5);
  editor.surface_runtimes[0].highlight_strength = 1.0f;
  editor.panel_view_states.resize(4);
  editor.selected_export_texture = 3;
  auto prepared = std::make_shared<model::Model>(testing::populated_model());
  editor.document_controller->pending_command = DocumentCommand::create(prepared);
  pump();
  ASSERT_EQ(editor.surface_runtimes.size(), editor.model.surfaces.surfaces.size());
  // Fading alone would have left 0.9 after one frame; zero shows that the runtime was made anew.
  EXPECT_EQ(editor.surface_runtimes[0].highlight_strength, 0.0f);
  ASSERT_EQ(editor.panel_view_states.size(), editor.model.layout.panels.size());
  EXPECT_EQ(editor.panel_view_states.size(), 2u);
  // The selected index belonged to the old document, so it is cleared, not carried over.
  EXPECT_FALSE(editor.selected_export_texture);
}

}  // namespace
}  // namespace orvel
