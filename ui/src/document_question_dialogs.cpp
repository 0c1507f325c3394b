/*
 * Turns a document controller's pending command into a dialog card when that command needs an
 * answer from the user. The view fetches the controller from the application state, the command's
 * tag selects texts and buttons, and the buttons emit toolkit messages or a save request. Nothing
 * here changes the document or the pending command; the answer takes effect where those messages
 * are handled. With no controller or no open question the result is an empty list of nodes.
 */
#include "ui/document_question_dialogs.h"

#include <memory>
#include <string>
#include <utility>

#include "application/translation.h"
#include "core/state/app_message.h"
#include "core/state/editor_state.h"
#include "toolkit/app_delegate.h"
#include "toolkit/containers.h"
#include "toolkit/label.h"
#include "toolkit/layout.h"
#include "ui/app_builders.h"
#include "ui/ui_text.h"

namespace orvel {
namespace {

Node dialog_label(const std::string& text, std::uint8_t style, std::uint8_t role) {
  auto label = std::make_unique<Label>(text);
  label->text_style = style;
  label->color = ColorRef::text_role(role);
  return Node(std::move(label));
}

// Cancel and proceed send the same two messages in each dialog; only the proceed label varies, so
// what proceeding means depends on the pending command.
Node cancel_button() { return text_button_with_handler(app_text("document.dialogs.buttons.cancel"), ToolkitMessage::ConfirmCancel{}); }
Node proceed_button(std::string_view key) { return text_button_with_handler(app_text(key), ToolkitMessage::ConfirmProceed{}); }

}  // namespace

// Null both when the state is not an EditorState and when the editor holds no controller. The
// pointer is borrowed from the state and must not be kept beyond it.
const DocumentController* editor_document_controller(AnyRef state) {
  const EditorState* editor = state.get<EditorState>();
  return editor ? editor->document_controller.get() : nullptr;
}

// Tells a damaged file from a foreign one by name alone; the content is not read. The extension is
// given without its dot and compared case-sensitively after the last dot: for "abc", "plan.abc"
// and "plan.old.abc" pass, while "plan.ABC", "plan" and ".abc" do not, the last because a leading
// dot does not start an extension.
bool is_damaged_document_name(const std::filesystem::path& path, std::string_view extension) {
  const std::string name = path.filename().native();
  if (name.empty() || name == "." || name == "..") return false;
  const std::size_t dot = name.rfind('.');
  if (dot == std::string::npos || dot == 0) return false;
  return std::string_view(name).substr(dot + 1) == extension;
}

// Runs once the platform's save dialog has answered. Without a path no message is sent, so
// cancelling the file dialog does not answer the question.
MessageList save_document_as_chosen(std::optional<std::filesystem::path> chosen) {
  MessageList out;
  if (chosen) out.push_back(std::make_unique<ToolkitMessage>(ToolkitMessage::ConfirmSaveAs{PersistentFile::file_system(std::move(*chosen))}));
  return out;
}

// Must agree with the switch in document_dialog_nodes: a tag added here without a case there falls
// to the default and shows no dialog, and a case without its tag here is not reached.
bool is_document_question(DocumentCommandTag tag) {
  return tag == DocumentCommandTag::UnsavedChanges || tag == DocumentCommandTag::UnsavedDocument ||
         tag == DocumentCommandTag::FileNameConflict || tag == DocumentCommandTag::OpenFailed;
}

// The switch collects id, text keys and buttons; the layout after it is shared by the questions.
// Buttons appear in the order they are pushed, cancel first.
std::vector<Node> document_dialog_nodes(const DocumentController& controller) {
  const DocumentCommandTag tag = controller.pending_command.tag();
  if (!is_document_question(tag)) return {};
  std::string_view id, header_key, text_key;
  // Stays empty unless a case needs placeholders filled; otherwise the plain text of text_key is
  // fetched after the switch.
  std::string text;
  std::vector<Node> buttons;
  switch (tag) {
    case DocumentCommandTag::UnsavedChanges:
      id = "unsaved_changes_warning";
      header_key = "document.dialogs.unsaved_changes.header";
      text_key = "document.dialogs.unsaved_changes.text";
      buttons.push_back(cancel_button());
      buttons.push_back(proceed_button("document.dialogs.buttons.dont_save"));
      buttons.push_back(text_button_with_handler(app_text("document.dialogs.buttons.save"), ToolkitMessage::ConfirmSave{}));
      break;
    // Here saving needs a path first, so the save button opens a platform request instead of
    // sending ConfirmSave; the callback turns the chosen path into ConfirmSaveAs.
    case DocumentCommandTag::UnsavedDocument: {
      id = "uncreated_document_warning";
      header_key = "document.dialogs.unsaved_document.header";
      text_key = "document.dialogs.unsaved_document.text";
      buttons.push_back(cancel_button());
      buttons.push_back(proceed_button("document.dialogs.buttons.dont_save"));
      SaveFileRequest request;
      request.required_extension = controller.document_extension;
      request.requester_confirms = true;
      request.callback = std::make_shared<std::function<MessageList(std::optional<std::filesystem::path>)>>(save_document_as_chosen);
      ButtonOutputs outputs;
      outputs.click = FrameOutput::platform_request(PlatformRequest(std::move(request)));
      buttons.push_back(text_button_2(app_text("document.dialogs.buttons.save"), std::move(outputs)));
      break;
    }
    case DocumentCommandTag::FileNameConflict:
      id = "file_name_conflict_warning";
      header_key = "document.dialogs.file_name_conflict.header";
      text_key = "document.dialogs.file_name_conflict.text";
      buttons.push_back(cancel_button());
      buttons.push_back(proceed_button("document.dialogs.buttons.overwrite"));
      break;
    case DocumentCommandTag::OpenFailed: {
      // A missing file or a different extension leads to the incompatible-file text, which names
      // the expected extension. Both variants offer just cancel, as there is nothing to proceed
      // with.
      const PersistentFile* file = controller.pending_command.file();
      if (file && is_damaged_document_name(file->path(), controller.document_extension)) {
        id = "damaged_file_warning";
        header_key = "document.dialogs.damaged_file.header";
        text_key = "document.dialogs.damaged_file.text";
      } else {
        id = "incompatible_file_warning";
        header_key = "document.dialogs.incompatible_file.header";
        text_key = "document.dialogs.incompatible_file.text";
        text = fill_placeholders(app_text(text_key), {{"extension", controller.document_extension}});
      }
      buttons.push_back(cancel_button());
      break;
    }
    default:
      return {};
  }
  if (text.empty()) text = app_text(text_key);

  Node texts = flex_box(1, 0x80);
  texts.push_child(dialog_label(app_text(header_key), 3, 3));
  texts.push_child(dialog_label(text, 1, 1));
  Node row = flex_box(0, 0x100);
  for (Node& button : buttons) row.push_child(std::move(button));
  Node column = flex_box(1, 0x100);
  column.push_child(std::move(texts));
  column.push_child(std::move(row));
  column.fill = {1, 1};
  column.with_id(id);
  Node card = wrap_in_row(std::move(column));
  card.align_x = 1;
  card.align_y = 1;
  std::vector<Node> out;
  out.push_back(std::move(card));
  return out;
}

// Looks the controller up again at each call instead of storing it, so the dialog follows the
// current state. A null app, an unset lookup function or a null controller gives an empty list of
// children, not nullopt.
std::optional<std::vector<Node>> DocumentDialogView::build_children(AppDelegate* app, const NodeAddress&) {
  const DocumentController* controller = app && document_controller ? document_controller(app->as_any()) : nullptr;
  if (!controller) return std::vector<Node>{};
  return document_dialog_nodes(*controller);
}

}  // namespace orvel
