// The file operations of the list file on a POSIX system: reading whole,
// replacing by rename, and the one-writer lock (flock on a file beside it).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "platform/desktop_services.h"

FileRead ReadWholeFilePosix(const std::string& path, uint64_t limit);
// Empty when done, the system's reason otherwise.
std::string ReplaceFilePosix(const std::string& path, std::string_view bytes);
// The lock is process-wide: one list file per process.
FileLock LockFilePosix(const std::string& path);
void ReleaseFileLockPosix();
