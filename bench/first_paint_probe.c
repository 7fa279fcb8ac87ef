// Starts a program on the X display named by DISPLAY and watches the whole screen until
// something other than a background shows. Prints the program's process id at once, then
// the milliseconds from its start to the first frame in which anything shows ("shown") and
// to the first painted frame ("painted"), and stays until the program ends (the caller ends
// both).
//
//     first_paint_probe TIMEOUT_SECONDS PROGRAM [ARGUMENTS...]
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XShm.h>
#include <sys/ipc.h>
#include <sys/shm.h>

#include <stdbool.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>
#include <sys/wait.h>
#include <unistd.h>

static double now_ms(void) {
  struct timespec t;
  clock_gettime(CLOCK_MONOTONIC, &t);
  return (double)t.tv_sec * 1000.0 + (double)t.tv_nsec / 1e6;
}

// What the screen shows against `before`: nothing new, a background (the pixels that
// changed hold one colour: a window that has mapped and shows only its background colour),
// or a painted frame (more than one colour).
enum shown { NOTHING, BACKGROUND, PAINTED };

static enum shown compare(const XImage* before, const XImage* now) {
  bool seen = false;
  uint32_t first = 0;
  for (int y = 0; y < now->height; ++y) {
    const uint32_t* was = (const uint32_t*)(before->data + (size_t)y * before->bytes_per_line);
    const uint32_t* row = (const uint32_t*)(now->data + (size_t)y * now->bytes_per_line);
    if (memcmp(was, row, (size_t)now->width * 4) == 0) continue;
    for (int x = 0; x < now->width; ++x) {
      const uint32_t pixel = row[x] & 0xffffffu;
      if (pixel == (was[x] & 0xffffffu)) continue;
      if (!seen) {
        seen = true;
        first = pixel;
      } else if (pixel != first) {
        return PAINTED;
      }
    }
  }
  return seen ? BACKGROUND : NOTHING;
}

int main(int argc, char** argv) {
  if (argc < 3) {
    fprintf(stderr, "usage: %s TIMEOUT_SECONDS PROGRAM [ARGUMENTS...]\n", argv[0]);
    return 2;
  }
  Display* display = XOpenDisplay(NULL);
  if (display == NULL) {
    fprintf(stderr, "cannot open the display\n");
    return 2;
  }
  const Window root = DefaultRootWindow(display);
  XWindowAttributes screen;
  XGetWindowAttributes(display, root, &screen);
  XImage* before = XGetImage(display, root, 0, 0, screen.width, screen.height, AllPlanes, ZPixmap);
  if (before == NULL || before->bits_per_pixel != 32) {
    fprintf(stderr, "the display must have 32 bits a pixel (Xvfb -screen 0 WxHx24)\n");
    return 2;
  }

  // Frames are read through shared memory: copies through the socket would take as much of
  // the machine as the programs being timed.
  const int number = DefaultScreen(display);
  XShmSegmentInfo segment;
  XImage* now = XShmCreateImage(display, DefaultVisual(display, number),
                                (unsigned)DefaultDepth(display, number), ZPixmap, NULL, &segment,
                                (unsigned)screen.width, (unsigned)screen.height);
  if (now == NULL) {
    fprintf(stderr, "the display offers no shared-memory images\n");
    return 2;
  }
  segment.shmid = shmget(IPC_PRIVATE, (size_t)now->bytes_per_line * (size_t)now->height,
                         IPC_CREAT | 0600);
  segment.shmaddr = now->data = shmat(segment.shmid, NULL, 0);
  segment.readOnly = False;
  XShmAttach(display, &segment);
  XSync(display, False);
  shmctl(segment.shmid, IPC_RMID, NULL);

  const double started = now_ms();
  const pid_t child = fork();
  if (child == 0) {
    close(ConnectionNumber(display));
    execvp(argv[2], argv + 2);
    _exit(127);
  }
  printf("pid %d\n", (int)child);
  fflush(stdout);

  const double deadline = started + atof(argv[1]) * 1000.0;
  bool mapped = false;
  while (now_ms() < deadline) {
    const double taken = now_ms();
    const enum shown shown =
        XShmGetImage(display, root, now, 0, 0, AllPlanes) ? compare(before, now) : NOTHING;
    if (shown != NOTHING && !mapped) {
      mapped = true;
      printf("shown %.0f\n", taken - started);
      fflush(stdout);
    }
    if (shown == PAINTED) {
      printf("painted %.0f\n", taken - started);
      fflush(stdout);
      waitpid(child, NULL, 0);
      return 0;
    }
    usleep(10000);
  }
  printf("timeout\n");
  return 1;
}
