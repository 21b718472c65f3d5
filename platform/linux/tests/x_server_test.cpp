// Key grabs and the pointer against an X server started for these tests.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>

#include "platform/linux/window/frame.h"
#include "platform/linux/input/x11/hotkeys.h"
#include "platform/linux/input/x11/pointer.h"

#include <X11/XKBlib.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

namespace {

class XServerTest : public ::testing::Test {
 protected:
  // Xvfb picks a free display and writes its number to a pipe: another server
  // may run on this machine, so no number is guessed.
  static void SetUpTestSuite() {
    int fds[2];
    if (pipe(fds) != 0) return;
    server_ = fork();
    if (server_ == 0) {
      close(fds[0]);
      // It reports each display it finds taken; only the number matters.
      if (int quiet = open("/dev/null", O_WRONLY); quiet >= 0) dup2(quiet, STDERR_FILENO);
      const std::string fd = std::to_string(fds[1]);
      execlp("Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-screen", "0", "1024x768x24", "-nolisten", "tcp",
             "-noreset", static_cast<char*>(nullptr));
      _exit(127);
    }
    close(fds[1]);
    std::string number;
    char c;
    pollfd wait{fds[0], POLLIN, 0};
    while (poll(&wait, 1, 10000) > 0 && read(fds[0], &c, 1) == 1 && c != '\n') number += c;
    close(fds[0]);
    if (!number.empty()) setenv("DISPLAY", (":" + number).c_str(), 1);
    display_ = number.empty() ? nullptr : XOpenDisplay(nullptr);
  }

  static void TearDownTestSuite() {
    if (display_) XCloseDisplay(display_);
    display_ = nullptr;
    if (server_ > 0) {
      kill(server_, SIGTERM);
      waitpid(server_, nullptr, 0);
    }
    server_ = -1;
  }

  void SetUp() override {
    if (!display_) GTEST_SKIP() << "no Xvfb to run an X server";
  }

  static void Key(KeySym keysym) {
    const KeyCode code = XKeysymToKeycode(display_, keysym);
    XTestFakeKeyEvent(display_, code, True, CurrentTime);
    XTestFakeKeyEvent(display_, code, False, CurrentTime);
    XSync(display_, False);
  }

  // Presses arrive asynchronously on the grabbing connection.
  static std::vector<int32_t> AwaitPresses(GlobalHotkeys& keys) {
    std::vector<int32_t> ids = keys.ReadPresses();
    pollfd readable{keys.Fd(), POLLIN, 0};
    while (ids.empty() && poll(&readable, 1, 2000) > 0) ids = keys.ReadPresses();
    return ids;
  }

