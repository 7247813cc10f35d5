#pragma once
// Helpers of the text-line tests: cutting a page's text objects into lines
// as the galley layout library will, and reading pdftotext's boxes.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <regex>
#include <string>
#include <utility>
#include <vector>

#include "Qestra/xqd/xqpage.h"
#include "Qestra/xqd/xqstring.h"
#include "Qestra/xqd/xqtline.h"
#include "Qestra/xqd/xqvisual.h"
#include "XqdFixture.h"

namespace kyv::Qestra::test {

inline bool ToolAvailable(const char* tool) {
  return std::system((std::string("command -v ") + tool + " >/dev/null 2>&1").c_str()) == 0;
}

struct Box {
  double xMin = 0, yMin = 0, xMax = 0, yMax = 0;  // y from the page's top
  std::string text;
};

struct LayoutLine {
  Box box;
  std::vector<Box> words;
};

// The lines (with their words) pdftotext -bbox-layout finds on a page.
inline std::vector<LayoutLine> PdfToTextLines(const std::string& pdf, int page) {
  // A file of this process's own: tests reading one fixture run side by
  // side, and an output beside the fixture was removed under another's read.
  static std::atomic<unsigned> serial{0};
  const std::string out = ::testing::TempDir() + "xqd_lines_" + std::to_string(::getpid()) + "_" +
                          std::to_string(serial++) + ".html";
  const std::string command = "pdftotext -q -bbox-layout -f " + std::to_string(page) + " -l " + std::to_string(page) +
                              " '" + pdf + "' '" + out + "'";
  std::vector<LayoutLine> lines;
  if (std::system(command.c_str()) != 0) return lines;
  const std::string html = ReadAll(out);
  std::remove(out.c_str());
  static const std::regex tag(
      R"re(<(line|word) xMin="([0-9.\-]+)" yMin="([0-9.\-]+)" xMax="([0-9.\-]+)" yMax="([0-9.\-]+)">([^<]*))re");
  for (auto it = std::sregex_iterator(html.begin(), html.end(), tag); it != std::sregex_iterator(); ++it) {
    const std::smatch& m = *it;
    Box b{std::stod(m[2]), std::stod(m[3]), std::stod(m[4]), std::stod(m[5]), m[6]};
    if (m[1] == "line") {
      lines.push_back({b, {}});
    } else if (!lines.empty()) {
      lines.back().words.push_back(b);
    }
  }
  return lines;
}

inline std::string Utf8(const ichar* text) {
  std::string out;
  for (const ichar* at = text; at && *at; ++at) {
    const unsigned v = *at;
    if (v < 0x80) {
      out += char(v);
    } else if (v < 0x800) {
      out += char(0xC0 | (v >> 6));
      out += char(0x80 | (v & 0x3F));
    } else {
      out += char(0xE0 | (v >> 12));
      out += char(0x80 | ((v >> 6) & 0x3F));
      out += char(0x80 | (v & 0x3F));
    }
  }
  return out;
}

// Words separated by single spaces.
inline std::string Words(const std::string& text) {
  std::string out;
  bool space = false;
  for (char c : text) {
    if (c == ' ' || c == '\t' || c == '\n' || c == '\r') {
      space = !out.empty();
      continue;
    }
    if (space) out += ' ';
    space = false;
    out += c;
  }
  return out;
}

inline std::string LineText(XQTextLine* line) {
  ichar* text = xqTLGetStr(line);
  const std::string out = Words(Utf8(text));
  std::free(text);
  return out;
}

inline std::string JoinWords(const LayoutLine& line) {
  std::string out;
  for (const Box& w : line.words) out += (out.empty() ? "" : " ") + w.text;
  return out;
}

// The page's text objects (outside forms, unless `forms`) cut into lines:
// grouped by baseline, ordered left to right, with a word boundary between
// objects.
inline std::vector<XQTextLine*> BuildLines(XQPage* page, float tolerance = 2.0f, bool forms = false) {
  struct Item {
    XQVisual* v;
    float x, y;
  };
  std::vector<Item> items;
  for (XQVisual* v = xqPageFirstVisual(page); v; v = xqVisNextInOrder(v)) {
    if (v->type != XQ_VIS_TEXT) continue;
    bool in_form = false;
    for (XQVisual* g = v->group; g; g = g->group) {
      in_form = in_form || (g->type == XQ_VIS_GROUP && reinterpret_cast<XQGroupVisual*>(g)->kind == kXQGroupForm);
    }
    auto* t = reinterpret_cast<XQTextVisual*>(v);
    if ((in_form && !forms) || !t->string || t->string->length == 0 || xqTLIsControlChar(t)) continue;
    items.push_back({v, t->string->chars[0].x0, t->string->chars[0].y0});
  }
  std::stable_sort(items.begin(), items.end(), [](const Item& a, const Item& b) { return a.y > b.y; });
  std::vector<std::vector<Item>> rows;
  for (const Item& it : items) {
    if (rows.empty() || std::fabs(rows.back().front().y - it.y) > tolerance) rows.emplace_back();
    rows.back().push_back(it);
  }
  std::vector<XQTextLine*> lines;
  for (auto& row : rows) {
    std::stable_sort(row.begin(), row.end(), [](const Item& a, const Item& b) { return a.x < b.x; });
    std::vector<XQVisual*> run;
    const XQTextVisual* prev = nullptr;
    for (const Item& it : row) {
      auto* t = reinterpret_cast<XQTextVisual*>(it.v);
      if (prev) {
        // A word boundary where the gap is wider than kerning.
        const XQChar& end = prev->string->chars[prev->string->length - 1];
        const float size = prev->size > 0 ? prev->size : 10;
        if (t->string->chars[0].x0 - end.x1 > 0.12f * size) run.push_back(nullptr);
      }
      run.push_back(it.v);
      prev = t;
    }
    XQTextLine* line = xqTLCreate(page, run.data(), int(run.size()), nullptr);
    if (!line) continue;
    if (!lines.empty()) xqTLLink(lines.back(), line);
    lines.push_back(line);
  }
  return lines;
}

// A page of a file (the first unless told), opened and loaded, with its
// lines built; the page and the file are let go with it, however the test
// ends.
struct LoadedLines {
  XQDoc* doc = nullptr;
  XQPage* page = nullptr;
  std::vector<XQTextLine*> lines;
  bool loaded = false;

