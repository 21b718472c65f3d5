#include "platform/linux/input/libei/input.h"

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <mutex>

namespace {

constexpr uint32_t kLeftButton = 0x110;  // BTN_LEFT

// A device of the connection and what the desktop last said of it.
struct Device {
  ei_device* device = nullptr;
  bool resumed = false;
  bool emulating = false;
};

}  // namespace

struct EiPointer::State {
  const EiLibrary& lib;
  ei* context = nullptr;
  std::mutex mutex;
  // The absolute pointer, and the device with the buttons (often the same).
  Device pointer;
  Device buttons;
  std::vector<EiRegion> regions;
  uint32_t sequence = 0;
  bool connected = false;
  bool ended = false;
  std::function<void()> whenEnded;
  bool outsideSaid = false;

  explicit State(const EiLibrary& library) : lib(library) {}

  ~State() {
    for (Device* d : {&pointer, &buttons}) {
      if (d->device) lib.deviceUnref(d->device);
    }
    if (context) lib.unref(context);
  }

  bool Ready() const { return !ended && pointer.device && buttons.device && pointer.resumed && buttons.resumed; }

  void Forget(ei_device* device) {
    for (Device* d : {&pointer, &buttons}) {
      if (d->device != device) continue;
      lib.deviceUnref(d->device);
      *d = Device{};
    }
  }

  void ReadRegions(ei_device* device) {
    regions.clear();
    for (size_t i = 0;; ++i) {
      ei_region* region = lib.deviceGetRegion(device, i);
      if (!region) break;
      const char* id = lib.regionGetMappingId ? lib.regionGetMappingId(region) : nullptr;
      regions.push_back({lib.regionGetX(region), lib.regionGetY(region), lib.regionGetWidth(region),
                         lib.regionGetHeight(region), lib.regionGetPhysicalScale(region), id ? id : ""});
    }
  }

  // Takes every event waiting; true when the connection ended with them
  // (then whenEnded is to be called, outside the lock).
  bool TakeEvents() {
    const bool wasEnded = ended;
    lib.dispatch(context);
    while (ei_event* event = lib.getEvent(context)) {
      Take(event);
      lib.eventUnref(event);
    }
    return ended && !wasEnded;
  }

  void Take(ei_event* event) {
    ei_device* device = lib.eventGetDevice(event);
    switch (lib.eventGetType(event)) {
      case kEiEventConnect:
        connected = true;
        break;
      case kEiEventDisconnect:
        ended = true;
        break;
      case kEiEventSeatAdded:
        lib.seatBindCapabilities(lib.eventGetSeat(event), int{kEiCapPointerAbsolute}, int{kEiCapButton},
                                static_cast<void*>(nullptr));
        break;
      case kEiEventDeviceAdded:
        // The first of each kind is kept; a desktop that adds another (a
        // monitor came) removes the one before.
        if (!pointer.device && lib.deviceHasCapability(device, kEiCapPointerAbsolute)) {
          pointer.device = lib.deviceRef(device);
          ReadRegions(device);
        }
        if (!buttons.device && lib.deviceHasCapability(device, kEiCapButton)) buttons.device = lib.deviceRef(device);
        break;
      case kEiEventDeviceRemoved:
        if (device == pointer.device) regions.clear();
        Forget(device);
        break;
      case kEiEventDevicePaused:
        for (Device* d : {&pointer, &buttons}) {
          if (d->device == device) d->resumed = d->emulating = false;
        }
        break;
      case kEiEventDeviceResumed:
        for (Device* d : {&pointer, &buttons}) {
          if (d->device == device) d->resumed = true;
        }
        break;
      default:
        break;
    }
  }

  // Each device tells the desktop once, after it was resumed, that input
  // comes from it now.
  void StartEmulating() {
    for (Device* d : {&pointer, &buttons}) {
      if (d->emulating) continue;
      if (d != &pointer && d->device == pointer.device) {
        d->emulating = true;
        continue;
      }
      lib.deviceStartEmulating(d->device, ++sequence);
      d->emulating = true;
    }
  }

  void Motion(double x, double y) {
    lib.devicePointerMotionAbsolute(pointer.device, x, y);
    lib.deviceFrame(pointer.device, lib.now(context));
  }

  // KWin (Plasma 6.1 and later) takes an absolute motion that ends on
  // another monitor than the pointer's as a push against the edge between
  // them (its edge barrier, on by default): the pointer stops at the edge,
  // or passes 100 pixels short of the point (measured on KWin 6.3: 11 of 20
  // such clicks landed there). A motion within one monitor meets no
  // barrier. So where the desktop has several monitors, the pointer first
  // goes to the middle of the point's monitor, which is farther from any
  // edge than the barrier holds a push back, and then to the point, on the
  // same monitor. Where the pointer already was on it, or the desktop has
  // no barrier (GNOME), the first motion changes nothing.
  void MotionOnto(const EiPoint& point) {
    if (regions.size() > 1) {
      const EiRegion& region = regions[point.region];
      Motion(static_cast<double>(region.x + region.width / 2), static_cast<double>(region.y + region.height / 2));
    }
    Motion(point.x, point.y);
  }

