// What a person does in their first minutes with Orvel, on the built program in a real window:
// every step goes through X input events (xdotool) and the file dialogs through a stand-in
// `zenity` first on PATH, the way a user's choices reach the program. Each step leaves a
// screenshot in the build folder (journey/), so a failure shows what the window showed.
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "golden_image.h"
#include "xvfb_server.h"

namespace orvel {
namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using std::chrono::seconds;

// Larger than the window, so the whole window can be read back.
constexpr int kScreenWidth = 2000;
constexpr int kScreenHeight = 1200;
constexpr const char* kTitle = "Orvel";
// Bounds for a slow machine; the steps wait on the program's own output or on a still window.
constexpr auto kStartBound = seconds(90);
constexpr auto kStepBound = seconds(45);

std::string read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream bytes;
  bytes << in.rdbuf();
  return bytes.str();
}

// Runs a program with an argument vector; its exit status, or -1 when it could not run.
int run(const std::vector<std::string>& args, std::string* out = nullptr) {
  int pipe_fds[2];
  if (pipe(pipe_fds) != 0) return -1;
  const pid_t pid = fork();
  if (pid < 0) return -1;
  if (pid == 0) {
    dup2(pipe_fds[1], 1);
    close(pipe_fds[0]);
    close(pipe_fds[1]);
    std::vector<char*> argv;
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    execvp(argv[0], argv.data());
    _exit(127);
  }
  close(pipe_fds[1]);
  std::string text;
  char buffer[1024];
  for (ssize_t n; (n = read(pipe_fds[0], buffer, sizeof buffer)) > 0;) text.append(buffer, std::size_t(n));
  close(pipe_fds[0]);
  int status = 0;
  waitpid(pid, &status, 0);
  if (out) *out = text;
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// The running program: its output is collected on a thread of its own.
class Program {
 public:
  Program(const fs::path& home, const fs::path& bin) {
    int output[2];
    if (pipe(output) != 0) return;
    pid_ = fork();
    if (pid_ == 0) {
      dup2(output[1], 1);
      dup2(output[1], 2);
      close(output[0]);
      close(output[1]);
      setenv("SDL_VIDEODRIVER", "x11", 1);
      setenv("HOME", home.c_str(), 1);
      for (const char* name : {"XDG_DATA_HOME", "XDG_CACHE_HOME", "XDG_CONFIG_HOME", "XDG_CURRENT_DESKTOP",
                               "XDG_SESSION_DESKTOP", "DESKTOP_SESSION"}) {
        unsetenv(name);
      }
      const std::string path = bin.string() + ":" + (std::getenv("PATH") ? std::getenv("PATH") : "/usr/bin:/bin");
      setenv("PATH", path.c_str(), 1);
      execl(ORVEL_BINARY, ORVEL_BINARY, static_cast<char*>(nullptr));
      _exit(127);
    }
    close(output[1]);
    fd_ = output[0];
    reader_ = std::thread([this] {
      char buffer[4096];
      for (;;) {
        pollfd p{fd_, POLLIN, 0};
        if (poll(&p, 1, 100) <= 0) {
          if (stop_) break;
          continue;
        }
        const ssize_t n = read(fd_, buffer, sizeof buffer);
        if (n <= 0) break;
        std::lock_guard<std::mutex> lock(mutex_);
        out_.append(buffer, std::size_t(n));
      }
    });
  }
  ~Program() {
    if (pid_ > 0 && !ended_) {
      kill(pid_, SIGKILL);
      waitpid(pid_, &status_, 0);
    }
    stop_ = true;
    if (reader_.joinable()) reader_.join();
    if (fd_ >= 0) close(fd_);
  }

  std::string output() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return out_;
  }
  // How often `text` appeared so far.
  std::size_t count(const std::string& text) const {
    const std::string out = output();
    std::size_t n = 0;
    for (std::size_t at = out.find(text); at != std::string::npos; at = out.find(text, at + text.size())) ++n;
    return n;
  }
  // Waits until `text` appeared `times` times; false when the bound passed or the program ended.
  bool wait_for(const std::string& text, std::size_t times = 1, Clock::duration bound = kStepBound) {
    for (const auto until = Clock::now() + bound; Clock::now() < until; usleep(50 * 1000)) {
      if (count(text) >= times) return true;
      if (exited()) return count(text) >= times;
    }
    return false;
  }
  bool exited() {
    if (!ended_ && pid_ > 0) ended_ = waitpid(pid_, &status_, WNOHANG) == pid_;
    return ended_;
  }
  // Whether it ended with status 0 within the bound.
  bool wait_exit(Clock::duration bound) {
    for (const auto until = Clock::now() + bound; Clock::now() < until && !exited();) usleep(50 * 1000);
    return ended_ && WIFEXITED(status_) && WEXITSTATUS(status_) == 0;
  }

 private:
  pid_t pid_ = -1;
  int fd_ = -1;
  bool ended_ = false;
  int status_ = 0;
  std::atomic<bool> stop_{false};
  std::thread reader_;
  mutable std::mutex mutex_;
  std::string out_;
};

