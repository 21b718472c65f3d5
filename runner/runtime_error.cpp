#include "runner/runtime_error.h"

#include <cstdio>
#include <cstdlib>
#include <new>

namespace {

thread_local std::size_t failedAllocationSize = 0;

constexpr const char* kCrLf = "\r\n";

}  // namespace

// Every allocation of the program goes through here so that the error box can
// name the size that could not be had.
void* operator new(std::size_t size) {
  if (void* p = std::malloc(size == 0 ? 1 : size)) return p;
  failedAllocationSize = size;
  throw std::bad_alloc();
}
void* operator new[](std::size_t size) { return ::operator new(size); }
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }

std::size_t LastFailedAllocationSize() { return failedAllocationSize; }

void NoteFailedAllocation(std::size_t size) { failedAllocationSize = size; }

Text RuntimeErrorMessage(int32_t code) {
  return code == 1 ? Text("数组成员引用下标超出定义范围") : Text();
}

Text RuntimeErrorText(int32_t code, std::string_view message, int32_t routineId, int32_t position) {
  Text text = JoinText({"运行时出错!", kCrLf});
  if (code != 0) text += JoinText({kCrLf, "错误代码：", IntToText(code), kCrLf});
  if (!message.empty()) text += JoinText({kCrLf, "错误信息：", message, kCrLf});
  text += JoinText({kCrLf, IntToText(routineId), ", ", IntToText(position), kCrLf});
  return text;
}

void ShowRuntimeError(DesktopServices& desktop, int32_t code, int32_t routineId, int32_t position) {
  desktop.ShowRuntimeErrorBox(RuntimeErrorText(code, RuntimeErrorMessage(code), routineId, position));
}

void FatalOutOfMemory(DesktopServices& desktop, std::size_t bytes) {
  // Built without the heap: there may be none left.
  char message[64];
  std::snprintf(message, sizeof message, "分配 %llu 字节内存失败!", static_cast<unsigned long long>(bytes));
  try {
    desktop.ShowRuntimeErrorBox(RuntimeErrorText(0, message, 0, 0));
  } catch (const std::bad_alloc&) {
    // Not even the box could be shown; end all the same.
  }
  desktop.EndProcess(-1);
  std::abort();  // EndProcess does not come back
}