  void Button(bool pressed) {
    lib.deviceButtonButton(buttons.device, kLeftButton, pressed);
    lib.deviceFrame(buttons.device, lib.now(context));
  }
};

EiPointer::EiPointer(std::unique_ptr<State> state) : state_(std::move(state)) {}

EiPointer::~EiPointer() = default;

std::unique_ptr<EiPointer> EiPointer::Open(const EiLibrary& library, int fd, std::chrono::milliseconds timeout,
                                           std::string& whyNot) {
  auto state = std::make_unique<State>(library);
  // Reading never waits: the program's own loop says when there is more.
  const int flags = fcntl(fd, F_GETFL);
  if (flags < 0 || fcntl(fd, F_SETFL, flags | O_NONBLOCK) < 0) {
    whyNot = std::string("its connection cannot be set up (") + std::strerror(errno) + ")";
    close(fd);
    return nullptr;
  }
  state->context = library.newSender(nullptr);
  if (!state->context) {
    whyNot = "libei could not make a context";
    close(fd);
    return nullptr;
  }
  library.configureName(state->context, "clickreplay");
  if (const int error = library.setupBackendFd(state->context, fd); error != 0) {
    whyNot = std::string("libei did not take the desktop's connection (") + std::strerror(-error) + ")";
    return nullptr;
  }
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  for (;;) {
    state->TakeEvents();
    if (state->Ready()) break;
    if (state->ended) {
      whyNot = state->connected ? "the desktop ended the connection before it gave a pointer"
                                : "the desktop refused the connection";
      return nullptr;
    }
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) {
      whyNot = !state->pointer.device   ? "the desktop gave no absolute pointer in time"
               : !state->buttons.device ? "the desktop gave no pointer buttons in time"
                                        : "the desktop did not let the pointer move in time";
      return nullptr;
    }
    pollfd ready{library.getFd(state->context), POLLIN, 0};
    if (poll(&ready, 1, static_cast<int>(left.count())) < 0 && errno != EINTR) {
      whyNot = std::string("its connection cannot be read (") + std::strerror(errno) + ")";
      return nullptr;
    }
  }
  if (state->regions.empty()) {
    whyNot = "the desktop's pointer covers no monitor";
    return nullptr;
  }
  state->StartEmulating();
  return std::unique_ptr<EiPointer>(new EiPointer(std::move(state)));
}

int EiPointer::Fd() const { return state_->lib.getFd(state_->context); }

void EiPointer::Dispatch() {
  bool endedNow;
  {
    std::lock_guard lock(state_->mutex);
    endedNow = state_->TakeEvents();
  }
  if (endedNow && state_->whenEnded) state_->whenEnded();
}

void EiPointer::WhenEnded(std::function<void()> ended) { state_->whenEnded = std::move(ended); }

std::vector<EiRegion> EiPointer::Regions() const {
  std::lock_guard lock(state_->mutex);
  return state_->regions;
}

bool EiPointer::MoveTo(int32_t x, int32_t y, const std::vector<PortalStream>& streams,
                        const std::map<uint32_t, std::string>& mappingIds) {
  return Send(x, y, streams, mappingIds, false);
}

bool EiPointer::ClickAt(int32_t x, int32_t y, const std::vector<PortalStream>& streams,
                        const std::map<uint32_t, std::string>& mappingIds) {
  return Send(x, y, streams, mappingIds, true);
}

bool EiPointer::Send(int32_t x, int32_t y, const std::vector<PortalStream>& streams,
                     const std::map<uint32_t, std::string>& mappingIds, bool click) {
  bool endedNow = false;
  bool sent = false;
  {
    std::lock_guard lock(state_->mutex);
    // What the desktop said since (a pause, the end) counts before anything
    // goes out.
    endedNow = state_->TakeEvents();
    const std::optional<EiPoint> point = state_->Ready() ? EiPointAt(state_->regions, streams, mappingIds, x, y) : std::nullopt;
    if (point) {
      state_->StartEmulating();
      state_->MotionOnto(*point);
      if (click) {
        state_->Button(true);
        state_->Button(false);
      }
      // A connection that broke under it says so now.
      endedNow = state_->TakeEvents() || endedNow;
      sent = !state_->ended;
    } else if (state_->Ready() && !state_->outsideSaid) {
      state_->outsideSaid = true;
      std::fprintf(stderr, "clickreplay cannot put the pointer at %d,%d: no monitor of the desktop holds that point.\n",
                   x, y);
    }
  }
  if (endedNow && state_->whenEnded) state_->whenEnded();
  return sent;
}
