#include <xcb/xcb.h>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include "launcher/platform_requests.h"

namespace orvel {

namespace {

// Its own connection, through xcb: a window that vanishes between two requests is an error
// reply here, never a call of the process-wide Xlib error handler the main window relies on.
class XcbWindowProbe {
 public:
  XcbWindowProbe() = default;
  XcbWindowProbe(const XcbWindowProbe&) = delete;
  XcbWindowProbe& operator=(const XcbWindowProbe&) = delete;
  ~XcbWindowProbe() {
    if (connection_) xcb_disconnect(connection_);
  }

  WindowShown shown(int pid) {
    if (!connect()) return WindowShown::Unknown;
    const std::vector<xcb_window_t> top = children(root_);
    if (xcb_connection_has_error(connection_)) return WindowShown::Unknown;
    // A window manager puts each client window in a frame of its own: look one level down too.
    std::vector<xcb_window_t> candidates = top;
    for (xcb_window_t frame : top) {
      for (xcb_window_t inner : children(frame)) candidates.push_back(inner);
    }
    for (xcb_window_t window : candidates) {
      if (cardinal(window, pid_atom_) == static_cast<std::uint32_t>(pid) && visible(window)) return WindowShown::Yes;
    }
    return xcb_connection_has_error(connection_) ? WindowShown::Unknown : WindowShown::No;
  }

 private:
  bool connect() {
    if (connection_) return !xcb_connection_has_error(connection_);
    if (tried_) return false;
    tried_ = true;
    const char* display = std::getenv("DISPLAY");
    if (!display || !*display) return false;
    int screen_number = 0;
    connection_ = xcb_connect(nullptr, &screen_number);
    if (xcb_connection_has_error(connection_)) return false;
    xcb_screen_iterator_t screens = xcb_setup_roots_iterator(xcb_get_setup(connection_));
    for (int i = 0; i < screen_number && screens.rem; ++i) xcb_screen_next(&screens);
    if (!screens.rem) return false;
    root_ = screens.data->root;
    pid_atom_ = atom("_NET_WM_PID");
    state_atom_ = atom("WM_STATE");
    return pid_atom_ != XCB_ATOM_NONE;
  }

  // Made when missing: the probe may ask before any program named the atom.
  xcb_atom_t atom(const char* name) {
    auto cookie = xcb_intern_atom(connection_, 0, static_cast<std::uint16_t>(std::strlen(name)), name);
    std::unique_ptr<xcb_intern_atom_reply_t, decltype(&std::free)> reply(
        xcb_intern_atom_reply(connection_, cookie, nullptr), &std::free);
    return reply ? reply->atom : static_cast<xcb_atom_t>(XCB_ATOM_NONE);
  }

  std::vector<xcb_window_t> children(xcb_window_t window) {
    std::unique_ptr<xcb_query_tree_reply_t, decltype(&std::free)> reply(
        xcb_query_tree_reply(connection_, xcb_query_tree(connection_, window), nullptr), &std::free);
    if (!reply) return {};
    const xcb_window_t* first = xcb_query_tree_children(reply.get());
    return {first, first + xcb_query_tree_children_length(reply.get())};
  }

  // The first 32-bit value of the property; 0 when there is none.
  std::uint32_t cardinal(xcb_window_t window, xcb_atom_t property) {
    if (property == XCB_ATOM_NONE) return 0;
    std::unique_ptr<xcb_get_property_reply_t, decltype(&std::free)> reply(
        xcb_get_property_reply(connection_, xcb_get_property(connection_, 0, window, property, XCB_ATOM_ANY, 0, 1),
                               nullptr),
        &std::free);
    if (!reply || reply->format != 32 || xcb_get_property_value_length(reply.get()) < 4) return 0;
    std::uint32_t value = 0;
    std::memcpy(&value, xcb_get_property_value(reply.get()), 4);
    return value;
  }

  // Shown, or iconified by the window manager (WM_STATE 3): a minimised dialog is still there.
  bool visible(xcb_window_t window) {
    std::unique_ptr<xcb_get_window_attributes_reply_t, decltype(&std::free)> attributes(
        xcb_get_window_attributes_reply(connection_, xcb_get_window_attributes(connection_, window), nullptr),
        &std::free);
    if (!attributes) return false;
    if (attributes->map_state == XCB_MAP_STATE_VIEWABLE) return true;
    constexpr std::uint32_t kIconic = 3;
    return cardinal(window, state_atom_) == kIconic;
  }

  xcb_connection_t* connection_ = nullptr;
  bool tried_ = false;
  xcb_window_t root_ = 0;
  xcb_atom_t pid_atom_ = XCB_ATOM_NONE;
  xcb_atom_t state_atom_ = XCB_ATOM_NONE;
};

}  // namespace

WindowProbe x11_window_probe() {
  auto probe = std::make_shared<XcbWindowProbe>();
  return [probe](int pid) { return probe->shown(pid); };
}

}  // namespace orvel
