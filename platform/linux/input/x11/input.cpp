#include "platform/linux/input/x11/input.h"

#include <cstdlib>

#include "platform/linux/input/x11/hotkeys.h"
#include "platform/linux/input/x11/pointer.h"

namespace {

class X11Input final : public DesktopInput {
 public:
  const char* Name() const override { return "x11"; }

  bool Reached() const { return pointer_.Reached() && hotkeys_.Fd() >= 0; }
  bool CanClick() const { return pointer_.CanClick(); }

  bool CanReadPointer() const override { return true; }
  bool ReadPointer(int32_t& x, int32_t& y) override {
    pointer_.Read(x, y);
    return true;
  }
  bool MovePointer(int32_t x, int32_t y) override {
    pointer_.MoveTo(x, y);
    return true;
  }
  bool ClickAt(int32_t x, int32_t y) override { return pointer_.ClickAt(x, y); }

  bool HasGlobalHotkeys() const override { return hotkeys_.Fd() >= 0; }
  bool GrabHotkey(unsigned long keysym, unsigned int modifierMask, int32_t id) override {
    return hotkeys_.Grab(keysym, modifierMask, id);
  }
  int HotkeyFd() const override { return hotkeys_.Fd(); }
  std::vector<int32_t> ReadHotkeyPresses() override { return hotkeys_.ReadPresses(); }

 private:
  ServerPointer pointer_;
  GlobalHotkeys hotkeys_;
};

}  // namespace

// The display must answer and offer synthetic input: without XTEST a run
// would move the pointer, click nothing and still report it was done.
std::unique_ptr<DesktopInput> OpenX11Input(std::string& whyNot) {
  const char* display = std::getenv("DISPLAY");
  if (!display || !*display) {
    whyNot = "clickreplay needs an X11 display, but DISPLAY is not set.";
    return nullptr;
  }
  auto input = std::make_unique<X11Input>();
  if (!input->Reached()) {
    whyNot = std::string("clickreplay cannot open the X11 display \"") + display + "\".";
    return nullptr;
  }
  if (!input->CanClick()) {
    whyNot = std::string("clickreplay cannot click on the X11 display \"") + display +
             "\": it lacks the XTEST extension.";
    return nullptr;
  }
  return input;
}