  explicit LoadedLines(const std::string& path, int index = 0) {
    doc = xqDocOpen(path.c_str());
    page = doc ? xqDocGetPage(doc, index) : nullptr;
    loaded = page && xqPageLoadContent(page) == 0;
    if (loaded) lines = BuildLines(page);
  }
  ~LoadedLines() {
    if (page) xqPageRelease(page);
    if (doc) xqDocFree(doc);
  }
  LoadedLines(const LoadedLines&) = delete;
  LoadedLines& operator=(const LoadedLines&) = delete;
};

// pdftotext's line whose words match, the nearest to the given height
// from the page's top when several do; null when none.
inline const LayoutLine* FindLine(const std::vector<LayoutLine>& lines, const std::string& text,
                                  double near_y = -1) {
  const LayoutLine* best = nullptr;
  for (const LayoutLine& l : lines) {
    if (JoinWords(l) != text) continue;
    if (!best || (near_y >= 0 && std::fabs(l.box.yMin - near_y) < std::fabs(best->box.yMin - near_y))) best = &l;
  }
  return best;
}

// Content of two paragraphs of Helvetica 12 whose words are separate text
// objects (no space glyphs between them), then a third line in one object;
// the edit tests add their pictures to it.
inline std::string ParagraphsOfWordsContent() {
  std::string content;
  auto words = [&](float y, const std::vector<std::pair<float, std::string>>& ws) {
    content += "BT /F1 12 Tf ";
    float x = 0;
    for (const auto& [at, w] : ws) {
      content += std::to_string(at - x) + " " + (x == 0 ? std::to_string(y) : "0") + " Td (" + w + ") Tj ";
      x = at;
    }
    content += "ET\n";
  };
  words(700, {{72, "The"}, {97, "quick"}, {131, "brown"}, {170, "fox"}});
  words(686, {{72, "jumps"}, {109, "over"}, {137, "the"}, {158, "lazy"}});
  words(650, {{72, "Second"}, {117, "paragraph"}});
  content += "BT /F1 12 Tf 72 636 Td (ends on this line.) Tj ET\n";
  return content;
}

}  // namespace kyv::Qestra::test
