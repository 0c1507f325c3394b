/*
 * Runs platform requests such as file dialogs on one worker thread, so that the thread that asks
 * is not held up by them. submit numbers a batch and queues it, and work takes the batches in
 * order, one at a time. Cancelling goes by number: cancel marks what has been submitted so far,
 * and the dialogs ask through a callback whether the running batch falls under the mark.
 * DialogAwareApplication wraps the real application, holds back most input while the runner is
 * busy and cancels the dialogs when the program quits.
 */
#include "launcher/dialog_runner.h"

#include <utility>

#include "application/translation.h"
#include "forwarding_application.h"
#include "sdl3/sdl3.h"

namespace orvel {

DialogRunner::DialogRunner(const DialogsFactory& make_dialogs, UrlOpen open_url, std::function<void()> answered)
    : open_url_(std::move(open_url)), answered_(std::move(answered)) {
  // The callback takes no lock, so dialogs can poll it while other threads use the runner. It
  // captures this, so the dialogs must not outlive the runner.
  dialogs_ = make_dialogs([this] { return current_.load() <= cancelled_through_.load(); });
  // Started last: the worker uses dialogs_ without a check or a lock, so it must be set by now.
  thread_ = std::thread([this] { work(); });
}

// Cancelling comes first so that the join waits for dialogs that were told to stop, not for the
// user. Batches still queued are run as cancelled before the thread ends.
DialogRunner::~DialogRunner() {
  cancel();
  {
    std::lock_guard<std::mutex> lock(mutex_);
    stopping_ = true;
  }
  wake_.notify_all();
  if (thread_.joinable()) thread_.join();
}

void DialogRunner::submit(std::vector<PlatformRequest> requests, SharedMessageQueue queue) {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    // The number is given under the same lock as the push, so queue order and number order agree,
    // which cancelling by number relies on.
    batches_.push_back({++submitted_, std::move(requests), std::move(queue)});
  }
  wake_.notify_one();
}

bool DialogRunner::busy() const {
  std::lock_guard<std::mutex> lock(mutex_);
  // A running batch has already left the queue, so running_ has to be asked as well.
  return running_ || !batches_.empty();
}

void DialogRunner::cancel() {
  std::lock_guard<std::mutex> lock(mutex_);
  // With three batches submitted the mark becomes 3: batch 2, now running, and batch 3, still
  // waiting, both count as cancelled, while a batch 4 submitted later does not.
  cancelled_through_.store(submitted_);
}

// Returns false when the bound passes first. True means that run_platform_requests has returned
// for every batch, though the answered_ call of the last one may still be under way.
bool DialogRunner::wait_idle(std::chrono::milliseconds bound) {
  std::unique_lock<std::mutex> lock(mutex_);
  return idle_.wait_for(lock, bound, [this] { return !running_ && batches_.empty(); });
}

void DialogRunner::work() {
  std::unique_lock<std::mutex> lock(mutex_);
  for (;;) {
    wake_.wait(lock, [this] { return stopping_ || !batches_.empty(); });
    // An empty queue here means stopping_ is set. Testing the queue and not the flag lets the
    // remaining batches finish first.
    if (batches_.empty()) return;
    Batch batch = std::move(batches_.front());
    batches_.pop_front();
    running_ = true;
    current_.store(batch.number);
    // The lock is dropped while the dialog is open; otherwise submit, busy and cancel would block
    // until the user answers.
    lock.unlock();
    // Cancelled batches still run: each callback hears "cancelled" and shares stop early.
    run_platform_requests(std::move(batch.requests), std::move(batch.queue), *dialogs_, open_url_);
    lock.lock();
    running_ = false;
    // Without the wake the answer would wait for the loop's next timeout.
    if (answered_) {
      // Called without the lock, so that the callback may use the runner. running_ is already
      // false, so a loop woken by it finds busy() false unless another batch waits.
      lock.unlock();
      answered_();
      lock.lock();
    }
    // Asked again because a batch may have been submitted while the lock was released.
    if (batches_.empty()) idle_.notify_all();
  }
}

std::shared_ptr<DialogRunner> make_zenity_dialog_runner(SharedNotificationCenter notifications, UrlOpen open_url) {
  return std::make_shared<DialogRunner>(
      [notifications = std::move(notifications)](std::function<bool()> cancelled) {
        return make_zenity_dialogs(
            std::move(cancelled),
            [notifications] {
              if (notifications) notifications->notify_error(kDialogProgramMissing);
            },
            x11_window_probe());
      },
      std::move(open_url), &sdl3::WakeEventWait);
}

