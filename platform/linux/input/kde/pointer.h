// The pointer's place as KWin itself reports it: a small KWin script, loaded
// through KWin's scripting service for as long as the program runs, calls an
// object of the program's once when it starts and then at every move of the
// pointer (4-14 ms after the move on KWin 5.27). It needs no approval and no
// screen cast, which KDE shows as screen sharing for as long as one runs.
#pragma once

#include <QVariant>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "platform/linux/input/reported_pointer.h"

// Null where KWin's report cannot be had: with whyNot empty where KWin is not
// on the session bus (another desktop), with the reason where it is. Called
// with the application made: the script is unloaded when its event loop
// ends, and unloads itself after the program ended without (killed).
std::unique_ptr<ReportedPointer> FollowKWinPointer(std::string& whyNot);

// A coordinate as the script sends it (an integer, or a floating-point number
// where KWin's places have fractions): the pixel that holds it; none for
// anything else, a number out of range included.
std::optional<int32_t> ReportedCoordinate(const QVariant& value);
