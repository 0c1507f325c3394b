#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace orvel::testing {

// A private X server for one test process: its own display number (chosen by the server)
// and its own authority file. Sets DISPLAY and XAUTHORITY while it runs.
class XvfbServer {
 public:
  // The screen's size: a window larger than the screen cannot be read back whole.
  explicit XvfbServer(int width = 1280, int height = 800) : width_(width), height_(height) {}
  // False (with the reason in error()) when Xvfb is not installed or does not start.
  bool start();
  void stop();
  ~XvfbServer() { stop(); }
  const std::string& error() const { return error_; }
  bool installed() const;

 private:
  int width_ = 1280;
  int height_ = 800;
  int pid_ = -1;
  std::string dir_;
  std::string error_;
};

// Asks every top-level window with this title to close, as a window manager does.
// Returns how many were asked.
int send_close_request(const char* title);
// Destroys every shown top-level window with this title, as another program may; returns
// how many.
int destroy_windows(const char* title);

// The shown top-level window with this title as RGBA rows, top first; empty when there is
// none.
struct WindowImage {
  int width = 0;
  int height = 0;
  std::vector<std::uint8_t> rgba;
};
WindowImage capture_window(const char* title);
// Where the shown top-level window with this title is on the screen; false when there is none.
bool window_origin(const char* title, int& x, int& y);
// Drops a file on the titled window at (x, y) of the screen through the X drag-and-drop
// protocol, as a file manager does; false when the window does not take it within `ms`.
bool drop_file(const char* title, const std::string& path, int x, int y, int ms = 10000);

}  // namespace orvel::testing
