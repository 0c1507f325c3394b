/*
 * Checks the labels, buttons and click outputs of the document panel, together with its functions
 * for save age and history size. Helpers flatten the built tree, parents before children, so that
 * tests can look up a node by id or read the labels in tree order. The fixture holds one editor
 * state and a fixed save time; a test changes the state first and then calls panel(), as a built
 * panel does not follow later changes. Most click checks read the prepared output, while the last
 * test lays the panel out and taps it.
 */
#include "ui/document_panel.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "application/translation.h"
#include "core/document/document_controller.h"
#include "core/state/app_message.h"
#include "core/state/editor_state.h"
#include "core/state/history_message.h"
#include "toolkit/button.h"
#include "toolkit/label.h"
#include "toolkit/layer.h"
#include "toolkit/view_test_kit.h"
#include "ui/settings_modal.h"

namespace orvel {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// An undo step with or without a header; restoring it does nothing.
class FakeRecord final : public HistoryRecord {
 public:
  explicit FakeRecord(std::optional<HistoryRecorder> header) : header_(std::move(header)) {}
  std::unique_ptr<HistoryRecord> restore(HistoryRecorder, EditorState&) override { return nullptr; }
  // Null stands for a step without a header, which the history list shows as "Unknown" with 0 B.
  const HistoryRecorder* recorder() const override { return header_ ? &*header_ : nullptr; }
  Result<void, DocumentFileError> measure_size() override { return {}; }
  std::string label() const override { return header_ ? header_->label : std::string(); }

 private:
  std::optional<HistoryRecorder> header_;
};

std::unique_ptr<HistoryRecord> record(std::string label, std::uint64_t size = 0) {
  HistoryRecorder header;
  header.label = std::move(label);
  header.size_bytes = size;
  return std::make_unique<FakeRecord>(std::move(header));
}

// Adds a node before its children and siblings in order, which fixes the order of labels and
// buttons in the helpers below. The pointers lead into the tree, so they are valid only while it
// lives and its child lists stay unchanged.
void collect(Node& node, std::vector<Node*>& out) {
  out.push_back(&node);
  for (Node& child : node.children) collect(child, out);
}

std::vector<Node*> nodes_of(Node& root) {
  std::vector<Node*> out;
  collect(root, out);
  return out;
}

// Gives the first match in tree order, or null when no node has the id, so callers assert on the
// result before using it.
Node* find(Node& root, std::string_view identity) {
  for (Node* node : nodes_of(root))
    if (node->id == node_id(identity)) return node;
  return nullptr;
}

std::vector<std::string> texts(Node& root) {
  std::vector<std::string> out;
  for (Node* node : nodes_of(root))
    if (auto* label = dynamic_cast<Label*>(node->widget.get())) out.push_back(*label->text);
  return out;
}
// Lets a test pass a freshly built panel. Inside, root is an lvalue, so the call goes to the
// overload above and does not recurse. The strings are copies and outlive the temporary tree.
std::vector<std::string> texts(Node&& root) { return texts(root); }

// Returns the nodes and not the widgets, because callers also need the labels beneath each button.
std::vector<Node*> buttons(Node& root) {
  std::vector<Node*> out;
  for (Node* node : nodes_of(root))
    if (dynamic_cast<Button*>(node->widget.get())) out.push_back(node);
  return out;
}

// The reference cast throws when the node's own widget is not a Button; it does not search the
// children.
const Button& button_of(Node& node) { return dynamic_cast<const Button&>(*node.widget); }

// The one message of a button's click output as T, or null.
template <class T>
const T* clicked(Node& node) {
  const auto& output = button_of(node).click_output;
  // Null covers a disabled button, which has no output, as well as an output that carries just a
  // platform request or a layer operation. Several messages are refused too, so a match means
  // exactly one was sent.
  if (!output || output->messages.size() != 1) return nullptr;
  return message_as<T>(*output->messages[0]);
}

class DocumentPanelTest : public ::testing::Test {
 protected:
  EditorState editor{"orv", nullptr};
  // A fixed point 1000 hours after the clock's epoch, so the ages shown do not depend on when the
  // test runs.
  Clock::time_point saved = Clock::time_point{} + 1000h;

