/*
 * Builds zenity command lines and runs each as a child process, turning its exit status and
 * standard output into paths or a yes or no. A dialog call blocks its thread: the arguments go to
 * run_dialog, which spawns the program, reads its output through a pipe, and between short polls
 * asks whether the request was cancelled or the window was lost. Once spawned, the child is waited
 * for before the call returns. Callers see a cancel, a failure and a missing program alike as no
 * choice; only the missing program is also reported, once per dialogs object.
 */
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cerrno>
#include <csignal>
#include <string_view>

#include "application/translation.h"
#include "base/console.h"
#include "launcher/platform_requests.h"

extern char** environ;

namespace orvel {

namespace {

constexpr int kPollIntervalMs = 16;
// A dialog that ignores the polite request this long is killed.
constexpr int kTerminateGraceMs = 1000;
// How often the dialog's window is looked for, and how long it may be gone (a window
// manager may unmap and map it again) before the dialog is ended.
constexpr auto kWindowProbeInterval = std::chrono::milliseconds(250);
constexpr auto kLostWindowGrace = std::chrono::seconds(2);

// Ends the dialog and whatever it started (it leads its own process group), and reaps it.
void end_dialog_process(pid_t pid) {
  // A negative pid addresses the whole process group. Its id equals the child's pid because
  // run_dialog spawns the child with process group 0.
  kill(-pid, SIGTERM);
  int status = 0;
  // Sleeps of 16 ms with `waited` going 0, 16, ... 992 make 63 rounds, about one second in all.
  for (int waited = 0; waited < kTerminateGraceMs; waited += kPollIntervalMs) {
    const pid_t done = waitpid(pid, &status, WNOHANG);
    // An error other than EINTR means there is no such child left to reap, so waiting longer would
    // gain nothing.
    if (done == pid || (done < 0 && errno != EINTR)) {
      kill(-pid, SIGKILL);  // leftovers of the group
      return;
    }
    usleep(kPollIntervalMs * 1000);
  }
  // SIGKILL cannot be ignored, so the blocking wait below comes to an end; it is repeated only
  // when a signal interrupts it.
  kill(-pid, SIGKILL);
  while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
}

// NotStarted is kept apart from Cancelled so that the caller can report a program that could not
// be started.
enum class DialogEnd : std::uint8_t { Answered, Cancelled, NotStarted };

struct DialogOutcome {
  DialogEnd end = DialogEnd::Cancelled;
  std::string output;  // the dialog's standard output, when answered
};

// Notes whether the dialog's window was seen and since when it has been missing.
class WindowWatch {
 public:
  // Only a reference is kept: the probe must outlive the watch.
  explicit WindowWatch(const WindowProbe& probe) : probe_(probe) {}
  // True once the window the dialog showed has been gone for the grace time.
  bool lost(int pid) {
    // Without a probe no window is ever taken for lost, and the dialog ends by its own exit or by
    // cancellation.
    if (!probe_) return false;
    const auto now = std::chrono::steady_clock::now();
    // The caller loops about every 16 ms, so most calls return here and the probe runs about four
    // times a second.
    if (now < next_) return false;
    next_ = now + kWindowProbeInterval;
    switch (probe_(pid)) {
      case WindowShown::Yes:
        seen_ = true;
        missing_ = false;
        return false;
      case WindowShown::No:
        // A dialog that is still starting has no window yet; only one that was seen before can be
        // lost.
        if (!seen_) return false;
        // The time is set on the first miss only. Missing from 1.0 s on, the window counts as lost
        // at the first probe from 3.0 s; a Yes in between starts the count afresh.
        if (!missing_) missing_since_ = now;
        missing_ = true;
        return now - missing_since_ >= kLostWindowGrace;
      // No answer changes nothing: a count already begun keeps its start time, but the dialog is
      // not ended on this probe.
      case WindowShown::Unknown:
        return false;
    }
    return false;
  }

