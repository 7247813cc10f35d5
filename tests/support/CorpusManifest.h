#pragma once
// The rows of the shared corpus's MANIFEST.tsv, for tests that run over every file.
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "support/Corpus.h"

namespace kyv {
namespace testing {

struct CorpusFile {
  std::string file;
  std::string pages;
  std::string features;
  std::string password;
  std::string crop;
  std::string rotate;

  std::string Path() const { return CorpusPath(file); }
  bool Has(const std::string& tag) const {
    std::stringstream in(features);
    std::string item;
    while (std::getline(in, item, ',')) {
      if (item == tag) return true;
    }
    return false;
  }
  bool Damaged() const { return features.find("damaged") != std::string::npos; }
  // The password to try, or "" when the file opens without one or none is known.
  std::string KnownPassword() const { return password == "-" || password == "?" ? "" : password; }
};

inline std::vector<CorpusFile> ReadCorpusManifest() {
  std::vector<CorpusFile> rows;
  std::ifstream in(CorpusPath("MANIFEST.tsv"));
  std::string line;
  std::getline(in, line);  // column names
  while (std::getline(in, line)) {
    std::vector<std::string> f;
    std::stringstream fields(line);
    std::string field;
    while (std::getline(fields, field, '\t')) f.push_back(field);
    if (f.size() < 10) continue;
    rows.push_back({f[0], f[2], f[5], f[6], f[8], f[9]});
  }
  return rows;
}

// Every `groups`-th row, starting at `group`: a test over the whole corpus
// runs as one test per group, which CTest spreads over the cores. Taking rows
// in turn spreads the large files of a run of similar ones.
inline std::vector<CorpusFile> CorpusGroup(const std::vector<CorpusFile>& rows, int group, int groups) {
  std::vector<CorpusFile> part;
  for (size_t i = static_cast<size_t>(group); i < rows.size(); i += static_cast<size_t>(groups)) part.push_back(rows[i]);
  return part;
}

// The test names of groups 0 to groups - 1, for INSTANTIATE_TEST_SUITE_P.
inline std::vector<int> CorpusGroupNumbers(int groups) {
  std::vector<int> numbers;
  for (int g = 0; g < groups; ++g) numbers.push_back(g);
  return numbers;
}

}  // namespace testing
}  // namespace kyv
