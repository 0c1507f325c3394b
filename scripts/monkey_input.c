/* Sends a seeded storm of pointer, wheel and key input into a window through the XTEST
 * extension, at a steady rate, never waiting for the program: a busy program finds its input
 * queued, as a user's would be.
 *
 *   monkey_input WINDOW SEED EVENTS_PER_SECOND LOG
 *
 * Each event appends "<HH:MM:SS> <what>" to LOG (its line count is the number of events sent).
 * Ends on SIGTERM, or when the window or the display goes away. Built by scripts/monkey.sh. */
#include <X11/Xlib.h>
#include <X11/keysym.h>
#include <signal.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>

/* From libXtst (its header is not needed for three calls). */
extern int XTestFakeKeyEvent(Display*, unsigned int, Bool, unsigned long);
extern int XTestFakeButtonEvent(Display*, unsigned int, Bool, unsigned long);
/* The second argument is the screen number; -1 means the screen the pointer is on. */
extern int XTestFakeMotionEvent(Display*, int, int, int, unsigned long);
extern Bool XTestQueryExtension(Display*, int*, int*, int*, int*);

/* Written by the signal handler and read by the main loop, hence volatile sig_atomic_t. */
static volatile sig_atomic_t stop = 0;
static int window_gone = 0;

static void on_term(int signal_number) {
  (void)signal_number;
  stop = 1;
}

/* Replaces Xlib's default handler, which would end the process on any protocol error. Only a bad
   window stops the loop; other errors are dropped. */
static int note_error(Display* display, XErrorEvent* error) {
  (void)display;
  if (error->error_code == BadWindow) window_gone = 1;
  return 0;
}

/* Must not be zero, because xorshift would then yield zeros for ever. The + 1 in main turns seed 0
   into state 1. */
static uint64_t state;
static uint32_t next_random(void) {
  /* xorshift64*: the same storm for the same seed. */
  state ^= state >> 12;
  state ^= state << 25;
  state ^= state >> 27;
  /* Takes the upper half of the product, whose bits are better mixed than the lower ones. */
  return (uint32_t)((state * 2685821657736338717ull) >> 32);
}

/* The monotonic clock keeps the schedule steady when the wall clock is set. */
static long long now_ns(void) {
  struct timespec t;
  clock_gettime(CLOCK_MONOTONIC, &t);
  return (long long)t.tv_sec * 1000000000ll + t.tv_nsec;
}

/* Parts of a chord are joined with "+". Apart from ctrl and shift, each part must be an X keysym
   name. */
static const char* const keys[] = {"1", "2", "3", "4", "5", "b", "e", "s", "g", "f", "x", "z", "Tab", "Escape",
                                   "Return", "space", "bracketleft", "bracketright", "Delete", "BackSpace",
                                   "ctrl+z", "ctrl+y", "ctrl+shift+z", "ctrl+n", "ctrl+o", "ctrl+s", "shift+Tab",
                                   "Up", "Down", "Left", "Right", "KP_1", "KP_5", "period", "minus"};

/* Presses the parts in order and releases them in reverse: "ctrl+z" is Control down, z down, z up,
   Control up. A part with no key on the current keyboard map is left out. */
static void send_key(Display* display, const char* name) {
  char text[32];
  KeyCode codes[4];
  int count = 0;
  /* strtok writes into its input, so it needs a copy of the literal. */
  snprintf(text, sizeof text, "%s", name);
  for (char* part = strtok(text, "+"); part && count < 4; part = strtok(NULL, "+")) {
    KeySym symbol = strcmp(part, "ctrl") == 0    ? XK_Control_L
                    : strcmp(part, "shift") == 0 ? XK_Shift_L
                                                 : XStringToKeysym(part);
    KeyCode code = symbol == NoSymbol ? 0 : XKeysymToKeycode(display, symbol);
    if (code) codes[count++] = code;
  }
  for (int i = 0; i < count; ++i) XTestFakeKeyEvent(display, codes[i], True, CurrentTime);
  for (int i = count; i-- > 0;) XTestFakeKeyEvent(display, codes[i], False, CurrentTime);
}

