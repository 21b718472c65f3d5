// libei, the client side of emulated input, loaded when it is first needed
// rather than linked: one program then runs where the system has it (Debian
// 13, today's GNOME and KDE) and where it does not (Debian 12), which keeps
// clicking through the portal's D-Bus calls.
//
// Only the few functions the program uses are declared here, with the
// library's own names for its types and values (its ABI, stable since 1.0).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

struct ei;
struct ei_seat;
struct ei_device;
struct ei_event;
struct ei_region;

// The library's values the program uses.
enum EiCapability : int {
  kEiCapPointerAbsolute = 1 << 1,
  kEiCapButton = 1 << 5,
};
enum EiEventType : int {
  kEiEventConnect = 1,
  kEiEventDisconnect = 2,
  kEiEventSeatAdded = 3,
  kEiEventSeatRemoved = 4,
  kEiEventDeviceAdded = 5,
  kEiEventDeviceRemoved = 6,
  kEiEventDevicePaused = 7,
  kEiEventDeviceResumed = 8,
};

struct EiLibrary {
  ei* (*newSender)(void* userData);
  ei* (*unref)(ei* context);
  void (*configureName)(ei* context, const char* name);
  // Takes the descriptor; 0 or a negative errno.
  int (*setupBackendFd)(ei* context, int fd);
  int (*getFd)(ei* context);
  void (*dispatch)(ei* context);
  ei_event* (*getEvent)(ei* context);
  uint64_t (*now)(ei* context);
  ei_event* (*eventUnref)(ei_event* event);
  int (*eventGetType)(ei_event* event);
  ei_seat* (*eventGetSeat)(ei_event* event);
  ei_device* (*eventGetDevice)(ei_event* event);
  // The capabilities, then a null pointer.
  void (*seatBindCapabilities)(ei_seat* seat, ...);
  ei_device* (*deviceRef)(ei_device* device);
  ei_device* (*deviceUnref)(ei_device* device);
  bool (*deviceHasCapability)(ei_device* device, int capability);
  ei_region* (*deviceGetRegion)(ei_device* device, size_t index);
  void (*deviceStartEmulating)(ei_device* device, uint32_t sequence);
  void (*devicePointerMotionAbsolute)(ei_device* device, double x, double y);
  void (*deviceButtonButton)(ei_device* device, uint32_t button, bool isPress);
  void (*deviceFrame)(ei_device* device, uint64_t time);
  uint32_t (*regionGetX)(ei_region* region);
  uint32_t (*regionGetY)(ei_region* region);
  uint32_t (*regionGetWidth)(ei_region* region);
  uint32_t (*regionGetHeight)(ei_region* region);
  double (*regionGetPhysicalScale)(ei_region* region);
  // Since libei 1.1; null where the library is older.
  const char* (*regionGetMappingId)(ei_region* region);
};

// The library, loaded once for the whole process (later calls give the same
// answer); null with a phrase saying why in whyNot (to follow a colon) where
// the system has none or one without a function the program needs.
const EiLibrary* LoadEiLibrary(std::string& whyNot);
