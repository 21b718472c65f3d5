// The portal's restore token, kept between starts where the portal lets a
// session be restored without asking the user again.
//
// The token lets this program act on the desktop without asking, and the
// program may run as another user than the one whose folder it finds in the
// environment (root after `su` without `-`). So the token is read and written
// only inside a folder that is the user's alone (theirs, writable by no one
// else), never through a symbolic link, and read only from a plain file of
// theirs that no one else may write.
#pragma once

#include <string>

// $XDG_STATE_HOME/clickreplay/portal-restore-token, or under
// ~/.local/state when XDG_STATE_HOME is unset or not absolute; empty when
// neither it nor HOME is known.
std::string RestoreTokenPath();

// The saved token, or empty when there is none. A token that is there but
// not safely the user's (see above) is not read: refused then says why, in
// words that name the path; it is cleared otherwise.
std::string LoadRestoreToken(const std::string& path, std::string& refused);

// Replaces the saved token in one step (a new file renamed over the old
// one), so that a crash never leaves half a token; false with the reason,
// also when the folder is not the user's alone.
bool SaveRestoreToken(const std::string& path, const std::string& token, std::string& failure);
