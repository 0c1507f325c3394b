#include "ui/root_view.h"

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string_view>

#include "support/editor_state_builder.h"
#include "toolkit/view_test_kit.h"

namespace orvel {
namespace {

using testkit::ViewHarness;

IrScene scene_named(const char* name) {
  IrScene scene;
  scene.name = name;
  return scene;
}

TEST(RootView, DockedLayoutFirstThenTheSetupOrElseThePendingImport) {
  struct Row {
    const char* name;
    bool setup;
    bool setup_scene;
    bool pending;
    std::size_t children;
    const char* overlay_part;  // a node only that overlay has
  };
  const Row rows[] = {
      {"nothing", false, false, false, 1, ""},
      {"setup without scene: the import screen", true, false, false, 2, "initial_setup_import_scene_button"},
      {"setup with scene: the form", true, true, false, 2, "initial_setup_scene_info_header"},
      {"setup hides the pending import", true, false, true, 2, "initial_setup_import_scene_button"},
      {"pending import", false, false, true, 2, "import_pending_dialog_panel"},
  };
  const char* const overlay_parts[] = {"initial_setup_import_scene_button", "initial_setup_scene_info_header",
                                       "import_pending_dialog_panel"};
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    EditorState state = uitest::EditorStateBuilder().build();
    if (row.setup) {
      state.initial_document_setup.emplace();
      if (row.setup_scene) state.initial_document_setup->scene = scene_named("setup scene");
    }
    if (row.pending) state.pending_scene_import = scene_named("waiting scene");

    uitest::EditorApp app(std::move(state));
    ViewHarness harness(std::make_unique<RootView>());
    harness.app = &app;
    harness.rebuild();
    Node& root = harness.root();
    ASSERT_EQ(root.children.size(), row.children);
    EXPECT_EQ(root.children[0].id, node_id("main_layout_container"));
    if (row.children < 2) continue;
    Node& overlay = root.children[1];
    EXPECT_EQ(uitest::find_node(overlay, "main_layout_container"), nullptr);
    for (const char* part : overlay_parts)
      EXPECT_EQ(uitest::find_node(overlay, part) != nullptr, std::string_view(part) == row.overlay_part) << part;
    // The overlay covers the whole window.
    EXPECT_EQ(testkit::rect_px(overlay), (testkit::RectPx{0, 0, 1280, 800}));
  }
}

// An application whose state is not the editor's.
class ForeignApp final : public AppDelegate {
 public:
  int state = 7;
  AnyRef as_any() const override { return AnyRef::of(&state); }
  AnyMut as_any_mut() override { return AnyMut::of(&state); }
  void handle_message(const Message&, const InputState&, GpuContextSlot) override {}
  void write_app_name(std::string&) const override {}
  bool request_quit(MessageList&) override { return true; }
  bool should_quit() override { return false; }
  std::shared_ptr<const Theme> current_theme() override { return nullptr; }
};

TEST(RootView, AnotherStateTypeGivesNoChildren) {
  ForeignApp app;
  RootView view;
  const std::optional<std::vector<Node>> children = view.build_children(&app, NodeAddress{});
  ASSERT_TRUE(children.has_value());
  EXPECT_TRUE(children->empty());
  EXPECT_TRUE(view.build_children(nullptr, NodeAddress{})->empty());
}

}  // namespace
}  // namespace orvel
