#include <gtest/gtest.h>

#include <sstream>

#include "core/state/app_message.h"
#include "core/state/asset/asset_manager.h"
#include "../../core/tests/held_keys.h"
#include "app_test_support.h"
#include "toolkit/key.h"
#include "toolkit/label.h"
#include "toolkit/platform.h"
#include "toolkit/property.h"
#include "toolkit/view_test_kit.h"

namespace orvel {
namespace {

using testing::AppFixture;
using A = AppMessage;

// "App:5", "Toolkit:2", "History:0x1": each message by its type and kind.
std::string describe(const MessageList& list) {
  std::string text;
  for (const auto& message : list) {
    if (!text.empty()) text += " ";
    if (const auto* app = message_as<AppMessage>(*message)) {
      text += "App:" + std::to_string(app->index());
    } else if (const auto* document = message_as<ToolkitMessage>(*message)) {
      text += "Toolkit:" + std::to_string(document->kind());
    } else if (const auto* history = message_as<HistoryMessage>(*message)) {
      text += "History:" + std::to_string(history->kind) + "x" + std::to_string(history->count);
    } else {
      text += "?";
    }
  }
  return text;
}

TEST(AppDelegate, WhichMessagesRebuildTheInterface) {
  AppFixture fx;
  InputEvent::Pointer down, up;
  down.phase = PointerPhase::Down;
  up.phase = PointerPhase::Up;
  const struct {
    std::unique_ptr<Message> message;
    bool accepted;
  } cases[] = {
      {std::make_unique<PropertyMessage>(std::any(1.0f), UniqueId{1}, property_tag::kBegin), false},
      {std::make_unique<PropertyMessage>(std::any(1.0f), UniqueId{1}, property_tag::kChange), false},
      {std::make_unique<PropertyMessage>(std::any(1.0f), UniqueId{1}, property_tag::kCommit), true},
      {std::make_unique<A>(A::ToolInput{down, 0}), false},
      {std::make_unique<A>(A::ToolInput{up, 0}), true},
      {std::make_unique<A>(A::CameraInput{InputEvent::Wheel{}}), false},
      {std::make_unique<A>(A::StartInteractionModal{1}), false},
      {std::make_unique<A>(A::StopInteractionModal{}), true},
      {std::make_unique<A>(A::StartInteractionModalCentered{1}), false},
      {std::make_unique<A>(A::AdjustInteractionModal{0.5f}), false},
      {std::make_unique<A>(A::CancelInteraction{}), true},
      {std::make_unique<A>(A::ToggleInspector{1}), true},
      {std::make_unique<ToolkitMessage>(ToolkitMessage::SaveDocument{}), true},
      {std::make_unique<RefreshMessage>(), true},
      {std::make_unique<HistoryMessage>(), true},
  };
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    EXPECT_EQ(fx.app->accepts_message(*cases[i].message), cases[i].accepted) << "case " << i;
  }
}

TEST(AppDelegate, ShortcutsSendTheirBindingsMessagesThenTheCameraInput) {
  auto shortcut = [](Key key, bool released, bool shift, bool ctrl, bool alt = false) {
    return InputEvent(InputEvent::Shortcut{key, released, shift, ctrl, alt});
  };
  auto key = [](std::uint32_t code, std::uint8_t state, std::uint8_t device = 1) {
    return InputEvent(InputEvent::Key{code, device, state});
  };
  const struct {
    InputEvent event;
    const char* sent;
  } cases[] = {
      {shortcut(Key::S, false, false, true), "Toolkit:2 App:4"},         // Ctrl + S saves
      {shortcut(Key::S, true, false, true), "App:4"},                    // press-only: nothing on release
      {shortcut(Key::S, false, true, true), "Toolkit:3 App:4"},          // Ctrl + Shift + S: version
      {shortcut(Key::S, false, false, true, true), "App:4"},             // Alt is part of the combination
      {shortcut(Key::Z, false, false, true), "History:0x1 App:4"},
      {key(43, 0), "App:5 App:4"},                                       // Tab press starts the modal
      {key(43, 1), "App:6 App:4"},                                       // and its release stops it
      {key(43, 2), "App:5 App:4"},                                       // a repeat counts as a press
      {key(43, 0, 0), "App:4"},                                          // mouse button 43: not the key
      {key(22, 0), "App:19 App:4"},                                      // the single key S: fill tool
      {InputEvent(InputEvent::Text{}), "App:4"},
      {InputEvent(InputEvent::Wheel{}), "App:4"},
      {InputEvent(InputEvent::Pointer{}), ""},
  };
  testing::release_all_keys();
  AppFixture fx;
  for (const auto& c : cases) {
    MessageList out;
    fx.app->dispatch_shortcuts(c.event, out);
    EXPECT_EQ(describe(out), c.sent) << describe(c.event);
    if (!out.empty()) {
      const auto* camera = message_as<AppMessage>(*out.back())->get_if<A::CameraInput>();
      ASSERT_NE(camera, nullptr);
      EXPECT_EQ(camera->event, c.event);
    }
  }

  // While the settings are being written no binding matches; the camera still sees the key.
  auto held = fx.app->settings_store().settings->borrow_mut();
  MessageList out;
  fx.app->dispatch_shortcuts(shortcut(Key::S, false, false, true), out);
  EXPECT_EQ(describe(out), "App:4");
}

// Shift is both the blur override and, with Space held, the Default preset's pan: while a
// navigation binding is held the override's press switches no tool, so the tool under the pan
// stays the one chosen. Its release still restores the chosen tool. Alt, Maya's navigation
// key, likewise leaves the sampler alone.
TEST(AppDelegate, AHeldNavigationKeyKeepsTheToolOverridesOff) {
  testing::release_all_keys();
  AppFixture fx;
  const InputEvent shift_down(InputEvent::Key{225, 1, 0}), shift_up(InputEvent::Key{225, 1, 1});
  const InputEvent alt_down(InputEvent::Key{226, 1, 0});
  const struct {
    std::vector<std::uint32_t> held;  // keys down besides the event's own
    const InputEvent* event;
    const char* sent;
  } cases[] = {
      {{}, &shift_down, "App:19 App:4"},     // Shift alone: the blur override
      {{44}, &shift_down, "App:4"},          // with Space: a pan, no override
      {{44}, &shift_up, "App:20 App:4"},     // the release restores the chosen tool
      {{}, &alt_down, "App:19 App:4"},       // Alt alone: the sampler
      {{44}, &alt_down, "App:4"},
  };
  for (const auto& c : cases) {
    testing::held_keys().pressed.clear();
    for (const std::uint32_t key : c.held) testing::held_keys().pressed.push_back({InputKind::Keyboard, key});
    MessageList out;
    fx.app->dispatch_shortcuts(*c.event, out);
    EXPECT_EQ(describe(out), c.sent) << describe(*c.event) << " with " << c.held.size() << " key(s) held";
  }
  testing::release_all_keys();
}

TEST(AppDelegate, ReceivedFilesAreAnnouncedAndOpenedByExtension) {
  const struct {
    const char* path;
    const char* sent;
  } cases[] = {
      {"/in/model.OBJ", "App:140"},
      {"/in/doc.ORV", ""},
      {"/in/.orv", ""},
      {"/in/a.b.orv", "Toolkit:0"},
      {"/in/scene.gltf", "App:140"},
      {"/in/notes.txt", ""},
  };
  for (const auto& c : cases) {
    AppFixture fx;
    MessageList out;
    fx.app->open_file(PersistentFile::file_system(c.path), out);
    EXPECT_EQ(describe(out), c.sent) << c.path;
    const auto entries = fx.center->snapshot();
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries[0].notification.message,
              "Received file: " + std::filesystem::path(c.path).filename().string());
  }
}

