/*
 * Checks how the results of the open and save dialogs turn into toolkit messages, and how the
 * editor state is reached through an untyped reference. The result functions are first called
 * directly with files, then through the callbacks inside the platform requests, which receive
 * plain paths and wrap them as file system files. The last test covers the state lookup for a
 * right, a wrong and a null target.
 */
#include "ui/document_dialogs.h"

#include <gtest/gtest.h>

#include "core/document/document_controller.h"
#include "core/state/app_message.h"
#include "core/state/editor_state.h"
#include "ui/state_access.h"

namespace orvel {
namespace {

// The result refers to the message in the list, so the list has to outlive it. An empty list fails
// the size check and then makes at(0) throw.
const ToolkitMessage& only_toolkit_message(const MessageList& list) {
  EXPECT_EQ(list.size(), 1u);
  const auto* message = message_as<ToolkitMessage>(*list.at(0));
  EXPECT_NE(message, nullptr);
  return *message;
}

TEST(DocumentDialogs, CancelledDialogsGiveNoMessage) {
  EXPECT_TRUE(save_dialog_result_message(std::nullopt).empty());
  EXPECT_TRUE(open_dialog_result_message({}).empty());
}

TEST(DocumentDialogs, ChosenFileKeepsItsSourceKind) {
  const PersistentFile cases[] = {PersistentFile::embedded("demo.orv"),
                                  PersistentFile::file_system("/home/u/paint.orv")};
  for (const PersistentFile& file : cases) {
    SCOPED_TRACE(file.path().native());
    const MessageList saved = save_dialog_result_message(file);
    const ToolkitMessage& save = only_toolkit_message(saved);
    // Kind 4 marks the save-as message; the open message below has kind 0.
    EXPECT_EQ(save.kind(), 4u);
    ASSERT_NE(save.file(), nullptr);
    EXPECT_EQ(save.file()->kind(), file.kind());
    EXPECT_EQ(save.file()->shared_path(), file.shared_path());  // the same shared path, not a copy

    const MessageList opened = open_dialog_result_message({file});
    const ToolkitMessage& open = only_toolkit_message(opened);
    EXPECT_EQ(open.kind(), 0u);
    EXPECT_EQ(*open.file(), file);
  }
}

TEST(DocumentDialogs, OpenTakesOnlyTheFirstOfSeveralFiles) {
  const MessageList out = open_dialog_result_message({PersistentFile::file_system("/a/first.orv"),
                                                      PersistentFile::file_system("/a/second.orv"),
                                                      PersistentFile::embedded("third.orv")});
  const ToolkitMessage& open = only_toolkit_message(out);
  EXPECT_EQ(open.kind(), 0u);
  EXPECT_EQ(open.file()->path(), "/a/first.orv");
  EXPECT_TRUE(open.file()->is_file_system());
}

TEST(DocumentDialogs, PlatformRequestsHandPathsAsFileSystemFiles) {
  PlatformRequest open = open_document_request();
  auto* files = std::get_if<OpenFilesRequest>(&open);
  ASSERT_NE(files, nullptr);
  EXPECT_TRUE(files->extensions.empty());
  EXPECT_EQ(files->start_directory, nullptr);
  // An empty path list stands for a cancelled open dialog; the save callback gets nullopt for the
  // same case.
  EXPECT_TRUE((*files->callback)({}).empty());
  // Of the two paths only /x/one.orv reaches the message.
  const MessageList opened = (*files->callback)({"/x/one.orv", "/x/two.orv"});
  EXPECT_EQ(only_toolkit_message(opened), ToolkitMessage(ToolkitMessage::OpenDocument{PersistentFile::file_system("/x/one.orv")}));

  PlatformRequest save = save_document_as_request("orv");
  auto* file = std::get_if<SaveFileRequest>(&save);
  ASSERT_NE(file, nullptr);
  EXPECT_FALSE(file->proposed_name.has_value());
  // The written file is the one the controller asks about.
  EXPECT_EQ(file->required_extension, "orv");
  EXPECT_TRUE(file->requester_confirms);
  EXPECT_TRUE((*file->callback)(std::nullopt).empty());
  const MessageList saved = (*file->callback)(std::filesystem::path("/x/out.orv"));
  EXPECT_EQ(only_toolkit_message(saved),
            ToolkitMessage(ToolkitMessage::SaveDocumentAs{PersistentFile::file_system("/x/out.orv")}));
  // The callbacks keep no state: a second call gives the same answer.
  EXPECT_EQ(only_toolkit_message((*file->callback)(std::filesystem::path("/x/out.orv"))),
            only_toolkit_message(saved));
}

TEST(StateAccess, ReadsOnlyAnEditorState) {
  EditorState editor("orv", nullptr);
  editor.document_controller->document_extension = "orv";
  EXPECT_EQ(editor_state(AnyRef::of(&editor)), &editor);
  EXPECT_EQ(&document_controller(AnyRef::of(&editor)), editor.document_controller.get());

  // An int shows that the lookup checks the type behind the reference and does not just cast the
  // pointer.
  const int other = 7;
  EXPECT_EQ(editor_state(AnyRef::of(&other)), nullptr);
  EXPECT_EQ(editor_state(static_cast<const AppDelegate*>(nullptr)), nullptr);
  // The same wrong target that gives null above ends the process here. EXPECT_DEATH runs the call
  // in a child process, so the test itself carries on.
  EXPECT_DEATH(document_controller(AnyRef::of(&other)), "Corrupted application state");
}

}  // namespace
}  // namespace orvel
