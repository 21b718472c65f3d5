// The portal's restore token, kept between starts where the portal lets a
// session be restored without asking the user again.
#pragma once

#include <string>

// $XDG_STATE_HOME/clickreplay/portal-restore-token, or under
// ~/.local/state when XDG_STATE_HOME is unset or not absolute; empty when
// neither it nor HOME is known.
std::string RestoreTokenPath();

// The saved token, or empty when there is none (or it cannot be read).
std::string LoadRestoreToken(const std::string& path);

// Replaces the saved token in one step (a new file renamed over the old
// one), so that a crash never leaves half a token; false with the reason.
bool SaveRestoreToken(const std::string& path, const std::string& token, std::string& failure);
