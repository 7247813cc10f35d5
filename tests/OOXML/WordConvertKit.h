#pragma once
// Converting the committed .docx fixtures to PDF and reading the pages back
// with the poppler tools: words with their boxes (pdftotext -bbox), page
// sizes (pdfinfo). Helpers skip a test when a tool is missing.
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "Common/UString.h"
#include "OOXML/OfficeToPDF.h"
#include "PDF/PDFDoc.h"
#include "SDF/SDFDoc.h"

namespace kyv {
namespace OOXML {
namespace wordconvert {

inline std::filesystem::path FixturePath(const std::string& name) {
  return std::filesystem::path(KYV_TEST_DATA_DIR) / ".." / "OOXML" / "data" / "word_docx" / name;
}

inline std::string ReadBytes(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

inline bool HasTool(const char* tool) {
  return std::system((std::string("command -v ") + tool + " >/dev/null 2>&1").c_str()) == 0;
}

inline std::string Run(const std::string& command) {
  std::string out;
  if (FILE* p = popen(command.c_str(), "r")) {
    char buf[4096];
    for (size_t n; (n = fread(buf, 1, sizeof buf, p)) > 0;) out.append(buf, n);
    pclose(p);
  }
  return out;
}

struct Word {
  std::string text;
  double x0, y0, x1, y1;
  int page;
};

struct Converted {
  OfficeToPDFResult result;
  std::string pdf_path;  // empty when nothing was written
  std::vector<Word> words;
  std::vector<std::pair<double, double>> page_sizes;

  std::string AllText() const {
    std::string s;
    for (const Word& w : words) s += w.text + " ";
    return s;
  }
  const Word* Find(const std::string& text, int page = -1) const {
    for (const Word& w : words)
      if (w.text == text && (page < 0 || w.page == page)) return &w;
    return nullptr;
  }
  std::vector<std::string> WordsOnPage(int page) const {
    std::vector<std::string> out;
    for (const Word& w : words)
      if (w.page == page) out.push_back(w.text);
    return out;
  }
  ~Converted() {
    if (!pdf_path.empty()) std::filesystem::remove(pdf_path);
  }
};

inline std::string Unescape(const std::string& s) {
  std::string out;
  out.reserve(s.size());
  const std::pair<std::string_view, char> entities[] = {{"&amp;", '&'}, {"&lt;", '<'}, {"&gt;", '>'}, {"&quot;", '"'}};
  for (size_t i = 0; i < s.size();) {
    bool matched = false;
    for (const auto& [from, to] : entities) {
      if (std::string_view(s).substr(i, from.size()) == from) {
        out += to;
        i += from.size();
        matched = true;
        break;
      }
    }
    if (!matched) out += s[i++];
  }
  return out;
}

inline void ReadBack(Converted& c) {
  if (c.pdf_path.empty() || !HasTool("pdftotext")) return;
  const std::string html = Run("pdftotext -bbox '" + c.pdf_path + "' - 2>/dev/null");
  std::istringstream in(html);
  int page = 0;
  static const std::regex page_re("<page width=\"([0-9.]+)\" height=\"([0-9.]+)\">");
  static const std::regex word_re(
      "<word xMin=\"([-0-9.]+)\" yMin=\"([-0-9.]+)\" xMax=\"([-0-9.]+)\" yMax=\"([-0-9.]+)\">(.*)</word>");
  for (std::string line; std::getline(in, line);) {
    std::smatch m;
    if (std::regex_search(line, m, page_re)) {
      ++page;
      c.page_sizes.emplace_back(std::stod(m[1]), std::stod(m[2]));
    } else if (std::regex_search(line, m, word_re)) {
      c.words.push_back({Unescape(m[5]), std::stod(m[1]), std::stod(m[2]), std::stod(m[3]), std::stod(m[4]), page});
    }
  }
}

inline void Save(PDF::PDFDoc& doc, Converted& c, const std::string& tag) {
  c.pdf_path = (std::filesystem::temp_directory_path() /
                ("wordconv-" + tag + "-" + std::to_string(::getpid()) + ".pdf"))
                   .string();
  doc.GetSDFDoc()->Save(UString(c.pdf_path, TextEncoding::kUTF8), 0, nullptr, "%PDF-1.7");
}

// Converts a fixture by path and reads the PDF back.
inline void ConvertFixture(const std::string& name, Converted& c, const std::string& options = "{}") {
  PDF::PDFDoc doc;
  c.result = ConvertWordToPDF(FixturePath(name).string(), doc, options);
  if (c.result.ok) {
    Save(doc, c, std::filesystem::path(name).stem().string());
    ReadBack(c);
  }
}

inline std::string Join(const std::vector<std::string>& v) {
  std::string s;
  for (const std::string& e : v) s += e + "|";
  return s;
}

}  // namespace wordconvert
}  // namespace OOXML
}  // namespace kyv
