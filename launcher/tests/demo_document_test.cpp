/*
 * Checks building the demo document, once with the generated asset files and twice with a lookup
 * that finds none. The full run looks at the resulting model, the camera and the cleared history.
 * The other two look at the notices, which build_demo_document moves from the notification centre
 * to the editor's log. That move depends on whether the centre is free, and the log keeps a
 * limited number of entries.
 */
#include "launcher/demo_document.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "../../core/tests/heavy_state_support.h"
#include "core/state/editor_state.h"
#include "product/product.h"

namespace orvel {
namespace {

namespace fs = std::filesystem;

// The files the build generates.
std::optional<PersistentFile> generated(const std::string& name) {
  const fs::path path = fs::path(ORVEL_BUILTIN_ASSET_DIR) / name;
  // A missing file is reported as no file, the same answer the other tests' lookups give for every
  // name.
  if (!fs::exists(path)) return std::nullopt;
  return PersistentFile::file_system(path);
}

TEST(DemoDocument, TheGeneratedFilesMakeAPaintableModelWithoutHistory) {
  auto center = std::make_shared<NotificationCenter>();
  const testing::EditorHandle owner = testing::make_editor_handle(std::string(product().document_extension), center);
  EditorState& editor = *owner;
  int refreshed = 0;
  EditorFrameServices services;
  services.update_brush_preview = [&](EditorState&) { ++refreshed; };
  bool between_ran = false;
  ::testing::internal::CaptureStdout();
  build_demo_document(editor, &generated, services, [&] {
    // The flag is checked after the build, because the expectation inside this callback would go
    // unnoticed if the callback never ran.
    between_ran = true;
    EXPECT_FALSE(editor.history.undo.empty());  // the actions were recorded until now
  });
  ::testing::internal::GetCapturedStdout();

  const model::Model& model = editor.model;
  ASSERT_EQ(model.surfaces.surfaces.size(), 1u);
  EXPECT_EQ(model.surfaces.surfaces[0].name, kDemoModelName);
  EXPECT_TRUE(model.surfaces.surfaces[0].normal_map);
  ASSERT_EQ(model.domains.custom.size(), 1u);
  EXPECT_EQ(model.domains.custom[0].name.str(), "Color");
  EXPECT_EQ(model.domains.custom[0].usage, model::DomainUsage::Color);
  ASSERT_EQ(model.texture_sets.size(), 1u);
  const model::TextureSet& set = model.texture_sets[0];
  EXPECT_EQ(set.name, std::string(kDemoModelName).append(" Textures"));
  ASSERT_EQ(set.layers.size(), 2u);
  EXPECT_EQ(set.layers[0].name, "Base");
  EXPECT_EQ(set.layers[1].name, "Color");

  EXPECT_TRUE(between_ran);
  // A lower bound, so the build may refresh the preview more often, but 19 times or fewer fails.
  EXPECT_GT(refreshed, 19);
  // The callback saw a filled undo list, so the build itself must have emptied it afterwards; the
  // user cannot undo the demo away.
  EXPECT_TRUE(editor.history.undo.empty());
  EXPECT_TRUE(editor.history.redo.empty());
  EXPECT_TRUE(center->snapshot().empty());
  const model::Panel& panel = model.layout.panels.at(0);
  EXPECT_EQ(panel.camera_3d.camera.position, (model::Vec3f{2.0f, 1.0f, 0.5f}));
  EXPECT_EQ(editor.panel_view_states.at(0).framed_contents, std::vector{panel.content});
}

TEST(DemoDocument, NoticesMoveToThePastListOnlyWhenTheCentreIsFree) {
  for (const bool busy : {false, true}) {
    auto center = std::make_shared<NotificationCenter>();
    const testing::EditorHandle owner = testing::make_editor_handle(std::string(product().document_extension), center);
    EditorState& editor = *owner;
    center->notify_info("imported");
    {
      std::optional<decltype(center->entries().read())> held;
      // The read guard keeps the centre occupied during the build. It is held by this same thread,
      // so a build that waited for the centre would never return; it has to skip the move instead.
      if (busy) held.emplace(center->entries().read());
      build_demo_document(editor, [](const std::string&) { return std::optional<PersistentFile>(); }, {});
    }
    // When busy, the log stays empty and the notice remains in the centre. When free, it is the
    // other way round. The guard's scope has ended by now, so the centre can be read again.
    EXPECT_EQ(editor.notification_log.empty(), busy);
    EXPECT_EQ(center->snapshot().empty(), !busy);
  }
}

TEST(DemoDocument, TheStartUpMoveKeepsTheNewestFiftyInTheLog) {
  auto center = std::make_shared<NotificationCenter>();
  const testing::EditorHandle owner = testing::make_editor_handle(std::string(product().document_extension), center);
  EditorState& editor = *owner;
  // Sixty notices exceed the limit of fifty by themselves, so at least notices 0 to 9 must drop
  // out, and one more for each failure the demo adds.
  for (int i = 0; i < 60; ++i) center->notify_info("notice " + std::to_string(i));
  build_demo_document(editor, [](const std::string&) { return std::optional<PersistentFile>(); }, {});
  // The demo's own failures (it has no files here) come after these, all in order.
  ASSERT_EQ(editor.notification_log.size(), 50u);
  for (const NotificationEntry& entry : editor.notification_log) EXPECT_NE(entry.notification.message, "notice 0");
  // The centre is emptied completely: notices beyond the limit are dropped, not left behind.
  EXPECT_TRUE(center->snapshot().empty());
}

}  // namespace
}  // namespace orvel
