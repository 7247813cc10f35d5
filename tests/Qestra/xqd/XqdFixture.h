#pragma once
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "PDF/Korvane.h"
#include "Qestra/global/ErrorRecord.h"
#include "Qestra/xqd/xqd.h"

namespace kyv::Qestra::test {

// A well-formed PDF from its objects' bodies: object i + 1 is objects[i];
// object 1 is the catalog.
inline std::string MakePdf(const std::vector<std::string>& objects) {
  std::string pdf = "%PDF-1.7\n";
  std::vector<size_t> offsets;
  for (size_t i = 0; i < objects.size(); ++i) {
    offsets.push_back(pdf.size());
    pdf += std::to_string(i + 1) + " 0 obj\n" + objects[i] + "\nendobj\n";
  }
  const size_t xref = pdf.size();
  pdf += "xref\n0 " + std::to_string(objects.size() + 1) + "\n0000000000 65535 f \n";
  for (size_t offset : offsets) {
    char line[32];
    std::snprintf(line, sizeof(line), "%010zu 00000 n \n", offset);
    pdf += line;
  }
  pdf += "trailer\n<< /Size " + std::to_string(objects.size() + 1) +
         " /Root 1 0 R >>\nstartxref\n" + std::to_string(xref) + "\n%%EOF\n";
  return pdf;
}

// A stream object's body, with further dictionary entries.
inline std::string Stream(const std::string& data, const std::string& entries = "") {
  return "<< " + entries + " /Length " + std::to_string(data.size()) + " >>\nstream\n" + data +
         "\nendstream";
}

inline std::string WriteTemp(const std::string& name, const std::string& bytes) {
  const std::string path = ::testing::TempDir() + name;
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
