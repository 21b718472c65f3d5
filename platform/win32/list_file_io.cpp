#include "platform/win32/list_file_io.h"

#include <windows.h>

#include <algorithm>
#include <string>

namespace {

std::wstring Wide(const std::string& utf8) {
  if (utf8.empty()) return {};
  const int n = MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), nullptr, 0);
  std::wstring wide(static_cast<size_t>(n > 0 ? n : 0), L'\0');
  if (n > 0) MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), wide.data(), n);
  return wide;
}

// The system's message for the error, in UTF-8 on one line without a full
// stop; the number where the system has no message.
std::string Reason(DWORD error) {
  wchar_t* text = nullptr;
  const DWORD n = FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM |
                                     FORMAT_MESSAGE_IGNORE_INSERTS | FORMAT_MESSAGE_MAX_WIDTH_MASK,
                                 nullptr, error, 0, reinterpret_cast<wchar_t*>(&text), 0, nullptr);
  std::wstring wide = n > 0 && text ? std::wstring(text, n) : std::wstring();
  if (text) LocalFree(text);
  while (!wide.empty() && (wide.back() == L' ' || wide.back() == L'.' || wide.back() == L'\u3002')) {
    wide.pop_back();
  }
  if (wide.empty()) return "error " + std::to_string(error);
  const int size = WideCharToMultiByte(CP_UTF8, 0, wide.data(), static_cast<int>(wide.size()), nullptr, 0,
                                       nullptr, nullptr);
  std::string utf8(static_cast<size_t>(size > 0 ? size : 0), '\0');
  if (size > 0) {
    WideCharToMultiByte(CP_UTF8, 0, wide.data(), static_cast<int>(wide.size()), utf8.data(), size, nullptr,
                        nullptr);
  }
  return utf8;
}

std::wstring FolderOf(const std::wstring& path) {
  const size_t slash = path.find_last_of(L"\\/");
  // The working folder for a bare name: the temporary name then is bare too.
  if (slash == std::wstring::npos) return L"";
  return path.substr(0, slash + 1);
}

// The lock's byte lies far past the end of any list, so that locking it
// keeps nobody from reading the file.
constexpr DWORD kLockOffsetHigh = 0x7FFFFFFF;

HANDLE lockHandle = INVALID_HANDLE_VALUE;
std::wstring lockName;

}  // namespace

FileRead ReadWholeFileWin32(const std::string& path, uint64_t limit) {
  FileRead read;
  const std::wstring wide = Wide(path);
  const DWORD attributes = GetFileAttributesW(wide.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES) {
    const DWORD error = GetLastError();
    read.status = error == ERROR_FILE_NOT_FOUND ? FileRead::Status::Missing : FileRead::Status::Failed;
    read.reason = Reason(error);
    return read;
  }
  if (attributes & FILE_ATTRIBUTE_DIRECTORY) {
    read.status = FileRead::Status::Folder;
    return read;
  }
  HANDLE file = CreateFileW(wide.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                            nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) {
    read.reason = Reason(GetLastError());
    return read;
  }
  LARGE_INTEGER size{};
  if (!GetFileSizeEx(file, &size)) {
    read.reason = Reason(GetLastError());
  } else if (static_cast<uint64_t>(size.QuadPart) > limit) {
    read.status = FileRead::Status::TooLarge;
  } else {
    std::string bytes(static_cast<size_t>(size.QuadPart), '\0');
    size_t got = 0;
    while (got < bytes.size()) {
      DWORD n = 0;
      if (!ReadFile(file, bytes.data() + got, static_cast<DWORD>(bytes.size() - got), &n, nullptr)) {
        read.reason = Reason(GetLastError());
        break;
      }
      if (n == 0) break;
      got += n;
    }
    if (read.reason.empty()) {
      bytes.resize(got);
      read.status = FileRead::Status::Read;
      read.bytes = std::move(bytes);
      read.writable = (attributes & FILE_ATTRIBUTE_READONLY) == 0;
    }
  }
  CloseHandle(file);
  return read;
}

