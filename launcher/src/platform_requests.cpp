/*
 * Carries out the requests the editor makes of the platform: choosing files or folders, sharing a
 * file and opening a URL. run_platform_requests takes them in order, and the dialog requests pass
 * their outcome to the request's callback, whose messages go onto the shared queue. A cancelled
 * dialog or a refused replacement still reaches the callback, as an empty result. Sharing has no
 * callback and reports its failures on the console.
 */
#include "launcher/platform_requests.h"

#include <string_view>
#include <utility>
#include <variant>

#include "base/console.h"
#include "filesys/path_names.h"
#include "base/utf8.h"

namespace orvel {

namespace {

// Links are not followed, so a link whose target is gone still counts as existing. An error during
// the query counts as not existing.
bool exists_here(const std::filesystem::path& path) {
  std::error_code error;
  return std::filesystem::symlink_status(path, error).type() != std::filesystem::file_type::not_found && !error;
}

template <class Result, class Callback>
void deliver(const Callback& callback, MessageQueue& queue, Result result) {
  // Both the holder and the function inside it may be empty; then the result is dropped.
  if (!callback || !*callback) return;
  // The callback runs before the queue is locked, so its work does not hold up other users of the
  // queue.
  MessageList produced = (*callback)(std::move(result));
  auto guard = queue.write();
  if (!guard) return;  // poisoned: the messages go unsent
  for (auto& message : produced) (*guard)->push_back(std::move(message));
}

void open_files(OpenFilesRequest& request, MessageQueue& queue, FileDialogs& dialogs) {
  OpenDialog dialog;
  // Each extension becomes a filter of its own, labelled with the extension itself.
  for (const std::string& extension : request.extensions) dialog.filters.push_back({extension, {extension}});
  dialog.start_directory = request.start_directory;
  dialog.multiple = request.multiple != 0;
  std::vector<std::filesystem::path> chosen = dialogs.open_files(dialog);
  // A request for one file gets at most one, even if the dialog returns more.
  if (!dialog.multiple && chosen.size() > 1) chosen.resize(1);
  if (dialog.multiple) {
    std::erase_if(chosen, [](const std::filesystem::path& p) { return !path_file_name(p.native()); });
  }
  deliver_dialog_result(request.callback, queue, std::move(chosen));
}

void save_file(SaveFileRequest& request, MessageQueue& queue, FileDialogs& dialogs) {
  SaveDialog dialog;
  dialog.proposed_name = request.proposed_name;
  dialog.start_directory = request.start_directory;
  std::optional<std::filesystem::path> chosen = dialogs.save_file(dialog);
  if (chosen && request.required_extension) chosen = with_required_extension(*chosen, *request.required_extension);
  // Asked about the file that will be written, which may not be the name typed.
  if (chosen && !request.requester_confirms && exists_here(*chosen) && !dialogs.confirm_replace(*chosen)) {
    // A refusal looks like a cancelled dialog to the callback: it gets no path.
    chosen.reset();
  }
  deliver_dialog_result(request.callback, queue, std::move(chosen));
}

// Asked once for all the files that would be replaced: one by its name, several by their count.
bool may_replace(const std::filesystem::path& folder, const std::vector<std::string>& writes, FileDialogs& dialogs) {
  std::vector<std::filesystem::path> existing;
  for (const std::string& name : writes) {
    if (exists_here(folder / name)) existing.push_back(folder / name);
  }
  // With nothing to replace, the answer is yes without a question.
  if (existing.empty()) return true;
  if (existing.size() == 1) return dialogs.confirm_replace(existing[0]);
  return dialogs.confirm_replace_files(folder, existing.size());
}

void pick_folder(PickFolderRequest& request, MessageQueue& queue, FileDialogs& dialogs) {
  FolderDialog dialog;
  dialog.start_directory = request.start_directory;
  std::optional<std::filesystem::path> chosen = dialogs.pick_folder(dialog);
  // The names in writes are checked inside the chosen folder, so the question can only come after
  // the choice.
  if (chosen && !may_replace(*chosen, request.writes, dialogs)) chosen.reset();
  deliver_dialog_result(request.callback, queue, std::move(chosen));
}

void share_file(const ShareFileRequest& request, FileDialogs& dialogs) {
  const PersistentFile& file = request.file;
  FileBytes data;
  // A file that is not on the file system is not read; its data stays empty and the sharing ends
  // below.
  if (file.is_file_system()) data = file.read();
  if (data.empty()) {
    eprint_line("File share: could not read file data");
    return;
  }
  const std::optional<std::string_view> name = path_file_name(file.path().native());
  if (!name) {
    eprint_line("File share: file has no name");
    return;
  }
  std::optional<std::filesystem::path> folder = dialogs.pick_folder({"Save file to...", nullptr});
  if (!folder) return;
  PersistentFile target = PersistentFile::file_system(*folder / std::string(*name));
  // The second dialog appears only when the name is taken in the chosen folder; otherwise the file
  // is written there under its own name.
  if (target.exists()) {
    SaveDialog dialog{"Save as...", std::string(*name), nullptr};
    // A folder whose path is not valid UTF-8 is left out, and the dialog opens without a start
    // directory.
    if (is_valid_utf8(folder->native())) dialog.start_directory = std::make_shared<const std::filesystem::path>(*folder);
    std::optional<std::filesystem::path> chosen = dialogs.save_file(dialog);
    // The new name may be taken too, so it needs its own confirmation.
    if (!chosen || (exists_here(*chosen) && !dialogs.confirm_replace(*chosen))) return;
    target = PersistentFile::file_system(std::move(*chosen));
  }
  if (IoResult written = target.write(data); !written) {
    eprint_line("File share: failed to write file: {}", written.error().message);
  }
}

}  // namespace

void deliver_dialog_result(const FilesCallback& callback, MessageQueue& queue,
                           std::vector<std::filesystem::path> result) {
  deliver(callback, queue, std::move(result));
}

void deliver_dialog_result(const FileCallback& callback, MessageQueue& queue,
                           std::optional<std::filesystem::path> result) {
  deliver(callback, queue, std::move(result));
}

std::filesystem::path with_required_extension(const std::filesystem::path& path, const std::string& required) {
  const std::string& text = path.native();
  // Only the part after the last slash is searched, so a dot in a folder name is not taken for an
  // extension.
  const std::size_t slash = text.rfind('/');
  const std::size_t start = slash == std::string::npos ? 0 : slash + 1;
  const std::string_view name = std::string_view(text).substr(start);
  if (name.empty() || name == "..") return path;
  const std::size_t dot = name.rfind('.');
  // A leading dot starts a hidden file's name, not an extension: with png required, .notes becomes
  // .notes.png, as notes becomes notes.png.
  if (dot == std::string_view::npos || dot == 0) return std::filesystem::path(text + "." + required);
  // The comparison is case-sensitive: x.PNG goes on and becomes x.png.
  if (name.substr(dot + 1) == required) return path;
  // Replaces only the last extension. For /a/scene.txt and png, start is 3 and dot is 5, so the
  // first 9 characters, /a/scene., are kept and the result is /a/scene.png.
  return std::filesystem::path(text.substr(0, start + dot + 1) + required);
}

void run_platform_requests(std::vector<PlatformRequest> requests, SharedMessageQueue queue, FileDialogs& dialogs,
                           const UrlOpen& open_url) {
  for (PlatformRequest& request : requests) {
    if (auto* r = std::get_if<OpenFilesRequest>(&request)) {
      // Without a queue the callback's messages would have nowhere to go, so the dialog is not
      // shown. Sharing and opening a URL need no queue and still run.
      if (queue) open_files(*r, *queue, dialogs);
    } else if (auto* r = std::get_if<SaveFileRequest>(&request)) {
      if (queue) save_file(*r, *queue, dialogs);
    } else if (auto* r = std::get_if<PickFolderRequest>(&request)) {
      if (queue) pick_folder(*r, *queue, dialogs);
    } else if (auto* r = std::get_if<ShareFileRequest>(&request)) {
      share_file(*r, dialogs);
    } else if (auto* r = std::get_if<OpenUrlRequest>(&request)) {
      if (open_url) open_url(r->url);
    }
  }
  // The requests and the callbacks they hold are destroyed first, while this reference to the
  // queue is still held.
  requests.clear();
  queue.reset();
}

// The runner shares ownership of the dialogs, keeping them alive as long as it exists. They must
// not be null, as they are dereferenced on each run; open_url may be empty.
PlatformRequestRunner make_platform_request_runner(std::shared_ptr<FileDialogs> dialogs, UrlOpen open_url) {
  return [dialogs = std::move(dialogs), open_url = std::move(open_url)](std::vector<PlatformRequest> requests,
                                                                         SharedMessageQueue queue) {
    run_platform_requests(std::move(requests), std::move(queue), *dialogs, open_url);
  };
}

}  // namespace orvel