 private:
  const WindowProbe& probe_;
  bool seen_ = false;
  bool missing_ = false;
  std::chrono::steady_clock::time_point missing_since_{};
  std::chrono::steady_clock::time_point next_{};
};

// Runs the dialog program; answered when it exited with status 0 (the user chose). Ends it
// as cancelled as soon as `cancelled` says so, whether or not it still shows a window, or
// when the window it showed is gone for good.
DialogOutcome run_dialog(const std::vector<std::string>& arguments, const std::function<bool()>& cancelled,
                         const WindowProbe& probe) {
  // Asked before anything is spawned, so a request already cancelled never flashes a dialog.
  if (cancelled && cancelled()) return {};
  int out[2];
  // Close-on-exec keeps both pipe ends out of started programs. The dialog gets only the copy made
  // on descriptor 1, which does not inherit the flag.
  if (pipe2(out, O_CLOEXEC) != 0) return {};
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_adddup2(&actions, out[1], 1);
  // Toolkit warnings of the dialog program are not ours to show.
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  posix_spawnattr_t attributes;
  posix_spawnattr_init(&attributes);
  // Group 0 makes the child the leader of a new group named by its own pid, which
  // end_dialog_process signals.
  posix_spawnattr_setpgroup(&attributes, 0);
  posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETPGROUP);
  std::vector<char*> argv;
  argv.reserve(arguments.size() + 1);
  // The pointers lead into `arguments`, which must stay unchanged until the spawn has returned.
  for (const std::string& argument : arguments) argv.push_back(const_cast<char*>(argument.c_str()));
  argv.push_back(nullptr);
  pid_t pid = -1;
  // Looks the program up in PATH and returns the error number itself rather than setting errno.
  const int spawned = posix_spawnp(&pid, argv[0], &actions, &attributes, argv.data(), environ);
  posix_spawnattr_destroy(&attributes);
  posix_spawn_file_actions_destroy(&actions);
  // While this process held a write end, the read below would never see the end of the output.
  close(out[1]);
  if (spawned != 0) {
    close(out[0]);
    return {DialogEnd::NotStarted, {}};
  }
  std::string output;
  char buffer[4096];
  bool stopped = false;
  WindowWatch watch(probe);
  for (;;) {
    if (cancelled && cancelled()) {
      stopped = true;
      break;
    }
    if (watch.lost(pid)) {
      eprint_line("The file dialog's window was closed but its program went on: ended as cancelled");
      stopped = true;
      break;
    }
    pollfd waiting{out[0], POLLIN, 0};
    // The timeout bounds how long a cancellation or a lost window goes unnoticed while the dialog
    // is silent.
    const int ready = poll(&waiting, 1, kPollIntervalMs);
    if (ready < 0 && errno != EINTR) break;
    // A hang-up also makes poll return a positive count; the read then gives 0 and ends the loop.
    if (ready > 0) {
      const ssize_t got = read(out[0], buffer, sizeof buffer);
      if (got < 0 && errno == EINTR) continue;
      if (got <= 0) break;
      output.append(buffer, static_cast<std::size_t>(got));
    }
  }
  close(out[0]);
  if (stopped) {
    end_dialog_process(pid);
    return {};
  }
  int status = 0;
  while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  // Cancelling makes zenity exit with a nonzero status; death by a signal counts as cancelled too.
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return {};
  // Drops just the one newline zenity puts after its answer.
  if (!output.empty() && output.back() == '\n') output.pop_back();
  return {DialogEnd::Answered, std::move(output)};
}

// The folder must not be null. "/home/a" with "b.orv" gives "--filename=/home/a/b.orv"; with an
// empty name the closing slash stays, so zenity opens the folder itself instead of selecting it in
// its parent.
std::string folder_argument(const SharedPath& folder, std::string_view name) {
  std::string text = folder->native();
  if (text.empty() || text.back() != '/') text += '/';
  text += name;
  return "--filename=" + text;
}

void add_title(std::vector<std::string>& arguments, const std::string& title) {
  if (!title.empty()) arguments.push_back("--title=" + title);
}

class ZenityDialogs final : public FileDialogs {
 public:
  ZenityDialogs(std::function<bool()> cancelled, std::function<void()> missing, WindowProbe probe)
      : cancelled_(std::move(cancelled)), missing_(std::move(missing)), probe_(std::move(probe)) {}

  std::vector<std::filesystem::path> open_files(const OpenDialog& dialog) override {
    std::vector<std::filesystem::path> chosen;
    const std::optional<std::string> output = run(zenity_open_arguments(dialog));
    if (!output || output->empty()) return chosen;
    // A view into `output`, which therefore has to live until the loop is done.
    std::string_view rest = *output;
    while (!rest.empty()) {
      const std::size_t end = rest.find('\n');
      // "/a\n/b" gives "/a", then "/b": for the last name `end` is npos, and substr takes all that
      // is left.
      const std::string_view line = rest.substr(0, end);
      if (!line.empty()) chosen.emplace_back(std::string(line));
      if (end == std::string_view::npos) break;
      rest.remove_prefix(end + 1);
    }
    return chosen;
  }

  std::optional<std::filesystem::path> save_file(const SaveDialog& dialog) override {
    return single(run(zenity_save_arguments(dialog)));
  }