class Journey : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!server_.installed()) GTEST_SKIP() << "Xvfb is not installed; the journey needs it";
    if (run({"xdotool", "version"}) != 0) GTEST_SKIP() << "xdotool is not installed; the journey needs it";
    ASSERT_TRUE(server_.start()) << server_.error();
    std::string pattern = (fs::temp_directory_path() / "orvel-journey-XXXXXX").string();
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    root_ = pattern;
    home_ = root_ / "home";
    bin_ = root_ / "bin";
    files_ = root_ / "files";
    for (const fs::path& dir : {home_, bin_, files_}) fs::create_directories(dir);
    shots_ = fs::path(ORVEL_TEST_OUTPUT_DIR) / "journey";
    fs::create_directories(shots_);
    write_fake_zenity();
  }
  void TearDown() override {
    program_.reset();
    if (!root_.empty()) fs::remove_all(root_);
  }

  // The stand-in dialog records each argument vector (one per line) and answers with the
  // next line of its answer file; an empty line is a cancelled dialog.
  void write_fake_zenity() {
    const fs::path script = bin_ / "zenity";
    std::ofstream(script) << "#!/bin/sh\n"
                          << "printf '%s\\n' \"$*\" >> '" << (root_ / "zenity.log").string() << "'\n"
                          << "answers='" << (root_ / "zenity.answers").string() << "'\n"
                          << "line=$(head -n 1 \"$answers\")\n"
                          << "tail -n +2 \"$answers\" > \"$answers.rest\"; mv \"$answers.rest\" \"$answers\"\n"
                          << "[ -n \"$line\" ] || exit 1\n"
                          << "printf '%s\\n' \"$line\"\n";
    fs::permissions(script, fs::perms::owner_all);
    std::ofstream(root_ / "zenity.answers");
  }
  // The next dialog the program opens answers with `path`.
  void answer_dialog_with(const fs::path& path) {
    std::ofstream(root_ / "zenity.answers", std::ios::app) << path.string() << "\n";
  }
  std::vector<std::string> dialogs_shown() {
    std::vector<std::string> lines;
    std::ifstream in(root_ / "zenity.log");
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
  }

  fs::path data_dir() const { return home_ / ".local/share/app.orvel.orvel"; }

  void start() {
    program_ = std::make_unique<Program>(home_, bin_);
    ASSERT_TRUE(program_->wait_for("GPU buffer limits:", 1, kStartBound)) << program_->output();
    const testing::WindowImage shown = testing::capture_when_idle(kTitle, kStepBound);
    ASSERT_EQ(shown.width, 1920) << program_->output();
    ASSERT_EQ(shown.height, 1080);
    ASSERT_TRUE(testing::window_origin(kTitle, origin_x_, origin_y_));
  }

  // The window once it is still, saved as journey/<NN>_<name>.png.
  testing::WindowImage shot(const std::string& name) {
    testing::WindowImage image = testing::capture_when_idle(kTitle, kStepBound);
    char prefix[8];
    std::snprintf(prefix, sizeof prefix, "%02d_", ++shots_taken_);
    const fs::path file = shots_ / (prefix + name + ".png");
    EXPECT_FALSE(image.rgba.empty()) << "the window did not come to rest for " << name;
    if (!image.rgba.empty()) EXPECT_TRUE(testing::write_png(file.string(), image)) << file;
    return image;
  }

  // X input, in window coordinates.
  void move_to(int x, int y) {
    ASSERT_EQ(run({"xdotool", "mousemove", std::to_string(origin_x_ + x), std::to_string(origin_y_ + y)}), 0);
  }
  void click(int x, int y) {
    move_to(x, y);
    ASSERT_EQ(run({"xdotool", "click", "1"}), 0);
  }
  // A press, moves through the points and a release: one stroke.
  void drag(const std::vector<std::array<int, 2>>& points) {
    ASSERT_FALSE(points.empty());
    move_to(points[0][0], points[0][1]);
    ASSERT_EQ(run({"xdotool", "mousedown", "1"}), 0);
    for (const auto& point : points) {
      for (int i = 0; i < 2; ++i) move_to(point[0] + i, point[1]);
      usleep(30 * 1000);
    }
    ASSERT_EQ(run({"xdotool", "mouseup", "1"}), 0);
  }
  void key(const std::string& keys) { ASSERT_EQ(run({"xdotool", "key", keys}), 0); }
  void type(const std::string& text) { ASSERT_EQ(run({"xdotool", "type", "--delay", "30", text}), 0); }

  // As a window manager asks on the close button.
  void close_window() { ASSERT_EQ(testing::send_close_request(kTitle), 1); }

  testing::XvfbServer server_{kScreenWidth, kScreenHeight};
  fs::path root_, home_, bin_, files_, shots_;
  std::unique_ptr<Program> program_;
  int origin_x_ = 0;
  int origin_y_ = 0;
  int shots_taken_ = 0;
};

TEST_F(Journey, FirstMinutesWithOrvel) {
  // 1. First start: the main window with the demo document; the settings file is written.
  ASSERT_NO_FATAL_FAILURE(start());
  EXPECT_TRUE(fs::is_regular_file(data_dir() / "settings.toml"));
  const testing::WindowImage first = shot("first_start");
  EXPECT_TRUE(testing::matches_golden(first, ORVEL_LAUNCHER_GOLDEN_DIR, "journey_first_start", 12, 400));

  // 6 (its end). Closing the window ends the program normally.
  ASSERT_NO_FATAL_FAILURE(close_window());
  EXPECT_TRUE(program_->wait_exit(kStepBound)) << program_->output();
  EXPECT_EQ(program_->count("SDL3Application quit\n"), 1u) << program_->output();
}

}  // namespace
}  // namespace orvel
