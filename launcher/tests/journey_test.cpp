// What a person does in their first minutes with Orvel, on the built program in a real window:
// every step goes through X input events (xdotool) and the file dialogs through a stand-in
// `zenity` first on PATH, the way a user's choices reach the program. Each step leaves a
// screenshot in the build folder (journey/), so a failure shows what the window showed.
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "core/document/document_load.h"
#include "core/model/export_run.h"
#include "core/model/model.h"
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

// Where things are in the 1920 x 1080 main window of the default (dark, right-handed) layout,
// read off its screenshots.
struct At {
  int x, y;
};
constexpr At kMesh{1160, 540};             // the viewport's middle, on the demo mesh
constexpr At kViewportCorner{1000, 60};    // empty viewport, clear of the mesh and its overlays
constexpr At kAddToCurrent{860, 570};      // the import question's "Add to Current Document"
// The document inspector's buttons, while the document has no file and once it has one (a
// "Saved ... ago" line and a second row of buttons move them down).
struct DocumentButton {
  At unnamed, named;
};
constexpr DocumentButton kNew{{60, 125}, {60, 178}};
constexpr DocumentButton kSaveAs{{298, 125}, {298, 178}};
constexpr DocumentButton kOpen{{179, 125}, {179, 178}};
constexpr DocumentButton kConfigureExport{{179, 301}, {179, 419}};
constexpr At kCreateDefaultExport{761, 514};  // in the export profile modal
constexpr At kExportAllInModal{665, 798};
constexpr At kNewExportTexture{908, 262};  // the "+" in the modal's list header
constexpr At kExportList{760, 500};        // inside the modal's texture list
constexpr At kShareAllInModal{857, 798};
constexpr At kDialogCancel{796, 566};      // the damaged file dialog's "Cancel"
constexpr At kConflictCancel{860, 566};    // the file name conflict dialog's "Cancel"
constexpr At kDontSave{960, 566};          // the unsaved-changes question's "Don't Save"
constexpr At kSaveAtQuestion{1054, 566};   // and its "Save"
constexpr At kCreateNew{1060, 570};        // the import question's "Create New Document"
constexpr At kCreateDocument{960, 728};    // the setup form's "Create Document"
constexpr std::array<int, 4> kDocumentSummaryBox{10, 40, 400, 110};  // the document inspector's file lines
constexpr At kSceneViewTab{45, 77};       // the viewport inspector's "3D View"
constexpr At kUvViewTab{123, 77};         // and its "UV View"
constexpr At kColorSwatch{36, 250};        // the primary colour swatch on the tool strip
constexpr At kColorSquare{171, 396};       // inside the popover's saturation/value square
constexpr At kNewCanvasLayer{91, 309};     // the layer inspector's "New Canvas"
constexpr At kLayerBlendMode{269, 111};    // the active layer's blend mode selector
constexpr At kMultiply{218, 243};          // "Multiply" in its list
constexpr At kLayerVisibility{51, 479};    // the eye of the new layer, third in the list
constexpr At kActiveLayer{150, 412};       // the demo's active layer, "Color", second in the list
constexpr At kColorChartMenu{280, 270};    // the popover's button that opens the chart's menu
constexpr At kHexSwitch{360, 618};         // the "Hex Color" switch in that menu
constexpr At kHexField{150, 590};          // the popover's hexadecimal field, once shown
constexpr At kSoloFirstSurface{274, 183};   // the scene inspector's "Solo" on the first surface
constexpr At kSecondSurfaceCard{132, 405};  // and the second surface's card, beside its name
constexpr At kFrameButton{1890, 29};       // the viewport's corner buttons: frame
constexpr At kProjectionButton{1890, 68};  // and the projection menu
constexpr At kHardPreset{26, 687};          // "Hard" on the tool inspector's Presets page
constexpr At kRadiusFlowButton{452, 1048};  // the status bar's "Radius/Flow"
constexpr At kExactButton{502, 963};        // the popover's "Exact"
// The tool inspector's tabs: Presets, Settings, Paint, Influence.
constexpr At kToolTabs[4] = {{36, 516}, {103, 516}, {169, 516}, {236, 516}};
// A stroke across the mesh, then one beside it.
const std::vector<std::array<int, 2>> kStrokeA{{1000, 480}, {1080, 520}, {1160, 540}, {1240, 560}, {1320, 600}};
const std::vector<std::array<int, 2>> kStrokeB{{1060, 640}, {1120, 620}, {1180, 600}, {1240, 580}};
const std::vector<std::array<int, 2>> kStrokeUv{{700, 500}, {800, 530}, {900, 560}, {1000, 590}, {1100, 620}};
const std::vector<std::array<int, 2>> kStrokeCentre{{900, 540}, {950, 545}, {1000, 550}, {1050, 555}};
const std::vector<std::array<int, 2>> kStrokeC{{1100, 420}, {1150, 470}, {1200, 520}, {1250, 570}};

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
  pid_t pid() const { return pid_; }
  void signal(int number) {
    if (pid_ > 0 && !exited()) kill(pid_, number);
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

// Pixels of the rectangle [x0, x1) x [y0, y1) whose colours differ between two shots by more than
// `clear` (the sum over red, green and blue; 0 counts any change); all of them when the sizes differ.
std::size_t differing(const testing::WindowImage& a, const testing::WindowImage& b, int x0, int y0, int x1, int y1,
                      int clear = 60) {
  if (a.width != b.width || a.height != b.height) return std::size_t(-1);
  std::size_t n = 0;
  for (int y = std::max(y0, 0); y < y1 && y < a.height; ++y) {
    for (int x = std::max(x0, 0); x < x1 && x < a.width; ++x) {
      const std::size_t i = (std::size_t(y) * a.width + x) * 4;
      int d = 0;
      for (int c = 0; c < 3; ++c) d += std::abs(int(a.rgba[i + c]) - int(b.rgba[i + c]));
      if (d > clear) ++n;
    }
  }
  return n;
}
std::size_t differing(const testing::WindowImage& a, const testing::WindowImage& b, const std::array<int, 4>& box) {
  return differing(a, b, box[0], box[1], box[2], box[3]);
}

class Journey : public ::testing::Test {
 protected:
  Journey() = default;
  // A screen of another size; the window fits into it when it is smaller than 1920 x 1080.
  Journey(int screen_width, int screen_height) : server_{screen_width, screen_height} {
    window_width_ = std::min(1920, screen_width);
    window_height_ = std::min(1080, screen_height);
  }

  void SetUp() override {
    if (!server_.installed()) GTEST_SKIP() << "Xvfb is not installed; the journey needs it";
    if (access("/usr/bin/xdotool", X_OK) != 0) GTEST_SKIP() << "xdotool is not installed; the journey needs it";
    ASSERT_TRUE(server_.start()) << server_.error();
    std::string pattern = (fs::temp_directory_path() / "orvel-journey-XXXXXX").string();
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    root_ = pattern;
    home_ = root_ / "home";
    bin_ = root_ / "bin";
    files_ = root_ / "files";
    for (const fs::path& dir : {home_, bin_, files_}) fs::create_directories(dir);
    // A folder per journey: journeys run side by side.
    shots_ = fs::path(ORVEL_TEST_OUTPUT_DIR) / "journey" / ::testing::UnitTest::GetInstance()->current_test_info()->name();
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
    // A first start shows its first frame before the environment's light is made, and stays
    // still while it is made: the window is at rest only after that.
    ASSERT_TRUE(program_->wait_for("[IBL] Processing complete.\n", 1, kStartBound)) << program_->output();
    const testing::WindowImage shown = testing::capture_when_idle(kTitle, kStepBound);
    ASSERT_EQ(shown.width, window_width_) << program_->output();
    ASSERT_EQ(shown.height, window_height_);
    ASSERT_TRUE(testing::window_origin(kTitle, origin_x_, origin_y_));
    named_ = false;
  }

  // The window once it is still, saved as journey/<journey>/<NN>_<name>.png.
  // A shot once the box differs from `before` in more than `changed` pixels, or at the step's
  // bound: on a loaded machine a window can look still for a second before it reads the input.
  testing::WindowImage shot_after_change(const std::string& name, const testing::WindowImage& before,
                                         std::size_t changed, std::array<int, 4> box = {100, 100, 1800, 1000}) {
    for (const auto until = Clock::now() + kStepBound; Clock::now() < until; usleep(200 * 1000)) {
      if (differing(before, testing::capture_window(kTitle), box) > changed) break;
    }
    return shot(name);
  }
  testing::WindowImage shot(const std::string& name) {
    testing::WindowImage image = testing::capture_when_idle(kTitle, kStepBound);
    char prefix[16];
    std::snprintf(prefix, sizeof prefix, "%02d_", ++shots_taken_);
    const fs::path file = shots_ / (prefix + name + ".png");
    EXPECT_FALSE(image.rgba.empty()) << "the window did not come to rest for " << name;
    if (!image.rgba.empty()) {
      EXPECT_TRUE(testing::write_png(file.string(), image)) << file;
    }
    return image;
  }

  // X input, in window coordinates.
  void move_to(int x, int y) {
    ASSERT_EQ(run({"xdotool", "mousemove", std::to_string(origin_x_ + x), std::to_string(origin_y_ + y)}), 0);
  }
  // Waits, as a person looks, until the window shows the last step's result: frames of a slow
  // machine can take a second.
  void settle() { testing::capture_when_idle(kTitle, std::chrono::seconds(10)); }
  // The pointer rests over the control until the window is still, then a quick click.
  void click(int x, int y) {
    move_to(x, y);
    settle();
    ASSERT_EQ(run({"xdotool", "mousedown", "1"}), 0);
    usleep(100 * 1000);  // a quick click: a longer hold is no tap
    ASSERT_EQ(run({"xdotool", "mouseup", "1"}), 0);
  }
  // A press, moves through the points and a release: one stroke (X button 1 left, 2 middle,
  // 3 right).
  void drag(const std::vector<std::array<int, 2>>& points, const std::string& button = "1") {
    ASSERT_FALSE(points.empty());
    move_to(points[0][0], points[0][1]);
    settle();
    ASSERT_EQ(run({"xdotool", "mousedown", button}), 0);
    for (const auto& point : points) {
      for (int i = 0; i < 2; ++i) move_to(point[0] + i, point[1]);
      usleep(30 * 1000);
    }
    ASSERT_EQ(run({"xdotool", "mouseup", button}), 0);
  }
  void key(const std::string& keys) { ASSERT_EQ(run({"xdotool", "key", keys}), 0); }
  // A key held as long as a person holds it.
  void press(const std::string& name) {
    ASSERT_EQ(run({"xdotool", "keydown", name}), 0);
    usleep(100 * 1000);
    ASSERT_EQ(run({"xdotool", "keyup", name}), 0);
  }
  void type(const std::string& text) { ASSERT_EQ(run({"xdotool", "type", "--delay", "30", text}), 0); }

  // Through the document inspector's button and the save dialog; `writes` counts this
  // program's document writes so far, this one included.
  void save_as(const fs::path& file, std::size_t writes) {
    answer_dialog_with(file);
    key("5");
    click_document_button(kSaveAs);
    const bool written = program_->wait_for("Document Write", writes);
    shot("saved_" + file.filename().string());
    ASSERT_TRUE(written) << program_->output() << "dialogs: " << ::testing::PrintToString(dialogs_shown());
    ASSERT_TRUE(program_->wait_for("Adding notification: Document saved successfully", writes)) << program_->output();
    named_ = true;
    key("5");
  }
  void open_document(const fs::path& file) {
    const std::size_t reads = program_->count("Document Read");
    const std::size_t opened = program_->count("Adding notification: Document opened successfully");
    answer_dialog_with(file);
    key("5");
    click_document_button(kOpen);
    ASSERT_TRUE(program_->wait_for("Document Read", reads + 1)) << program_->output();
    // The document is read on a worker: the panel shows it, and its buttons move, once it is opened.
    ASSERT_TRUE(program_->wait_for("Adding notification: Document opened successfully", opened + 1))
        << program_->output();
    named_ = true;
    key("5");
  }

  // Drops `file` on the window and makes a new document of it with "Create Document".
  void create_document_from(const fs::path& file) {
    ASSERT_TRUE(testing::drop_file(kTitle, file.string(), origin_x_ + kMesh.x, origin_y_ + kMesh.y))
        << program_->output();
    click(kCreateNew.x, kCreateNew.y);
    click(kCreateDocument.x, kCreateDocument.y);
    ASSERT_TRUE(program_->wait_for("Adding notification: Document created successfully")) << program_->output();
    move_to(kViewportCorner.x, kViewportCorner.y);
  }

  // The viewport shows another view: its tab in the viewport inspector, opened and closed by key.
  void show_view(At tab) {
    key("4");
    click(tab.x, tab.y);
    key("4");
  }

  // A button of the document inspector, which sits lower once the document has a file.
  void click_document_button(DocumentButton button) {
    const At at = named_ ? button.named : button.unnamed;
    click(at.x, at.y);
  }

  // As a window manager asks on the close button; the program ends with status 0.
  void close_and_wait() {
    ASSERT_EQ(testing::send_close_request(kTitle), 1);
    if (!program_->wait_exit(kStepBound)) {
      shot("still_open_after_close");
      ADD_FAILURE() << "the program did not end after the close request\n" << program_->output();
    }
  }

  testing::XvfbServer server_{kScreenWidth, kScreenHeight};
  int window_width_ = 1920;
  int window_height_ = 1080;
  fs::path root_, home_, bin_, files_, shots_;
  std::unique_ptr<Program> program_;
  int origin_x_ = 0;
  int origin_y_ = 0;
  int shots_taken_ = 0;
  bool named_ = false;  // the open document has a file
};

// One corner of a unit cube whose faces each take a cell of a 3 x 2 grid of the texture.
struct CubeCorner {
  float position[3];
  float uv[2];
};

// The 24 corners, four per face in winding order, the cube's centre at (x, 0, 0).
std::vector<CubeCorner> cube_corners(float x) {
  const int faces[6][2][3] = {{{1, 0, 0}, {0, 0, -1}}, {{-1, 0, 0}, {0, 0, 1}}, {{0, 1, 0}, {1, 0, 0}},
                              {{0, -1, 0}, {1, 0, 0}}, {{0, 0, 1}, {1, 0, 0}},  {{0, 0, -1}, {-1, 0, 0}}};
  std::vector<CubeCorner> out;
  for (int i = 0; i < 6; ++i) {
    const int* n = faces[i][0];
    const int* u = faces[i][1];
    const int w[3] = {n[1] * u[2] - n[2] * u[1], n[2] * u[0] - n[0] * u[2], n[0] * u[1] - n[1] * u[0]};
    const int corners[4][2] = {{-1, -1}, {1, -1}, {1, 1}, {-1, 1}};
    for (const auto& c : corners) {
      CubeCorner corner{};
      for (int k = 0; k < 3; ++k) corner.position[k] = 0.5f * float(n[k] + c[0] * u[k] + c[1] * w[k]) + x * (k == 0);
      corner.uv[0] = (float(i % 3) + 0.5f + 0.45f * float(c[0])) / 3.0f;
      corner.uv[1] = (float(i / 3) + 0.5f + 0.45f * float(c[1])) / 2.0f;
      out.push_back(corner);
    }
  }
  return out;
}

// The cube at x = 2 as an OBJ with its material.
std::string cube_obj() {
  std::string v, vt, f;
  for (const CubeCorner& c : cube_corners(2.0f)) {
    v += "v " + std::to_string(c.position[0]) + " " + std::to_string(c.position[1]) + " " +
         std::to_string(c.position[2]) + "\n";
    vt += "vt " + std::to_string(c.uv[0]) + " " + std::to_string(c.uv[1]) + "\n";
  }
  for (int i = 0; i < 6; ++i) {
    const std::string b[4] = {std::to_string(4 * i + 1), std::to_string(4 * i + 2), std::to_string(4 * i + 3),
                              std::to_string(4 * i + 4)};
    f += "f " + b[0] + "/" + b[0] + " " + b[1] + "/" + b[1] + " " + b[2] + "/" + b[2] + " " + b[3] + "/" + b[3] + "\n";
  }
  return "mtllib crate.mtl\nusemtl crate\n" + v + vt + f;
}

// The same cube as a binary glTF at x (-2 unless given), with a plain red material:
// positions, texture coordinates and 16-bit indices in one buffer. Without `with_uvs` the mesh
// names no texture coordinates (their accessor stays, unused).
std::string cube_glb(bool with_uvs = true, float x = -2.0f) {
  std::vector<float> positions, uvs;
  std::vector<std::uint16_t> indices;
  for (const CubeCorner& c : cube_corners(x)) {
    positions.insert(positions.end(), c.position, c.position + 3);
    uvs.insert(uvs.end(), c.uv, c.uv + 2);
  }
  for (int i = 0; i < 6; ++i) {
    for (int k : {0, 1, 2, 0, 2, 3}) indices.push_back(std::uint16_t(4 * i + k));
  }
  std::string bin;
  const auto append = [&bin](const void* data, std::size_t size) {
    bin.append(static_cast<const char*>(data), size);
  };
  append(positions.data(), positions.size() * 4);
  append(uvs.data(), uvs.size() * 4);
  append(indices.data(), indices.size() * 2);
  while (bin.size() % 4 != 0) bin.push_back('\0');
  const std::size_t uv_offset = positions.size() * 4, index_offset = uv_offset + uvs.size() * 4;
  std::string json =
      R"({"asset":{"version":"2.0"},"scene":0,"scenes":[{"nodes":[0]}],"nodes":[{"mesh":0,"name":"Box"}],)"
      R"("meshes":[{"name":"Box","primitives":[{"attributes":{"POSITION":0)" + std::string(with_uvs ? R"(,"TEXCOORD_0":1)" : "") +
      R"(},"indices":2,"material":0}]}],)"
      R"("materials":[{"name":"box","pbrMetallicRoughness":{"baseColorFactor":[0.8,0.2,0.2,1]}}],)"
      R"("buffers":[{"byteLength":)" + std::to_string(bin.size()) + R"(}],"bufferViews":[)"
      R"({"buffer":0,"byteOffset":0,"byteLength":)" + std::to_string(uv_offset) + R"(},)"
      R"({"buffer":0,"byteOffset":)" + std::to_string(uv_offset) + R"(,"byteLength":)" + std::to_string(index_offset - uv_offset) + R"(},)"
      R"({"buffer":0,"byteOffset":)" + std::to_string(index_offset) + R"(,"byteLength":)" + std::to_string(indices.size() * 2) + R"(}],)"
      R"("accessors":[{"bufferView":0,"componentType":5126,"count":24,"type":"VEC3","min":[)" + std::to_string(x - 0.5f) +
      R"(,-0.5,-0.5],"max":[)" + std::to_string(x + 0.5f) + R"(,0.5,0.5]},)"
      R"({"bufferView":1,"componentType":5126,"count":24,"type":"VEC2"},)"
      R"({"bufferView":2,"componentType":5123,"count":36,"type":"SCALAR"}]})";
  while (json.size() % 4 != 0) json.push_back(' ');
  std::string glb;
  const auto u32 = [&glb](std::uint32_t v) { glb.append(reinterpret_cast<const char*>(&v), 4); };
  u32(0x46546C67);  // "glTF"
  u32(2);
  u32(std::uint32_t(12 + 8 + json.size() + 8 + bin.size()));
  u32(std::uint32_t(json.size()));
  u32(0x4E4F534A);  // "JSON"
  glb += json;
  u32(std::uint32_t(bin.size()));
  u32(0x004E4942);  // "BIN\0"
  glb += bin;
  return glb;
}

// The files a user brings: an OBJ with its material and texture, a GLB, and a broken
// document and scene file.
void write_user_files(const fs::path& folder) {
  std::ofstream(folder / "crate.obj") << cube_obj();
  std::ofstream(folder / "crate.mtl") << "newmtl crate\nKd 1 1 1\nmap_Kd crate.png\n";
  testing::WindowImage texture;
  texture.width = texture.height = 64;
  for (int y = 0; y < 64; ++y) {
    for (int x = 0; x < 64; ++x) {
      const bool check = ((x / 8) + (y / 8)) % 2 == 0;
      texture.rgba.insert(texture.rgba.end(), {std::uint8_t(check ? 200 : 60), 120, std::uint8_t(check ? 40 : 180), 255});
    }
  }
  testing::write_png((folder / "crate.png").string(), texture);
  std::ofstream(folder / "box.glb", std::ios::binary) << cube_glb();
  std::ofstream(folder / "broken.orv") << "this is not an Orvel document";
  std::ofstream(folder / "broken.glb") << "glTF but not really";
}

// The document's layer stacks as saved in `file`; empty when it cannot be read.
std::vector<model::TextureSet> saved_texture_sets(const fs::path& file) {
  auto loaded = load_document("orv", PersistentFile::file_system(file));
  if (!loaded) return {};
  return std::move(loaded->model.texture_sets);
}

// Pixels of the rectangle [x0, x1) x [y0, y1) whose colour is far from the rectangle's most
// common one: how much the area shows besides its background.
std::size_t ink(const testing::WindowImage& image, int x0, int y0, int x1, int y1) {
  std::vector<std::array<int, 3>> colours;
  std::vector<std::size_t> counts;
  for (int y = y0; y < y1 && y < image.height; ++y) {
    for (int x = x0; x < x1 && x < image.width; ++x) {
      const std::uint8_t* p = &image.rgba[(std::size_t(y) * image.width + x) * 4];
      const std::array<int, 3> c{p[0], p[1], p[2]};
      const auto at = std::find(colours.begin(), colours.end(), c);
      if (at == colours.end()) {
        colours.push_back(c);
        counts.push_back(1);
      } else {
        ++counts[std::size_t(at - colours.begin())];
      }
    }
  }
  if (colours.empty()) return 0;
  const std::array<int, 3> ground = colours[std::size_t(std::max_element(counts.begin(), counts.end()) - counts.begin())];
  std::size_t n = 0;
  for (std::size_t i = 0; i < colours.size(); ++i) {
    const int d = std::abs(colours[i][0] - ground[0]) + std::abs(colours[i][1] - ground[1]) +
                  std::abs(colours[i][2] - ground[2]);
    if (d > 60) n += counts[i];
  }
  return n;
}

// Steps 1, the close of 6 and the start of 7: the first start, the window's close, and a second
// start that finds the user's data and settings as the first one left them.
TEST_F(Journey, FirstStartCloseAndStartAgain) {
  ASSERT_NO_FATAL_FAILURE(start());
  const fs::path settings_file = data_dir() / "settings.toml";
  EXPECT_TRUE(fs::is_regular_file(settings_file));
  const testing::WindowImage first = shot("first_start");
  EXPECT_TRUE(testing::matches_golden(first, ORVEL_LAUNCHER_GOLDEN_DIR, "window_first_start", 12, 400));

  ASSERT_NO_FATAL_FAILURE(close_and_wait());
  EXPECT_EQ(program_->count("SDL3Application quit\n"), 1u) << program_->output();
  const std::string settings_before = read_file(settings_file);
  EXPECT_FALSE(settings_before.empty());

  ASSERT_NO_FATAL_FAILURE(start());
  EXPECT_EQ(program_->count("Copying"), 0u) << program_->output();
  EXPECT_EQ(program_->count("cannot be used"), 0u) << program_->output();
  EXPECT_EQ(read_file(settings_file), settings_before);
  shot("second_start");
  ASSERT_NO_FATAL_FAILURE(close_and_wait());
}

// Processor time the process has used so far, all its threads, in seconds; negative when it
// cannot be read.
double process_cpu_seconds(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // The command name may hold spaces: the fields counted here follow its closing parenthesis.
  const std::size_t close = text.rfind(')');
  if (close == std::string::npos) return -1.0;
  std::istringstream fields(text.substr(close + 2));
  std::string field;
  unsigned long long user = 0, system = 0;
  // State is field 3; user time is 14 and system time 15.
  for (int i = 3; i <= 15 && fields >> field; ++i) {
    if (i == 14) user = std::stoull(field);
    if (i == 15) system = std::stoull(field);
  }
  return static_cast<double>(user + system) / static_cast<double>(sysconf(_SC_CLK_TCK));
}

// Left alone after it started, the main window draws nothing and costs next to no processor
// time: the loop waits for input instead of running empty frames. Processor time, not wall
// time, so a busy machine does not fail it.
TEST_F(Journey, AnUntouchedWindowPresentsNothingAndRests) {
  setenv("ORVEL_REPORT_FRAMES", "1", 1);
  start();
  unsetenv("ORVEL_REPORT_FRAMES");
  ASSERT_FALSE(HasFatalFailure());
  // The first frame is reported by the loop's first pass, which may still be at work.
  ASSERT_TRUE(program_->wait_for("Frames presented: ", 1, kStepBound)) << program_->output();
  // Start-up work (the demo's previews, the first frames) ends: no frame for 3 s in a row.
  std::size_t frames = program_->count("Frames presented: ");
  for (auto quiet_since = Clock::now(), until = Clock::now() + kStepBound;
       Clock::now() - quiet_since < seconds(3) && Clock::now() < until; usleep(100 * 1000)) {
    const std::size_t now = program_->count("Frames presented: ");
    if (now != frames) quiet_since = Clock::now();
    frames = now;
  }
  const double cpu_before = process_cpu_seconds(program_->pid());
  const auto wall_before = Clock::now();
  std::this_thread::sleep_for(seconds(10));
  const double cpu = process_cpu_seconds(program_->pid()) - cpu_before;
  const double wall = std::chrono::duration<double>(Clock::now() - wall_before).count();
  ASSERT_GE(cpu_before, 0.0);
  EXPECT_EQ(program_->count("Frames presented: "), frames) << program_->output();
  EXPECT_LT(cpu / wall, 0.01) << cpu << " s of processor time in " << wall << " s";
  shot("idle");
  ASSERT_NO_FATAL_FAILURE(close_and_wait());
}

// A file dialog that never shows a window lives on: the main window keeps painting, takes no
// input meanwhile and says why, and SIGTERM still ends the program and the dialog.
TEST_F(Journey, ADialogThatLostItsWindowFreezesNothing) {
  ASSERT_NO_FATAL_FAILURE(start());
  ASSERT_NO_FATAL_FAILURE(save_as(files_ / "first.orv", 1));
  // From now on a dialog shows no window and never answers; it notes its process ids.
  const fs::path pids = root_ / "zenity.pids";
  std::ofstream(bin_ / "zenity") << "#!/bin/sh\n"
                                 << "sleep 600 &\n"
                                 << "echo $$ $! > '" << pids.string() << "'\n"
                                 << "wait\n";
  key("5");
  click_document_button(kOpen);
  pid_t shell = 0, child = 0;
  for (const auto until = Clock::now() + kStepBound; Clock::now() < until && !shell; usleep(50 * 1000)) {
    std::ifstream in(pids);
    in >> shell >> child;
  }
  ASSERT_GT(shell, 0) << "the open dialog was not started";
  // At once, while the save notice still shows.
  usleep(300 * 1000);
  const testing::WindowImage before = testing::capture_window(kTitle);
  testing::write_png((shots_ / "dialog_open_notice_shown.png").string(), before);

  // Input meant for the window (closing the inspector, a stroke) is not taken; the first key
  // says why in a notice.
  key("5");
  drag(kStrokeC);
  const char* told = "Adding notification: A file dialog is open: answer it or close it to go on.";
  for (const auto until = Clock::now() + kStepBound; Clock::now() < until && program_->count(told) == 0;) {
    usleep(50 * 1000);
  }
  EXPECT_EQ(program_->count(told), 1u) << program_->output();
  shot("dropped_input_told");
  // The save notice runs out on its own: only a window that keeps painting shows that.
  usleep(11 * 1000 * 1000);
  const testing::WindowImage after = shot("dialog_open_notice_gone");
  ASSERT_EQ(before.rgba.size(), after.rgba.size());
  EXPECT_NE(before.rgba, after.rgba) << "the window was not painted while the dialog was open";
  // The inspector is still open and the mesh unpainted: the left third and the mesh look the same.
  EXPECT_EQ(differing(before, after, 0, 61, 400, 700, 0), 0u) << "the window took a key while the dialog was open";
  EXPECT_EQ(differing(before, after, 1051, 401, 1300, 600, 0), 0u)
      << "the window took a stroke while the dialog was open";

  program_->signal(SIGTERM);
  EXPECT_TRUE(program_->wait_exit(kStepBound)) << "SIGTERM did not end the program\n" << program_->output();
  for (pid_t pid : {shell, child}) {
    bool gone = false;
    for (int i = 0; i < 200 && !gone; ++i, usleep(50 * 1000)) {
      std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
      std::string line;
      gone = !std::getline(stat, line) || line.find(") Z ") != std::string::npos;
    }
    EXPECT_TRUE(gone) << "the dialog process " << pid << " outlived the program";
    if (!gone) kill(pid, SIGKILL);
  }
}

// The real dialog program: its window destroyed by another program, it lives on without one.
// The window says why it waits, the dialog is ended after a short wait, and the window takes
// input again.
TEST_F(Journey, ARealDialogWhoseWindowWasDestroyedIsEnded) {
  if (access("/usr/bin/zenity", X_OK) != 0) GTEST_SKIP() << "zenity is not installed";
  ASSERT_NO_FATAL_FAILURE(start());
  std::ofstream(bin_ / "zenity") << "#!/bin/sh\nexec /usr/bin/zenity \"$@\"\n";
  key("5");
  click_document_button(kOpen);
  int x = 0, y = 0;
  for (const auto until = Clock::now() + kStepBound; Clock::now() < until && !testing::window_origin("zenity", x, y);) {
    usleep(200 * 1000);
  }
  ASSERT_TRUE(testing::window_origin("zenity", x, y)) << "the open dialog was not shown";
  usleep(1000 * 1000);  // shown for a moment, as a person looks at it
  ASSERT_EQ(testing::destroy_windows("zenity"), 1);
  const auto closed = Clock::now();
  const char* ended = "The file dialog's window was closed but its program went on: ended as cancelled";
  for (const auto until = Clock::now() + kStepBound; Clock::now() < until && program_->count(ended) == 0;) {
    usleep(100 * 1000);
  }
  ASSERT_EQ(program_->count(ended), 1u) << program_->output();
  EXPECT_GE(Clock::now() - closed, std::chrono::milliseconds(1500));
  const testing::WindowImage before = shot("dialog_ended");
  // The window takes input again: a click on the document inspector's tab closes it. (A click:
  // without a window manager the keyboard focus went with the destroyed window.)
  click(295, 21);
  const testing::WindowImage after = shot("click_taken_after_the_dialog");
  EXPECT_GT(differing(before, after, 0, 61, 400, 700), 0u) << "the window took no click after the dialog ended";
  ASSERT_NO_FATAL_FAILURE(close_and_wait());
}

// Steps 2 to 9 in order; the At positions above are read off this test's screenshots.
TEST_F(Journey, ImportPaintUndoSaveReopenAndErrors) {
  write_user_files(files_);
  ASSERT_NO_FATAL_FAILURE(start());
  const fs::path settings_file = data_dir() / "settings.toml";

  // 2. An OBJ with its material and texture, then a GLB, each dropped on the window and added
  // to the current document.
  for (const char* name : {"crate.obj", "box.glb"}) {
    SCOPED_TRACE(name);
    const std::size_t surfaces = program_->count("  Added surface '");
    ASSERT_TRUE(testing::drop_file(kTitle, (files_ / name).string(), origin_x_ + kMesh.x, origin_y_ + kMesh.y))
        << program_->output();
    shot(std::string("import_question_") + name);
    click(kAddToCurrent.x, kAddToCurrent.y);
    EXPECT_TRUE(program_->wait_for("  Added surface '", surfaces + 1)) << program_->output();
    shot(std::string("imported_") + name);
  }

  // 3. Strokes of the paint brush across the model in the 3D view and one across the texture in
  // the UV view (picked in the viewport inspector), a save (the state undo and redo come back
  // to), then another colour and a larger radius and one more stroke.
  ASSERT_NO_FATAL_FAILURE(drag(kStrokeA));
  ASSERT_NO_FATAL_FAILURE(drag(kStrokeB));
  const fs::path two_strokes = files_ / "two_strokes.orv";
  ASSERT_NO_FATAL_FAILURE(save_as(two_strokes, 1));
  show_view(kUvViewTab);
  ASSERT_NO_FATAL_FAILURE(drag(kStrokeUv));
  shot("uv_stroke");
  show_view(kSceneViewTab);
  shot("three_strokes");
  const fs::path three_strokes = files_ / "three_strokes.orv";
  ASSERT_NO_FATAL_FAILURE(save_as(three_strokes, 2));
  EXPECT_FALSE(saved_texture_sets(three_strokes) == saved_texture_sets(two_strokes))
      << "the stroke in the UV view painted nothing";
  click(kColorSwatch.x, kColorSwatch.y);
  click(kColorSquare.x, kColorSquare.y);
  shot("colour_changed");
  click(kViewportCorner.x, kViewportCorner.y);  // a press outside closes the popover
  for (int i = 0; i < 3; ++i) key("bracketright");
  move_to(kMesh.x, kMesh.y);
  shot("radius_larger");
  ASSERT_NO_FATAL_FAILURE(drag(kStrokeC));
  shot("third_stroke");

  // 4. Undo twice, redo twice: the canvas is the saved one of three strokes. The last stroke
  // crossed the box, which is not the active surface, and painted nothing, so the two steps
  // undone are the stroke in the UV view and the box's import.
  key("ctrl+z");
  key("ctrl+z");
  key("ctrl+shift+z");
  key("ctrl+shift+z");
  shot("undo_redo");

  // 5. A new layer with another blend mode, painted on, then hidden.
  key("2");
  click(kNewCanvasLayer.x, kNewCanvasLayer.y);
  shot("layer_added");
  click(kLayerBlendMode.x, kLayerBlendMode.y);
  click(kMultiply.x, kMultiply.y);
  shot("blend_mode_set");
  key("2");
  ASSERT_NO_FATAL_FAILURE(drag(kStrokeC));
  shot("painted_on_new_layer");
  key("2");
  click(kLayerVisibility.x, kLayerVisibility.y);
  shot("layer_hidden");
  key("2");

  // 6. Saved under a new name; the window's close ends the program; the settings survive.
  const fs::path saved = files_ / "journey.orv";
  ASSERT_NO_FATAL_FAILURE(save_as(saved, 3));
  const std::vector<model::TextureSet> expected = saved_texture_sets(three_strokes);
  const std::vector<model::TextureSet> sets = saved_texture_sets(saved);
  ASSERT_FALSE(expected.empty());
  ASSERT_FALSE(sets.empty());
  ASSERT_EQ(sets[0].layers.size(), expected[0].layers.size() + 1);
  for (std::size_t i = 0; i < expected[0].layers.size(); ++i) {
    EXPECT_TRUE(sets[0].layers[i] == expected[0].layers[i]) << "layer " << i << " differs from the three strokes";
  }
  const model::CanvasLayer& added = sets[0].layers.back();
  EXPECT_EQ(added.blend_mode, model::BlendMode::Multiply);
  EXPECT_FALSE(added.visible);
  ASSERT_NO_FATAL_FAILURE(close_and_wait());
  EXPECT_EQ(program_->count("SDL3Application quit\n"), 1u) << program_->output();
  const std::string settings_before = read_file(settings_file);
  EXPECT_FALSE(settings_before.empty());

  // 7. Started again, the saved document opened: the same layers in the same order, texel for
  // texel.
  ASSERT_NO_FATAL_FAILURE(start());
  EXPECT_EQ(program_->count("Copying"), 0u) << program_->output();
  EXPECT_EQ(read_file(settings_file), settings_before);
  ASSERT_NO_FATAL_FAILURE(open_document(saved));
  shot("reopened");
  const fs::path resaved = files_ / "resaved.orv";
  ASSERT_NO_FATAL_FAILURE(save_as(resaved, 1));
  EXPECT_TRUE(saved_texture_sets(resaved) == sets);

  // 8. The default export profile written as PNG files into a folder picked in the folder
  // dialog, then shared as one zipped file through the save dialog; each PNG is the export of
  // the saved document.
  const fs::path exported = files_ / "export";
  fs::create_directories(exported);
  answer_dialog_with(exported);
  key("5");
  click_document_button(kConfigureExport);
  click(kCreateDefaultExport.x, kCreateDefaultExport.y);
  shot("export_profile");
  click(kExportAllInModal.x, kExportAllInModal.y);
  ASSERT_TRUE(program_->wait_for("Adding notification: Exported")) << program_->output();
  std::vector<fs::path> pngs;
  for (const auto& entry : fs::directory_iterator(exported)) {
    if (entry.path().extension() == ".png") pngs.push_back(entry.path());
  }
  shot("exported");
  ASSERT_FALSE(pngs.empty()) << program_->output();
  // Shared files are saved into a folder picked in a second folder dialog.
  const fs::path shared_folder = files_ / "shared";
  fs::create_directories(shared_folder);
  const fs::path shared = shared_folder / "export.zip";
  answer_dialog_with(shared_folder);
  click(kShareAllInModal.x, kShareAllInModal.y);
  // Complete once the archive's end record is written.
  const std::string end_record("PK\x05\x06", 4);
  for (const auto until = Clock::now() + kStepBound;
       read_file(shared).find(end_record) == std::string::npos && Clock::now() < until;) {
    usleep(200 * 1000);
  }
  click(kViewportCorner.x, kViewportCorner.y);  // a press on the backdrop closes the profile editor
  key("5");
  shot("shared");
  const std::string zip = read_file(shared);
  ASSERT_GE(zip.size(), 4u) << program_->output() << "dialogs: " << ::testing::PrintToString(dialogs_shown());
  EXPECT_EQ(zip.substr(0, 4), std::string("PK\x03\x04", 4));
  for (const fs::path& png : pngs) EXPECT_NE(zip.find(png.filename().string()), std::string::npos) << png;

  const fs::path with_profile = files_ / "with_profile.orv";
  ASSERT_NO_FATAL_FAILURE(save_as(with_profile, 2));
  auto document = load_document("orv", PersistentFile::file_system(with_profile));
  ASSERT_TRUE(document);
  const model::Model& model = document->model;
  EXPECT_EQ(model.export_profile.textures.size(), pngs.size());
  for (const model::ExportTexture& texture : model.export_profile.textures) {
    const std::optional<ExportImage> expected_image = render_export_texture(model, texture);
    ASSERT_TRUE(expected_image);
    const LoadedImage& want = expected_image->image;
    const fs::path file = exported / (want.name + ".png");
    SCOPED_TRACE(file.string());
    const testing::WindowImage got = testing::read_png(file.string());
    ASSERT_EQ(got.width, int(want.width));
    ASSERT_EQ(got.height, int(want.height));
    std::size_t differing = 0;
    for (std::size_t i = 0; i < want.pixels.size(); ++i) {
      const float channels[4] = {want.pixels[i].x, want.pixels[i].y, want.pixels[i].z, want.pixels[i].w};
      for (int c = 0; c < 4; ++c) {
        const int expected = int(std::lround(std::clamp(channels[c], 0.0f, 1.0f) * 255.0f));
        if (std::abs(int(got.rgba[4 * i + c]) - expected) > 1) ++differing;
      }
    }
    EXPECT_EQ(differing, 0u);
  }

  // 9. A broken document and a broken scene file, through the same paths: an error for each and
  // the document as it was.
  answer_dialog_with(files_ / "broken.orv");
  key("5");
  click_document_button(kOpen);
  shot("broken_document");
  click(kDialogCancel.x, kDialogCancel.y);
  key("5");
  ASSERT_TRUE(testing::drop_file(kTitle, (files_ / "broken.glb").string(), origin_x_ + kMesh.x, origin_y_ + kMesh.y));
  EXPECT_TRUE(program_->wait_for("Adding notification: Failed to import scene from broken.glb"))
      << program_->output();
  shot("broken_scene");
  const fs::path after = files_ / "after_errors.orv";
  ASSERT_NO_FATAL_FAILURE(save_as(after, 3));
  EXPECT_TRUE(saved_texture_sets(after) == sets);

  ASSERT_NO_FATAL_FAILURE(close_and_wait());
}

// A profile of more than twenty textures: the list scrolls inside the fixed-size modal, and
// "Export All" stays where it is and exports.
TEST_F(Journey, ALongExportProfileScrollsAndExportAllStaysReachable) {
  ASSERT_NO_FATAL_FAILURE(start());
  shot("status_bar_camera_button_at_the_right_end");
  const fs::path exported = files_ / "long_export";
  fs::create_directories(exported);
  answer_dialog_with(exported);
  key("5");
  click_document_button(kConfigureExport);
  click(kCreateDefaultExport.x, kCreateDefaultExport.y);
  for (int i = 0; i < 20; ++i) click(kNewExportTexture.x, kNewExportTexture.y);
  move_to(kExportList.x, kExportList.y);
  settle();
  const testing::WindowImage before = shot("export_profile_long");
  for (int i = 0; i < 10; ++i) ASSERT_EQ(run({"xdotool", "click", "5"}), 0);  // the wheel, down
  settle();
  const testing::WindowImage after = shot("export_profile_scrolled");
  EXPECT_GT(differing(before, after, 570, 290, 950, 740, 0), 0u) << "the texture list did not scroll";
  click(kExportAllInModal.x, kExportAllInModal.y);
  ASSERT_TRUE(program_->wait_for("Adding notification: Exported")) << program_->output();
  std::size_t pngs = 0;
  for (const auto& entry : fs::directory_iterator(exported)) pngs += entry.path().extension() == ".png";
  shot("long_export_exported");
  EXPECT_GT(pngs, 0u) << program_->output();
  // The new profile is unsaved work: with the modal closed, closing asks about it.
  key("Escape");
  ASSERT_EQ(testing::send_close_request(kTitle), 1);
  shot("long_export_close_asks");
  click(kDontSave.x, kDontSave.y);
  EXPECT_TRUE(program_->wait_exit(kStepBound)) << program_->output();
}

// Steps 3, 4, 6 and 7 with the brush the demo starts with: two strokes, undone twice and redone
// once, saved through the save dialog, the window closed, and the document opened again.
TEST_F(Journey, PaintUndoSaveCloseAndOpenAgain) {
  ASSERT_NO_FATAL_FAILURE(start());
  ASSERT_NO_FATAL_FAILURE(drag(kStrokeA));
  const fs::path one_stroke = files_ / "one_stroke.orv";
  ASSERT_NO_FATAL_FAILURE(save_as(one_stroke, 1));
  ASSERT_NO_FATAL_FAILURE(drag(kStrokeB));
  shot("two_strokes");
  key("ctrl+z");
  key("ctrl+z");
  key("ctrl+shift+z");
  shot("undo_redo");
  const fs::path saved = files_ / "journey.orv";
  ASSERT_NO_FATAL_FAILURE(save_as(saved, 2));
  const std::vector<model::TextureSet> sets = saved_texture_sets(saved);
  ASSERT_FALSE(sets.empty());
  EXPECT_TRUE(sets == saved_texture_sets(one_stroke)) << "undo twice and redo once is not the first stroke";
  ASSERT_NO_FATAL_FAILURE(close_and_wait());

  ASSERT_NO_FATAL_FAILURE(start());
  ASSERT_NO_FATAL_FAILURE(open_document(saved));
  shot("reopened");
  const fs::path resaved = files_ / "resaved.orv";
  ASSERT_NO_FATAL_FAILURE(save_as(resaved, 1));
  EXPECT_TRUE(saved_texture_sets(resaved) == sets) << "the opened document differs from the saved one";
  ASSERT_NO_FATAL_FAILURE(close_and_wait());
}

// Every paint colour of the document saved in `file`; empty when it cannot be read.
std::vector<model::PickedColor> saved_paint_colours(const fs::path& file) {
  auto loaded = load_document("orv", PersistentFile::file_system(file));
  if (!loaded) return {};
  std::vector<model::PickedColor> colours;
  auto add = [&](const model::Domain& domain) {
    auto held = domain.paint_color.borrow();
    colours.push_back(held->primary.value);
    colours.push_back(held->secondary.value);
  };
  for (const model::Domain& domain : loaded->model.domains.custom) add(domain);
  add(loaded->model.domains.mask);
  return colours;
}

// A colour picked in the tool strip's popover after a save is work: closing asks. "Don't
// Save" leaves the file with the colour it had; in a second run "Save" writes the new one,
// picked with a click this time.
TEST_F(Journey, AColourChangedAfterSavingAsksBeforeClosing) {
  ASSERT_NO_FATAL_FAILURE(start());
  const fs::path file = files_ / "colour.orv";
  ASSERT_NO_FATAL_FAILURE(save_as(file, 1));
  const std::vector<model::PickedColor> saved = saved_paint_colours(file);
  ASSERT_FALSE(saved.empty());
  const std::string saved_bytes = read_file(file);

  // The pick is a drag inside the popover's saturation/value square, or a click there: the
  // click's release may come a frame (over a tap's 0.2 s) after its press.
  auto pick_colour_and_close = [&](const std::string& name, bool by_click) {
    click(kColorSwatch.x, kColorSwatch.y);
    const testing::WindowImage open = shot(name + "_popover");
    if (by_click) {
      click(150, 360);
    } else {
      ASSERT_NO_FATAL_FAILURE(drag({{120, 330}, {150, 360}, {175, 385}}));
    }
    const testing::WindowImage picked = shot_after_change(name + "_colour_picked", open, 1000);
    EXPECT_GT(differing(picked, open, 0, 140, 70, 250, 0), 100u) << "the swatch kept its colour";
    click(kViewportCorner.x, kViewportCorner.y);  // a press outside closes the popover
    const testing::WindowImage before = shot(name + "_before_close");
    ASSERT_EQ(testing::send_close_request(kTitle), 1);
    const testing::WindowImage asked = shot_after_change(name + "_close_asks", before, 1000);
    ASSERT_FALSE(program_->exited()) << "the program closed without asking\n" << program_->output();
    EXPECT_GT(differing(asked, before, asked.width / 2 - 200, asked.height / 2 - 40, asked.width / 2 + 200,
                        asked.height / 2 + 40, 0),
              1000u)
        << "no question was shown";
  };

  ASSERT_NO_FATAL_FAILURE(pick_colour_and_close("first_run", false));
  click(kDontSave.x, kDontSave.y);
  EXPECT_TRUE(program_->wait_exit(kStepBound)) << program_->output();
  EXPECT_EQ(read_file(file), saved_bytes) << "Don't Save changed the file";

  ASSERT_NO_FATAL_FAILURE(start());
  ASSERT_NO_FATAL_FAILURE(open_document(file));
  ASSERT_NO_FATAL_FAILURE(pick_colour_and_close("second_run", true));
  click(kSaveAtQuestion.x, kSaveAtQuestion.y);
  EXPECT_TRUE(program_->wait_exit(kStepBound)) << program_->output();
  const std::vector<model::PickedColor> kept = saved_paint_colours(file);
  ASSERT_EQ(kept.size(), saved.size());
  EXPECT_NE(kept, saved) << "Save did not write the new colour";
}

// Escape in the colour popover's hexadecimal field puts back the colour from before the edit:
// the document stays as saved, and closing asks nothing.
TEST_F(Journey, EscapeInTheHexFieldKeepsTheColour) {
  ASSERT_NO_FATAL_FAILURE(start());
  const fs::path file = files_ / "hex.orv";
  ASSERT_NO_FATAL_FAILURE(save_as(file, 1));
  const std::string saved = read_file(file);
  click(kColorSwatch.x, kColorSwatch.y);
  shot("popover");
  // The chart's menu shows the field.
  click(kColorChartMenu.x, kColorChartMenu.y);
  shot("chart_menu");
  click(kHexSwitch.x, kHexSwitch.y);
  shot("hex_switched_on");
  click(kColorChartMenu.x, kColorChartMenu.y);
  const testing::WindowImage before = shot("hex_shown");
  click(kHexField.x, kHexField.y);
  key("ctrl+a");
  type("00FF00");
  const testing::WindowImage typed = shot("hex_typed");
  EXPECT_GT(differing(typed, before, kHexField.x - 60, kHexField.y - 12, kHexField.x + 60, kHexField.y + 12, 0), 0u)
      << "the field took no text";
  key("Escape");
  settle();
  const testing::WindowImage escaped = shot("hex_escaped");
  EXPECT_EQ(differing(escaped, before, 0, 140, 70, 250, 0), 0u) << "the swatch took the typed colour";
  click(kViewportCorner.x, kViewportCorner.y);  // a press outside closes the popover
  shot("popover_closed");
  ASSERT_EQ(testing::send_close_request(kTitle), 1);
  if (!program_->wait_exit(kStepBound)) {
    shot("close_asks");
    ADD_FAILURE() << "closing asked about a colour that was put back";
  }
  EXPECT_EQ(read_file(file), saved);
}

// A click on the layer that is already active changes nothing the file holds: a saved document
// stays saved, and closing asks nothing.
TEST_F(Journey, ClickingTheActiveLayerLeavesTheDocumentSaved) {
  ASSERT_NO_FATAL_FAILURE(start());
  const fs::path file = files_ / "layers.orv";
  ASSERT_NO_FATAL_FAILURE(save_as(file, 1));
  key("2");
  shot("layer_inspector");
  click(kActiveLayer.x, kActiveLayer.y);
  shot("active_layer_clicked");
  key("2");
  shot("before_close");
  ASSERT_EQ(testing::send_close_request(kTitle), 1);
  if (!program_->wait_exit(kStepBound)) {
    shot("close_asks");
    ADD_FAILURE() << "closing asked about a document that is as it was saved";
  }
}

// Save As over the first file's name typed without its extension: the program would write
// that file, so it asks first, and answering No leaves it byte for byte as it was.
TEST_F(Journey, SaveAsOverTheFirstNameWithoutItsExtensionAsks) {
  ASSERT_NO_FATAL_FAILURE(start());
  ASSERT_NO_FATAL_FAILURE(drag(kStrokeA));
  const fs::path first = files_ / "first.orv";
  ASSERT_NO_FATAL_FAILURE(save_as(first, 1));
  const std::string saved = read_file(first);
  ASSERT_FALSE(saved.empty());
  ASSERT_NO_FATAL_FAILURE(drag(kStrokeB));

  answer_dialog_with(files_ / "first");
  key("5");
  const testing::WindowImage before = shot("before_save_as_first");
  click_document_button(kSaveAs);
  const testing::WindowImage asked = shot("save_as_first_asks");
  // The question is a card over the middle of the window.
  auto middle_differs = [](const testing::WindowImage& a, const testing::WindowImage& b) {
    return differing(a, b, a.width / 2 - 200, a.height / 2 - 40, a.width / 2 + 200, a.height / 2 + 40, 0) > 1000;
  };
  EXPECT_TRUE(middle_differs(before, asked)) << "no question was shown";
  EXPECT_EQ(program_->count("Document Write"), 1u) << program_->output();

  click(kConflictCancel.x, kConflictCancel.y);
  const testing::WindowImage answered = shot("answered_no");
  EXPECT_FALSE(middle_differs(before, answered)) << "the question is still shown";
  EXPECT_EQ(program_->count("Document Write"), 1u) << program_->output();
  EXPECT_EQ(read_file(first), saved) << "the first file changed";
  EXPECT_FALSE(fs::exists(files_ / "first"));
  // The dialog was asked for a name once and asked nothing itself.
  EXPECT_EQ(dialogs_shown().size(), 2u) << ::testing::PrintToString(dialogs_shown());
}

// The camera keys and the wheel as a new user tries them: Space and a left drag orbit the
// model and paint nothing, and the wheel over the UV view zooms it.
TEST_F(Journey, SpaceDragOrbitsAndTheWheelZoomsTheUvView) {
  ASSERT_NO_FATAL_FAILURE(start());
  const fs::path before = files_ / "before_orbit.orv";
  ASSERT_NO_FATAL_FAILURE(save_as(before, 1));
  move_to(kViewportCorner.x, kViewportCorner.y);
  const testing::WindowImage still = shot("before_orbit");

  ASSERT_EQ(run({"xdotool", "keydown", "space"}), 0);
  ASSERT_NO_FATAL_FAILURE(drag(kStrokeA));
  ASSERT_EQ(run({"xdotool", "keyup", "space"}), 0);
  move_to(kViewportCorner.x, kViewportCorner.y);
  const testing::WindowImage orbited = shot("space_drag_orbited");
  EXPECT_FALSE(orbited.rgba == still.rgba) << "Space and a drag did not move the view";
  const fs::path after = files_ / "after_orbit.orv";
  ASSERT_NO_FATAL_FAILURE(save_as(after, 2));
  EXPECT_TRUE(saved_texture_sets(after) == saved_texture_sets(before)) << "Space and a drag painted";

  show_view(kUvViewTab);
  move_to(kMesh.x, kMesh.y);
  const testing::WindowImage uv = shot("uv_view");
  for (int i = 0; i < 3; ++i) ASSERT_EQ(run({"xdotool", "click", "4"}), 0);
  const testing::WindowImage zoomed = shot("uv_view_wheel_zoomed");
  EXPECT_FALSE(zoomed.rgba == uv.rgba) << "the wheel did not zoom the UV view";
  // The view shown and its camera are kept in the document: closing asks about them.
  ASSERT_EQ(testing::send_close_request(kTitle), 1);
  click(kDontSave.x, kDontSave.y);
  EXPECT_TRUE(program_->wait_exit(kStepBound)) << program_->output();
}

// The tool inspector of the brush the demo starts with: every tab shows its own content below
// the tabs (the preset list, the brush's modules, the paint settings, the influence options).
TEST_F(Journey, TheToolInspectorShowsEachTabOfTheBrush) {
  ASSERT_NO_FATAL_FAILURE(start());
  key("1");
  shot("tool_inspector");
  const char* names[] = {"presets", "settings", "paint", "influence"};
  std::vector<testing::WindowImage> pages;
  for (int tab = 0; tab < 4; ++tab) {
    SCOPED_TRACE(names[tab]);
    click(kToolTabs[tab].x, kToolTabs[tab].y);
    move_to(kViewportCorner.x, kViewportCorner.y);
    pages.push_back(shot(std::string("tool_tab_") + names[tab]));
    // Below the tabs, down to the window's bottom: rows of text and controls, not one line.
    EXPECT_GT(ink(pages.back(), 10, kToolTabs[0].y + 30, 320, 1070), 1200u);
    for (int before = 0; before < tab; ++before) {
      EXPECT_GT(differing(pages[std::size_t(before)], pages.back(), 0, kToolTabs[0].y + 30, 330, 1070), 1000u)
          << "the page looks like the " << names[before] << " page";
    }
  }
  ASSERT_NO_FATAL_FAILURE(close_and_wait());
}

// Where the shot shows something other than the viewport's background inside the rectangle
// [x0, x1) x [y0, y1): {left, top, right, bottom}, all -1 when nothing.
std::array<int, 4> content_box(const testing::WindowImage& image, int x0, int y0, int x1, int y1) {
  const std::uint8_t* ground = &image.rgba[(std::size_t(y0) * image.width + x0) * 4];
  std::array<int, 4> box{-1, -1, -1, -1};
  for (int y = y0; y < y1 && y < image.height; ++y) {
    for (int x = x0; x < x1 && x < image.width; ++x) {
      const std::uint8_t* p = &image.rgba[(std::size_t(y) * image.width + x) * 4];
      if (std::abs(p[0] - ground[0]) + std::abs(p[1] - ground[1]) + std::abs(p[2] - ground[2]) <= 60) continue;
      if (box[0] < 0) box = {x, y, x, y};
      box = {std::min(box[0], x), std::min(box[1], y), std::max(box[2], x), std::max(box[3], y)};
    }
  }
  return box;
}

// Clicks that paint nothing change nothing: the frame button frames (the same view from
// wherever the camera was), the projection button opens its menu (Escape closes it), an empty
// spot of the viewport does nothing, and the window closes without asking about unsaved changes.
TEST_F(Journey, ClicksThatPaintNothingLeaveTheDocumentUnchanged) {
  ASSERT_NO_FATAL_FAILURE(start());
  const testing::WindowImage at_start = shot("framed_at_start");
  // Wheel clicks over the model (4 in, 5 out), then a shot with the pointer off the model
  // that must differ from `before` in at least `changed` pixels.
  auto zoom_and_shoot = [&](const char* button, int clicks, const char* name, const testing::WindowImage& before,
                            std::size_t changed, const char* failure) {
    move_to(kMesh.x, kMesh.y);
    settle();
    for (int i = 0; i < clicks; ++i) EXPECT_EQ(run({"xdotool", "click", button}), 0);
    move_to(kViewportCorner.x, kViewportCorner.y);
    testing::WindowImage image = shot_after_change(name, before, changed);
    EXPECT_GT(differing(before, image, 100, 100, 1800, 1000), changed) << failure;
    return image;
  };
  const testing::WindowImage zoomed =
      zoom_and_shoot("5", 6, "zoomed_out", at_start, 100000u, "the wheel did not move the camera");
  click(kFrameButton.x, kFrameButton.y);
  move_to(kViewportCorner.x, kViewportCorner.y);
  const testing::WindowImage framed = shot_after_change("framed_by_the_button", zoomed, 100000u);
  EXPECT_GT(differing(zoomed, framed, 100, 100, 1800, 1000), 100000u) << "the frame button did not move the camera";
  // The whole model in view, about the viewport's middle (the strip's right edge to the window's).
  const std::array<int, 4> box = content_box(framed, 100, 100, 1780, 1020);
  EXPECT_GT(box[0], 100);
  EXPECT_GT(box[1], 100);
  EXPECT_LT(box[2], 1779);
  EXPECT_LT(box[3], 1019);
  EXPECT_NEAR((box[0] + box[2]) / 2, 1000, 40) << box[0] << ".." << box[2];
  EXPECT_NEAR((box[1] + box[3]) / 2, 540, 40) << box[1] << ".." << box[3];
  // From another view the button comes back to the same one.
  ASSERT_EQ(run({"xdotool", "keydown", "space"}), 0);
  ASSERT_NO_FATAL_FAILURE(drag(kStrokeA));
  ASSERT_EQ(run({"xdotool", "keyup", "space"}), 0);
  const testing::WindowImage moved =
      zoom_and_shoot("4", 3, "orbited_and_zoomed", framed, 50000u, "Space and a drag did not move the camera");
  click(kFrameButton.x, kFrameButton.y);
  move_to(kViewportCorner.x, kViewportCorner.y);
  const testing::WindowImage reframed = shot_after_change("framed_again", moved, 50000u);
  EXPECT_LT(differing(framed, reframed, 100, 100, 1800, 1000), 2000u) << "the frame button framed another view";

  click(kProjectionButton.x, kProjectionButton.y);
  move_to(kViewportCorner.x, kViewportCorner.y);
  // The menu's card, below the corner buttons and the gizmo (whose shades follow the pointer).
  const std::array<int, 4> card = {1600, 100, 1910, 185};
  const testing::WindowImage menu = shot_after_change("projection_menu", reframed, 2000u, card);
  EXPECT_GT(differing(reframed, menu, card[0], card[1], card[2], card[3]), 2000u) << "the projection menu did not open";
  key("Escape");
  const testing::WindowImage closed = shot_after_change("projection_menu_closed", menu, 2000u, card);
  EXPECT_EQ(differing(reframed, closed, card[0], card[1], card[2], card[3]), 0u) << "Escape left the menu open";
  click(kViewportCorner.x, kViewportCorner.y);
  ASSERT_NO_FATAL_FAILURE(close_and_wait());
}

// One click on the model lays one dab, and it is an undo step of its own.
TEST_F(Journey, OneClickOnTheModelPaints) {
  ASSERT_NO_FATAL_FAILURE(start());
  const fs::path before = files_ / "before.orv";
  ASSERT_NO_FATAL_FAILURE(save_as(before, 1));
  click(kMesh.x, kMesh.y);
  shot("one_click");
  const fs::path after = files_ / "after.orv";
  ASSERT_NO_FATAL_FAILURE(save_as(after, 2));
  EXPECT_FALSE(saved_texture_sets(after) == saved_texture_sets(before)) << "the click painted nothing";
  key("ctrl+z");
  // The next save's notice is shown only once this one's ran out.
  std::this_thread::sleep_for(seconds(9));
  const fs::path undone = files_ / "undone.orv";
  ASSERT_NO_FATAL_FAILURE(save_as(undone, 3));
  EXPECT_TRUE(saved_texture_sets(undone) == saved_texture_sets(before));
  ASSERT_NO_FATAL_FAILURE(close_and_wait());
}

// Where two shots differ inside [x0, x1) x [y0, y1): {left, top, right, bottom}, all -1 when
// nowhere.
std::array<int, 4> changed_box(const testing::WindowImage& a, const testing::WindowImage& b, int x0, int y0, int x1,
                               int y1) {
  std::array<int, 4> box{-1, -1, -1, -1};
  if (a.width != b.width || a.height != b.height) return box;
  for (int y = std::max(y0, 0); y < y1 && y < a.height; ++y) {
    for (int x = std::max(x0, 0); x < x1 && x < a.width; ++x) {
      if (differing(a, b, x, y, x + 1, y + 1) == 0) continue;
      if (box[0] < 0) box = {x, y, x, y};
      box = {std::min(box[0], x), std::min(box[1], y), std::max(box[2], x), std::max(box[3], y)};
    }
  }
  return box;
}

// Right and middle drags over the model paint nothing: the Default preset binds neither to the
// camera, so the view stays as it was and the window closes without asking about changes. A
// left drag along the same path paints.
TEST_F(Journey, ARightDragDoesNotPaint) {
  ASSERT_NO_FATAL_FAILURE(start());
  move_to(kViewportCorner.x, kViewportCorner.y);
  const testing::WindowImage before = shot("before");
  const std::array<int, 4> viewport{340, 100, 1800, 1000};
  for (const char* button : {"3", "2"}) {
    ASSERT_NO_FATAL_FAILURE(drag(kStrokeA, button));
    move_to(kViewportCorner.x, kViewportCorner.y);
    // Once the outline has left the path, as a loaded machine may take a while to show.
    for (const auto until = Clock::now() + kStepBound; Clock::now() < until; usleep(200 * 1000)) {
      if (differing(before, testing::capture_window(kTitle), viewport) < 50u) break;
    }
    const testing::WindowImage after = shot(std::string("after_button_") + button + "_drag");
    EXPECT_LT(differing(before, after, viewport), 50u) << "X button " << button << " painted or moved the view";
  }
  ASSERT_NO_FATAL_FAILURE(close_and_wait());

  // The same path with the primary button is a stroke (and asks about it at the close).
  ASSERT_NO_FATAL_FAILURE(start());
  ASSERT_NO_FATAL_FAILURE(drag(kStrokeA));
  move_to(kViewportCorner.x, kViewportCorner.y);
  const testing::WindowImage painted = shot_after_change("after_left_drag", before, 2000u, viewport);
  EXPECT_GT(differing(before, painted, viewport), 2000u) << "the left drag painted nothing";
}

// A click lays one dab as large as the brush outline shown before it, with the first preset
// and with "Hard": a mouse has no pressure, so its release must not shrink the dab.
TEST_F(Journey, AClickPaintsADabTheSizeOfTheOutline) {
  ASSERT_NO_FATAL_FAILURE(start());
  const At spots[] = {{900, 720}, {1250, 760}};
  for (int preset = 0; preset < 2; ++preset) {
    SCOPED_TRACE(preset == 0 ? "first preset" : "Hard");
    if (preset == 1) {
      key("1");
      click(kToolTabs[0].x, kToolTabs[0].y);
      click(kHardPreset.x, kHardPreset.y);
      const testing::WindowImage chosen = shot("hard_chosen");
      key("1");
      // The view takes the whole width again before anything is measured in it.
      shot_after_change("inspector_closed", chosen, 100000u);
    }
    const At at = spots[preset];
    move_to(kViewportCorner.x, kViewportCorner.y);
    const testing::WindowImage bare = shot("bare_" + std::to_string(preset));
    move_to(at.x, at.y);
    const testing::WindowImage outlined = shot_after_change("outline_" + std::to_string(preset), bare, 100u);
    const int reach = 400;
    const std::array<int, 4> outline = changed_box(bare, outlined, at.x - reach, at.y - reach, at.x + reach, at.y + reach);
    ASSERT_GE(outline[0], 0) << "no outline under the pointer";
    const int outline_width = outline[2] - outline[0] + 1;
    click(at.x, at.y);
    move_to(kViewportCorner.x, kViewportCorner.y);
    // A loaded machine shows the dab late: wait until the middle of the outline has changed.
    const std::array<int, 4> middle{at.x - 3, at.y - 3, at.x + 4, at.y + 4};
    for (const auto until = Clock::now() + kStepBound; Clock::now() < until; usleep(200 * 1000)) {
      if (differing(bare, testing::capture_window(kTitle), middle) > 0) break;
    }
    const testing::WindowImage clicked = shot("clicked_" + std::to_string(preset));
    // The dab is looked for inside the outline's square (grown a little), clear of mirrored copies.
    const int grow = outline_width / 4;
    const std::array<int, 4> dab =
        changed_box(bare, clicked, outline[0] - grow, outline[1] - grow, outline[2] + grow, outline[3] + grow);
    ASSERT_GE(dab[0], 0) << "the click painted nothing";
    const int dab_width = dab[2] - dab[0] + 1;
    EXPECT_GT(dab_width, outline_width * 7 / 10) << "outline " << outline_width << " px, dab " << dab_width << " px";
    EXPECT_LT(dab_width, outline_width * 12 / 10) << "outline " << outline_width << " px, dab " << dab_width << " px";
  }
}

// Where the patch of `a` around `from` looks most alike in `b`, searched within `reach` pixels of
// `near`: the offset with the least colour difference (the patch sampled every other pixel).
std::array<int, 2> found_at(const testing::WindowImage& a, const testing::WindowImage& b, At from, At near,
                            int reach) {
  const int half = 30;
  auto at = [](const testing::WindowImage& image, int px, int py) {
    return &image.rgba[(std::size_t(py) * image.width + px) * 4];
  };
  std::array<int, 2> best{-1, -1};
  long best_cost = -1;
  for (int cy = near.y - reach; cy <= near.y + reach; ++cy) {
    for (int cx = near.x - reach; cx <= near.x + reach; ++cx) {
      if (cx - half < 0 || cy - half < 0 || cx + half >= b.width || cy + half >= b.height) continue;
      long cost = 0;
      for (int dy = -half; dy <= half && (best_cost < 0 || cost < best_cost); dy += 2) {
        for (int dx = -half; dx <= half; dx += 2) {
          const std::uint8_t* p = at(a, from.x + dx, from.y + dy);
          const std::uint8_t* q = at(b, cx + dx, cy + dy);
          for (int c = 0; c < 3; ++c) cost += std::abs(int(p[c]) - int(q[c]));
        }
      }
      if (best_cost < 0 || cost < best_cost) best_cost = cost, best = {cx, cy};
    }
  }
  return best;
}

// Space+Shift and a drag pan the view (the Default preset): the point of the model grabbed at
// the press ends under the pointer. Shift alone is also the blur override; held with Space it
// only pans.
TEST_F(Journey, SpaceShiftDragKeepsTheModelUnderThePointer) {
  ASSERT_NO_FATAL_FAILURE(start());
  move_to(kViewportCorner.x, kViewportCorner.y);
  const testing::WindowImage before = shot("before_pan");
  const At from{1100, 560};
  const At to{1321, 680};  // where the drag leaves the pointer
  std::vector<std::array<int, 2>> path;
  for (int i = 0; i <= 10; ++i) path.push_back({from.x + (to.x - 1 - from.x) * i / 10, from.y + (to.y - from.y) * i / 10});
  ASSERT_EQ(run({"xdotool", "keydown", "space"}), 0);
  ASSERT_EQ(run({"xdotool", "keydown", "shift"}), 0);
  ASSERT_NO_FATAL_FAILURE(drag(path));
  usleep(200 * 1000);
  ASSERT_EQ(run({"xdotool", "keyup", "shift"}), 0);
  ASSERT_EQ(run({"xdotool", "keyup", "space"}), 0);
  move_to(kViewportCorner.x, kViewportCorner.y);
  // A loaded machine draws the pan's frames seconds apart: look until the grabbed point
  // arrived, then check that nothing else in the view looks more like it.
  for (const auto until = Clock::now() + kStepBound; Clock::now() < until; usleep(500 * 1000)) {
    const std::array<int, 2> close = found_at(before, testing::capture_window(kTitle), from, to, 16);
    if (std::abs(close[0] - to.x) <= 12 && std::abs(close[1] - to.y) <= 12) break;
  }
  const testing::WindowImage panned = shot("after_pan");
  const std::array<int, 2> found = found_at(before, panned, from, {(from.x + to.x) / 2, (from.y + to.y) / 2}, 260);
  EXPECT_NEAR(found[0], to.x, 12) << "the grabbed point is at " << found[0] << ", " << found[1];
  EXPECT_NEAR(found[1], to.y, 12) << "the grabbed point is at " << found[0] << ", " << found[1];
}

// Ctrl+S on the demo document, which has no file yet, asks where to save it.
TEST_F(Journey, SavingADocumentWithoutAFileAsksWhere) {
  ASSERT_NO_FATAL_FAILURE(start());
  const fs::path file = files_ / "demo.orv";
  answer_dialog_with(file);
  key("ctrl+s");
  const bool written = program_->wait_for("Document Write");
  shot("ctrl_s_saved");
  ASSERT_TRUE(written) << program_->output() << "dialogs: " << ::testing::PrintToString(dialogs_shown());
  EXPECT_EQ(dialogs_shown().size(), 1u);
  EXPECT_TRUE(fs::is_regular_file(file));
  EXPECT_FALSE(saved_texture_sets(file).empty());
  ASSERT_NO_FATAL_FAILURE(close_and_wait());
}

// Where the radius keypad opens over its popover (x0, y0, x1, y1).
constexpr std::array<int, 4> kKeypadBox{470, 600, 1000, 900};
// The keypad's display of the typed value.
constexpr std::array<int, 4> kKeypadDisplayBox{470, 615, 700, 680};

// The radius keypad takes the keyboard: "1.5" and Return set the radius and open no inspector
// (the digits are also the inspectors' shortcuts).
TEST_F(Journey, TheRadiusKeypadTakesTheKeyboard) {
  ASSERT_NO_FATAL_FAILURE(start());
  move_to(kViewportCorner.x, kViewportCorner.y);
  const testing::WindowImage at_start = shot("keypad_before");
  click(kRadiusFlowButton.x, kRadiusFlowButton.y);
  move_to(kViewportCorner.x, kViewportCorner.y);
  const testing::WindowImage popover = shot("radius_flow_popover");
  click(kExactButton.x, kExactButton.y);
  move_to(kViewportCorner.x, kViewportCorner.y);
  const testing::WindowImage keypad = shot("radius_keypad");
  type("1.5");
  const testing::WindowImage typed = shot_after_change("radius_keypad_typed", keypad, 50, kKeypadDisplayBox);
  // No inspector opened: the left column is the tool strip as at the start.
  EXPECT_EQ(differing(at_start, typed, 0, 0, 70, 1000), 0u) << "a digit opened an inspector";
  EXPECT_GT(differing(keypad, typed, kKeypadDisplayBox), 50u) << "the keypad's display did not change";
  press("Return");
  const testing::WindowImage confirmed = shot_after_change("radius_keypad_confirmed", typed, 5000, kKeypadBox);
  EXPECT_EQ(differing(at_start, confirmed, 0, 0, 70, 1000), 0u) << "an inspector opened";
  // The keypad closed; the popover below it shows the new radius in its field.
  EXPECT_EQ(differing(popover, confirmed, kKeypadBox), 0u) << "the keypad is still open";
  EXPECT_GT(differing(popover, confirmed, 486, 914, 556, 942), 50u) << "the radius did not change";
  key("Escape");
  const testing::WindowImage closed = shot("radius_flow_popover_closed");
  EXPECT_EQ(differing(at_start, closed, 395, 910, 685, 1025), 0u) << "Escape left the popover open";
  ASSERT_NO_FATAL_FAILURE(close_and_wait());
}

// Return sent the moment the digits are typed, as a quick typist or a script sends it, still
// confirms what was typed.
TEST_F(Journey, ReturnRightAfterTheDigitsConfirmsTheKeypad) {
  ASSERT_NO_FATAL_FAILURE(start());
  move_to(kViewportCorner.x, kViewportCorner.y);
  click(kRadiusFlowButton.x, kRadiusFlowButton.y);
  move_to(kViewportCorner.x, kViewportCorner.y);
  const testing::WindowImage popover = shot("quick_radius_flow_popover");
  click(kExactButton.x, kExactButton.y);
  move_to(kViewportCorner.x, kViewportCorner.y);
  const testing::WindowImage keypad = shot("quick_radius_keypad");
  // Two xdotool runs back to back: one run would type the words after the text as text too.
  ASSERT_EQ(run({"xdotool", "type", "1.5"}), 0);
  key("Return");
  const testing::WindowImage confirmed =
      shot_after_change("quick_radius_keypad_confirmed", keypad, 5000, kKeypadBox);
  EXPECT_EQ(differing(popover, confirmed, kKeypadBox), 0u) << "Return did not close the keypad";
  EXPECT_GT(differing(popover, confirmed, 486, 914, 556, 942), 50u) << "the radius did not change";
  ASSERT_NO_FATAL_FAILURE(close_and_wait());
}

// After an import the camera travels to what was imported.
TEST_F(Journey, AnImportedModelIsFramed) {
  write_user_files(files_);
  ASSERT_NO_FATAL_FAILURE(start());
  const testing::WindowImage before = shot("before_import");
  ASSERT_TRUE(testing::drop_file(kTitle, (files_ / "crate.obj").string(), origin_x_ + kMesh.x, origin_y_ + kMesh.y))
      << program_->output();
  click(kAddToCurrent.x, kAddToCurrent.y);
  ASSERT_TRUE(program_->wait_for("  Added surface '")) << program_->output();
  move_to(kViewportCorner.x, kViewportCorner.y);
  const testing::WindowImage after = shot("imported_and_framed");
  EXPECT_GT(differing(before, after, 400, 200, 1800, 900), 200000u) << "the camera did not move to the import";
  // The cube sits in the middle of the view and whole: from the middle, the background comes
  // on every side before the viewport's edges (a camera inside the cube sees no background).
  const std::uint8_t* ground = &after.rgba[(std::size_t(kViewportCorner.y) * after.width + kViewportCorner.x) * 4];
  const auto is_ground = [&](int x, int y) {
    const std::uint8_t* p = &after.rgba[(std::size_t(y) * after.width + x) * 4];
    return std::abs(p[0] - ground[0]) + std::abs(p[1] - ground[1]) + std::abs(p[2] - ground[2]) <= 30;
  };
  const At middle{1000, 540};
  EXPECT_FALSE(is_ground(middle.x, middle.y)) << "nothing in the middle of the view";
  const int directions[4][2] = {{1, 0}, {-1, 0}, {0, 1}, {0, -1}};
  for (const auto& d : directions) {
    bool found = false;
    for (int step = 0; step < 420 && !found; ++step) found = is_ground(middle.x + d[0] * step, middle.y + d[1] * step);
    EXPECT_TRUE(found) << "no background towards (" << d[0] << ", " << d[1] << ")";
  }
  // The import is a change to the document: the close would ask about it, so the test ends here.
}

// The width of what the view shows on the row through `at`: from `at` out to the background
// on either side (the colour at the viewport's empty corner); 0 when `at` is background.
int shown_width(const testing::WindowImage& image, At at) {
  const std::uint8_t* ground = &image.rgba[(std::size_t(kViewportCorner.y) * image.width + kViewportCorner.x) * 4];
  const auto is_ground = [&](int x) {
    const std::uint8_t* p = &image.rgba[(std::size_t(at.y) * image.width + x) * 4];
    return std::abs(p[0] - ground[0]) + std::abs(p[1] - ground[1]) + std::abs(p[2] - ground[2]) <= 30;
  };
  if (is_ground(at.x)) return 0;
  int left = at.x, right = at.x;
  while (left > 70 && !is_ground(left - 1)) --left;
  while (right < image.width - 1 && !is_ground(right + 1)) ++right;
  return right - left + 1;
}

// An import into a document sizes the brush to what it added, not to the whole scene, and the
// view travels to it. With the demo's surface soloed, the import is shown too, where it was
// hidden and the view framed nothing to see.
TEST_F(Journey, AnImportIntoADocumentSizesTheBrushToWhatWasAdded) {
  write_user_files(files_);
  const At middle{1000, 540};
  for (const bool solo : {false, true}) {
    SCOPED_TRACE(solo ? "the demo surface soloed" : "nothing soloed");
    const std::string name = solo ? "soloed_" : "";
    ASSERT_NO_FATAL_FAILURE(start());
    if (solo) {
      key("3");
      click(kSoloFirstSurface.x, kSoloFirstSurface.y);
      shot("demo_surface_soloed");
      key("3");
    }
    ASSERT_TRUE(testing::drop_file(kTitle, (files_ / "crate.obj").string(), origin_x_ + kMesh.x, origin_y_ + kMesh.y))
        << program_->output();
    click(kAddToCurrent.x, kAddToCurrent.y);
    ASSERT_TRUE(program_->wait_for("  Added surface '")) << program_->output();
    move_to(kViewportCorner.x, kViewportCorner.y);
    // A loaded machine starts the travel late: wait until the middle row shows the crate whole,
    // narrower than the ring the demo starts with.
    const auto crate_shown = [&](const testing::WindowImage& image) {
      const int width = shown_width(image, middle);
      return width > 200 && width < 900;
    };
    for (const auto until = Clock::now() + kStepBound; Clock::now() < until; usleep(200 * 1000)) {
      if (crate_shown(testing::capture_window(kTitle))) break;
    }
    const testing::WindowImage framed = shot(name + "crate_imported");
    const int crate = shown_width(framed, middle);
    EXPECT_TRUE(crate_shown(framed)) << "the crate is not shown whole in the middle of the view: " << crate << " px";
    // The brush's outline shows over the active surface: the crate's card makes it so.
    key("3");
    click(kSecondSurfaceCard.x, kSecondSurfaceCard.y);
    const testing::WindowImage active = shot(name + "crate_made_active");
    key("3");
    move_to(kViewportCorner.x, kViewportCorner.y);
    // The view takes the whole width again before anything is measured in it.
    const testing::WindowImage bare = shot_after_change(name + "inspector_closed", active, 100000u);
    move_to(middle.x, middle.y);
    const testing::WindowImage outlined = shot_after_change(name + "brush_on_the_crate", bare, 100u);
    const std::array<int, 4> outline =
        changed_box(bare, outlined, middle.x - 450, middle.y - 450, middle.x + 450, middle.y + 450);
    ASSERT_GE(outline[0], 0) << "no brush outline over the crate";
    // A tenth of the crate's diagonal across is about a third of its front: a brush sized to the
    // crate and the demo together was wider than most of the crate.
    const int brush = outline[2] - outline[0] + 1;
    EXPECT_LT(brush, crate / 2) << "brush " << brush << " px over a crate of " << crate << " px";
    EXPECT_GT(brush, crate / 6) << "brush " << brush << " px over a crate of " << crate << " px";
    // The import is a change to the document: the close asks, and the journey does not keep it.
    ASSERT_EQ(testing::send_close_request(kTitle), 1);
    click(kDontSave.x, kDontSave.y);
    ASSERT_TRUE(program_->wait_exit(kStepBound)) << program_->output();
  }
}

// The view a document was saved with is part of it: opened again, it shows that view, not the
// model framed from the front.
TEST_F(Journey, AnOpenedDocumentShowsTheViewItWasSavedWith) {
  const std::array<int, 4> view{100, 100, 1850, 1000};
  const At aside{1880, 1000};  // in the viewport, beside the compared area: no brush outline in it
  ASSERT_NO_FATAL_FAILURE(start());
  move_to(kViewportCorner.x, kViewportCorner.y);
  const testing::WindowImage demo = shot("demo_view");
  ASSERT_EQ(run({"xdotool", "keydown", "space"}), 0);
  ASSERT_NO_FATAL_FAILURE(drag(kStrokeA));
  ASSERT_EQ(run({"xdotool", "keyup", "space"}), 0);
  move_to(kViewportCorner.x, kViewportCorner.y);
  const testing::WindowImage orbited = shot("orbited");
  ASSERT_GT(differing(demo, orbited, view), 20000u) << "Space and a drag did not move the view";
  const fs::path file = files_ / "orbited.orv";
  // A loaded machine closes the document inspector late: wait until the tool strip shows again.
  const auto inspector_closed = [&] {
    const std::array<int, 4> strip{0, 150, 60, 1000};
    for (const auto until = Clock::now() + kStepBound; Clock::now() < until; usleep(200 * 1000)) {
      if (differing(orbited, testing::capture_window(kTitle), strip) < 50) return;
    }
  };
  ASSERT_NO_FATAL_FAILURE(save_as(file, 1));
  move_to(aside.x, aside.y);
  inspector_closed();
  const testing::WindowImage saved = shot("saved_view");
  ASSERT_NO_FATAL_FAILURE(close_and_wait());

  ASSERT_NO_FATAL_FAILURE(start());
  ASSERT_NO_FATAL_FAILURE(open_document(file));
  move_to(aside.x, aside.y);
  inspector_closed();
  const testing::WindowImage opened = shot("opened_view");
  EXPECT_LT(differing(saved, opened, view), 2000u) << "the opened document does not show the view it was saved with";
  ASSERT_NO_FATAL_FAILURE(close_and_wait());
}

// A stroke over a surface that is not the active one paints nothing there and says why.
TEST_F(Journey, PaintingOnASurfaceThatIsNotActiveSaysWhy) {
  write_user_files(files_);
  ASSERT_NO_FATAL_FAILURE(start());
  ASSERT_TRUE(testing::drop_file(kTitle, (files_ / "crate.obj").string(), origin_x_ + kMesh.x, origin_y_ + kMesh.y))
      << program_->output();
  click(kAddToCurrent.x, kAddToCurrent.y);
  ASSERT_TRUE(program_->wait_for("  Added surface '")) << program_->output();
  // The new crate fills the middle of the view; the ring stays the active surface.
  ASSERT_NO_FATAL_FAILURE(drag({{960, 520}, {990, 535}, {1020, 550}, {1050, 565}}));
  const bool told =
      program_->wait_for("Adding notification: 'default_mat0' is not the active surface: select it to paint on it");
  shot("not_the_active_surface");
  ASSERT_TRUE(told) << program_->output();
  EXPECT_EQ(program_->count("Adding notification: '"), 1u) << program_->output();
  // The import is a change to the document: the close would ask about it, so the test ends here.
}

// A scene file cut off in the middle says so in a card that holds the whole message.
TEST_F(Journey, ACutOffSceneFileSaysItIsTruncated) {
  auto u32 = [](std::uint32_t v) { return std::string(reinterpret_cast<const char*>(&v), 4); };
  const std::string json =
      R"({"asset":{"version":"2.0"},"meshes":[{"primitives":[{"attributes":{"POSITION":0}}]}],)"
      R"("accessors":[{"bufferView":0,"componentType":5126,"count":3,"type":"VEC3"}],)"
      R"("bufferViews":[{"buffer":0,"byteLength":36}],"buffers":[{"byteLength":36}]})";
  const std::string padded = json + std::string((4 - json.size() % 4) % 4, ' ');
  const std::string glb = "glTF" + u32(2) + u32(0) + u32(static_cast<std::uint32_t>(padded.size())) + "JSON" +
                          padded + u32(36) + std::string("BIN\0", 4) + std::string(20, '\0');  // 16 bytes short
  std::ofstream(files_ / "cut_off_download.glb", std::ios::binary) << glb;
  ASSERT_NO_FATAL_FAILURE(start());
  ASSERT_TRUE(testing::drop_file(kTitle, (files_ / "cut_off_download.glb").string(), origin_x_ + kMesh.x,
                                 origin_y_ + kMesh.y));
  const bool told = program_->wait_for(
      "Adding notification: Failed to import scene from cut_off_download.glb: the file is cut short or damaged: "
      "download or export it again");
  move_to(kViewportCorner.x, kViewportCorner.y);
  shot("cut_off_scene_file");
  EXPECT_TRUE(told) << program_->output();
  ASSERT_NO_FATAL_FAILURE(close_and_wait());
}

// A model dropped on the window and made a new document with "Create Document" is painted by
// the first stroke across it: its colour domain is active from the start.
TEST_F(Journey, ANewDocumentFromAModelPaintsAtOnce) {
  write_user_files(files_);
  ASSERT_NO_FATAL_FAILURE(start());
  ASSERT_TRUE(testing::drop_file(kTitle, (files_ / "crate.obj").string(), origin_x_ + kMesh.x, origin_y_ + kMesh.y))
      << program_->output();
  shot("import_question");
  click(kCreateNew.x, kCreateNew.y);
  shot("setup_form");
  click(kCreateDocument.x, kCreateDocument.y);
  ASSERT_TRUE(program_->wait_for("Adding notification: Document created successfully")) << program_->output();
  move_to(kViewportCorner.x, kViewportCorner.y);
  shot("created");
  const fs::path before = files_ / "before.orv";
  ASSERT_NO_FATAL_FAILURE(save_as(before, 1));
  ASSERT_NO_FATAL_FAILURE(drag(kStrokeCentre));
  move_to(kViewportCorner.x, kViewportCorner.y);
  shot("first_stroke");
  EXPECT_EQ(program_->count("Adding notification: No domain is active"), 0u) << program_->output();
  const fs::path after = files_ / "after.orv";
  ASSERT_NO_FATAL_FAILURE(save_as(after, 2));
  const std::vector<model::TextureSet> painted = saved_texture_sets(after);
  ASSERT_FALSE(painted.empty());
  EXPECT_FALSE(painted == saved_texture_sets(before)) << "the first stroke painted nothing";
  ASSERT_NO_FATAL_FAILURE(close_and_wait());
}

// Whether the pixel is clearly red: the untextured box's colour, lit.
bool reddish(const testing::WindowImage& image, int x, int y) {
  const std::uint8_t* p = &image.rgba[(std::size_t(y) * image.width + x) * 4];
  return p[0] > p[1] + 50 && p[0] > p[2] + 50;
}

// A new document made from a model without a colour texture shows the model's colour and is
// painted by the first stroke, the colour kept beside it.
TEST_F(Journey, AnUntexturedModelKeepsItsColourAndPaints) {
  std::ofstream(files_ / "box.glb", std::ios::binary) << cube_glb(true, 0.0f);
  ASSERT_NO_FATAL_FAILURE(start());
  ASSERT_NO_FATAL_FAILURE(create_document_from(files_ / "box.glb"));
  const testing::WindowImage created = shot("created");
  EXPECT_TRUE(reddish(created, 1000, 540)) << "the model's colour is not shown";
  const fs::path before = files_ / "before.orv";
  ASSERT_NO_FATAL_FAILURE(save_as(before, 1));
  ASSERT_NO_FATAL_FAILURE(drag(kStrokeCentre));
  move_to(kViewportCorner.x, kViewportCorner.y);
  const std::array<int, 4> around{860, 500, 1090, 600};
  const testing::WindowImage stroked = shot_after_change("stroke", created, 1000, around);
  EXPECT_GT(differing(created, stroked, around), 3000u) << "the stroke shows nothing";
  EXPECT_TRUE(reddish(stroked, 1000, 300)) << "the colour beside the stroke went";
  EXPECT_EQ(program_->count("holds a constant value"), 0u) << program_->output();
  const fs::path after = files_ / "after.orv";
  ASSERT_NO_FATAL_FAILURE(save_as(after, 2));
  EXPECT_FALSE(saved_texture_sets(after) == saved_texture_sets(before)) << "the stroke painted nothing";
  ASSERT_NO_FATAL_FAILURE(close_and_wait());
}

// A model without texture coordinates is shown, and said at once to be unpaintable; a stroke on
// it says so again and is no undo step: the window closes without asking about changes.
TEST_F(Journey, AModelWithoutUVsSaysItCannotBePainted) {
  std::ofstream(files_ / "bunny.glb", std::ios::binary) << cube_glb(false, 0.0f);
  ASSERT_NO_FATAL_FAILURE(start());
  const std::string told = "has no texture coordinates: it is shown but cannot be painted";
  ASSERT_NO_FATAL_FAILURE(create_document_from(files_ / "bunny.glb"));
  const bool said = program_->wait_for(told);
  const testing::WindowImage created = shot("created");
  ASSERT_TRUE(said) << program_->output();
  EXPECT_TRUE(reddish(created, 1000, 540)) << "the model is not shown";
  ASSERT_NO_FATAL_FAILURE(save_as(files_ / "bunny.orv", 1));
  ASSERT_NO_FATAL_FAILURE(drag(kStrokeCentre));
  const bool said_again = program_->wait_for(told, 2);
  move_to(kViewportCorner.x, kViewportCorner.y);
  shot("stroke");
  EXPECT_TRUE(said_again) << program_->output();
  ASSERT_NO_FATAL_FAILURE(close_and_wait());
}

// New on a document with unsaved strokes, then Save at the question: the file is written and
// the window shows the new document at once, without a click or a key to wake it: the setup
// screen, no history, no file. A first Save As shows the file in the open inspector.
TEST_F(Journey, NewThenSaveShowsTheNewDocument) {
  ASSERT_NO_FATAL_FAILURE(start());
  move_to(kViewportCorner.x, kViewportCorner.y);
  const testing::WindowImage closed = shot("document_inspector_closed");
  key("5");
  const testing::WindowImage unnamed =
      shot_after_change("document_inspector_without_file", closed, 1000, {0, 0, 400, 400});
  const fs::path first = files_ / "first.orv";
  answer_dialog_with(first);
  click_document_button(kSaveAs);
  ASSERT_TRUE(program_->wait_for("Adding notification: Document saved successfully")) << program_->output();
  move_to(kViewportCorner.x, kViewportCorner.y);
  const testing::WindowImage named =
      shot_after_change("document_inspector_after_save_as", unnamed, 200, kDocumentSummaryBox);
  EXPECT_GT(differing(unnamed, named, kDocumentSummaryBox), 200u) << "the inspector does not show the file";
  named_ = true;
  key("5");

  ASSERT_NO_FATAL_FAILURE(drag(kStrokeA));
  key("5");
  move_to(kViewportCorner.x, kViewportCorner.y);
  const testing::WindowImage painted = shot("painted_with_history");
  click_document_button(kNew);
  shot("unsaved_question");
  click(kSaveAtQuestion.x, kSaveAtQuestion.y);
  ASSERT_TRUE(program_->wait_for("Adding notification: Document saved successfully", 2)) << program_->output();
  ASSERT_TRUE(program_->wait_for("Adding notification: New document created")) << program_->output();
  const testing::WindowImage after = shot("new_document_after_save");
  // The setup screen's backdrop darkens the empty viewport; the history and the file are gone.
  const auto brightness = [](const testing::WindowImage& image, At at) {
    const std::uint8_t* p = &image.rgba[(std::size_t(at.y) * image.width + at.x) * 4];
    return int(p[0]) + int(p[1]) + int(p[2]);
  };
  EXPECT_LT(2 * brightness(after, kViewportCorner), brightness(painted, kViewportCorner) + 10)
      << "the setup screen is missing";
  EXPECT_GT(differing(painted, after, 700, 100, 1800, 1000), 200000u) << "the saved document is still shown";
  EXPECT_GT(differing(painted, after, kDocumentSummaryBox), 200u) << "the inspector still shows the saved file";
  EXPECT_FALSE(saved_texture_sets(first).empty());
}

// On a screen smaller than 1920 x 1080 the window fits it whole, and every tool of the strip
// can be picked: a click on the last one moves the highlight to it from the brush.
class SmallScreenJourney : public Journey {
 protected:
  SmallScreenJourney() : Journey(1600, 1000) {}
};

TEST_F(SmallScreenJourney, TheWindowFitsAndEveryToolIsReachable) {
  ASSERT_NO_FATAL_FAILURE(start());
  EXPECT_EQ(origin_x_, 0);
  EXPECT_EQ(origin_y_, 0);
  const testing::WindowImage first = shot("small_screen");
  const At last_tool{29, 928};  // "Partial", at the strip's bottom
  click(last_tool.x, last_tool.y);
  move_to(800, 60);
  const testing::WindowImage picked = shot("small_screen_last_tool_picked");
  EXPECT_GT(differing(first, picked, 0, last_tool.y - 25, 68, last_tool.y + 35), 100u) << "the last tool was not picked";
  EXPECT_GT(differing(first, picked, 0, 265, 68, 315), 100u) << "the brush is still highlighted";
  // Back on the brush, the tool inspector on its settings, as a person sees it on this screen.
  click(29, 290);
  key("1");
  move_to(800, 60);
  shot("small_screen_tool_inspector");
  ASSERT_NO_FATAL_FAILURE(close_and_wait());
}

}  // namespace
}  // namespace orvel
