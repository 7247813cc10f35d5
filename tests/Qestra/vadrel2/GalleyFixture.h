#pragma once
#include <gtest/gtest.h>

#include <string>

#include "PDF/Korvane.h"
#include "Qestra/global/ErrorRecord.h"
#include "Qestra/xqd/xqd.h"

namespace kyv::Qestra::test {

// The generated PDFs of the galley tests, with pdftotext's output beside.
inline std::string GalleyData(const std::string& name) {
  return std::string(KYV_TEST_DATA_DIR) + "/../Qestra/vadrel2/data/" + name;
}

class GalleyTest : public ::testing::Test {
protected:
  void SetUp() override {
    Korvane::Initialize("");
    xqdTerm();
    ASSERT_EQ(xqdInit(), 0);
    yzvErrorClear();
  }
  void TearDown() override {
    xqdTerm();
    yzvErrorClear();
  }
};

}  // namespace kyv::Qestra::test
