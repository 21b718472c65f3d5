// The file operations of the list file on Windows: reading whole, replacing
// by a flushed file moved over the old one, and the one-writer lock
// (LockFileEx on a file beside it, deleted when its last handle closes).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "platform/desktop_services.h"

FileRead ReadWholeFileWin32(const std::string& path, uint64_t limit);
// Empty when done, the system's reason otherwise.
std::string ReplaceFileWin32(const std::string& path, std::string_view bytes);
// The lock is process-wide: one list file per process.
FileLock LockFileWin32(const std::string& path);
void ReleaseFileLockWin32();
