#include "launcher/demo_document.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <fstream>

#include "../../core/tests/heavy_state_support.h"
#include "app_test_support.h"
#include "core/state/app_message.h"
#include "core/state/editor_state.h"
#include "launcher/launcher.h"
#include "product/product.h"

namespace orvel {
namespace {

namespace fs = std::filesystem;
using A = AppMessage;

template <class T>
constexpr std::size_t action = variant_index_of<T, A::Variant>;

std::vector<A> record(const BuiltinFileLookup& lookup) {
  std::vector<A> sent;
  send_demo_messages(lookup, [&](A message) { sent.push_back(std::move(message)); });
  return sent;
}

std::vector<std::size_t> indices(const std::vector<A>& messages) {
  std::vector<std::size_t> out;
  for (const A& message : messages) out.push_back(message.index());
  return out;
}

TEST(DemoDocument, SendsItsActionsInOrderAndSkipsThoseWithoutAFile) {
  const std::vector<std::size_t> all = {
      action<A::ImportMeshSurface>,        action<A::RenameSurface>,
      action<A::ImportSurfaceNormalMap>,   action<A::AddDomain>,
      action<A::SetDomainEditEnabled>,     action<A::CreateTextureSet>,
      action<A::SetTextureSetPadding>,     action<A::SetTextureSetReferenceResolution>,
      action<A::AssignTextureSetToSurface>, action<A::AddLayer>,
      action<A::RenameLayer>,              action<A::FillLayer>,
      action<A::SetLayerDomainStorage>,    action<A::AddLayer>,
      action<A::RenameLayer>,              action<A::ResizeLayer>,
      action<A::ImportImageToLayer>,       action<A::ActivateLayer>,
      action<A::ImportHdrEnvironment>,
  };
  const std::vector<A> sent = record([](const std::string& name) {
    return std::optional<PersistentFile>(PersistentFile::file_system("/assets/" + name));
  });
  EXPECT_EQ(indices(sent), all);
  ASSERT_EQ(sent.size(), 19u);
  EXPECT_EQ(sent[0].get_if<A::ImportMeshSurface>()->file.path(), "/assets/demo/mesh.glb");
  EXPECT_EQ(sent[2].get_if<A::ImportSurfaceNormalMap>()->file.path(), "/assets/demo/normal_map.jpg");
  EXPECT_EQ(sent[16].get_if<A::ImportImageToLayer>()->file.path(), "/assets/demo/color.webp");
  EXPECT_EQ(sent[18].get_if<A::ImportHdrEnvironment>()->file.path(), "/assets/builtin/HDRI/machine_shop_01_1k.exr");
  EXPECT_EQ(*sent[3].get_if<A::AddDomain>(),
            (A::AddDomain{"Color", model::DomainUsage::Color, model::CanvasFormat::ByteColor}));
  EXPECT_EQ(*sent[11].get_if<A::FillLayer>(), (A::FillLayer{0, 0, 1, model::Color{0.5f, 0.5f, 0.5f, 1.0f}}));

  std::vector<std::size_t> without_files;
  for (std::size_t i = 0; i < all.size(); ++i) {
    if (i != 0 && i != 2 && i != 16 && i != 18) without_files.push_back(all[i]);
  }
  EXPECT_EQ(indices(record([](const std::string&) { return std::optional<PersistentFile>(); })), without_files);
  EXPECT_EQ(without_files.size(), 15u);
}

// The files the build generates.
std::optional<PersistentFile> generated(const std::string& name) {
  const fs::path path = fs::path(ORVEL_BUILTIN_ASSET_DIR) / name;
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
  EXPECT_EQ(set.name, std::string(kDemoModelName) + " Textures");
  ASSERT_EQ(set.layers.size(), 2u);
  EXPECT_EQ(set.layers[0].name, "Base");
  EXPECT_EQ(set.layers[1].name, "Color");

  EXPECT_TRUE(between_ran);
  EXPECT_GT(refreshed, 19);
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
      if (busy) held.emplace(center->entries().read());
      build_demo_document(editor, [](const std::string&) { return std::optional<PersistentFile>(); }, {});
    }
    EXPECT_EQ(editor.notification_log.empty(), busy);
    EXPECT_EQ(center->snapshot().empty(), !busy);
  }
}

TEST(DemoDocument, TheStartUpMoveKeepsTheNewestFiftyInTheLog) {
  auto center = std::make_shared<NotificationCenter>();
  const testing::EditorHandle owner = testing::make_editor_handle(std::string(product().document_extension), center);
  EditorState& editor = *owner;
  for (int i = 0; i < 60; ++i) center->notify_info("notice " + std::to_string(i));
  build_demo_document(editor, [](const std::string&) { return std::optional<PersistentFile>(); }, {});
  // The demo's own failures (it has no files here) come after these, all in order.
  ASSERT_EQ(editor.notification_log.size(), 50u);
  for (const NotificationEntry& entry : editor.notification_log) EXPECT_NE(entry.notification.message, "notice 0");
  EXPECT_TRUE(center->snapshot().empty());
}

TEST(CommandLine, OnlyAnExistingRegularFileBecomesThePendingDocument) {
  const fs::path folder = testing::make_test_folder();
  const fs::path file = folder / "scene.orv";
  std::ofstream(file) << "x";
  fs::create_symlink(file, folder / "link.orv");
  fs::create_symlink(folder / "gone.orv", folder / "dangling.orv");
  const std::string raw = (folder / "caf\xE9.orv").string();  // not UTF-8
  std::ofstream(raw) << "x";
  const struct {
    std::string argument;
    bool pending;
  } cases[] = {
      {file.string(), true},
      {(folder / "link.orv").string(), true},
      {raw, true},
      {folder.string(), false},
      {(folder / "missing.orv").string(), false},
      {(folder / "dangling.orv").string(), false},
  };
  for (const auto& c : cases) {
    std::string program = "orvel", argument = c.argument;
    char* argv[] = {program.data(), argument.data(), nullptr};
    const std::optional<PersistentFile> pending = command_line_document(2, argv);
    EXPECT_EQ(pending.has_value(), c.pending) << c.argument;
    if (pending) {
      EXPECT_EQ(pending->path().native(), c.argument);
    }
  }
  std::string program = "orvel";
  char* only_program[] = {program.data(), nullptr};
  EXPECT_FALSE(command_line_document(1, only_program));
}

}  // namespace
}  // namespace orvel