TEST(AppDelegate, ThemeFollowsVariantSystemAppearanceAndSpacing) {
  AppFixture fx;
  auto& cell = *fx.app->settings_store().settings;
  EXPECT_TRUE(fx.app->current_theme()->is_dark());

  cell.borrow_mut()->theme.theme_variant.value = settings::ThemeVariant::System;
  EXPECT_TRUE(fx.app->current_theme()->is_dark());
  fx.system_dark = false;
  EXPECT_FALSE(fx.app->current_theme()->is_dark());

  cell.borrow_mut()->theme.theme_variant.value = settings::ThemeVariant::Dark;
  cell.borrow_mut()->theme.theme_spacing.value = settings::ThemeSpacing::Spacious;
  EXPECT_EQ(fx.app->current_theme()->record().padding_unit, 2560);
  cell.borrow_mut()->theme.theme_spacing.value = settings::ThemeSpacing::Compact;
  EXPECT_EQ(fx.app->current_theme()->record().padding_unit, 512);

  // Held for writing: the dark theme as it was.
  auto held = cell.borrow_mut();
  held->theme.theme_variant.value = settings::ThemeVariant::Light;
  EXPECT_TRUE(fx.app->current_theme()->is_dark());
}

TEST(AppDelegate, OneShotRequestsAreTakenOnce) {
  AppFixture fx;
  fx.editor().pending_shared_file = PersistentFile::file_system("/tmp/export.zip");
  EXPECT_EQ(fx.app->take_pending_request()->path(), "/tmp/export.zip");
  EXPECT_FALSE(fx.app->take_pending_request());

  // A thumbnail that arrives is announced once.
  auto [req_tx, req_rx] = make_channel<ThumbnailRequest>();
  auto [res_tx, res_rx] = make_channel<ThumbnailResult>();
  fx.editor().asset_manager->thumbnails = AssetThumbnails(std::move(req_tx), std::move(res_rx));
  ASSERT_TRUE(res_tx.send(ThumbnailResult{7, {}}));
  MessageList queue;
  ::testing::internal::CaptureStdout();
  fx.app->before_frame(queue);
  fx.app->before_frame(queue);
  EXPECT_EQ(::testing::internal::GetCapturedStdout(), "Emitting AssetManagerThumbnailsUpdated message\n");
  EXPECT_EQ(describe(queue), "App:37");
}