std::string ReplaceFileWin32(const std::string& path, std::string_view bytes) {
  const std::wstring target = Wide(path);
  // A name of this process's own in the same folder: the move stays on one
  // volume and so is a rename.
  std::wstring temporary;
  HANDLE file = INVALID_HANDLE_VALUE;
  for (int attempt = 0; attempt < 100 && file == INVALID_HANDLE_VALUE; ++attempt) {
    temporary = FolderOf(target) + L"~clickreplay-" + std::to_wstring(GetCurrentProcessId()) + L"-" +
                std::to_wstring(attempt) + L".tmp";
    file = CreateFileW(temporary.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                       FILE_ATTRIBUTE_NORMAL | FILE_ATTRIBUTE_HIDDEN, nullptr);
    if (file == INVALID_HANDLE_VALUE && GetLastError() != ERROR_FILE_EXISTS) return Reason(GetLastError());
  }
  if (file == INVALID_HANDLE_VALUE) return Reason(ERROR_FILE_EXISTS);
  DWORD failure = ERROR_SUCCESS;
  size_t done = 0;
  while (failure == ERROR_SUCCESS && done < bytes.size()) {
    DWORD written = 0;
    const DWORD chunk = static_cast<DWORD>(std::min<size_t>(bytes.size() - done, 1u << 24));
    if (!WriteFile(file, bytes.data() + done, chunk, &written, nullptr) || written == 0) {
      failure = GetLastError() != ERROR_SUCCESS ? GetLastError() : ERROR_WRITE_FAULT;
    }
    done += written;
  }
  if (failure == ERROR_SUCCESS && !FlushFileBuffers(file)) failure = GetLastError();
  if (!CloseHandle(file) && failure == ERROR_SUCCESS) failure = GetLastError();
  // The hidden mark was for the temporary name only.
  if (failure == ERROR_SUCCESS && !SetFileAttributesW(temporary.c_str(), FILE_ATTRIBUTE_NORMAL)) {
    failure = GetLastError();
  }
  if (failure == ERROR_SUCCESS &&
      !MoveFileExW(temporary.c_str(), target.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
    failure = GetLastError();
  }
  if (failure != ERROR_SUCCESS) {
    DeleteFileW(temporary.c_str());
    return Reason(failure);
  }
  return {};
}

FileLock LockFileWin32(const std::string& path) {
  const std::wstring name = Wide(path + ".lock");
  // Shared, so that another instance can open it to find it locked and the
  // holder can delete it at its end.
  HANDLE file = CreateFileW(name.c_str(), GENERIC_READ | GENERIC_WRITE,
                            FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_ALWAYS,
                            FILE_ATTRIBUTE_HIDDEN, nullptr);
  if (file == INVALID_HANDLE_VALUE) {
    const DWORD error = GetLastError();
    // A lock file on its way out (its holder ending) cannot be opened.
    if (error == ERROR_ACCESS_DENIED && GetFileAttributesW(name.c_str()) != INVALID_FILE_ATTRIBUTES) {
      return {FileLock::Status::HeldElsewhere, {}};
    }
    return {FileLock::Status::Failed, Reason(error)};
  }
  OVERLAPPED at{};
  at.OffsetHigh = kLockOffsetHigh;
  if (!LockFileEx(file, LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, 1, 0, &at)) {
    const DWORD error = GetLastError();
    CloseHandle(file);
    if (error == ERROR_LOCK_VIOLATION || error == ERROR_IO_PENDING) return {FileLock::Status::HeldElsewhere, {}};
    return {FileLock::Status::Failed, Reason(error)};
  }
  lockHandle = file;
  lockName = name;
  return {FileLock::Status::Held, {}};
}

void ReleaseFileLockWin32() {
  if (lockHandle == INVALID_HANDLE_VALUE) return;
  // Deleted while still held (it goes when the handle closes), so no other
  // instance locks it in between and loses it to the deletion. After a crash
  // the file stays, unlocked: the next instance takes it over. So a lock
  // file that cannot be deleted now is no fault either.
  DeleteFileW(lockName.c_str());
  CloseHandle(lockHandle);
  lockHandle = INVALID_HANDLE_VALUE;
}