PlatformRequestRunner submit_to(std::shared_ptr<DialogRunner> dialogs) {
  // The closure shares ownership, so the runner lives at least as long as the returned function.
  return [dialogs = std::move(dialogs)](std::vector<PlatformRequest> requests, SharedMessageQueue queue) {
    dialogs->submit(std::move(requests), std::move(queue));
  };
}

namespace {

// A press or a key the user meant for the window.
bool is_press(const InputEvent& event) {
  if (const auto* pointer = std::get_if<InputEvent::Pointer>(&event.value)) return pointer->phase == PointerPhase::Down;
  // State 0 counts as a press and 1 as a release; a key event with any other state is neither told
  // of nor passed on while a dialog is open.
  if (const auto* key = std::get_if<InputEvent::Key>(&event.value)) return key->state == 0;
  return false;
}

// A release ends what the window took before the dialog opened; it is let through.
bool is_release(const InputEvent& event) {
  if (const auto* pointer = std::get_if<InputEvent::Pointer>(&event.value)) return pointer->phase == PointerPhase::Up;
  if (const auto* key = std::get_if<InputEvent::Key>(&event.value)) return key->state == 1;
  if (const auto* shortcut = std::get_if<InputEvent::Shortcut>(&event.value)) return shortcut->released;
  return false;
}

// The longest a quit request waits for a cancelled dialog to end.
constexpr std::chrono::milliseconds kDialogEndBound{3000};

// While the runner is busy, releases are the only input that reaches the inner application; frame
// updates, drawing and size changes go on as usual. told_ keeps the notice to one for each busy
// spell.
class DialogAwareApplication final : public ForwardingApplication {
 public:
  DialogAwareApplication(std::unique_ptr<PlatformApplication> inner, std::shared_ptr<DialogRunner> dialogs,
                         SharedNotificationCenter notifications)
      : inner_(std::move(inner)), dialogs_(std::move(dialogs)), notifications_(std::move(notifications)) {}

  bool is_dark_theme() override { return inner_->is_dark_theme(); }
  void set_display_scale(std::uint32_t width, std::uint32_t height, float scale) override {
    inner_->set_display_scale(width, height, scale);
  }
  void update_frame(PlatformServices& services) override {
    // Reset here too, so that the next dialog is told of even when no input arrived between the
    // two.
    if (!dialogs_->busy()) told_ = false;
    inner_->update_frame(services);
  }
  void handle_input_event(const InputEvent& event, PlatformServices& services) override {
    if (!dialogs_->busy()) {
      told_ = false;
      inner_->handle_input_event(event, services);
      return;
    }
    // The dialog may be behind the window or elsewhere: say once why nothing answers.
    if (is_press(event) && !told_ && notifications_) {
      told_ = true;
      notifications_->notify_info(application_text_or_key("document.notifications.file_dialog_open"));
      services.request_redraw();
    }
    if (is_release(event)) inner_->handle_input_event(event, services);
  }
  void request_quit() override {
    // The dialog's answer (cancelled) reaches the queue before the quit does.
    if (dialogs_->busy()) {
      dialogs_->cancel();
      // The result is not used: the quit goes on whether the dialogs ended or the bound ran out.
      dialogs_->wait_idle(kDialogEndBound);
    }
    inner_->request_quit();
  }
  bool should_quit() override {
    const bool quit = inner_->should_quit();
    // Covers a quit that did not come through request_quit, such as one decided inside the inner
    // application.
    if (quit) dialogs_->cancel();
    return quit;
  }
  void open_file(PersistentFile file) override { inner_->open_file(std::move(file)); }
  void render_frame(GpuResources& gpu) override { inner_->render_frame(gpu); }
  void release_gpu_resources() override { inner_->release_gpu_resources(); }
  void create_gpu_resources(GpuResources& gpu, GpuFrameContext& frame) override {
    inner_->create_gpu_resources(gpu, frame);
  }
  bool wants_frames() override { return inner_->wants_frames(); }
  PlatformApplication& forwarded() override { return *inner_; }

 private:
  std::unique_ptr<PlatformApplication> inner_;
  std::shared_ptr<DialogRunner> dialogs_;
  SharedNotificationCenter notifications_;
  bool told_ = false;  // the open dialog was told of
};

}  // namespace

std::unique_ptr<PlatformApplication> with_dialog_runner(std::unique_ptr<PlatformApplication> application,
                                                        std::shared_ptr<DialogRunner> dialogs,
                                                        SharedNotificationCenter notifications) {
  return std::make_unique<DialogAwareApplication>(std::move(application), std::move(dialogs),
                                                  std::move(notifications));
}

}  // namespace orvel