TEST(AppDelegate, QuitGoesThroughTheDocumentController) {
  AppFixture fx;
  MessageList out;
  EXPECT_FALSE(fx.app->request_quit(out));
  EXPECT_EQ(describe(out), "Toolkit:9");
  EXPECT_FALSE(fx.app->should_quit());
  fx.send(*out[0]);
  EXPECT_TRUE(fx.app->should_quit());

  std::string name;
  fx.app->write_app_name(name);
  EXPECT_EQ(name, "Orvel");
  EXPECT_EQ(fx.app->icon_fonts().size(), 4u);
}

}  // namespace
}  // namespace orvel

namespace orvel {
namespace {

TEST(AppDelegate, ViewportLayoutSizesThePanelViewInPhysicalPixels) {
  AppFixture fx;
  EditorState& editor = fx.editor();
  ASSERT_FALSE(editor.panel_view_states.empty());
  PanelViewState& view = editor.panel_view_states[0];
  const InputState tracks;
  const ViewportRecord record{10 * 256, 0, 110 * 256, 50 * 256, 0, 2.0f};

  view.tool_preview_active = true;
  fx.app->update_viewport_layout(record, tracks, nullptr);
  EXPECT_EQ(view.render_size, (std::array<std::int32_t, 2>{100, 50}));
  EXPECT_FALSE(view.tool_preview_active);
  EXPECT_EQ(fx.count("blit"), 1);

  // Settled: same size, read-back buffer of that size, refresh state open.
  view.buffer_size = view.render_size;
  fx.app->update_viewport_layout(record, tracks, nullptr);
  EXPECT_EQ(fx.count("blit"), 1);

  // Panels that do not exist or show the reference board are left alone.
  fx.app->update_viewport_layout(ViewportRecord{0, 0, 512, 512, 7, 1.0f}, tracks, nullptr);
  editor.model.layout.panels[0].content = model::ViewportSceneContent::ReferenceBoard;
  fx.app->update_viewport_layout(ViewportRecord{0, 0, 512, 512, 0, 1.0f}, tracks, nullptr);
  EXPECT_EQ(view.render_size, (std::array<std::int32_t, 2>{100, 50}));
  EXPECT_EQ(fx.count("blit"), 1);
}

}  // namespace
}  // namespace orvel

namespace orvel {
namespace {

// However many messages a frame handles, the display blit runs once, after them. A press is
// the exception that proves it: the tool reads the blit's views, so what came before it in
// the frame is drawn first.
TEST(AppDelegate, AFrameBlitsOnceAfterItsMessagesAndFirstBeforeAPress) {
  testing::release_all_keys();  // the tools ask for held keys
  AppFixture fx;
  testkit::ViewHarness harness(std::make_unique<Label>("viewport"));
  harness.app = fx.app.get();
  harness.frame();
  InputEvent::Pointer hover, down;
  hover.phase = PointerPhase::Hover;
  down.phase = PointerPhase::Down;
  auto run_frame = [&](const std::vector<A>& messages) {
    {
      auto queue = harness.queue()->write();
      for (const A& message : messages) queue.value()->push_back(std::make_unique<A>(message));
    }
    fx.calls->clear();
    harness.frame();
    return *fx.calls;
  };

  std::vector<A> storm;
  for (int i = 0; i < 40; ++i) {
    storm.push_back(A::ToolInput{hover, 0});
    storm.push_back(A::CameraInput{InputEvent::Wheel{}});
    storm.push_back(A::SetHexColorVisible{i % 2 == 0});
  }
  const std::vector<std::string> calls = run_frame(storm);
  EXPECT_EQ(std::count(calls.begin(), calls.end(), "blit"), 1);
  EXPECT_EQ(calls.back(), "blit");
  EXPECT_EQ(std::count(calls.begin(), calls.end(), "brush"), 120);

  EXPECT_EQ(run_frame({}), (std::vector<std::string>{"blit"}));
  EXPECT_EQ(run_frame({A::SetHexColorVisible{true}, A::ToolInput{down, 0}}),
            (std::vector<std::string>{"reset", "brush", "blit", "brush", "blit"}));
}

}  // namespace
}  // namespace orvel
