#pragma once
// A test fixture for tests that need the library initialised as the program
// has it.
#include <gtest/gtest.h>

#include "PDF/Korvane.h"

namespace kyv {
namespace PDF {

// Tests that run with the library initialised as in the program (the
// standard fonts' metrics come with its resources). The colour-management
// mode that initialisation sets is put back after, so that later tests in
// the same process see it as they would alone.
class LibraryCycleTest : public ::testing::Test {
protected:
  void SetUp() override {
    m_color_management = Korvane::GetColorManagementMode();
    Korvane::Terminate(0);
    Korvane::Initialize(nullptr);
  }
  void TearDown() override {
    Korvane::Terminate(0);
    Korvane::SetColorManagement(m_color_management);
  }

private:
  Int32 m_color_management = 0;
};

}  // namespace PDF
}  // namespace kyv
