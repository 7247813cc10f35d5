#pragma once
// The find, replace and translation fixtures (LibreOffice pages made by
// find_fixtures/make_fixtures.py) and their pdftotext word boxes.
#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

namespace kyv::Qestra::test {

inline std::string FindFixture(const std::string& name) {
  return std::string(KYV_TEST_DATA_DIR) + "/../Qestra/vadrel2/find_fixtures/" + name;
}

struct WordBox {
  int page;  // 0-based
  double xMin, yMin, xMax, yMax;  // y from the page's top
  std::string text;
};

// The words of a pdftotext -bbox-layout file, page by page.
inline std::vector<WordBox> ReadWordBoxes(const std::string& html_path, double* page_height = nullptr) {
  std::ifstream in(html_path);
  std::stringstream ss;
  ss << in.rdbuf();
  const std::string html = ss.str();
  std::vector<WordBox> out;
  static const std::regex tag(
      R"re(<page width="([0-9.]+)" height="([0-9.]+)">|<word xMin="([0-9.\-]+)" yMin="([0-9.\-]+)" xMax="([0-9.\-]+)" yMax="([0-9.\-]+)">([^<]*)</word>)re");
  int page = -1;
  for (auto it = std::sregex_iterator(html.begin(), html.end(), tag); it != std::sregex_iterator(); ++it) {
    const std::smatch& m = *it;
    if (m[1].matched) {
      ++page;
      if (page_height) *page_height = std::stod(m[2]);
      continue;
    }
    std::string text = m[7];
    // pdftotext writes the entities of XML.
    for (auto [from, to] : {std::pair<std::string, std::string>{"&amp;", "&"}, {"&lt;", "<"}, {"&gt;", ">"},
                            {"&quot;", "\""}, {"&apos;", "'"}}) {
      for (size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size())) {
        text.replace(at, from.size(), to);
      }
    }
    out.push_back({page, std::stod(m[3]), std::stod(m[4]), std::stod(m[5]), std::stod(m[6]), text});
  }
  return out;
}

inline bool ToolOnPath(const char* tool) {
  return std::system((std::string("command -v ") + tool + " >/dev/null 2>&1").c_str()) == 0;
}

// pdftotext -bbox-layout of a file into a temporary html file.
// With `crop_box`, measured from the crop box's top left (pdftotext's own
// default is the media box's).
inline std::vector<WordBox> PdfWordBoxes(const std::string& pdf, bool crop_box = false) {
  // A file of this process's own, never beside the (shared) fixture.
  static std::atomic<unsigned> serial{0};
  const std::string out = ::testing::TempDir() + "find_boxes_" + std::to_string(::getpid()) + "_" +
                          std::to_string(serial++) + ".html";
  const std::string box = crop_box ? "-cropbox " : "";
  if (std::system(("pdftotext -q " + box + "-bbox-layout '" + pdf + "' '" + out + "'").c_str()) != 0) return {};
  std::vector<WordBox> words = ReadWordBoxes(out);
  std::remove(out.c_str());
  return words;
}

inline std::string PdfText(const std::string& pdf, int first = 0, int last = 0) {
  std::string cmd = "pdftotext -q -layout ";
  if (first > 0) cmd += "-f " + std::to_string(first) + " -l " + std::to_string(last) + " ";
  cmd += "'" + pdf + "' -";
  std::string text;
  if (FILE* p = popen(cmd.c_str(), "r")) {
    char buf[4096];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, p)) > 0) text.append(buf, n);
    pclose(p);
  }
  return text;
}

// The first word box reading `text`; null when none does.
inline const WordBox* FindWordBox(const std::vector<WordBox>& words, const std::string& text) {
  for (const WordBox& w : words) {
    if (w.text == text) return &w;
  }
  return nullptr;
}

// The boxes one a line, for a failed check's message.
inline std::string ListedWordBoxes(const std::vector<WordBox>& words) {
  std::string out;
  for (const WordBox& w : words) {
    char line[160];
    std::snprintf(line, sizeof line, "%s %.2f %.2f %.2f %.2f\n", w.text.c_str(), w.xMin, w.yMin, w.xMax, w.yMax);
    out += line;
  }
  return out;
}

}  // namespace kyv::Qestra::test
