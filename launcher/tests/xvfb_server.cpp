#include "xvfb_server.h"

#include <X11/Xlib.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace orvel::testing {
namespace {

constexpr const char* kXvfb = "/usr/bin/Xvfb";
constexpr const char* kXauth = "/usr/bin/xauth";

std::string random_cookie() {
  unsigned char bytes[16] = {};
  if (FILE* f = std::fopen("/dev/urandom", "rb")) {
    if (std::fread(bytes, 1, sizeof bytes, f) != sizeof bytes) bytes[0] = 1;
    std::fclose(f);
  }
  std::string hex;
  char buf[3];
  for (unsigned char b : bytes) {
    std::snprintf(buf, sizeof buf, "%02x", b);
    hex += buf;
  }
  return hex;
}

// Runs a program with an argument vector and waits for it.
bool run(const std::vector<std::string>& args) {
  const pid_t pid = fork();
  if (pid < 0) return false;
  if (pid == 0) {
    std::vector<char*> argv;
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    execv(argv[0], argv.data());
    _exit(127);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

}  // namespace

bool XvfbServer::installed() const { return access(kXvfb, X_OK) == 0 && access(kXauth, X_OK) == 0; }

bool XvfbServer::start() {
  if (!installed()) {
    error_ = "Xvfb or xauth is not installed";
    return false;
  }
  char dir_template[] = "/tmp/orvel-xvfb-XXXXXX";
  if (!mkdtemp(dir_template)) {
    error_ = "cannot create a temporary folder";
    return false;
  }
  dir_ = dir_template;
  const std::string auth = dir_ + "/Xauthority";
  const std::string cookie = random_cookie();
  const int auth_fd = open(auth.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0600);
  if (auth_fd >= 0) close(auth_fd);
  // The server accepts every cookie of its authority file; the display number is not
  // known before it starts.
  if (!run({kXauth, "-q", "-f", auth, "add", ":0", ".", cookie})) {
    error_ = "xauth failed";
    return false;
  }
  int fds[2];
  if (pipe(fds) != 0) {
    error_ = "pipe failed";
    return false;
  }
  const pid_t pid = fork();
  if (pid == 0) {
    close(fds[0]);
    const int devnull = open("/dev/null", O_WRONLY);
    if (devnull >= 0) {
      dup2(devnull, 1);
      dup2(devnull, 2);
    }
    const std::string fd = std::to_string(fds[1]);
    execl(kXvfb, kXvfb, "-displayfd", fd.c_str(), "-auth", auth.c_str(), "-nolisten", "tcp", "-noreset",
          "-screen", "0", "1280x800x24", static_cast<char*>(nullptr));
    _exit(127);
  }
  close(fds[1]);
  if (pid < 0) {
    close(fds[0]);
    error_ = "fork failed";
    return false;
  }
  pid_ = pid;
  std::string number;
  char c;
  while (read(fds[0], &c, 1) == 1 && c != '\n') number += c;
  close(fds[0]);
  if (number.empty()) {
    error_ = "Xvfb did not report a display";
    stop();
    return false;
  }
  const std::string display = ":" + number;
  if (!run({kXauth, "-q", "-f", auth, "add", display, ".", cookie})) {
    error_ = "xauth failed";
    stop();
    return false;
  }
  setenv("DISPLAY", display.c_str(), 1);
  setenv("XAUTHORITY", auth.c_str(), 1);
  return true;
}

void XvfbServer::stop() {
  if (pid_ > 0) {
    kill(pid_, SIGTERM);
    waitpid(pid_, nullptr, 0);
    pid_ = -1;
  }
  if (!dir_.empty()) {
    unlink((dir_ + "/Xauthority").c_str());
    rmdir(dir_.c_str());
    dir_.clear();
  }
}

namespace {

// Runs `act` on every top-level window titled `name`; returns how many there were.
template <class Act>
int for_each_titled(Display* display, const char* name, Act act) {
  ::Window root = 0, parent = 0;
  ::Window* children = nullptr;
  unsigned int count = 0;
  int sent = 0;
  if (XQueryTree(display, DefaultRootWindow(display), &root, &parent, &children, &count)) {
    for (unsigned int i = 0; i < count; ++i) {
      char* title = nullptr;
      if (!XFetchName(display, children[i], &title) || !title) continue;
      const bool ours = std::string(title) == name;
      XFree(title);
      if (!ours) continue;
      act(children[i]);
      ++sent;
    }
    if (children) XFree(children);
  }
  return sent;
}

}  // namespace

// Asks every top-level window named like ours to close, as a window manager does.
int send_close_request(const char* name) {
  Display* display = XOpenDisplay(nullptr);
  if (!display) return 0;
  const Atom protocols = XInternAtom(display, "WM_PROTOCOLS", False);
  const Atom delete_window = XInternAtom(display, "WM_DELETE_WINDOW", False);
  const int sent = for_each_titled(display, name, [&](::Window window) {
      XEvent ev{};
      ev.xclient.type = ClientMessage;
      ev.xclient.window = window;
      ev.xclient.message_type = protocols;
      ev.xclient.format = 32;
      ev.xclient.data.l[0] = static_cast<long>(delete_window);
      ev.xclient.data.l[1] = CurrentTime;
      XSendEvent(display, window, False, NoEventMask, &ev);
  });
  XFlush(display);
  XCloseDisplay(display);
  return sent;
}

int destroy_windows(const char* name) {
  Display* display = XOpenDisplay(nullptr);
  if (!display) return 0;
  int destroyed = 0;
  for_each_titled(display, name, [&](::Window window) {
    XWindowAttributes attributes{};
    if (!XGetWindowAttributes(display, window, &attributes) || attributes.map_state != IsViewable) return;
    XDestroyWindow(display, window);
    ++destroyed;
  });
  XSync(display, False);
  XCloseDisplay(display);
  return destroyed;
}

}  // namespace orvel::testing
