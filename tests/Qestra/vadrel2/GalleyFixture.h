#pragma once
#include <gtest/gtest.h>

#include <string>

#include "Qestra/xqd/XqdFixture.h"

namespace kyv::Qestra::test {

// The generated PDFs of the galley tests, with pdftotext's output beside.
inline std::string GalleyData(const std::string& name) {
  return std::string(KYV_TEST_DATA_DIR) + "/../Qestra/vadrel2/data/" + name;
}

// The galley tests start as the engine's own do.
class GalleyTest : public XqdTest {};

}  // namespace kyv::Qestra::test
