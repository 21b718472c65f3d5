// The runtime-error box and the guard that turns running out of memory into it.
#pragma once

#include <cstddef>
#include <cstdint>

#include "convert/text.h"
#include "platform/desktop_services.h"

// The box text: "运行时出错!", then the code and its message when there are
// any, then "routineId, position"; every line ends in CR LF.
Text RuntimeErrorText(int32_t code, std::string_view message, int32_t routineId, int32_t position);

// The message shown for an error code ("数组成员引用下标超出定义范围" for 1).
Text RuntimeErrorMessage(int32_t code);

// Shows the box for the code on the calling thread and returns once the user
// has closed it. The caller decides what ends: a malformed list ends only its
// own run, so the user's list and the program survive.
void ShowRuntimeError(DesktopServices& desktop, int32_t code, int32_t routineId, int32_t position);

// Running out of memory cannot be survived: the box with "分配 N 字节内存失败!",
// then the process ends with -1.
[[noreturn]] void FatalOutOfMemory(DesktopServices& desktop, std::size_t bytes);

// Runs the routine; an allocation that fails inside it ends in FatalOutOfMemory.
// Every thread entry point and event handler of the program runs through it.
template <typename Routine>
void RunGuarded(DesktopServices& desktop, Routine&& routine);

// The size of the allocation that failed last on this thread (0 if unknown).
std::size_t LastFailedAllocationSize();
// Records, on this thread, an allocation that failed elsewhere on its behalf
// (in the other half of a call carried over to another thread).
void NoteFailedAllocation(std::size_t size);

#include "runner/runtime_error_inl.h"
