#pragma once

// Carries out what widgets ask of the platform: file dialogs, file shares and web pages.
// The dialogs sit behind FileDialogs so that tests can script the user's answers.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "toolkit/frame_output.h"

namespace orvel {

// One choice of the open dialog's file-type list.
struct DialogFilter {
  std::string name;
  std::vector<std::string> extensions;  // without the dot
};

struct OpenDialog {
  std::vector<DialogFilter> filters;
  SharedPath start_directory;  // null: the dialog's own choice
  bool multiple = false;
};

// A save dialog returns the name the user typed; whether that file may be replaced is asked
// separately, once the file that will really be written is known.
struct SaveDialog {
  std::string title;  // empty: the dialog's own
  std::optional<std::string> proposed_name;
  SharedPath start_directory;
};

struct FolderDialog {
  std::string title;  // empty: the dialog's own
  SharedPath start_directory;
};

// Dialogs; each returns once the user has answered.
// An empty list or none means the dialog was cancelled (or could not be shown).
class FileDialogs {
 public:
  virtual ~FileDialogs() = default;
  virtual std::vector<std::filesystem::path> open_files(const OpenDialog& dialog) = 0;
  virtual std::optional<std::filesystem::path> save_file(const SaveDialog& dialog) = 0;
  virtual std::optional<std::filesystem::path> pick_folder(const FolderDialog& dialog) = 0;
  // Whether the existing file may be replaced; false when the user says no or cancels.
  virtual bool confirm_replace(const std::filesystem::path& file) = 0;
  // As confirm_replace, for `count` existing files in `folder`.
  virtual bool confirm_replace_files(const std::filesystem::path& folder, std::size_t count) = 0;
};

// Whether a process shows a window now; unknown without a display to ask.
enum class WindowShown : std::uint8_t { Yes, No, Unknown };
using WindowProbe = std::function<WindowShown(int pid)>;

// Asks the X display named by DISPLAY, over a connection of its own: a top-level window (or
// one a window manager framed) whose _NET_WM_PID is the process, shown or iconified.
WindowProbe x11_window_probe();

// The dialogs of the zenity program (found on PATH), started with an argument vector,
// never through a shell. `cancelled` is asked every few milliseconds while a dialog is open
// (and before one starts): true ends the dialog's process, answered as cancelled. When the
// program cannot be started the dialog counts as cancelled; the first time, a line goes to
// standard error and `missing` is called. With a `probe`, a dialog that showed a window and
// then has none for two seconds (closed by force, the program left running) is ended as
// cancelled too.
std::unique_ptr<FileDialogs> make_zenity_dialogs(std::function<bool()> cancelled, std::function<void()> missing = {},
                                                 WindowProbe probe = {});

// The argument vectors given to zenity (program name first).
std::vector<std::string> zenity_open_arguments(const OpenDialog& dialog);
std::vector<std::string> zenity_save_arguments(const SaveDialog& dialog);
std::vector<std::string> zenity_folder_arguments(const FolderDialog& dialog);
std::vector<std::string> zenity_replace_arguments(const std::filesystem::path& file);
std::vector<std::string> zenity_replace_files_arguments(const std::filesystem::path& folder, std::size_t count);

// Hands a URL to the system's opener; a failure is the caller's to ignore.
using UrlOpen = std::function<void(const std::string& url)>;

// Runs every request in list order, then lets go of the list and of the queue reference.
// Dialog answers go to the request's callback (an empty answer when cancelled); the
// messages it returns are appended to the queue. Share failures are printed on standard
// error. Variant 3 does nothing.
void run_platform_requests(std::vector<PlatformRequest> requests, SharedMessageQueue queue, FileDialogs& dialogs,
                           const UrlOpen& open_url);

// A runner over these dialogs and opener for the application driver.
PlatformRequestRunner make_platform_request_runner(std::shared_ptr<FileDialogs> dialogs, UrlOpen open_url);

// Calls the callback and appends its messages to the queue, waiting for the queue's lock;
// with a poisoned lock the messages are dropped.
void deliver_dialog_result(const FilesCallback& callback, MessageQueue& queue,
                           std::vector<std::filesystem::path> result);
void deliver_dialog_result(const FileCallback& callback, MessageQueue& queue,
                           std::optional<std::filesystem::path> result);

// The path with its extension set to `required` unless it already ends in it (compared byte
// for byte): an existing extension is replaced, otherwise "." and `required` are appended.
std::filesystem::path with_required_extension(const std::filesystem::path& path, const std::string& required);

}  // namespace orvel
