/*
 * Starts a private Xvfb and drives the windows on it through plain Xlib. XvfbServer::start()
 * exports DISPLAY and XAUTHORITY, and the rest relies on that, because the connections are opened
 * with XOpenDisplay(nullptr). The free functions open a connection per call and find their windows
 * by exact title through for_each_titled(), while StandInWindowManager keeps one connection from
 * start() to its destructor. An error handler shared by the whole process lets a window disappear
 * in the middle of a query without ending the test.
 */
#include "xvfb_server.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <cstdlib>
#include <string>
#include <vector>

namespace orvel::testing {
namespace {

constexpr const char* kXvfb = "/usr/bin/Xvfb";
constexpr const char* kXauth = "/usr/bin/xauth";

// Gives 16 bytes as 32 lower-case hex digits, the form `xauth add` takes for a key. A byte of 10
// becomes "0a", so leading zeros keep the length fixed.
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
    // Reached only when execv fails. _exit skips the exit handlers and stdio buffers copied from
    // the parent, and the nonzero 127 makes run() return false.
    _exit(127);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

}  // namespace

// Both programs are needed, since start() calls xauth before and after it launches the server.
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
  // From here on stop() has a folder to remove. Failures below that return without calling it
  // leave that to the destructor.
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
    const std::string screen = std::to_string(width_) + "x" + std::to_string(height_) + "x24";
    // The write end of the pipe stays open across exec, and -displayfd makes the server pick a
    // free display and write its number there. -noreset keeps the server from resetting when its
    // last client leaves, which happens often here because the helpers connect and disconnect per
    // call. The screen argument reads like "1280x800x24".
    execl(kXvfb, kXvfb, "-displayfd", fd.c_str(), "-auth", auth.c_str(), "-nolisten", "tcp", "-noreset",
          "-screen", "0", screen.c_str(), static_cast<char*>(nullptr));
    _exit(127);
  }
  // The parent must drop its write end, or the read loop below would never see end of file if the
  // server died without reporting.
  close(fds[1]);
  if (pid < 0) {
    close(fds[0]);
    error_ = "fork failed";
    return false;
  }
  // Stored before the wait for the number, so that stop() can end a server that reports nothing.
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
  // Clients look up the cookie by display number, so the same cookie is filed again under the real
  // one; the ":0" entry served only to start the server.
  if (!run({kXauth, "-q", "-f", auth, "add", display, ".", cookie})) {
    error_ = "xauth failed";
    stop();
    return false;
  }
  setenv("DISPLAY", display.c_str(), 1);
  setenv("XAUTHORITY", auth.c_str(), 1);
  return true;
}

// May be called repeatedly: pid_ and dir_ are reset once handled, so the destructor does nothing
// after an explicit stop().
void XvfbServer::stop() {
  // The guard matters beyond tidiness: kill() with -1 would signal every process the user may
  // signal.
  if (pid_ > 0) {
    kill(pid_, SIGTERM);
    waitpid(pid_, nullptr, 0);
    pid_ = -1;
  }
  if (!dir_.empty()) {
    // The file goes first because rmdir removes only empty folders.
    unlink((dir_ + "/Xauthority").c_str());
    rmdir(dir_.c_str());
    dir_.clear();
  }
}

