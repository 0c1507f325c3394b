#pragma once

#include <chrono>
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

// What the stand-in window manager does with the first window of a title that asks to be shown.
enum class AtFirstMap : std::uint8_t {
  Destroy,  // maps it and destroys it at once, as another program may
  Unmap,    // maps it and unmaps it at once
};

// Stands in for the display's window manager: the windows' configure and map requests come to
// it. Configure requests are granted as asked and other windows are mapped; the first window
// with the title is answered as `AtFirstMap` says, under a server grab, so that none of its
// program's requests falls between the map and the answer.
class StandInWindowManager {
 public:
  // False when the display cannot be reached.
  bool start();
  ~StandInWindowManager();
  // Serves what came within `wait`; true once the titled window was answered.
  bool serve(const char* title, AtFirstMap answer, std::chrono::milliseconds wait);

 private:
  void* display_ = nullptr;
  bool answered_ = false;
};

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
