// A fresh fake desktop and fresh process-wide values for every test.
#pragma once

#include <gtest/gtest.h>

#include "app/process_state.h"
#include "platform/fake/desktop.h"

class FakeDesktopTest : public ::testing::Test {
 protected:
  FakeDesktopTest() { ResetProcessState(); }
  ~FakeDesktopTest() override { ResetProcessState(); }

  FakeDesktop desktop;
};