namespace {

XErrorHandler g_previous_handler = nullptr;

// Another program's window may vanish between listing it and asking about it (a dialog
// program makes and drops windows as it starts): Xlib's default answer ends the test.
int skip_vanished_windows(Display* display, XErrorEvent* error) {
  if (error->error_code == BadWindow || error->error_code == BadDrawable) return 0;
  return g_previous_handler ? g_previous_handler(display, error) : 0;
}

void skip_errors_of_vanished_windows() {
  // Installs once per process. A second XSetErrorHandler call would return skip_vanished_windows
  // itself as the previous handler, and any other error would then recurse without end.
  static const bool installed = [] {
    g_previous_handler = XSetErrorHandler(skip_vanished_windows);
    return true;
  }();
  (void)installed;
}

bool has_title(Display* display, ::Window window, const char* name) {
  char* title = nullptr;
  // A window that is gone or has no title counts as not matching. The text belongs to Xlib's
  // allocator, hence XFree below.
  if (!XFetchName(display, window, &title) || !title) return false;
  const bool same = std::string(title) == name;
  XFree(title);
  return same;
}

// Runs `act` on every top-level window titled `name`; returns how many there were.
template <class Act>
int for_each_titled(Display* display, const char* name, Act act) {
  skip_errors_of_vanished_windows();
  ::Window root = 0, parent = 0;
  ::Window* children = nullptr;
  unsigned int count = 0;
  int sent = 0;
  // Lists the root's direct children only, so a window reparented into a frame would not be found.
  // The list is a snapshot, and `act` may destroy windows while the loop runs.
  if (XQueryTree(display, DefaultRootWindow(display), &root, &parent, &children, &count)) {
    for (unsigned int i = 0; i < count; ++i) {
      if (!has_title(display, children[i], name)) continue;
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
      // With an empty event mask the server delivers the message to the client that created the
      // window.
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
    // Windows that are not shown are passed over, so the count kept here can be lower than the
    // number of titles matched.
    if (!XGetWindowAttributes(display, window, &attributes) || attributes.map_state != IsViewable) return;
    XDestroyWindow(display, window);
    ++destroyed;
  });
  // Waits until the server has carried out the requests, so the windows are gone when the caller
  // continues.
  XSync(display, False);
  XCloseDisplay(display);
  return destroyed;
}

bool StandInWindowManager::start() {
  skip_errors_of_vanished_windows();
  Display* display = XOpenDisplay(nullptr);
  if (!display) return false;
  display_ = display;
  // Makes other clients' map and configure requests for top-level windows arrive here as events.
  // Only one client at a time may hold this mask on the root. The sync below puts it in force
  // before start() returns.
  XSelectInput(display, DefaultRootWindow(display), SubstructureRedirectMask);
  XSync(display, False);
  return true;
}

StandInWindowManager::~StandInWindowManager() {
  if (display_) XCloseDisplay(static_cast<Display*>(display_));
}

bool StandInWindowManager::serve(const char* title, AtFirstMap answer, std::chrono::milliseconds wait) {
  auto* display = static_cast<Display*>(display_);
  if (!display) return false;
  for (const auto until = std::chrono::steady_clock::now() + wait; std::chrono::steady_clock::now() < until;) {
    // XNextEvent would block past the deadline on an empty queue, so the loop polls and sleeps 5
    // ms instead.
    if (!XPending(display)) {
      usleep(5 * 1000);
      continue;
    }
    XEvent ev{};
    XNextEvent(display, &ev);
    if (ev.type == ConfigureRequest) {
      const XConfigureRequestEvent& request = ev.xconfigurerequest;
      // The fields are positional: `above` fills the sibling and `detail` the stacking mode.
      // value_mask tells the server which of them the client really set.
      XWindowChanges changes{request.x,     request.y,     request.width, request.height,
                             request.border_width, request.above, request.detail};
      XConfigureWindow(display, request.window, static_cast<unsigned int>(request.value_mask), &changes);
    } else if (ev.type == MapRequest) {
      const ::Window window = ev.xmaprequest.window;
      // Once the titled window has been answered, its later map requests are granted like the
      // others. This client's own XMapWindow is not redirected, so it does not come back as an
      // event.
      if (answered_ || !has_title(display, window, title)) {
        XMapWindow(display, window);
      } else {
        XGrabServer(display);
        XMapWindow(display, window);
        if (answer == AtFirstMap::Destroy) XDestroyWindow(display, window);
        else XUnmapWindow(display, window);
        XUngrabServer(display);
        // Sends the ungrab now; left in the buffer on return, it would keep the other clients
        // frozen.
        XFlush(display);
        answered_ = true;
        return true;
      }
    }
    XFlush(display);
  }
  return answered_;
}

WindowImage capture_window(const char* name) {
  WindowImage out;
  Display* display = XOpenDisplay(nullptr);
  if (!display) return out;
  for_each_titled(display, name, [&](::Window window) {
    XWindowAttributes attributes{};
    // Keeps the first shown match that could be read; if XGetImage fails, `rgba` stays empty and
    // the next match gets its turn.
    if (!out.rgba.empty() || !XGetWindowAttributes(display, window, &attributes) ||
        attributes.map_state != IsViewable) {
      return;
    }
    XImage* image = XGetImage(display, window, 0, 0, attributes.width, attributes.height, AllPlanes, ZPixmap);
    if (!image) return;
    out.width = attributes.width;
    out.height = attributes.height;
    out.rgba.reserve(std::size_t(out.width) * out.height * 4);
    for (int y = 0; y < out.height; ++y) {
      for (int x = 0; x < out.width; ++x) {
        // Takes red from bits 16 to 23, green from 8 to 15 and blue from 0 to 7: 0x336699 gives
        // 0x33, 0x66, 0x99. Alpha is set to 255.
        const unsigned long p = XGetPixel(image, x, y);
        out.rgba.insert(out.rgba.end(), {static_cast<std::uint8_t>(p >> 16), static_cast<std::uint8_t>(p >> 8),
                                         static_cast<std::uint8_t>(p), 255});
      }
    }
    XDestroyImage(image);
  });
  XCloseDisplay(display);
  return out;
}

bool window_origin(const char* name, int& x, int& y) {
  Display* display = XOpenDisplay(nullptr);
  if (!display) return false;
  bool found = false;
  for_each_titled(display, name, [&](::Window window) {
    XWindowAttributes attributes{};
    if (found || !XGetWindowAttributes(display, window, &attributes) || attributes.map_state != IsViewable) return;
    ::Window child = 0;
    // Translates the window's own (0, 0) to root coordinates, which holds for nested or moved
    // windows alike.
    found = XTranslateCoordinates(display, window, DefaultRootWindow(display), 0, 0, &x, &y, &child);
  });
  XCloseDisplay(display);
  return found;
}

namespace {

// Percent-escapes what a file URI cannot hold as it is.
std::string file_uri(const std::string& path) {
  std::string uri = "file://";
  for (const unsigned char c : path) {
    if (std::isalnum(c) || std::strchr("/-_.~", c)) {
      uri += static_cast<char>(c);
    } else {
      char escaped[4];
      std::snprintf(escaped, sizeof escaped, "%%%02X", c);
      uri += escaped;
    }
  }
  return uri;
}

}  // namespace

bool drop_file(const char* name, const std::string& path, int x, int y, int ms) {
  Display* display = XOpenDisplay(nullptr);
  if (!display) return false;
  ::Window target = 0;
  for_each_titled(display, name, [&](::Window window) { target = target ? target : window; });
  const Atom aware = XInternAtom(display, "XdndAware", False);
  const Atom selection = XInternAtom(display, "XdndSelection", False);
  const Atom uri_list = XInternAtom(display, "text/uri-list", False);
  const Atom copy = XInternAtom(display, "XdndActionCopy", False);
  long version = 0;
  if (target) {
    Atom type = 0;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    if (XGetWindowProperty(display, target, aware, 0, 1, False, AnyPropertyType, &type, &format, &count, &after,
                           &data) == Success && data && count == 1) {
      // Xlib returns 32-bit properties as longs, hence the Atom-sized read. The lower version
      // wins: a target announcing 3 is spoken to in 3, one announcing 6 in 5.
      version = std::min<long>(5, static_cast<long>(*reinterpret_cast<Atom*>(data)));
    }
    if (data) XFree(data);
  }
  if (!target || version == 0) {
    XCloseDisplay(display);
    return false;
  }
  // Never mapped: it owns the selection and is the address the target replies to. It has to live
  // until the exchange ends.
  const ::Window source = XCreateSimpleWindow(display, DefaultRootWindow(display), 0, 0, 1, 1, 0, 0, 0);
  XSetSelectionOwner(display, selection, source, CurrentTime);
  const auto send = [&](const char* message, long l1, long l2, long l3, long l4) {
    XEvent ev{};
    ev.xclient.type = ClientMessage;
    ev.xclient.window = target;
    ev.xclient.message_type = XInternAtom(display, message, False);
    ev.xclient.format = 32;
    ev.xclient.data.l[0] = static_cast<long>(source);
    ev.xclient.data.l[1] = l1;
    ev.xclient.data.l[2] = l2;
    ev.xclient.data.l[3] = l3;
    ev.xclient.data.l[4] = l4;
    XSendEvent(display, target, False, NoEventMask, &ev);
    XFlush(display);
  };
  // The version sits in the top byte, so 5 gives 0x05000000. The clear lowest bit says that the
  // offered types are listed in the message itself.
  send("XdndEnter", version << 24, static_cast<long>(uri_list), 0, 0);
  // Packs the root position into one value: (300, 200) becomes 0x012C00C8.
  send("XdndPosition", 0, (static_cast<long>(x) << 16) | (y & 0xFFFF), CurrentTime, static_cast<long>(copy));
  const std::string uris = file_uri(path) + "\r\n";
  bool dropped = false, finished = false;
  // Only idle sleeps count towards `ms`; time spent on events does not.
  for (int waited = 0; waited < ms && !finished; ) {
    if (!XPending(display)) {
      usleep(10 * 1000);
      waited += 10;
      continue;
    }
    XEvent ev{};
    XNextEvent(display, &ev);
    if (ev.type == ClientMessage) {
      std::string message;
      if (char* text = XGetAtomName(display, ev.xclient.message_type)) {
        message = text;
        XFree(text);
      }
      // A target may send several statuses, but the drop goes out once, after the first
      // acceptance.
      if (message == "XdndStatus" && !dropped) {
        if (!(ev.xclient.data.l[1] & 1)) break;  // refused
        send("XdndDrop", 0, CurrentTime, 0, 0);
        dropped = true;
      } else if (message == "XdndFinished") {
        finished = true;
      }
    } else if (ev.type == SelectionRequest) {
      XSelectionRequestEvent& request = ev.xselectionrequest;
      XEvent reply{};
      reply.xselection.type = SelectionNotify;
      reply.xselection.requestor = request.requestor;
      reply.xselection.selection = request.selection;
      reply.xselection.target = request.target;
      reply.xselection.time = request.time;
      // A property of 0 tells the requestor that the conversion was refused; it stays so for types
      // other than text/uri-list.
      reply.xselection.property = 0;
      if (request.target == uri_list) {
        XChangeProperty(display, request.requestor, request.property, uri_list, 8, PropModeReplace,
                        reinterpret_cast<const unsigned char*>(uris.data()), static_cast<int>(uris.size()));
        reply.xselection.property = request.property;
      }
      XSendEvent(display, request.requestor, False, NoEventMask, &reply);
      XFlush(display);
    }
  }
  XDestroyWindow(display, source);
  XCloseDisplay(display);
  return finished;
}

}  // namespace orvel::testing
