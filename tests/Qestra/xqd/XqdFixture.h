#pragma once
#include <gtest/gtest.h>
#include <unistd.h>

#include <fstream>
#include <string>
#include <vector>

#include "PDF/Korvane.h"
#include "Qestra/global/ErrorRecord.h"
#include "support/PdfText.h"
#include "Qestra/xqd/xqd.h"

namespace kyv::Qestra::test {

// A well-formed PDF from its objects' bodies; object 1 is the catalog.
inline std::string MakePdf(const std::vector<std::string>& objects) {
  return kyv::testing::PdfFromObjects(objects);
}

// A stream object's body, with further dictionary entries.
inline std::string Stream(const std::string& data, const std::string& entries = "") {
  return "<< " + entries + " /Length " + std::to_string(data.size()) + " >>\nstream\n" + data +
         "\nendstream";
}

// The process id keeps apart the cases CTest runs at once from one fixture.
inline std::string WriteTemp(const std::string& name, const std::string& bytes) {
  const std::string path = ::testing::TempDir() + std::to_string(::getpid()) + "_" + name;
  std::ofstream(path, std::ios::binary) << bytes;
  return path;
}

inline std::string ReadAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Each test starts with a fresh engine context and a clear error record.
class XqdTest : public ::testing::Test {
protected:
  void SetUp() override {
    // Standard fonts' widths come with the library's initialisation.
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
