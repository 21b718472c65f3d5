#include "platform/linux/input/wlroots/input.h"

#include <linux/input-event-codes.h>
#include <wayland-client.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <mutex>
#include <vector>

#include "virtual-pointer-unstable-v1-client-protocol.h"
#include "xdg-output-unstable-v1-client-protocol.h"

namespace {

// One output and its place in the compositor's layout. The logical place
// (xdg-output) is what the pointer moves over; without xdg-output the
// output's own position and current mode stand in, right for unscaled ones.
struct Output {
  uint32_t name = 0;
  wl_output* output = nullptr;
  zxdg_output_v1* logical = nullptr;
  int32_t x = 0, y = 0, width = 0, height = 0;
  bool haveLogicalPlace = false, haveLogicalSize = false;
};

uint32_t NowMs() {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<uint32_t>(now.tv_sec * 1000 + now.tv_nsec / 1000000);
}

class WlrootsInput final : public DesktopInput {
 public:
  ~WlrootsInput() override {
    if (pointer_) zwlr_virtual_pointer_v1_destroy(pointer_);
    if (manager_) zwlr_virtual_pointer_manager_v1_destroy(manager_);
    for (Output* output : outputs_) Forget(output);
    if (outputManager_) zxdg_output_manager_v1_destroy(outputManager_);
    if (seat_) wl_seat_destroy(seat_);
    if (registry_) wl_registry_destroy(registry_);
    if (display_) wl_display_disconnect(display_);
  }

  // Connects, learns the globals and the outputs, and makes the virtual
  // pointer. The pointer is kept for the program's life: a compositor takes a
  // little while to add a new device to the seat, and events sent meanwhile
  // are lost.
  bool Open(std::string& whyNot, bool& displayReached) {
    const char* name = std::getenv("WAYLAND_DISPLAY");
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    // The library would print a complaint of its own here; one sentence is
    // enough.
    if (name && *name != '/' && (!runtime || !*runtime)) {
      displayReached = false;
      whyNot = std::string("clickreplay cannot reach the Wayland display \"") + name +
               "\": XDG_RUNTIME_DIR is not set.";
      return false;
    }
    display_ = wl_display_connect(nullptr);
    displayReached = display_ != nullptr;
    if (!display_) {
      whyNot = std::string("clickreplay cannot reach the Wayland display \"") + (name ? name : "wayland-0") + "\".";
      return false;
    }
    registry_ = wl_display_get_registry(display_);
    if (!registry_ || wl_registry_add_listener(registry_, &kRegistryListener, this) != 0 ||
        wl_display_roundtrip(display_) < 0) {
      whyNot = "clickreplay lost the Wayland display while reading what it offers.";
      return false;
    }
    if (!manager_) {
      whyNot = "This Wayland desktop offers no wlroots virtual pointer (zwlr_virtual_pointer_manager_v1).";
      return false;
    }
    pointer_ = zwlr_virtual_pointer_manager_v1_create_virtual_pointer(manager_, seat_);
    // Twice: the first answers bring the outputs, the second their places.
    if (!pointer_ || wl_display_roundtrip(display_) < 0 || wl_display_roundtrip(display_) < 0) {
      whyNot = "clickreplay could not make a virtual pointer on this Wayland desktop.";
      return false;
    }
    return true;
  }

  const char* Name() const override { return "wlroots"; }

  bool CanReadPointer() const override { return false; }
  bool ReadPointer(int32_t&, int32_t&) override { return false; }

  bool MovePointer(int32_t x, int32_t y) override {
    std::lock_guard lock(mutex_);
    if (!MoveLocked(x, y)) return false;
    zwlr_virtual_pointer_v1_frame(pointer_);
    return wl_display_roundtrip(display_) >= 0;
  }

  bool ClickAt(int32_t x, int32_t y) override {
    std::lock_guard lock(mutex_);
    if (!MoveLocked(x, y)) return false;
    zwlr_virtual_pointer_v1_frame(pointer_);
    const uint32_t time = NowMs();
    zwlr_virtual_pointer_v1_button(pointer_, time, BTN_LEFT, WL_POINTER_BUTTON_STATE_PRESSED);
    zwlr_virtual_pointer_v1_frame(pointer_);
    zwlr_virtual_pointer_v1_button(pointer_, time, BTN_LEFT, WL_POINTER_BUTTON_STATE_RELEASED);
    zwlr_virtual_pointer_v1_frame(pointer_);
    // Answered only once the compositor has handled all three.
    return wl_display_roundtrip(display_) >= 0;
  }

  bool HasGlobalHotkeys() const override { return false; }
  bool GrabHotkey(unsigned long, unsigned int, int32_t) override { return false; }
  int HotkeyFd() const override { return -1; }
  std::vector<int32_t> ReadHotkeyPresses() override { return {}; }

 private:
  // Sends the motion to the point over the extent of all outputs; false when
  // the point lies on no output (the compositor would clamp it elsewhere).
  bool MoveLocked(int32_t x, int32_t y) {
    // Output changes that arrived since the last exchange; none waits here.
    if (wl_display_dispatch_pending(display_) < 0) return false;
    int32_t left = 0, top = 0, right = 0, bottom = 0;
    bool any = false, onOutput = false;
    for (const Output* output : outputs_) {
      if (output->width <= 0 || output->height <= 0) continue;
      if (!any) {
        left = output->x, top = output->y;
        right = output->x + output->width, bottom = output->y + output->height;
        any = true;
      }
      left = std::min(left, output->x);
      top = std::min(top, output->y);
      right = std::max(right, output->x + output->width);
      bottom = std::max(bottom, output->y + output->height);
      onOutput = onOutput || (x >= output->x && x < output->x + output->width && y >= output->y &&
                              y < output->y + output->height);
    }
    if (!onOutput) return false;
    zwlr_virtual_pointer_v1_motion_absolute(pointer_, NowMs(), static_cast<uint32_t>(x - left),
                                            static_cast<uint32_t>(y - top), static_cast<uint32_t>(right - left),
                                            static_cast<uint32_t>(bottom - top));
    return true;
  }

