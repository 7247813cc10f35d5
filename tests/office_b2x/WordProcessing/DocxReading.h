/*
 * Reduces a converted package and a recorded expectation file to the same two forms: a list of
 * structure lines and a count of each word. DocxView unzips the package, takes the lines from the
 * body of the main document, and then gathers words from every story part. Run text flows through
 * RunText into cell lines and into the sorted words of each character format, while StoryText
 * feeds the word counts. Expectation reads its side from a text file, and Recall measures how far
 * two word counts agree.
 */
#pragma once
// Reads back the WordprocessingML the converter writes the way python-docx
// reads it, so that its structure and words compare with the expectations
// recorded from LibreOffice's own conversion.
#include <tinyxml2.h>

#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "office_b2x/WordProcessing/DocTestKit.h"

namespace kyv::doc_testing {

// Compares the full name with its prefix. A null element matches nothing.
inline bool IsName(const tinyxml2::XMLElement* e, const char* name) { return e && std::string(e->Name()) == name; }

// python-docx's run text: w:t, w:tab as a tab, w:br and w:cr as a new line.
inline std::string RunText(const tinyxml2::XMLElement* r) {
  std::string out;
  for (auto* c = r->FirstChildElement(); c; c = c->NextSiblingElement()) {
    // GetText is null for an empty w:t, and a null pointer must not be appended to a std::string.
    if (IsName(c, "w:t") && c->GetText()) out += c->GetText();
    else if (IsName(c, "w:tab")) out += "\t";
    else if (IsName(c, "w:br") || IsName(c, "w:cr")) out += "\n";
  }
  return out;
}

// Takes the runs that are direct children of the paragraph; text in a w:hyperlink, for example, is
// left out here, though StoryText does reach it.
inline std::string ParagraphText(const tinyxml2::XMLElement* p) {
  std::string out;
  for (auto* r = p->FirstChildElement("w:r"); r; r = r->NextSiblingElement("w:r")) out += RunText(r);
  return out;
}

// Keeps a cell with several paragraphs on one line. The backslash is doubled so that a typed "\n"
// stays different from a real line break. Bytes of multi-byte UTF-8 characters are all above 0x7F
// and pass unchanged.
inline std::string Escape(const std::string& s) {
  std::string out;
  for (char c : s) {
    if (c == '\\') out += "\\\\";
    else if (c == '\n') out += "\\n";
    else if (c == '\t') out += "\\t";
    else out += c;
  }
  return out;
}

// Lists the tables directly under the parent, each row by row. A table of one row with cells a and
// b gives "table 0 1", "row 2", "cell a", "cell b". A table inside a cell follows that cell's line
// with the depth raised by one.
inline void TableLines(const tinyxml2::XMLElement* parent, int depth, std::vector<std::string>& out) {
  for (auto* t = parent->FirstChildElement("w:tbl"); t; t = t->NextSiblingElement("w:tbl")) {
    std::vector<const tinyxml2::XMLElement*> rows;
    for (auto* tr = t->FirstChildElement("w:tr"); tr; tr = tr->NextSiblingElement("w:tr")) rows.push_back(tr);
    out.push_back("table " + std::to_string(depth) + " " + std::to_string(rows.size()));
    for (auto* tr : rows) {
      std::vector<const tinyxml2::XMLElement*> cells;
      for (auto* tc = tr->FirstChildElement("w:tc"); tc; tc = tc->NextSiblingElement("w:tc")) cells.push_back(tc);
      out.push_back("row " + std::to_string(cells.size()));
      for (auto* tc : cells) {
        std::string text;
        // A flag rather than a test for empty text, so that an empty first paragraph still leaves
        // its line break in the cell.
        bool first = true;
        for (auto* p = tc->FirstChildElement("w:p"); p; p = p->NextSiblingElement("w:p")) {
          if (!first) text += "\n";
          text += ParagraphText(p);
          first = false;
        }
        out.push_back("cell " + Escape(text));
        TableLines(tc, depth + 1, out);
      }
    }
  }
}

// The code points of UTF-8 text.
inline std::u32string Decode(const std::string& s) {
  std::u32string out;
  for (size_t i = 0; i < s.size();) {
    const unsigned char c = static_cast<unsigned char>(s[i]);
    // The lead byte gives the length of the sequence, which assumes well-formed UTF-8. For C3 A9
    // the length is 2 and the lead contributes 3; (3 << 6) | 0x29 is then 0xE9.
    const int n = c < 0x80 ? 1 : c < 0xE0 ? 2 : c < 0xF0 ? 3 : 4;
    char32_t v = n == 1 ? c : n == 2 ? (c & 0x1F) : n == 3 ? (c & 0x0F) : (c & 0x07);
    // The size test keeps a sequence cut off at the end of the text from reading beyond it.
    for (int k = 1; k < n && i + k < s.size(); ++k) v = (v << 6) | (static_cast<unsigned char>(s[i + k]) & 0x3F);
    out.push_back(v);
    i += static_cast<size_t>(n);
  }
  return out;
}

// The reverse of Decode. U+20AC takes the three-byte branch and gives E2 82 AC.
inline std::string Encode(const std::u32string& s) {
  std::string out;
  for (char32_t c : s) {
    if (c < 0x80) {
      out += static_cast<char>(c);
    } else if (c < 0x800) {
      out += static_cast<char>(0xC0 | (c >> 6));
      out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
      out += static_cast<char>(0xE0 | (c >> 12));
      out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
      out += static_cast<char>(0xF0 | (c >> 18));
      out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
      out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (c & 0x3F));
    }
  }
  return out;
}

