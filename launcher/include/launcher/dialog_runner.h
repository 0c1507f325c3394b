#pragma once

// Platform requests run on a thread of their own, so that the window keeps painting while a
// file dialog is open; the window takes no input meanwhile, and a quit ends the dialog.

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string_view>
#include <thread>

#include "application/notification_center.h"
#include "launcher/platform_requests.h"
#include "toolkit/platform.h"

namespace orvel {

class DialogRunner {
 public:
  // `make_dialogs` is handed the test its dialogs ask while open: true ends the dialog as
  // cancelled.
  using DialogsFactory = std::function<std::unique_ptr<FileDialogs>(std::function<bool()> cancelled)>;
  // `answered` is called on the runner's thread once a batch's answers are queued and the
  // runner is no longer busy: it wakes the frame loop that waits for input.
  DialogRunner(const DialogsFactory& make_dialogs, UrlOpen open_url, std::function<void()> answered = {});
  // Cancels what is open or waiting and waits for the thread.
  ~DialogRunner();
  DialogRunner(const DialogRunner&) = delete;
  DialogRunner& operator=(const DialogRunner&) = delete;

  // Queues the requests behind those submitted before; they run as `run_platform_requests`.
  void submit(std::vector<PlatformRequest> requests, SharedMessageQueue queue);
  // Requests are waiting or running (a dialog may be open).
  bool busy() const;
  // Ends the open dialog; every request submitted so far is answered as cancelled.
  void cancel();
  // Waits until nothing runs, at most `bound`; true when idle.
  bool wait_idle(std::chrono::milliseconds bound);

 private:
  struct Batch {
    std::uint64_t number = 0;
    std::vector<PlatformRequest> requests;
    SharedMessageQueue queue;
  };
  void work();

  std::unique_ptr<FileDialogs> dialogs_;
  UrlOpen open_url_;
  std::function<void()> answered_;
  mutable std::mutex mutex_;
  std::condition_variable wake_;
  std::condition_variable idle_;
  std::deque<Batch> batches_;
  bool running_ = false;
  bool stopping_ = false;
  std::uint64_t submitted_ = 0;
  std::atomic<std::uint64_t> current_{0};
  std::atomic<std::uint64_t> cancelled_through_{0};
  std::thread thread_;
};

// Told once when the dialog program cannot be started.
inline constexpr std::string_view kDialogProgramMissing =
    "File dialogs need the program zenity, which was not found: install zenity to open, save, import or export files.";

// The runner over zenity's dialogs; a missing zenity is told once in `notifications` (and on
// standard error). Each answer wakes the frame loop's wait for input.
std::shared_ptr<DialogRunner> make_zenity_dialog_runner(SharedNotificationCenter notifications, UrlOpen open_url);

// A runner for the application driver that submits to `dialogs`.
PlatformRequestRunner submit_to(std::shared_ptr<DialogRunner> dialogs);

// The application with its platform requests going to `dialogs`: while they run, input
// other than releases is dropped (the first press or key of each dialog tells why in
// `notifications`), and a quit request first ends the dialog.
std::unique_ptr<PlatformApplication> with_dialog_runner(std::unique_ptr<PlatformApplication> application,
                                                        std::shared_ptr<DialogRunner> dialogs,
                                                        SharedNotificationCenter notifications = {});

}  // namespace orvel
