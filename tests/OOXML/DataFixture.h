#pragma once
// The committed inputs of the OOXML tests, under tests/OOXML/data.
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

namespace kyv {
namespace OOXML {
namespace testdata {

// The bytes of data/<folder>/<name>; empty when the file is missing.
inline std::string DataFile(const std::string& folder, const std::string& name) {
  const auto path = std::filesystem::path(KYV_TEST_DATA_DIR) / ".." / "OOXML" / "data" / folder / name;
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

}  // namespace testdata
}  // namespace OOXML
}  // namespace kyv