int main(int argc, char** argv) {
  if (argc != 5) {
    fprintf(stderr, "usage: monkey_input WINDOW SEED EVENTS_PER_SECOND LOG\n");
    return 2;
  }
  /* Base 0 accepts both decimal and 0x-prefixed window ids. */
  const Window window = (Window)strtoul(argv[1], NULL, 0);
  state = strtoull(argv[2], NULL, 10) * 0x9E3779B97F4A7C15ull + 1;
  const double rate = atof(argv[3]);
  FILE* log = fopen(argv[4], "a");
  Display* display = XOpenDisplay(NULL);
  int event_base, error_base, major, minor;
  /* Written as !(rate > 0) so that NaN is refused along with zero and negative rates. */
  if (!log || !display || !(rate > 0)) return 2;
  if (!XTestQueryExtension(display, &event_base, &error_base, &major, &minor)) {
    fprintf(stderr, "monkey_input: the display has no XTEST extension\n");
    return 2;
  }
  XSetErrorHandler(note_error);
  struct sigaction term = {0};
  term.sa_handler = on_term;
  /* Without SA_RESTART or not, a handled signal cuts nanosleep short, so the loop sees stop
     without waiting out the pause. */
  sigaction(SIGTERM, &term, NULL);
  sigaction(SIGINT, &term, NULL);

  const Window root = DefaultRootWindow(display);
  /* Nanoseconds between events: a rate of 50 gives 20000000. */
  const long long step = (long long)(1e9 / rate);
  long long due = now_ns();
  int left = 0, top = 0, width = 0, height = 0;
  long long placed = 0;
  while (!stop && !window_gone) {
    /* Where the window lies, read again now and then (it may move or change size). */
    if (width == 0 || due - placed > 1000000000ll) {
      XWindowAttributes attributes;
      Window child;
      /* The attributes give a position relative to the parent window, so the origin is translated
         to root coordinates, which the motion events use. Both calls return zero once the window
         is gone. */
      if (!XGetWindowAttributes(display, window, &attributes) ||
          !XTranslateCoordinates(display, window, root, 0, 0, &left, &top, &child))
        break;
      width = attributes.width;
      height = attributes.height;
      placed = due;
    }
    /* Keeps 10 pixels from the edges: a width of 800 gives offsets 10 to 789. At 40 pixels or less
       the offsets are 10 to 29 whatever the size. */
    const int x = left + 10 + (int)(next_random() % (unsigned)(width > 40 ? width - 20 : 20));
    const int y = top + 10 + (int)(next_random() % (unsigned)(height > 40 ? height - 20 : 20));
    char what[64];
    /* Out of ten: three left clicks, two drags, one wheel step, one right click and three keys. */
    switch (next_random() % 10) {
      case 0: case 1: case 2:
        XTestFakeMotionEvent(display, -1, x, y, CurrentTime);
        XTestFakeButtonEvent(display, 1, True, CurrentTime);
        XTestFakeButtonEvent(display, 1, False, CurrentTime);
        snprintf(what, sizeof what, "click 1 at %d %d", x - left, y - top);
        break;
      case 3: case 4: {
        /* Each offset is -100 to 99, so a drag may end outside the window. */
        const int dx = (int)(next_random() % 200) - 100, dy = (int)(next_random() % 200) - 100;
        XTestFakeMotionEvent(display, -1, x, y, CurrentTime);
        XTestFakeButtonEvent(display, 1, True, CurrentTime);
        XTestFakeMotionEvent(display, -1, x + dx, y + dy, CurrentTime);
        XTestFakeButtonEvent(display, 1, False, CurrentTime);
        snprintf(what, sizeof what, "drag 1 from %d %d by %d %d", x - left, y - top, dx, dy);
        break;
      }
      case 5: {
        /* X reports wheel steps as buttons 4 (up) and 5 (down). */
        const unsigned button = next_random() % 2 == 0 ? 4 : 5;
        XTestFakeMotionEvent(display, -1, x, y, CurrentTime);
        XTestFakeButtonEvent(display, button, True, CurrentTime);
        XTestFakeButtonEvent(display, button, False, CurrentTime);
        snprintf(what, sizeof what, "wheel %u at %d %d", button, x - left, y - top);
        break;
      }
      case 6:
        XTestFakeMotionEvent(display, -1, x, y, CurrentTime);
        XTestFakeButtonEvent(display, 3, True, CurrentTime);
        XTestFakeButtonEvent(display, 3, False, CurrentTime);
        snprintf(what, sizeof what, "click 3 at %d %d", x - left, y - top);
        break;
      default: {
        const char* key = keys[next_random() % (sizeof keys / sizeof keys[0])];
        /* XTEST keys go to whichever window has the focus, not to the one named on the command
           line. */
        send_key(display, key);
        snprintf(what, sizeof what, "key %s", key);
        break;
      }
    }
    /* Sends the queued requests now, without waiting for the server to handle them; otherwise they
       could sit in Xlib's buffer during the pause. */
    XFlush(display);
    const time_t wall = time(NULL);
    struct tm local;
    localtime_r(&wall, &local);
    fprintf(log, "%02d:%02d:%02d %s\n", local.tm_hour, local.tm_min, local.tm_sec, what);
    /* Keeps the log complete up to the last event even if the process is killed. */
    fflush(log);
    /* A steady schedule: a late event is not made up by a burst. */
    due += step;
    const long long now = now_ns();
    /* If an event was due at 100 ms and it is already 130, the next goes out at once and the
       schedule continues from 130. It also keeps the pause from being negative. */
    if (due < now) due = now;
    const struct timespec pause = {(time_t)((due - now) / 1000000000ll), (long)((due - now) % 1000000000ll)};
    nanosleep(&pause, NULL);
  }
  fclose(log);
  XCloseDisplay(display);
  return 0;
}
