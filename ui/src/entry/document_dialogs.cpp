/*
 * Builds the platform requests for the open and save dialogs and turns their results into toolkit
 * messages. Each request carries a callback that wraps the chosen paths as PersistentFile values
 * and passes them to the matching result function. A dialog closed without a choice ends in an
 * empty message list.
 */
#include "ui/document_dialogs.h"

#include <functional>
#include <memory>
#include <utility>

#include "core/state/app_message.h"

namespace orvel {

MessageList save_dialog_result_message(std::optional<PersistentFile> chosen) {
  MessageList out;
  if (chosen) out.push_back(std::make_unique<ToolkitMessage>(ToolkitMessage::SaveDocumentAs{std::move(*chosen)}));
  return out;
}

// Opens the first chosen file and drops the rest, since one OpenDocument message carries one file.
// The empty check has to come before front().
MessageList open_dialog_result_message(std::vector<PersistentFile> chosen) {
  MessageList out;
  if (!chosen.empty()) {
    out.push_back(std::make_unique<ToolkitMessage>(ToolkitMessage::OpenDocument{std::move(chosen.front())}));
  }
  return out;
}

PlatformRequest open_document_request() {
  OpenFilesRequest request;
  request.callback = std::make_shared<std::function<MessageList(std::vector<std::filesystem::path>)>>(
      [](std::vector<std::filesystem::path> paths) {
        std::vector<PersistentFile> files;
        files.reserve(paths.size());
        for (auto& path : paths) files.push_back(PersistentFile::file_system(std::move(path)));
        return open_dialog_result_message(std::move(files));
      });
  return request;
}

PlatformRequest save_document_as_request(std::string extension) {
  SaveFileRequest request;
  request.required_extension = std::move(extension);
  request.requester_confirms = true;
  request.callback = std::make_shared<std::function<MessageList(std::optional<std::filesystem::path>)>>(
      [](std::optional<std::filesystem::path> path) {
        std::optional<PersistentFile> file;
        // A missing path leaves file empty, which yields no message.
        if (path) file = PersistentFile::file_system(std::move(*path));
        return save_dialog_result_message(std::move(file));
      });
  return request;
}

}  // namespace orvel
