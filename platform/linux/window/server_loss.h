// Losing the X server ends the program from one place: one sentence on
// stderr and exit code 1, once, whichever thread notices first (the
// user-interface thread through Qt, or a worker on a connection of its own).
#pragma once

#include <functional>

// Installs the handlers: Xlib's I/O-error handler for every connection of the
// process, and a watch on Qt's report of its own connection breaking. After
// QApplication exists, since Qt sets an I/O-error handler of its own then.
void EndOnLostServer();

// What the program still does before it ends for a lost server (the list
// file's last save): run once, on the user-interface thread, which a worker
// that noticed the loss first waits for at most kLastWordsWaitMs. It must not
// need the server. Set before the event loop starts.
constexpr int kLastWordsWaitMs = 1000;
void SetLastWordsOnLostServer(std::function<void()> lastWords);

// Writes the sentence, has the last words said, and ends the process with 1
// without running any destructor; a second caller on a worker waits for the
// first one's end.
[[noreturn]] void EndForLostServer();
