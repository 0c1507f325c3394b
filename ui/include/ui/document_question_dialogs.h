#pragma once
// The document controller's questions (unsaved changes, never-saved document, file name
// conflict, unreadable file) as a modal dialog whose buttons send one ToolkitMessage.
#include <filesystem>
#include <optional>
#include <string_view>
#include <vector>

#include "core/document/document_controller.h"
#include "toolkit/any_ref.h"
#include "toolkit/frame_output.h"
#include "toolkit/widget.h"

namespace orvel {

// The view of the "Document Controller Layer": no node without a question, else the dialog.
class DocumentDialogView final : public WidgetOf<DocumentDialogView> {
 public:
  using Accessor = const DocumentController* (*)(AnyRef state);
  explicit DocumentDialogView(Accessor accessor) : document_controller(accessor) {}

  Accessor document_controller = nullptr;

  std::optional<WidgetOptions> options(AppDelegate*) const override { return std::nullopt; }
  std::optional<std::vector<Node>> build_children(AppDelegate* app, const NodeAddress& address) override;
};

// The editor state's controller; null for any other state.
const DocumentController* editor_document_controller(AnyRef state);

// True when the unreadable file carries the expected extension (so it is damaged, not
// foreign): a normal file name with a dot past its first byte and exactly that extension.
bool is_damaged_document_name(const std::filesystem::path& path, std::string_view extension);

// The pending commands shown as a question: document_dialog_nodes builds a dialog for
// exactly these.
bool is_document_question(DocumentCommandTag tag);

std::vector<Node> document_dialog_nodes(const DocumentController& controller);

// The completion of the save-file dialog of the never-saved question.
MessageList save_document_as_chosen(std::optional<std::filesystem::path> chosen);

}  // namespace orvel