// The words of a text as the expectations cut them: separated by white
// space and ASCII punctuation, ASCII words in lower case.
inline std::vector<std::string> Words(const std::string& text) {
  std::vector<std::string> out;
  std::u32string word;
  // Straight and curly apostrophes both separate, so "don't" gives "don" and "t" in either
  // spelling. Non-ASCII characters not listed here, such as the ellipsis U+2026, stay part of the
  // word.
  auto isSep = [](char32_t c) {
    if (c <= 0x20 || c == 0x85 || c == 0xA0 || (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 ||
        c == 0x3000 || c == 0x2011 || c == 0x2013 || c == 0x2014 || (c >= 0x2018 && c <= 0x2019) ||
        (c >= 0x201C && c <= 0x201D))
      return true;
    return (c >= '!' && c <= '/') || (c >= ':' && c <= '@') || (c >= '[' && c <= '`') || (c >= '{' && c <= '~');
  };
  // Lower case is applied when the whole word is ASCII: "Word" becomes "word", but "Élan" keeps
  // its capital. An empty word is dropped, so separators in a row give no entries.
  auto flush = [&]() {
    if (word.empty()) return;
    bool ascii = true;
    for (char32_t c : word) ascii = ascii && c < 0x80;
    if (ascii)
      for (char32_t& c : word)
        if (c >= 'A' && c <= 'Z') c = c - 'A' + 'a';
    out.push_back(Encode(word));
    word.clear();
  };
  for (char32_t c : Decode(text)) {
    if (isSep(c)) flush();
    else word.push_back(c);
  }
  // The last word has no separator after it and would be lost without this call.
  flush();
  return out;
}

// The text of one story part: w:t of every run (field codes and deleted
// text left out), paragraphs, tabs and breaks as spaces.
inline void StoryText(const tinyxml2::XMLElement* e, std::string& out) {
  // Goes into every element that isn't text, a blank or excluded, and so reaches runs in tables
  // and hyperlinks. Surplus spaces do no harm, since Words skips them.
  for (auto* c = e->FirstChildElement(); c; c = c->NextSiblingElement()) {
    if (IsName(c, "w:t")) {
      if (c->GetText()) out += c->GetText();
    } else if (IsName(c, "w:tab") || IsName(c, "w:br")) {
      out += " ";
    } else if (!IsName(c, "w:instrText") && !IsName(c, "w:delText")) {
      StoryText(c, out);
      // Without this space the last word of a paragraph would run into the first word of the next.
      if (IsName(c, "w:p")) out += " ";
    }
  }
}

// What a converted package gives to the comparisons.
struct DocxView {
  // The lines come in a fixed order: the paragraph count, the tables, then one line for each
  // character format. If the main document is absent or has no body, both lines and words stay
  // empty.
  explicit DocxView(const Bytes& docx) : parts(ReadZip(docx)) {
    // Indexing adds an empty entry when the part is absent; parsing that gives no root, which the
    // body test below catches.
    document.Parse(parts["word/document.xml"].c_str());
    const tinyxml2::XMLElement* body = document.RootElement() ? document.RootElement()->FirstChildElement("w:body")
                                                              : nullptr;
    if (!body) return;
    int paragraphs = 0;
    // Counts direct children of the body, so paragraphs inside table cells are not included.
    for (auto* p = body->FirstChildElement("w:p"); p; p = p->NextSiblingElement("w:p")) ++paragraphs;
    lines.push_back("paragraphs " + std::to_string(paragraphs));
    TableLines(body, 0, lines);
    // The recorded lines lose their trailing blanks.
    for (auto& line : lines)
      while (!line.empty() && line.back() == ' ') line.pop_back();
    // The two arrays run in parallel, and the test f == 2 below relies on underline being third.
    const char* flags[] = {"bold", "italic", "underline", "strike"};
    const char* elements[] = {"w:b", "w:i", "w:u", "w:strike"};
    for (int f = 0; f < 4; ++f) {
      std::vector<std::string> ws;
      for (auto* p = body->FirstChildElement("w:p"); p; p = p->NextSiblingElement("w:p")) {
        for (auto* r = p->FirstChildElement("w:r"); r; r = r->NextSiblingElement("w:r")) {
          const auto* rPr = r->FirstChildElement("w:rPr");
          const auto* e = rPr ? rPr->FirstChildElement(elements[f]) : nullptr;
          if (!e) continue;
          const char* val = e->Attribute("w:val");
          const std::string v = val ? val : "";
          // Bold, italic and strike are switches that are on without a value; underline names a
          // kind of line, so anything but "none" counts. This looks at the run's own properties,
          // not at those from its styles.
          const bool on = f == 2 ? v != "none" : (v.empty() || v == "1" || v == "true" || v == "on");
          if (!on) continue;
          for (auto& w : Words(RunText(r))) ws.push_back(w);
        }
      }
      // Sorting makes the line independent of where the words stand or how the text is split
      // between runs. Repeated words are kept.
      std::sort(ws.begin(), ws.end());
      std::string line = flags[f];
      for (auto& w : ws) line += " " + w;
      lines.push_back(line);
    }
    for (const auto& [name, xml] : parts) {
      // Headers and footers can be several numbered parts, so they are matched by prefix.
      const bool story = name == "word/document.xml" || name == "word/footnotes.xml" || name == "word/endnotes.xml" ||
                         name.rfind("word/header", 0) == 0 || name.rfind("word/footer", 0) == 0;
      if (!story) continue;
      tinyxml2::XMLDocument d;
      d.Parse(xml.c_str());
      if (!d.RootElement()) continue;
      std::string text;
      StoryText(d.RootElement(), text);
      for (auto& w : Words(text)) ++words[w];
    }
  }
  std::map<std::string, std::string> parts;
  tinyxml2::XMLDocument document;
  std::vector<std::string> lines;
  // Summed over all story parts, not kept apart by part.
  std::map<std::string, int> words;
};

// The recorded expectations of a fixture.
struct Expectation {
  // Each line of the file is a comment starting with '#', a word count list, or else a structure
  // line kept as it stands apart from trailing blanks.
  explicit Expectation(const std::string& path) {
    std::ifstream in(path);
    std::string line;
    while (std::getline(in, line)) {
      if (line.empty() || line[0] == '#') continue;
      // Reads items such as "the:12". The split is at the last colon, and a number has to follow
      // it, as std::stoi throws otherwise. The skip values 7 and 9 used below are the lengths of
      // the two keywords.
      auto counts = [&](std::map<std::string, int>& into, size_t skip) {
        std::istringstream s(line.substr(skip));
        std::string item;
        while (s >> item) {
          const size_t colon = item.rfind(':');
          into[item.substr(0, colon)] = std::stoi(item.substr(colon + 1));
        }
      };
      if (line.rfind("lowords", 0) == 0) counts(loWords, 7);
      else if (line.rfind("antiwords", 0) == 0) counts(antiWords, 9);
      else {
        while (!line.empty() && line.back() == ' ') line.pop_back();
        lines.push_back(line);
      }
    }
  }
  // False as well when the file couldn't be opened, since no line is read then. Word counts alone
  // don't make it true.
  bool ok() const { return !lines.empty(); }
  std::vector<std::string> lines;
  std::map<std::string, int> loWords;
  std::map<std::string, int> antiWords;
};

// The share of `want`'s words (with their counts) that `got` holds too.
inline double Recall(const std::map<std::string, int>& want, const std::map<std::string, int>& got) {
  // With a:3 and b:1 wanted and a:2 found, the share is 2 of 4, or 0.5. Extra words in got don't
  // lower it.
  long total = 0, common = 0;
  for (const auto& [w, n] : want) {
    total += n;
    const auto it = got.find(w);
    if (it != got.end()) common += std::min(n, it->second);
  }
  // Nothing wanted counts as fully met, which also avoids a division by zero.
  return total == 0 ? 1.0 : static_cast<double>(common) / static_cast<double>(total);
}

}  // namespace kyv::doc_testing
