#pragma once

// The application over a fresh editor, with its neighbours recorded: the settings file in a
// private folder, the locale changes counted and the frame services logged.

#include <condition_variable>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "core/state/history_message.h"
#include "launcher/orvel_app.h"
#include "test_folder.h"

namespace orvel::testing {

struct AppFixture {
  std::filesystem::path folder = make_test_folder();
  std::filesystem::path settings_path = folder / "settings.toml";
  std::shared_ptr<NotificationCenter> center = std::make_shared<NotificationCenter>();
  std::shared_ptr<std::vector<std::string>> calls = std::make_shared<std::vector<std::string>>();
  std::shared_ptr<int> locale_changes = std::make_shared<int>(0);
  bool system_dark = true;
  std::unique_ptr<OrvelApp> app;

  AppFixture();
  ~AppFixture();
  EditorState& editor() { return app->editor(); }
  int count(const std::string& call) const;
  // Sends one message through the central handler with an empty frame.
  void send(const Message& message);
  // One frame's update of the application, as the driver runs it.
  bool frame();
  // Waits for the running save's worker, then runs frames until the save is picked up.
  void finish_save();
};

// Holds the document save worker before it writes, until released (at the latest when the
// gate goes: declare it after the fixture whose saves it holds).
class SaveWorkerGate {
 public:
  // The hook for DocumentController::save_worker_started.
  std::function<void()> hook() const;
  // Blocks until a worker reached the gate (true), or ten seconds passed (false).
  bool wait_reached() const;
  void release() const;
  ~SaveWorkerGate() { release(); }

 private:
  struct State {
    std::mutex lock;
    std::condition_variable changed;
    int reached = 0;
    bool open = false;
  };
  std::shared_ptr<State> state_ = std::make_shared<State>();
};

// An undo step that records nothing on disk: its restore makes a counter-record labelled
// with the new header and notes which record it came from.
class FakeRecord : public HistoryRecord {
 public:
  FakeRecord(std::optional<HistoryRecorder> header, std::string origin)
      : header_(std::move(header)), origin_(std::move(origin)) {}
  std::unique_ptr<HistoryRecord> restore(HistoryRecorder counter, EditorState&) override {
    return std::make_unique<FakeRecord>(std::move(counter), "counter of " + origin_);
  }
  const HistoryRecorder* recorder() const override { return header_ ? &*header_ : nullptr; }
  Result<void, DocumentFileError> measure_size() override { return {}; }
  std::string label() const override { return header_ ? header_->label : ""; }
  const std::string& origin() const { return origin_; }

 private:
  std::optional<HistoryRecorder> header_;
  std::string origin_;
};

std::unique_ptr<HistoryRecord> fake_record(std::string label);

}  // namespace orvel::testing
