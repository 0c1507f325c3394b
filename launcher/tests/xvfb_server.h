#pragma once

#include <string>

namespace orvel::testing {

// A private X server for one test process: its own display number (chosen by the server)
// and its own authority file. Sets DISPLAY and XAUTHORITY while it runs.
class XvfbServer {
 public:
  // False (with the reason in error()) when Xvfb is not installed or does not start.
  bool start();
  void stop();
  ~XvfbServer() { stop(); }
  const std::string& error() const { return error_; }
  bool installed() const;

 private:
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

}  // namespace orvel::testing