  void Forget(Output* output) {
    if (output->logical) zxdg_output_v1_destroy(output->logical);
    if (output->output) wl_output_release(output->output);
    delete output;
  }

  void Follow(Output* output) {
    if (!outputManager_ || output->logical) return;
    output->logical = zxdg_output_manager_v1_get_xdg_output(outputManager_, output->output);
    if (output->logical) zxdg_output_v1_add_listener(output->logical, &kLogicalListener, output);
  }

  static void Global(void* data, wl_registry* registry, uint32_t name, const char* interface, uint32_t version) {
    auto* self = static_cast<WlrootsInput*>(data);
    if (std::strcmp(interface, wl_seat_interface.name) == 0 && !self->seat_) {
      self->seat_ = static_cast<wl_seat*>(wl_registry_bind(registry, name, &wl_seat_interface, 1));
    } else if (std::strcmp(interface, zwlr_virtual_pointer_manager_v1_interface.name) == 0 && !self->manager_) {
      self->manager_ = static_cast<zwlr_virtual_pointer_manager_v1*>(
          wl_registry_bind(registry, name, &zwlr_virtual_pointer_manager_v1_interface, 1));
    } else if (std::strcmp(interface, zxdg_output_manager_v1_interface.name) == 0 && !self->outputManager_) {
      self->outputManager_ = static_cast<zxdg_output_manager_v1*>(
          wl_registry_bind(registry, name, &zxdg_output_manager_v1_interface, std::min(version, 2u)));
      for (Output* output : self->outputs_) self->Follow(output);
    } else if (std::strcmp(interface, wl_output_interface.name) == 0 && version >= 3) {
      auto* output = new Output;
      output->name = name;
      output->output = static_cast<wl_output*>(wl_registry_bind(registry, name, &wl_output_interface, 3));
      if (!output->output) {
        delete output;
        return;
      }
      wl_output_add_listener(output->output, &kOutputListener, output);
      self->outputs_.push_back(output);
      self->Follow(output);
    }
  }

  static void GlobalRemove(void* data, wl_registry*, uint32_t name) {
    auto* self = static_cast<WlrootsInput*>(data);
    auto gone = std::find_if(self->outputs_.begin(), self->outputs_.end(),
                             [name](const Output* output) { return output->name == name; });
    if (gone == self->outputs_.end()) return;
    self->Forget(*gone);
    self->outputs_.erase(gone);
  }

  static void Geometry(void* data, wl_output*, int32_t x, int32_t y, int32_t, int32_t, int32_t, const char*,
                       const char*, int32_t) {
    auto* output = static_cast<Output*>(data);
    if (output->haveLogicalPlace) return;
    output->x = x;
    output->y = y;
  }
  static void Mode(void* data, wl_output*, uint32_t flags, int32_t width, int32_t height, int32_t) {
    auto* output = static_cast<Output*>(data);
    if (!(flags & WL_OUTPUT_MODE_CURRENT) || output->haveLogicalSize) return;
    output->width = width;
    output->height = height;
  }
  static void Done(void*, wl_output*) {}
  static void Scale(void*, wl_output*, int32_t) {}
  static void OutputName(void*, wl_output*, const char*) {}
  static void OutputDescription(void*, wl_output*, const char*) {}

  static void LogicalPosition(void* data, zxdg_output_v1*, int32_t x, int32_t y) {
    auto* output = static_cast<Output*>(data);
    output->haveLogicalPlace = true;
    output->x = x;
    output->y = y;
  }
  static void LogicalSize(void* data, zxdg_output_v1*, int32_t width, int32_t height) {
    auto* output = static_cast<Output*>(data);
    output->haveLogicalSize = true;
    output->width = width;
    output->height = height;
  }
  static void LogicalDone(void*, zxdg_output_v1*) {}
  static void LogicalName(void*, zxdg_output_v1*, const char*) {}
  static void LogicalDescription(void*, zxdg_output_v1*, const char*) {}

  static constexpr wl_registry_listener kRegistryListener{Global, GlobalRemove};
  static constexpr wl_output_listener kOutputListener{Geometry, Mode, Done, Scale, OutputName, OutputDescription};
  static constexpr zxdg_output_v1_listener kLogicalListener{LogicalPosition, LogicalSize, LogicalDone, LogicalName,
                                                            LogicalDescription};

  std::mutex mutex_;
  wl_display* display_ = nullptr;
  wl_registry* registry_ = nullptr;
  wl_seat* seat_ = nullptr;
  zwlr_virtual_pointer_manager_v1* manager_ = nullptr;
  zwlr_virtual_pointer_v1* pointer_ = nullptr;
  zxdg_output_manager_v1* outputManager_ = nullptr;
  std::vector<Output*> outputs_;
};

}  // namespace

std::unique_ptr<DesktopInput> OpenWlrootsInput(std::string& whyNot, bool& displayReached) {
  auto input = std::make_unique<WlrootsInput>();
  if (!input->Open(whyNot, displayReached)) return nullptr;
  return input;
}
