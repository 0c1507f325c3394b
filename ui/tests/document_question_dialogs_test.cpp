/*
 * Checks the dialogs built for a document command that waits for the user's answer. Each test puts
 * a command into a controller, builds the dialog nodes from it and searches the node tree for ids,
 * labels or the outputs prepared on the buttons. The first three tests need no click, as they read
 * those outputs directly. The last one runs the view in a harness, changes the command, rebuilds
 * and clicks, and it hands its controller to the view through a file-level pointer that must be
 * set before the view is built.
 */
#include "ui/document_question_dialogs.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/state/app_message.h"
#include "toolkit/button.h"
#include "toolkit/label.h"
#include "toolkit/view_test_kit.h"
#include "ui/ui_text.h"

namespace orvel {
namespace {

// Sets the pending command directly, so no earlier step of a quit or open has to run. The "orv"
// given here is the extension that later checks expect in file requests and label texts.
DocumentController controller_with(DocumentCommand command) {
  DocumentController controller("orv", nullptr);
  controller.pending_command = std::move(command);
  return controller;
}

// Pre-order keeps the buttons in tree order, which the tests read as left to right. The pointers
// refer into root, so root must outlive them.
std::vector<Node*> buttons_of(Node& root) {
  std::vector<Node*> nodes, out;
  collect_preorder(root, nodes);
  for (Node* n : nodes)
    if (dynamic_cast<Button*>(n->widget.get())) out.push_back(n);
  return out;
}

std::vector<std::string> labels_of(Node& root) {
  std::vector<Node*> nodes;
  collect_preorder(root, nodes);
  std::vector<std::string> out;
  for (Node* n : nodes)
    if (auto* label = dynamic_cast<Label*>(n->widget.get())) out.push_back(*label->text);
  return out;
}

bool has_id(Node& root, std::string_view id) {
  std::vector<Node*> nodes;
  collect_preorder(root, nodes);
  for (Node* n : nodes)
    if (n->id == node_id(id)) return true;
  return false;
}

// The kinds of the ToolkitMessages the buttons send on click, left to right (-1: none).
std::vector<int> button_kinds(Node& root) {
  std::vector<int> out;
  for (Node* n : buttons_of(root)) {
    const auto& button = dynamic_cast<Button&>(*n->widget);
    // The optional and the message count are tested before messages[0] is read, so a button with
    // no click output, no message or several messages ends as -1.
    const ToolkitMessage* m = button.click_output && button.click_output->messages.size() == 1
                                  ? message_as<ToolkitMessage>(*button.click_output->messages[0])
                                  : nullptr;
    out.push_back(m ? static_cast<int>(m->kind()) : -1);
  }
  return out;
}

TEST(DocumentDialogs, OneDialogPerQuestionAndNoneOtherwise) {
  const PersistentFile file = PersistentFile::file_system("/tmp/scene.orv");
  struct Case {
    DocumentCommand command;
    const char* id;
    std::vector<int> kinds;
  };
  // The -1 of the uncreated document stands for a button whose click makes a platform file request
  // and sends no message of its own.
  const Case cases[] = {
      {DocumentCommand::unsaved_changes(DocumentCommand::quit()), "unsaved_changes_warning", {8, 7, 5}},
      {DocumentCommand::unsaved_document(DocumentCommand::quit()), "uncreated_document_warning", {8, 7, -1}},
      {DocumentCommand::file_name_conflict(file, DocumentCommand::quit()), "file_name_conflict_warning", {8, 7}},
      {DocumentCommand::open_failed(file), "damaged_file_warning", {8}},
  };
  for (const Case& c : cases) {
    // The controller is a temporary that is gone after this statement, so the nodes checked below
    // cannot depend on it.
    std::vector<Node> nodes = document_dialog_nodes(controller_with(c.command));
    ASSERT_EQ(nodes.size(), 1u) << c.id;
    EXPECT_TRUE(is_document_question(c.command.tag())) << c.id;
    EXPECT_TRUE(has_id(nodes[0], c.id)) << c.id;
    EXPECT_EQ(button_kinds(nodes[0]), c.kinds) << c.id;
  }
  for (DocumentCommand other : {DocumentCommand(), DocumentCommand::quit(), DocumentCommand::open(file),
                                DocumentCommand::save(file), DocumentCommand::load(file),
                                DocumentCommand::create(nullptr)}) {
    EXPECT_TRUE(document_dialog_nodes(controller_with(other)).empty());
    EXPECT_FALSE(is_document_question(other.tag()));
  }
}

TEST(DocumentDialogs, OnlyTheExpectedExtensionMakesAnUnreadableFileDamaged) {
  struct Case {
    const char* path;
    bool damaged;
  };
  // Only the last extension counts, and its case matters: "a.b.orv" is damaged, "scene.ORV" is
  // not. A name that starts with its only dot, such as ".orv", has no extension, and the one in
  // "scene.orv." is empty.
  const Case cases[] = {{"/docs/scene.orv", true},  {"/docs/a.b.orv", true},  {"/docs/scene.ORV", false},
                        {"/docs/scene.txt", false}, {"/docs/scene", false},   {"/docs/.orv", false},
                        {"/docs/..", false},        {"/docs/.", false},       {"/", false},
                        {"/docs/scene.orv.", false}};
  for (const Case& c : cases) {
    EXPECT_EQ(is_damaged_document_name(c.path, "orv"), c.damaged) << c.path;
    std::vector<Node> nodes =
        document_dialog_nodes(controller_with(DocumentCommand::open_failed(PersistentFile::file_system(c.path))));
    ASSERT_EQ(nodes.size(), 1u);
    EXPECT_TRUE(has_id(nodes[0], c.damaged ? "damaged_file_warning" : "incompatible_file_warning")) << c.path;
  }
  // The second label must name the extension with its placeholder already filled in.
  std::vector<Node> nodes =
      document_dialog_nodes(controller_with(DocumentCommand::open_failed(PersistentFile::file_system("/docs/scene"))));
  const std::vector<std::string> labels = labels_of(nodes[0]);
  ASSERT_GE(labels.size(), 2u);
  EXPECT_EQ(labels[0], app_text("document.dialogs.incompatible_file.header"));
  EXPECT_NE(labels[1].find("orv"), std::string::npos);
  EXPECT_EQ(labels[1].find("%{extension}"), std::string::npos);
}

TEST(DocumentDialogs, SavingANeverSavedDocumentAsksForAFile) {
  std::vector<Node> nodes = document_dialog_nodes(controller_with(DocumentCommand::unsaved_document(DocumentCommand::quit())));
  ASSERT_EQ(nodes.size(), 1u);
  std::vector<Node*> buttons = buttons_of(nodes[0]);
  ASSERT_EQ(buttons.size(), 3u);
  const Button& save = dynamic_cast<Button&>(*buttons[2]->widget);
  ASSERT_TRUE(save.click_output.has_value());
  ASSERT_EQ(save.click_output->platform_requests.size(), 1u);
  const auto* request = std::get_if<SaveFileRequest>(&save.click_output->platform_requests[0]);
  ASSERT_NE(request, nullptr);
  EXPECT_FALSE(request->proposed_name || request->start_directory);
  // The file written carries the document extension, and the controller asks about it, not the dialog.
  EXPECT_EQ(request->required_extension, std::optional<std::string>("orv"));
  EXPECT_TRUE(request->requester_confirms);

  // Calls the callback as the platform would after the user picks a path. A cancelled picker
  // passes nullopt and must yield no message, so nothing is saved.
  MessageList chosen = (*request->callback)(std::filesystem::path("/tmp/new.orv"));
  ASSERT_EQ(chosen.size(), 1u);
  const ToolkitMessage* message = message_as<ToolkitMessage>(*chosen[0]);
  ASSERT_NE(message, nullptr);
  EXPECT_EQ(message->kind(), 6u);
  EXPECT_EQ(message->file()->path(), "/tmp/new.orv");
  EXPECT_TRUE((*request->callback)(std::nullopt).empty());
}

// The function given to the view captures nothing, so it finds the test's controller through this
// pointer.
DocumentController* shown_controller = nullptr;
const DocumentController* shown(AnyRef) { return shown_controller; }

TEST(DocumentDialogs, TheLayerViewFollowsTheControllerAndCancelSendsOneMessage) {
  DocumentController controller = controller_with(DocumentCommand());
  shown_controller = &controller;
  testkit::ViewHarness kit(std::make_unique<DocumentDialogView>(shown), 800, 600);
  EXPECT_TRUE(kit.root().children.empty());

  controller.pending_command = DocumentCommand::unsaved_changes(DocumentCommand::quit());
  kit.rebuild();
  ASSERT_NE(kit.find("unsaved_changes_warning"), nullptr);
  Node* cancel = kit.find(app_text("document.dialogs.buttons.cancel"));
  // Falls back to the first button, since cancel stands leftmost in the dialog.
  if (!cancel) cancel = buttons_of(kit.root()).at(0);
  const testkit::RectPx r = testkit::rect_px(*cancel);
  kit.press(r.x + r.width / 2, r.y + r.height / 2);
  kit.release(r.x + r.width / 2, r.y + r.height / 2);
  const MessageList received = kit.take_messages();
  const auto sent = testkit::ViewHarness::messages_of<ToolkitMessage>(received);
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0]->kind(), 8u);
  // The controller is a local of this test, so the pointer is cleared before it goes away.
  shown_controller = nullptr;
}

}  // namespace
}  // namespace orvel
