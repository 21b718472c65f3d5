// Losing the X server ends the program from one place: one sentence on
// stderr and exit code 1, once, whichever thread notices first (the
// user-interface thread through Qt, or a worker on a connection of its own).
#pragma once

// Installs the handlers: Xlib's I/O-error handler for every connection of the
// process, and a watch on Qt's report of its own connection breaking. After
// QApplication exists, since Qt sets an I/O-error handler of its own then.
void EndOnLostServer();

// Writes the sentence and ends the process with 1 without running any
// destructor; a second caller waits for the first one's end.
[[noreturn]] void EndForLostServer();
