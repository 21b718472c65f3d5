// The local time to the microsecond, cheap enough to read in a loop: the
// last stretch before a scheduled moment spins on it.
#pragma once

#include <windows.h>

// The precise system time in the current time zone; false where the system
// has no precise clock (before Windows 8) or the zone's conversion failed.
//
// Converting to the zone costs several microseconds under Wine, where it
// leaves the Windows side; read in a spin, that is the spin's grain. So the
// zone's offset is worked out at most once a second per thread and reused
// within that second, but only when the offset at the second's start and at
// its end agree: no offset change (a daylight-saving switch, which Windows
// zones may also put at 23:59:59.999) then lies within it, as such changes
// are hours apart. A second with a change in it is converted reading by
// reading.
bool ReadPreciseLocalTime(SYSTEMTIME& local);
