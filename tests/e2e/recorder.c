/* A small X client for the end-to-end tests: it shows one window and writes
 * every button, key and focus event it receives to a log file, one line per
 * event, flushed at once, so the tests can see where and when clicks and keys
 * arrived.
 *
 *   recorder --log FILE [--geometry WxH+X+Y] [--title TEXT]
 *            [--override-redirect] [--focus] [--grab-key KEYSYM]...
 *
 * Log lines (fields separated by one blank):
 *   window WINDOW                         the window's id, once created
 *   ready                                 the window is mapped (and focused
 *                                         when --focus was given)
 *   grab KEYSYM ok|failed                 result of a --grab-key
 *   ButtonPress BUTTON XROOT YROOT TIME STATE
 *   ButtonRelease BUTTON XROOT YROOT TIME STATE
 *   KeyPress KEYCODE XROOT YROOT TIME STATE KEYSYM
 *   KeyRelease KEYCODE XROOT YROOT TIME STATE KEYSYM
 *   FocusIn MODE DETAIL
 *   FocusOut MODE DETAIL
 * TIME is the server time in milliseconds, STATE the modifier and button mask
 * in hexadecimal.
 *
 * --grab-key grabs the key on the root window with no modifiers and with every
 * combination of Lock and Mod2 (CapsLock, NumLock), the way a global hotkey
 * is held, so that another client's grab of the same key fails. */
#include <X11/XKBlib.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

static FILE *logFile;
static int grabFailed;

static void Log(const char *format, ...) __attribute__((format(printf, 1, 2)));
static void Log(const char *format, ...) {
  va_list args;
  va_start(args, format);
  vfprintf(logFile, format, args);
  va_end(args);
  fputc('\n', logFile);
  fflush(logFile);
}

static int TrapGrabError(Display *display, XErrorEvent *error) {
  (void)display;
  if (error->request_code == 33 /* X_GrabKey */) grabFailed = 1;
  return 0;
}

static void Usage(void) {
  fprintf(stderr,
          "usage: recorder --log FILE [--geometry WxH+X+Y] [--title TEXT]\n"
          "                [--override-redirect] [--focus] [--grab-key KEYSYM]...\n");
  exit(2);
}

static const char *KeyName(Display *display, unsigned keycode) {
  KeySym sym = XkbKeycodeToKeysym(display, (KeyCode)keycode, 0, 0);
  const char *name = sym == NoSymbol ? NULL : XKeysymToString(sym);
  return name ? name : "NoSymbol";
}

static void GrabKey(Display *display, Window root, const char *keysymName) {
  KeySym sym = XStringToKeysym(keysymName);
  KeyCode code = sym == NoSymbol ? 0 : XKeysymToKeycode(display, sym);
  if (code == 0) {
    Log("grab %s failed", keysymName);
    return;
  }
  const unsigned modifiers[] = {0, LockMask, Mod2Mask, LockMask | Mod2Mask};
  grabFailed = 0;
  XErrorHandler previous = XSetErrorHandler(TrapGrabError);
  for (size_t i = 0; i < sizeof modifiers / sizeof modifiers[0]; ++i) {
    XGrabKey(display, code, modifiers[i], root, False, GrabModeAsync, GrabModeAsync);
  }
  XSync(display, False);
  XSetErrorHandler(previous);
  Log("grab %s %s", keysymName, grabFailed ? "failed" : "ok");
}