  static inline pid_t server_ = -1;
  static inline Display* display_ = nullptr;
};

TEST_F(XServerTest, AKeyHeldByAnotherClientCannotBeGrabbed) {
  GlobalHotkeys first, second;
  EXPECT_TRUE(first.Grab(XK_F1, 0, 33001));
  EXPECT_FALSE(second.Grab(XK_F1, 0, 33001));
  EXPECT_TRUE(second.Grab(XK_F2, 0, 33002));
  // Asking again for a key one already holds fails too.
  EXPECT_FALSE(second.Grab(XK_F2, 0, 33003));
  EXPECT_TRUE(second.Grab(XK_F2, ControlMask, 33004));

  Key(XK_F2);
  EXPECT_EQ(AwaitPresses(second), std::vector<int32_t>{33002});
  Key(XK_F1);
  EXPECT_EQ(AwaitPresses(first), std::vector<int32_t>{33001});
}

TEST_F(XServerTest, GrabbedKeysArriveWithCapsLockAndNumLockOn) {
  GlobalHotkeys keys;
  ASSERT_TRUE(keys.Grab(XK_F1, 0, 33001));
  const struct {
    const char* name;
    unsigned int lock;
  } locks[] = {{"CapsLock", LockMask}, {"NumLock", Mod2Mask}, {"both", LockMask | Mod2Mask}};
  for (const auto& l : locks) {
    XkbLockModifiers(display_, XkbUseCoreKbd, l.lock, l.lock);
    XSync(display_, False);
    Key(XK_F1);
    EXPECT_EQ(AwaitPresses(keys), std::vector<int32_t>{33001}) << l.name;
    XkbLockModifiers(display_, XkbUseCoreKbd, l.lock, 0);
    XSync(display_, False);
  }
}

// Held down, a key repeats (here from 30 ms on, every 10 ms); the hotkey
// still reports one press, and the next press after the release counts again.
TEST_F(XServerTest, AHeldKeyCountsOnce) {
  GlobalHotkeys keys;
  ASSERT_TRUE(keys.Grab(XK_F2, 0, 33002));
  unsigned int delay = 0, interval = 0;
  ASSERT_TRUE(XkbGetAutoRepeatRate(display_, XkbUseCoreKbd, &delay, &interval));
  ASSERT_TRUE(XkbSetAutoRepeatRate(display_, XkbUseCoreKbd, 30, 10));
  const KeyCode f2 = XKeysymToKeycode(display_, XK_F2);
  std::vector<int32_t> ids;
  // Held for about 25 repeat intervals, collecting whatever arrives.
  XTestFakeKeyEvent(display_, f2, True, CurrentTime);
  XSync(display_, False);
  pollfd readable{keys.Fd(), POLLIN, 0};
  for (int i = 0; i < 28; ++i) {
    poll(&readable, 1, 10);
    for (int32_t id : keys.ReadPresses()) ids.push_back(id);
  }
  XTestFakeKeyEvent(display_, f2, False, CurrentTime);
  XSync(display_, False);
  Key(XK_F2);
  while (ids.size() < 2) {
    const std::vector<int32_t> more = AwaitPresses(keys);
    if (more.empty()) break;
    ids.insert(ids.end(), more.begin(), more.end());
  }
  XkbSetAutoRepeatRate(display_, XkbUseCoreKbd, delay, interval);
  EXPECT_EQ(ids, (std::vector<int32_t>{33002, 33002}));
}

TEST_F(XServerTest, ClickPressesAndReleasesTheLeftButtonAtThePoint) {
  // A window over the whole screen sees where the button events land.
  XSetWindowAttributes attributes{};
  attributes.override_redirect = True;
  attributes.event_mask = ButtonPressMask | ButtonReleaseMask;
  const Window catcher = XCreateWindow(display_, DefaultRootWindow(display_), 0, 0, 1024, 768, 0, CopyFromParent,
                                       InputOutput, CopyFromParent, CWOverrideRedirect | CWEventMask, &attributes);
  XMapRaised(display_, catcher);
  XSync(display_, False);

  ServerPointer pointer;
  pointer.MoveTo(100, 200);
  int32_t x = 0, y = 0;
  pointer.Read(x, y);
  EXPECT_EQ(x, 100);
  EXPECT_EQ(y, 200);

  pointer.ClickAt(300, 400);
  pointer.Read(x, y);
  EXPECT_EQ(x, 300);
  EXPECT_EQ(y, 400);
  XSync(display_, False);
  int types[2] = {0, 0};
  for (int& type : types) {
    XEvent event;
    XWindowEvent(display_, catcher, ButtonPressMask | ButtonReleaseMask, &event);
    type = event.type;
    EXPECT_EQ(event.xbutton.button, static_cast<unsigned>(Button1));
    EXPECT_EQ(event.xbutton.x_root, 300);
    EXPECT_EQ(event.xbutton.y_root, 400);
  }
  EXPECT_EQ(types[0], ButtonPress);
  EXPECT_EQ(types[1], ButtonRelease);
  XDestroyWindow(display_, catcher);
  XSync(display_, False);
}

// Points off the screen, even those past 16 bits, land on its nearest edge.
TEST_F(XServerTest, ClicksOffTheScreenLandOnItsEdge) {
  XSetWindowAttributes attributes{};
  attributes.override_redirect = True;
  attributes.event_mask = ButtonPressMask;
  const Window catcher = XCreateWindow(display_, DefaultRootWindow(display_), 0, 0, 1024, 768, 0, CopyFromParent,
                                       InputOutput, CopyFromParent, CWOverrideRedirect | CWEventMask, &attributes);
  XMapRaised(display_, catcher);
  XSync(display_, False);
  const struct {
    int32_t x, y, landsX, landsY;
  } cases[] = {
      {66486, 200, 1023, 200}, {40000, 300, 1023, 300}, {-5, -5, 0, 0},
      {5000, 5000, 1023, 767}, {-70000, 100, 0, 100},  {500, 32768, 500, 767},
  };
  ServerPointer pointer;
  for (const auto& c : cases) {
    pointer.ClickAt(c.x, c.y);
    XEvent event;
    XWindowEvent(display_, catcher, ButtonPressMask, &event);
    EXPECT_EQ(event.xbutton.x_root, c.landsX) << c.x << "," << c.y;
    EXPECT_EQ(event.xbutton.y_root, c.landsY) << c.x << "," << c.y;
  }
  pointer.MoveTo(99999, -3);
  int32_t x = 0, y = 0;
  pointer.Read(x, y);
  EXPECT_EQ(x, 1023);
  EXPECT_EQ(y, 0);
  XDestroyWindow(display_, catcher);
  XSync(display_, False);
}

// No window manager here: the request moves the client itself, by the offset
// its gravity asks for, and the frame corner read back is the one asked for.
TEST_F(XServerTest, MovedFrameCornerReadsBackWhereItWasAskedFor) {
  const Window window = XCreateSimpleWindow(display_, DefaultRootWindow(display_), 10, 10, 200, 100, 0, 0, 0);
  const FrameExtents frame{1, 1, 20, 1};
  const struct {
    bool hinted;
    int gravity;
    FrameCorner client;  // where the client must end up for a corner at (300, 200)
  } cases[] = {
      {false, 0, {300, 200}}, {true, StaticGravity, {301, 220}}, {true, SouthEastGravity, {302, 221}}};
  for (const auto& c : cases) {
    XSizeHints hints{};
    hints.flags = c.hinted ? PWinGravity : 0;
    hints.win_gravity = c.gravity;
    XSetWMNormalHints(display_, window, &hints);
    MoveFrame(display_, window, frame, {300, 200});
    XSync(display_, False);
    EXPECT_EQ(CurrentFrameCorner(display_, window, {}), c.client) << "gravity " << c.gravity;
    EXPECT_EQ(CurrentFrameCorner(display_, window, frame),
              (FrameCorner{c.client.x - frame.left, c.client.y - frame.top}));
  }
  XDestroyWindow(display_, window);
  XSync(display_, False);
}

}  // namespace