  bool confirm_replace(const std::filesystem::path& file) override {
    // Only the exit status counts: a question prints nothing, so a yes is an empty string, which
    // still has a value.
    return run(zenity_replace_arguments(file)).has_value();
  }
  bool confirm_replace_files(const std::filesystem::path& folder, std::size_t count) override {
    return run(zenity_replace_files_arguments(folder, count)).has_value();
  }

  std::optional<std::filesystem::path> pick_folder(const FolderDialog& dialog) override {
    return single(run(zenity_folder_arguments(dialog)));
  }

 private:
  std::optional<std::string> run(const std::vector<std::string>& arguments) {
    DialogOutcome outcome = run_dialog(arguments, cancelled_, probe_);
    // The exchange runs only after a failed start, so the first such failure reports and later
    // ones return no choice silently. Being atomic, it reports once even when calls come from
    // several threads.
    if (outcome.end == DialogEnd::NotStarted && !missing_told_.exchange(true)) {
      eprint_line("File dialogs unavailable: the program zenity could not be started");
      if (missing_) missing_();
    }
    if (outcome.end != DialogEnd::Answered) return std::nullopt;
    return std::move(outcome.output);
  }

  static std::optional<std::filesystem::path> single(std::optional<std::string> output) {
    // An answer without a path is treated as no choice, so callers never get an empty path.
    if (!output || output->empty()) return std::nullopt;
    return std::filesystem::path(std::move(*output));
  }

  std::function<bool()> cancelled_;
  std::function<void()> missing_;
  WindowProbe probe_;
  std::atomic<bool> missing_told_{false};
};

}  // namespace

std::vector<std::string> zenity_open_arguments(const OpenDialog& dialog) {
  std::vector<std::string> arguments{"zenity", "--file-selection"};
  // One name per line: a name may hold the default separator "|".
  if (dialog.multiple) arguments.insert(arguments.end(), {"--multiple", "--separator=\n"});
  for (const DialogFilter& filter : dialog.filters) {
    // A filter "Model" with obj and gltf becomes "--file-filter=Model | *.obj *.gltf"; zenity
    // shows the part before the bar as the name.
    std::string argument = "--file-filter=" + filter.name + " |";
    for (const std::string& extension : filter.extensions) argument += " *." + extension;
    arguments.push_back(std::move(argument));
  }
  if (dialog.start_directory) arguments.push_back(folder_argument(dialog.start_directory, ""));
  return arguments;
}

std::vector<std::string> zenity_save_arguments(const SaveDialog& dialog) {
  // The file written may differ from the name typed (a required extension): the question
  // about replacing it is asked afterwards.
  std::vector<std::string> arguments{"zenity", "--file-selection", "--save"};
  add_title(arguments, dialog.title);
  const std::string name = dialog.proposed_name.value_or("");
  if (dialog.start_directory) {
    arguments.push_back(folder_argument(dialog.start_directory, name));
  } else if (!name.empty()) {
    // With no folder given, the name goes alone and zenity picks the folder.
    arguments.push_back("--filename=" + name);
  }
  return arguments;
}

std::vector<std::string> zenity_folder_arguments(const FolderDialog& dialog) {
  std::vector<std::string> arguments{"zenity", "--file-selection", "--directory"};
  add_title(arguments, dialog.title);
  if (dialog.start_directory) arguments.push_back(folder_argument(dialog.start_directory, ""));
  return arguments;
}

std::vector<std::string> zenity_replace_arguments(const std::filesystem::path& file) {
  const std::string header = application_text_or_key("document.dialogs.file_name_conflict.header");
  const std::string text = application_text_or_key("document.dialogs.file_name_conflict.text");
  // Without --no-markup, zenity would read a "&" or "<" in the path as markup instead of showing
  // it.
  return {"zenity", "--question", "--no-markup", "--title=" + header, "--text=" + file.native() + "\n" + text};
}

std::vector<std::string> zenity_replace_files_arguments(const std::filesystem::path& folder, std::size_t count) {
  const std::string header = application_text_or_key("document.dialogs.file_name_conflict.header");
  const std::string text =
      application_text_or_key("document.dialogs.files_exist.text", {{"count", std::to_string(count)}});
  return {"zenity", "--question", "--no-markup", "--title=" + header, "--text=" + folder.native() + "\n" + text};
}

std::unique_ptr<FileDialogs> make_zenity_dialogs(std::function<bool()> cancelled, std::function<void()> missing,
                                                 WindowProbe probe) {
  return std::make_unique<ZenityDialogs>(std::move(cancelled), std::move(missing), std::move(probe));
}

}  // namespace orvel
