/*
 * Checks which children RootView builds for an editor state and where a click goes when an overlay
 * lies over the docked layout. The harness cases prepare an EditorState, move it into an
 * EditorApp, mount a RootView and rebuild once the application pointer is set. They then read the
 * node tree or the messages left by a simulated click. The last test calls build_children
 * directly, with an application whose state has another type and with no application at all.
 */
#include "ui/root_view.h"

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string_view>

#include "core/state/app_message.h"
#include "support/editor_state_builder.h"
#include "toolkit/button.h"
#include "toolkit/view_test_kit.h"

namespace orvel {
namespace {

using testkit::ViewHarness;

IrScene scene_named(const char* name) {
  IrScene scene;
  scene.name = name;
  return scene;
}

// The docked layout is always child 0 here, with at most one overlay after it. When a setup and a
// pending import are both present, the setup takes the single overlay place.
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
  // Every overlay is searched for all three parts, so a row proves both that its own overlay is
  // shown and that the other two are not mixed in.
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
    // No size is passed, so the harness uses its default window, which the last check of the loop
    // expects to be 1280 by 800.
    ViewHarness harness(std::make_unique<RootView>());
    harness.app = &app;
    // The harness built its first tree before it had an application, so the state shows only after
    // this rebuild.
    harness.rebuild();
    Node& root = harness.root();
    ASSERT_EQ(root.children.size(), row.children);
    EXPECT_EQ(root.children[0].id, node_id("main_layout_container"));
    // Without an overlay there is no second child, so the reads below would go past the end.
    if (row.children < 2) continue;
    Node& overlay = root.children[1];
    EXPECT_EQ(uitest::find_node(overlay, "main_layout_container"), nullptr);
    for (const char* part : overlay_parts)
      EXPECT_EQ(uitest::find_node(overlay, part) != nullptr, std::string_view(part) == row.overlay_part) << part;
    // The overlay covers the whole window.
    EXPECT_EQ(testkit::rect_px(overlay), (testkit::RectPx{0, 0, 1280, 800}));
  }
}

// Whether any message sent is a pointer sample for a viewport's tools.
bool reaches_tools(const std::vector<const AppMessage*>& messages) {
  for (const AppMessage* m : messages)
    if (m->get_if<AppMessage::ToolInput>()) return true;
  return false;
}

bool confirms_import(const std::vector<const AppMessage*>& messages) {
  for (const AppMessage* m : messages)
    if (*m == AppMessage(AppMessage::ConfirmPendingSceneImport{})) return true;
  return false;
}

// A click on the import question, which lies over the viewport, stays with the question:
// the viewport under it must not start a stroke. Without the question the same spot paints.
TEST(RootView, ClicksOnTheImportQuestionNeverReachTheViewportUnderIt) {
  enum class Spot { AddButton, Backdrop, PanelText };
  struct Row {
    const char* name;
    bool pending;
    Spot spot;
    bool paints;
    bool confirms;
  };
  const Row rows[] = {
      {"Add to Current Document", true, Spot::AddButton, false, true},
      {"the dimmed backdrop", true, Spot::Backdrop, false, false},
      {"the question's text", true, Spot::PanelText, false, false},
      {"no question: the viewport itself", false, Spot::AddButton, true, false},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    EditorState state = uitest::EditorStateBuilder()
                            .with([](EditorState& s) {
                              // The panel and its view state are added together, one of each, so
                              // that the layout has a viewport to click on.
                              s.model.layout.panels.assign(1, model::Panel{});
                              s.panel_view_states.resize(1);
                            })
                            .build();
    state.pending_scene_import = scene_named("ring");
    uitest::EditorApp app(std::move(state));
    ViewHarness harness(std::make_unique<RootView>());
    harness.app = &app;
    harness.rebuild();

    // Places are taken with the question shown; the row without it drops it afterwards.
    Node* panel = harness.find("import_pending_dialog_panel");
    Node* viewport = harness.find("v0");
    ASSERT_TRUE(panel && viewport);
    std::vector<Button*> buttons = uitest::widgets_in<Button>(*panel);
    // The lookup below takes index 1 as the add button, so it depends on both this count and this
    // order.
    ASSERT_EQ(buttons.size(), 3u);  // close, add, create
    Node* add = nullptr;
    // widgets_in returns widgets, but the rectangle belongs to a node, so the owning node is found
    // by comparing widget pointers.
    for (Node* n : harness.all_nodes())
      if (n->widget.get() == buttons[1]) add = n;
    ASSERT_NE(add, nullptr);
    const testkit::RectPx a = testkit::rect_px(*add), p = testkit::rect_px(*panel), v = testkit::rect_px(*viewport);
    float x = a.x + a.width / 2, y = a.y + a.height / 2;
    // Only y changes: 20 px below the panel's bottom edge is outside the question but still on the
    // overlay.
    if (row.spot == Spot::Backdrop) y = p.y + p.height + 20;
    // This point is 2 px inside the panel's left edge, at half its height.
    if (row.spot == Spot::PanelText) x = p.x + 2, y = p.y + p.height / 2;
    // If the spot missed the viewport, the absence of a stroke would prove nothing about the
    // overlay.
    ASSERT_TRUE(x > v.x && x < v.x + v.width && y > v.y && y < v.y + v.height) << "the spot lies over the viewport";

    if (!row.pending) {
      app.editor.pending_scene_import.reset();
      // The rebuild replaces the tree, so the node pointers taken above must not be used from here
      // on. The rectangles and x, y are copies and stay usable.
      harness.rebuild();
      ASSERT_EQ(harness.find("import_pending_dialog_panel"), nullptr);
    }
    (void)harness.take_messages();
    // Earlier messages were dropped just before, so whatever is collected after the release comes
    // from this click.
    harness.press(x, y);
    harness.advance_ms(50);
    harness.release(x, y);
    harness.frame();
    MessageList list = harness.take_messages();
    // The pointers refer to messages owned by list, which must therefore outlive this vector.
    std::vector<const AppMessage*> sent;
    for (const auto& m : list)
      if (const AppMessage* app_message = message_as<AppMessage>(*m)) sent.push_back(app_message);
    EXPECT_EQ(reaches_tools(sent), row.paints);
    EXPECT_EQ(confirms_import(sent), row.confirms);
  }
}

// An application whose state is not the editor's.
class ForeignApp final : public AppDelegate {
 public:
  // An int stands where the root view looks for an EditorState, so the type lookup through as_any
  // finds no match.
  int state = 7;
  AnyRef as_any() const override { return AnyRef::of(&state); }
  AnyMut as_any_mut() override { return AnyMut::of(&state); }
  void handle_message(const Message&, const InputState&, GpuContextSlot) override {}
  void write_app_name(std::string&) const override {}
  bool request_quit(MessageList&) override { return true; }
  bool should_quit() override { return false; }
  std::shared_ptr<const Theme> current_theme() override { return nullptr; }
};

// A foreign state and a null application must both give an engaged optional holding an empty
// vector, not nullopt. The last line dereferences the result directly and relies on that.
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