  void open_document(const char* path) {
    // Sets the current file directly; the path is only a name here and need not exist on disk.
    editor.document_controller->current_file = CurrentDocumentFile{PersistentFile::file_system(path), saved};
  }
  // The panel's clock is the save time plus age, so the default reads "Saved 5 seconds ago".
  Node panel(std::chrono::seconds age = 5s) { return build_document_panel(editor, {saved + age}); }
};

TEST(FormatSavedAgo, UnitsAndBoundaries) {
  // Parts of a unit are cut off, not rounded: 59999 ms stays at 59 seconds and 3599 s at 59
  // minutes. Hours are the largest unit, so 49 h 59 min reads 49 hours and not two days. A
  // negative age counts as 0.
  const struct {
    Clock::duration age;
    const char* text;
  } cases[] = {
      {0s, "Saved 0 seconds ago"},       {59s, "Saved 59 seconds ago"},     {59999ms, "Saved 59 seconds ago"},
      {60s, "Saved 1 minutes ago"},      {3599s, "Saved 59 minutes ago"},   {3600s, "Saved 1 hours ago"},
      {49h + 59min, "Saved 49 hours ago"}, {-30s, "Saved 0 seconds ago"},  // clock behind the save
  };
  const Clock::time_point saved = Clock::time_point{} + 100h;
  for (const auto& c : cases) {
    EXPECT_EQ(format_saved_ago(saved, saved + c.age, false), c.text);
  }
  EXPECT_EQ(format_saved_ago(saved, saved + 61s, true), "Saved 1 minutes ago (unsaved changes)");
}

TEST(FormatSavedAgo, FollowsTheCurrentLocale) {
  set_current_locale("ja");
  const Clock::time_point saved = Clock::time_point{} + 100h;
  const std::string shown = format_saved_ago(saved, saved + 120s, true);
  // The locale is shared by the whole process, so it is put back before the expectation, and a
  // failure here cannot carry over into other tests.
  set_current_locale("en");
  EXPECT_EQ(shown, "2分前に保存（未保存の変更あり）");
}

TEST(FormatHistorySize, BytesKilobytesMegabytes) {
  // Each unit is 1024 of the one before, so 1536 B is 1.5 KB. The unit is picked before rounding:
  // 1048575 B is just under 1 MB, stays in KB and rounds to 1024.0. Megabytes are the largest
  // unit, so 5 * 2^30 B reads 5120.0 MB.
  const struct {
    std::uint64_t bytes;
    const char* text;
  } cases[] = {
      {0, "0 B"},           {1023, "1023 B"},        {1024, "1.0 KB"},          {1536, "1.5 KB"},
      {1048575, "1024.0 KB"}, {1048576, "1.0 MB"}, {std::uint64_t{5} << 30, "5120.0 MB"},
  };
  for (const auto& c : cases) EXPECT_EQ(format_history_size(c.bytes), c.text) << c.bytes;
}

TEST_F(DocumentPanelTest, WithoutDocumentOffersNewOpenSaveAs) {
  Node root = panel();
  EXPECT_EQ(texts(root).front(), "No Document opened.");
  Node* grid = find(root, "document_controller");
  ASSERT_NE(grid, nullptr);
  std::vector<std::string> offered;
  for (Node& cell : grid->children) offered.push_back(texts(cell).at(0));
  EXPECT_EQ(offered, (std::vector<std::string>{"New", "Open", "Save As"}));

  const auto* created = clicked<ToolkitMessage>(grid->children[0]);
  ASSERT_NE(created, nullptr);
  EXPECT_EQ(created->kind(), 1u);
  // Open and Save As cannot send a message at the click, as no file is chosen yet. They send a
  // request for a dialog, whose callback makes the message later.
  for (std::size_t i : {1u, 2u}) {
    const auto& output = *button_of(grid->children[i]).click_output;
    EXPECT_TRUE(output.messages.empty());
    ASSERT_EQ(output.platform_requests.size(), 1u);
  }
  EXPECT_TRUE(std::holds_alternative<OpenFilesRequest>(button_of(grid->children[1]).click_output->platform_requests[0]));
  EXPECT_TRUE(std::holds_alternative<SaveFileRequest>(button_of(grid->children[2]).click_output->platform_requests[0]));
}

// The setup screen's backdrop takes every click over the window: Open and Save As under it
// are shown as unusable, in the secondary text colour, and send nothing.
TEST_F(DocumentPanelTest, UnderTheSetupScreenOpenAndSaveAsAreShownDisabled) {
  // The mere presence of this optional is what puts the panel under the setup screen.
  editor.initial_document_setup.emplace();
  Node root = panel();
  Node* grid = find(root, "document_controller");
  ASSERT_NE(grid, nullptr);
  ASSERT_EQ(grid->children.size(), 3u);
  for (std::size_t i : {1u, 2u}) {
    EXPECT_FALSE(button_of(grid->children[i]).click_output) << texts(grid->children[i]).at(0);
    // Walks the whole cell, so each label in it has to carry the secondary colour, not just the
    // first.
    for (Node* node : nodes_of(grid->children[i])) {
      if (auto* label = dynamic_cast<Label*>(node->widget.get())) EXPECT_EQ(label->color, ColorRef::text_role(1));
    }
  }
  EXPECT_NE(clicked<ToolkitMessage>(grid->children[0]), nullptr) << "New stays as it is";
}

TEST_F(DocumentPanelTest, OpenDocumentShowsNameAgeAndAllFileCommands) {
  open_document("/work/docs/Robot.orv");
  // 125 s is 2 whole minutes and 5 s, shown as 2 minutes.
  Node root = panel(125s);
  const std::vector<std::string> all = texts(root);
  ASSERT_GE(all.size(), 3u);
  EXPECT_EQ(std::vector<std::string>(all.begin(), all.begin() + 3),
            (std::vector<std::string>{"Currently Editing:", "Robot.orv", "Saved 2 minutes ago"}));

  Node* grid = find(root, "document_controller");
  // Save and Save Version are added behind the three commands that are there without a document,
  // at indices 3 and 4.
  ASSERT_EQ(grid->children.size(), 5u);
  EXPECT_EQ(texts(grid->children[3]).at(0), "Save");
  EXPECT_EQ(clicked<ToolkitMessage>(grid->children[3])->kind(), 2u);
  EXPECT_EQ(texts(grid->children[4]).at(0), "Save Version");
  EXPECT_EQ(clicked<ToolkitMessage>(grid->children[4])->kind(), 3u);
}

TEST_F(DocumentPanelTest, FileNameIsShownThroughLossyUtf8) {
  open_document("/docs/caf\xff.orv");
  // The byte FF cannot occur in UTF-8, so it is replaced by U+FFFD, whose encoding is EF BF BD.
  EXPECT_EQ(texts(panel()).at(1), "caf\xEF\xBF\xBD.orv");
  open_document("/docs/..");
  // A path ending in ".." shows an empty name, yet its label stays in place, so index 1 still
  // finds it.
  EXPECT_EQ(texts(panel()).at(1), "");
}

TEST_F(DocumentPanelTest, UnsavedChangesFollowTheSavedMark) {
  open_document("/d/a.orv");
  editor.history.push(record("Paint"));
  // Index 2 is the age line, after the heading and the file name.
  EXPECT_EQ(texts(panel()).at(2), "Saved 5 seconds ago (unsaved changes)");
  editor.history.mark_saved();  // a save keeps the undo list
  EXPECT_EQ(texts(panel()).at(2), "Saved 5 seconds ago");
}

TEST_F(DocumentPanelTest, HistoryListsTheNewestTwentyAndUndoesUpToTheEntry) {
  for (int i = 0; i < 25; ++i) editor.history.undo.push_back(record("step " + std::to_string(i), 1536));
  // The newest step is at the back of undo, so this headerless record heads the list. With 26
  // steps in all, child i shows step 25 - i for i from 1 to 19: child 1 is step 24 and child 19 is
  // step 6. Steps 0 to 5 fall outside the limit.
  editor.history.undo.push_back(std::make_unique<FakeRecord>(std::nullopt));
  Node root = panel();
  EXPECT_EQ(find(root, "document_redo_warning"), nullptr);
  Node* list = find(root, "document_history_flexbox");
  ASSERT_NE(list, nullptr);
  ASSERT_EQ(list->children.size(), HISTORY_LIST_LIMIT);
  EXPECT_EQ(texts(list->children[0]), (std::vector<std::string>{"Unknown", "0 B"}));
  EXPECT_EQ(texts(list->children[1]), (std::vector<std::string>{"step 24", "1.5 KB"}));
  EXPECT_EQ(texts(list->children[19]).at(0), "step 6");
  // n counts entries from 1. Clicking entry n undoes it along with the newer ones above it, so the
  // third entry, child 2, sends a count of 3.
  for (std::uint64_t n : {1u, 3u, 20u}) {
    const auto* undo = clicked<HistoryMessage>(list->children[n - 1]);
    ASSERT_NE(undo, nullptr);
    EXPECT_EQ(undo->kind, HistoryMessage::Undo);
    EXPECT_EQ(undo->count, n);
  }
}

TEST_F(DocumentPanelTest, RedoWarningNamesTheRedoSteps) {
  const struct {
    std::size_t redo;
    const char* explanation;
    // The wording changes with the number: one step has a singular text and "Redo 1 Action", while
    // 4 steps give "Redo All Actions".
    const char* button;
  } cases[] = {{1, "1 action can be redone", "Redo 1 Action"}, {4, "4 actions can be redone", "Redo All Actions"}};
  editor.history.undo.push_back(record("Fill"));
  for (const auto& c : cases) {
    editor.history.redo.clear();
    for (std::size_t i = 0; i < c.redo; ++i) editor.history.redo.push_back(record("Undone"));
    Node root = panel();
    Node* warning = find(root, "document_redo_warning");
    ASSERT_NE(warning, nullptr);
    const std::vector<std::string> shown = texts(*warning);
    EXPECT_EQ(shown, (std::vector<std::string>{"History Redo", c.explanation, c.button}));
    const auto* redo = clicked<HistoryMessage>(*find(*warning, "redobtn"));
    ASSERT_NE(redo, nullptr);
    EXPECT_EQ(redo->kind, HistoryMessage::Redo);
    // One click redoes the whole redo list, so the count equals its length.
    EXPECT_EQ(redo->count, c.redo);
  }
}

// With nothing to undo the history says so only when there is nothing to redo either: once
// every step is undone, the redo steps stay in reach.
TEST_F(DocumentPanelTest, EmptyUndoShowsTheRedoStepsOrTheEmptyMessage) {
  for (const bool redo : {false, true}) {
    editor.history.redo.clear();
    if (redo) editor.history.redo.push_back(record("Undone"));
    Node root = panel();
    // The id of the empty message's node is made from this text.
    EXPECT_EQ(find(root, "No Undo/Redo Steps") != nullptr, !redo) << redo;
    Node* warning = find(root, "document_redo_warning");
    ASSERT_EQ(warning != nullptr, redo);
    if (warning) {
      EXPECT_EQ(texts(*warning), (std::vector<std::string>{"History Redo", "1 action can be redone", "Redo 1 Action"}));
    }
  }
}

TEST_F(DocumentPanelTest, SettingsAndAboutButtons) {
  // Set before the panel is built, because the modal prepared for the Settings button has to hold
  // these same settings, as compared below.
  editor.settings = settings::make_shared_settings({});
  Node root = build_document_panel(editor);
  Node* settings = nullptr;
  Node* about = nullptr;
  for (Node* button : buttons(root)) {
    const std::vector<std::string> shown = texts(*button);
    // Compares the full list of labels, so a button that shows further text beside "Settings" is
    // not taken by mistake.
    if (shown == std::vector<std::string>{"Settings"}) settings = button;
    if (shown == std::vector<std::string>{"About"}) about = button;
  }
  ASSERT_NE(settings, nullptr);
  ASSERT_NE(about, nullptr);
  const FrameOutput& opens = *button_of(*settings).click_output;
  ASSERT_EQ(opens.layer_ops.size(), 1u);
  EXPECT_EQ(opens.layer_ops[0].layer->name, "settings_modal");
  // The layer is already built inside the click output, so its view can be examined without
  // opening the modal.
  const auto& modal = dynamic_cast<const SettingsModalView&>(*opens.layer_ops[0].layer->root_widget);
  EXPECT_EQ(modal.page, SettingsPageIndex::System);
  EXPECT_EQ(modal.settings, editor.settings);

  const FrameOutput& output = *button_of(*about).click_output;
  ASSERT_EQ(output.layer_ops.size(), 1u);
  const Layer& layer = *output.layer_ops[0].layer;
  EXPECT_EQ(layer.name, "about_modal");
  EXPECT_EQ(layer.backdrop, std::optional<std::uint32_t>(0x7F000000u));
  EXPECT_EQ(layer.animation_timing, (std::array<float, 3>{0.05f, 0.05f, 0.15f}));
  EXPECT_EQ(layer.animate_rebuilds, 1);
  EXPECT_EQ(layer.input_policy, InputPolicy::kPopup);
}

TEST_F(DocumentPanelTest, HoldsTheExportSectionWhoseModalIsSetUpLikeTheOtherModals) {
  Node root = panel();
  Node* section = find(root, "export");
  ASSERT_NE(section, nullptr);
  Node* configure = nullptr;
  for (Node* button : buttons(*section))
    if (texts(*button) == std::vector<std::string>{"Configure Export Profile"}) configure = button;
  ASSERT_NE(configure, nullptr);
  const Layer& layer = *button_of(*configure).click_output->layer_ops.at(0).layer;
  EXPECT_EQ(layer.name, "export_profile_editor_modal");
  EXPECT_EQ(layer.backdrop, std::optional<std::uint32_t>(0x66000000u));
  EXPECT_EQ(layer.animation_timing, (std::array<float, 3>{0.05f, 0.05f, 0.15f}));
  EXPECT_EQ(layer.animate_rebuilds, 1);
  EXPECT_EQ(layer.input_policy, InputPolicy::kPopup);
}

// Lays the panel out as the inspector would show it.
class PanelView final : public WidgetOf<PanelView> {
 public:
  explicit PanelView(const EditorState* editor) : editor_(editor) {}
  std::optional<WidgetOptions> options(AppDelegate*) const override { return std::nullopt; }
  std::optional<std::vector<Node>> build_children(AppDelegate*, const NodeAddress&) override {
    std::vector<Node> children;
    children.push_back(build_document_panel(*editor_, {}));
    return children;
  }

