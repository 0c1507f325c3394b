/* Pings a window as a window manager does (_NET_WM_PING) and writes how long each answer took.
 *
 *   monkey_ping WINDOW INTERVAL_MS OUT [OUTSTANDING]
 *
 * One ping is out at a time: the next goes INTERVAL_MS after the answer. Each answer appends
 * "<ms since the epoch> <ms the ping waited>" to OUT. On SIGTERM a ping still out is written
 * as "<ms since the epoch> <ms it has waited> unanswered". OUTSTANDING, when given, always holds
 * the time (ms since the epoch) the ping now out was sent, or 0 while none is out: a watchdog
 * reads there how long the window has left a ping unanswered. Built by scripts/monkey.sh. */
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <poll.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <time.h>
#include <fcntl.h>
#include <unistd.h>

static volatile sig_atomic_t stop = 0;

static void on_term(int signal_number) {
  (void)signal_number;
  stop = 1;
}

static long long clock_ms(clockid_t clock) {
  struct timespec t;
  clock_gettime(clock, &t);
  return (long long)t.tv_sec * 1000 + t.tv_nsec / 1000000;
}

static long long now_ms(void) { return clock_ms(CLOCK_MONOTONIC); }
static long long wall_ms(void) { return clock_ms(CLOCK_REALTIME); }

static int outstanding = -1;
/* Fixed width: each write replaces the whole previous value. */
static void write_outstanding(long long since) {
  if (outstanding < 0) return;
  char text[24];
  const int length = snprintf(text, sizeof text, "%020lld\n", since);
  if (length > 0) (void)!pwrite(outstanding, text, (size_t)length, 0);
}

/* A window that went away is no reason to end: the storm starts the program again. */
static int ignore_errors(Display* display, XErrorEvent* error) {
  (void)display, (void)error;
  return 0;
}

int main(int argc, char** argv) {
  if (argc != 4 && argc != 5) {
    fprintf(stderr, "usage: monkey_ping WINDOW INTERVAL_MS OUT [OUTSTANDING]\n");
    return 2;
  }
  const Window window = (Window)strtoul(argv[1], NULL, 0);
  const long long interval = atoll(argv[2]);
  FILE* out = fopen(argv[3], "a");
  Display* display = XOpenDisplay(NULL);
  if (!out || !display) return 2;
  if (argc == 5) outstanding = open(argv[4], O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  write_outstanding(0);
  XSetErrorHandler(ignore_errors);
  struct sigaction term = {0};
  term.sa_handler = on_term;
  sigaction(SIGTERM, &term, NULL);
  sigaction(SIGINT, &term, NULL);

  const Window root = DefaultRootWindow(display);
  const Atom protocols = XInternAtom(display, "WM_PROTOCOLS", False);
  const Atom ping = XInternAtom(display, "_NET_WM_PING", False);
  /* The answer goes to the root window with the substructure masks. */
  XSelectInput(display, root, SubstructureNotifyMask);

  long serial = 0;
  long long sent = 0;
  int out_now = 0;
  long long next = now_ms();
  while (!stop) {
    const long long t = now_ms();
    if (!out_now && t >= next) {
      XEvent event = {0};
      event.xclient.type = ClientMessage;
      event.xclient.window = window;
      event.xclient.message_type = protocols;
      event.xclient.format = 32;
      event.xclient.data.l[0] = (long)ping;
      event.xclient.data.l[1] = ++serial;
      event.xclient.data.l[2] = (long)window;
      XSendEvent(display, window, False, NoEventMask, &event);
      XFlush(display);
      sent = t;
      out_now = 1;
      write_outstanding(wall_ms());
    }
    while (XPending(display)) {
      XEvent event;
      XNextEvent(display, &event);
      if (event.type != ClientMessage || event.xclient.message_type != protocols ||
          (Atom)event.xclient.data.l[0] != ping || event.xclient.data.l[1] != serial || !out_now)
        continue;
      const long long answered = now_ms();
      fprintf(out, "%lld %lld\n", wall_ms(), answered - sent);
      fflush(out);
      out_now = 0;
      write_outstanding(0);
      next = answered + interval;
    }
    struct pollfd fd = {ConnectionNumber(display), POLLIN, 0};
    poll(&fd, 1, 20);
  }
  if (out_now) fprintf(out, "%lld %lld unanswered\n", wall_ms(), now_ms() - sent);
  write_outstanding(0);
  fclose(out);
  XCloseDisplay(display);
  return 0;
}
