// The desktop services of the list file: POSIX file operations, the code page
// conversions of the window's texts, and a one-shot Qt timer.
#include <QCoreApplication>
#include <QTimer>

#include "platform/linux/window/desktop.h"
#include "platform/linux/window/list_file_io.h"
#include "platform/linux/window/text_codec.h"
#include "runner/runtime_error.h"

FileRead LinuxDesktop::ReadWholeFile(const std::string& path, uint64_t limit) {
  return ReadWholeFilePosix(path, limit);
}

std::string LinuxDesktop::ReplaceFileAtomically(const std::string& path, std::string_view bytes) {
  return ReplaceFilePosix(path, bytes);
}

FileLock LinuxDesktop::LockFileForWriting(const std::string& path) { return LockFilePosix(path); }

void LinuxDesktop::ReleaseFileLock() { ReleaseFileLockPosix(); }

Text LinuxDesktop::TextFromUtf8(std::string_view utf8) {
  return ToGbk(QString::fromUtf8(utf8.data(), static_cast<qsizetype>(utf8.size())));
}

std::string LinuxDesktop::TextToUtf8(std::string_view text) { return FromGbk(text).toStdString(); }

void LinuxDesktop::RunLater(int32_t ms, std::function<void()> routine) {
  QTimer::singleShot(std::max(ms, 0), qApp, [this, routine = std::move(routine)] { RunGuarded(*this, routine); });
}