int main(int argc, char **argv) {
  const char *logPath = NULL;
  const char *title = "recorder";
  const char *grabKeys[8];
  int grabCount = 0;
  int overrideRedirect = 0, takeFocus = 0;
  int x = 0, y = 0;
  unsigned width = 200, height = 200;

  for (int i = 1; i < argc; ++i) {
    const char *arg = argv[i];
    const char *value = i + 1 < argc ? argv[i + 1] : NULL;
    if (strcmp(arg, "--log") == 0 && value) {
      logPath = value;
      ++i;
    } else if (strcmp(arg, "--geometry") == 0 && value) {
      int mask = XParseGeometry(value, &x, &y, &width, &height);
      if (!(mask & XValue) || !(mask & YValue) || !(mask & WidthValue) || !(mask & HeightValue)) Usage();
      ++i;
    } else if (strcmp(arg, "--title") == 0 && value) {
      title = value;
      ++i;
    } else if (strcmp(arg, "--grab-key") == 0 && value && grabCount < 8) {
      grabKeys[grabCount++] = value;
      ++i;
    } else if (strcmp(arg, "--override-redirect") == 0) {
      overrideRedirect = 1;
    } else if (strcmp(arg, "--focus") == 0) {
      takeFocus = 1;
    } else {
      Usage();
    }
  }
  if (!logPath) Usage();
  logFile = fopen(logPath, "a");
  if (!logFile) {
    perror(logPath);
    return 1;
  }

  Display *display = XOpenDisplay(NULL);
  if (!display) {
    fprintf(stderr, "recorder: cannot open display\n");
    return 1;
  }
  int screen = DefaultScreen(display);
  Window root = RootWindow(display, screen);

  for (int i = 0; i < grabCount; ++i) GrabKey(display, root, grabKeys[i]);

  XSetWindowAttributes attributes;
  memset(&attributes, 0, sizeof attributes);
  attributes.override_redirect = overrideRedirect ? True : False;
  attributes.background_pixel = 0x3c7fb1;
  attributes.event_mask = ButtonPressMask | ButtonReleaseMask | KeyPressMask | KeyReleaseMask |
                          FocusChangeMask | StructureNotifyMask;
  Window window = XCreateWindow(display, root, x, y, width, height, 0, CopyFromParent, InputOutput,
                                CopyFromParent, CWOverrideRedirect | CWBackPixel | CWEventMask,
                                &attributes);

  XSizeHints *sizeHints = XAllocSizeHints();
  sizeHints->flags = USPosition | USSize;
  sizeHints->x = x;
  sizeHints->y = y;
  sizeHints->width = (int)width;
  sizeHints->height = (int)height;
  XSetWMNormalHints(display, window, sizeHints);
  XFree(sizeHints);
  XWMHints wmHints = {.flags = InputHint, .input = True};
  XSetWMHints(display, window, &wmHints);
  XStoreName(display, window, title);
  XChangeProperty(display, window, XInternAtom(display, "_NET_WM_NAME", False),
                  XInternAtom(display, "UTF8_STRING", False), 8, PropModeReplace,
                  (const unsigned char *)title, (int)strlen(title));

  Log("window 0x%lx", window);
  XMapRaised(display, window);

  int mapped = 0, ready = 0;
  for (;;) {
    XEvent event;
    XNextEvent(display, &event);
    switch (event.type) {
      case MapNotify:
        if (event.xmap.window == window && !mapped) {
          mapped = 1;
          if (takeFocus) {
            XSetInputFocus(display, window, RevertToParent, CurrentTime);
          } else {
            Log("ready");
            ready = 1;
          }
        }
        break;
      case ButtonPress:
      case ButtonRelease:
        Log("%s %u %d %d %lu 0x%x", event.type == ButtonPress ? "ButtonPress" : "ButtonRelease",
            event.xbutton.button, event.xbutton.x_root, event.xbutton.y_root,
            (unsigned long)event.xbutton.time, event.xbutton.state);
        break;
      case KeyPress:
      case KeyRelease:
        Log("%s %u %d %d %lu 0x%x %s", event.type == KeyPress ? "KeyPress" : "KeyRelease",
            event.xkey.keycode, event.xkey.x_root, event.xkey.y_root,
            (unsigned long)event.xkey.time, event.xkey.state, KeyName(display, event.xkey.keycode));
        break;
      case FocusIn:
      case FocusOut:
        Log("%s %d %d", event.type == FocusIn ? "FocusIn" : "FocusOut", event.xfocus.mode,
            event.xfocus.detail);
        if (event.type == FocusIn && takeFocus && !ready) {
          Log("ready");
          ready = 1;
        }
        break;
      default:
        break;
    }
  }
}
