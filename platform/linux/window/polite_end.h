// A polite end of the program (SIGTERM from a logout, a shutdown or `kill`,
// SIGHUP from a closed terminal, SIGINT from Ctrl+C) runs the program's own
// end on the user-interface thread instead of killing it where it stands.
#pragma once

#include <functional>

// Needs the QApplication. atEnd runs on the user-interface thread, once per
// signal received; it should end the event loop.
void EndPolitelyOnSignals(std::function<void()> atEnd);
