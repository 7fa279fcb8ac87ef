// Gives input through the X server as a user's devices do (XTest) and times what reaches the
// screen: the server reports every change of a watched part of the screen (XDamage), and
// each is stamped when it arrives. bench/editor_window.py drives it, one command a line on
// standard input, one answer a line on standard output:
//   watch X Y W H           watch that part of the screen from now on; answers "ok"
//   move X Y                the pointer to X Y; answers "ok"
//   down | up               the left button pressed or released; answers "ok"
//   key NAME [ctrl]         a key pressed and released (an X keysym name, with Control held
//                           when "ctrl" follows); answers "ok"
//   timed COMMAND...        the same input, then waits for the first change of the watched
//                           part: answers "ms" and the time from the input to that change,
//                           or "timeout" after 10 s
//   path MS X1 Y1 X2 Y2...  pointer moves one every MS ms; answers "changes" and the times of
//                           the changes seen from the first move until 300 ms after the last,
//                           in ms from the first move
// Changes less than a millisecond apart are one change: a frame that reaches the screen in
// several drawing requests.
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <X11/extensions/Xdamage.h>
#include <X11/keysym.h>
#include <poll.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>

static Display* display;
static Damage damage;
static int damage_event;
static XRectangle watched;
static int watching;

static double now_ms(void) {
  struct timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return ts.tv_sec * 1e3 + ts.tv_nsec / 1e6;
}

static int intersects(const XRectangle* a, const XRectangle* b) {
  return a->x < b->x + b->width && b->x < a->x + a->width && a->y < b->y + b->height &&
         b->y < a->y + a->height;
}

// Reads the events that have arrived, or waits for one until `until` (ms on now_ms's clock):
// the time a change of the watched part arrived, or 0 when none did. The damage is taken
// from the server as it is reported, so that every later change is reported again.
static double next_change(double until) {
  for (;;) {
    while (XPending(display) > 0) {
      XEvent event;
      XNextEvent(display, &event);
      if (event.type != damage_event + XDamageNotify) continue;
      const double at = now_ms();
      const XDamageNotifyEvent* notify = (const XDamageNotifyEvent*)&event;
      XDamageSubtract(display, damage, None, None);
      XFlush(display);
      if (watching && intersects(&notify->area, &watched)) return at;
    }
    const double left = until - now_ms();
    if (left <= 0) return 0;
    struct pollfd fd = {ConnectionNumber(display), POLLIN, 0};
    poll(&fd, 1, (int)(left + 1));
  }
}

// Takes the changes reported so far, so that the next one waited for follows the input.
static void drain(void) {
  XSync(display, False);
  while (next_change(now_ms()) > 0) {
  }
}

static void send_key(const char* name, int ctrl) {
  const KeySym sym = XStringToKeysym(name);
  const KeyCode code = sym == NoSymbol ? 0 : XKeysymToKeycode(display, sym);
  const KeyCode control = XKeysymToKeycode(display, XK_Control_L);
  if (code == 0) return;
  if (ctrl) XTestFakeKeyEvent(display, control, True, CurrentTime);
  XTestFakeKeyEvent(display, code, True, CurrentTime);
  XTestFakeKeyEvent(display, code, False, CurrentTime);
  if (ctrl) XTestFakeKeyEvent(display, control, False, CurrentTime);
}

// Sends the input that `words` names; 0 when they name none.
static int send_input(char** words, int count) {
  if (count == 3 && strcmp(words[0], "move") == 0) {
    XTestFakeMotionEvent(display, -1, atoi(words[1]), atoi(words[2]), CurrentTime);
  } else if (count == 1 && strcmp(words[0], "down") == 0) {
    XTestFakeButtonEvent(display, 1, True, CurrentTime);
  } else if (count == 1 && strcmp(words[0], "up") == 0) {
    XTestFakeButtonEvent(display, 1, False, CurrentTime);
  } else if ((count == 2 || count == 3) && strcmp(words[0], "key") == 0) {
    send_key(words[1], count == 3 && strcmp(words[2], "ctrl") == 0);
  } else {
    return 0;
  }
  XFlush(display);
  return 1;
}

static void run_path(char** words, int count) {
  const double interval = atof(words[1]);
  const double start = now_ms();
  int points = (count - 2) / 2;
  double last = 0;
  printf("changes");
  for (int n = 0; n <= points; ++n) {
    const double until = n < points ? start + n * interval : start + (points - 1) * interval + 300;
    double at;
    while ((at = next_change(until)) > 0) {
      if (last == 0 || at - last >= 1.0) printf(" %.3f", at - start);
      last = at;
    }
    if (n < points) {
      XTestFakeMotionEvent(display, -1, atoi(words[2 + 2 * n]), atoi(words[3 + 2 * n]),
                           CurrentTime);
      XFlush(display);
    }
  }
  printf("\n");
}

int main(void) {
  display = XOpenDisplay(NULL);
  int event_base, error_base, major, minor;
  if (display == NULL || !XTestQueryExtension(display, &event_base, &error_base, &major, &minor) ||
      !XDamageQueryExtension(display, &damage_event, &error_base)) {
    fprintf(stderr, "no X display with XTest and XDamage\n");
    return 1;
  }
  damage = XDamageCreate(display, DefaultRootWindow(display), XDamageReportNonEmpty);
  static char line[1 << 20];
  char* words[1 << 15];
  while (fgets(line, sizeof line, stdin) != NULL) {
    int count = 0;
    for (char* word = strtok(line, " \t\n");
         word != NULL && count < (int)(sizeof words / sizeof *words);
         word = strtok(NULL, " \t\n")) {
      words[count++] = word;
    }
    if (count == 0) continue;
    if (count == 5 && strcmp(words[0], "watch") == 0) {
      watched = (XRectangle){(short)atoi(words[1]), (short)atoi(words[2]),
                             (unsigned short)atoi(words[3]), (unsigned short)atoi(words[4])};
      watching = 1;
      drain();
      printf("ok\n");
    } else if (strcmp(words[0], "timed") == 0) {
      drain();
      const double sent = now_ms();
      if (!send_input(words + 1, count - 1)) {
        printf("error unknown input\n");
      } else {
        const double at = next_change(sent + 10000);
        if (at > 0) {
          printf("ms %.3f\n", at - sent);
        } else {
          printf("timeout\n");
        }
      }
    } else if (strcmp(words[0], "path") == 0 && count >= 4 && count % 2 == 0) {
      drain();
      run_path(words, count);
    } else if (send_input(words, count)) {
      printf("ok\n");
    } else {
      printf("error unknown command\n");
    }
    fflush(stdout);
  }
  XCloseDisplay(display);
  return 0;
}
