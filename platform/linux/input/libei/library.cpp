#include "platform/linux/input/libei/library.h"

#include <dlfcn.h>

namespace {

// The shared object's name with its ABI version: the development package's
// unversioned link is not there on a user's system.
constexpr char kSoname[] = "libei.so.1";

struct Loaded {
  EiLibrary library{};
  bool usable = false;
  std::string whyNot;
};

// Finds name and puts it in slot; false with whyNot set where it is missing.
template <typename Function>
bool Take(void* handle, const char* name, Function& slot, std::string& whyNot) {
  slot = reinterpret_cast<Function>(dlsym(handle, name));
  if (!slot) whyNot = std::string(kSoname) + " has no " + name;
  return slot != nullptr;
}

Loaded Load() {
  Loaded loaded;
  // Kept open for the life of the process: its functions are called until
  // the end.
  void* handle = dlopen(kSoname, RTLD_NOW | RTLD_LOCAL);
  if (!handle) {
    const char* error = dlerror();
    loaded.whyNot = std::string("the system has no ") + kSoname + (error ? std::string(" (") + error + ")" : "");
    return loaded;
  }
  EiLibrary& l = loaded.library;
  std::string& why = loaded.whyNot;
  loaded.usable =
      Take(handle, "ei_new_sender", l.newSender, why) && Take(handle, "ei_unref", l.unref, why) &&
      Take(handle, "ei_configure_name", l.configureName, why) &&
      Take(handle, "ei_setup_backend_fd", l.setupBackendFd, why) && Take(handle, "ei_get_fd", l.getFd, why) &&
      Take(handle, "ei_dispatch", l.dispatch, why) && Take(handle, "ei_get_event", l.getEvent, why) &&
      Take(handle, "ei_now", l.now, why) && Take(handle, "ei_event_unref", l.eventUnref, why) &&
      Take(handle, "ei_event_get_type", l.eventGetType, why) &&
      Take(handle, "ei_event_get_seat", l.eventGetSeat, why) &&
      Take(handle, "ei_event_get_device", l.eventGetDevice, why) &&
      Take(handle, "ei_seat_bind_capabilities", l.seatBindCapabilities, why) &&
      Take(handle, "ei_device_ref", l.deviceRef, why) && Take(handle, "ei_device_unref", l.deviceUnref, why) &&
      Take(handle, "ei_device_has_capability", l.deviceHasCapability, why) &&
      Take(handle, "ei_device_get_region", l.deviceGetRegion, why) &&
      Take(handle, "ei_device_start_emulating", l.deviceStartEmulating, why) &&
      Take(handle, "ei_device_pointer_motion_absolute", l.devicePointerMotionAbsolute, why) &&
      Take(handle, "ei_device_button_button", l.deviceButtonButton, why) &&
      Take(handle, "ei_device_frame", l.deviceFrame, why) && Take(handle, "ei_region_get_x", l.regionGetX, why) &&
      Take(handle, "ei_region_get_y", l.regionGetY, why) &&
      Take(handle, "ei_region_get_width", l.regionGetWidth, why) &&
      Take(handle, "ei_region_get_height", l.regionGetHeight, why) &&
      Take(handle, "ei_region_get_physical_scale", l.regionGetPhysicalScale, why);
  if (loaded.usable) {
    l.regionGetMappingId = reinterpret_cast<const char* (*)(ei_region*)>(dlsym(handle, "ei_region_get_mapping_id"));
  }
  return loaded;
}

}  // namespace

const EiLibrary* LoadEiLibrary(std::string& whyNot) {
  static const Loaded loaded = Load();
  if (!loaded.usable) {
    whyNot = loaded.whyNot;
    return nullptr;
  }
  return &loaded.library;
}
