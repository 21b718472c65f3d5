#pragma once

#include <new>

template <typename Routine>
void RunGuarded(DesktopServices& desktop, Routine&& routine) {
  try {
    routine();
  } catch (const std::bad_alloc&) {
    FatalOutOfMemory(desktop, LastFailedAllocationSize());
  }
}