 private:
  // Not owned. The state has to outlive the view; in the test below it belongs to the fixture,
  // which outlives the harness.
  const EditorState* editor_;
};

TEST_F(DocumentPanelTest, TappedEntriesSendHistoryMessages) {
  open_document("/d/a.orv");
  for (int i = 0; i < 4; ++i) editor.history.undo.push_back(record("Stroke", 2048));
  editor.history.redo.push_back(record("Undone"));
  testkit::ViewHarness harness(std::make_unique<PanelView>(&editor), 400, 900);
  // Runs a frame first, since the list cannot be found, nor its rectangles read, before the panel
  // has been built and laid out.
  harness.frame();
  Node* list = harness.find("document_history_flexbox");
  ASSERT_NE(list, nullptr);
  ASSERT_EQ(list->children.size(), 4u);
  const testkit::RectPx third = testkit::rect_px(list->children[2]);
  ASSERT_GT(third.height, 0);
  EXPECT_GT(third.width, 300);  // entries span the panel

  // Presses and releases at the centre of the third entry, 50 ms apart, so that the pair counts as
  // a tap. The frame after it runs before the redo button is tapped.
  harness.press(third.x + third.width / 2, third.y + third.height / 2);
  harness.advance_ms(50);
  harness.release(third.x + third.width / 2, third.y + third.height / 2);
  harness.frame();
  harness.tap("redobtn");
  // Takes the messages of both taps at once. The typed view drops other kinds and keeps the order,
  // so the undo comes before the redo; sent stays in a local while history is read.
  MessageList sent = harness.take_messages();
  const auto history = testkit::ViewHarness::messages_of<HistoryMessage>(sent);
  ASSERT_EQ(history.size(), 2u) << testkit::ViewHarness::dump(harness.root());
  EXPECT_EQ(history[0]->kind, HistoryMessage::Undo);
  // The third entry from the top undoes 3 of the 4 strokes.
  EXPECT_EQ(history[0]->count, 3u);
  EXPECT_EQ(history[1]->kind, HistoryMessage::Redo);
  EXPECT_EQ(history[1]->count, 1u);
}

}  // namespace
}  // namespace orvel
