/*
 * Turns Word input, either a fixture on disk or XML snippets packed into a package in memory, into
 * a PDF and then into positioned words that tests can compare. A test fills a WordParts,
 * WordPackage makes the bytes, and ConvertBytes or ConvertFixture converts them, writes a
 * temporary PDF through Save and parses it through ReadBack. The outcome gathers in one Converted,
 * which owns the PDF on disk. Page sizes come from the same pdftotext output as the words. Without
 * that tool the conversion still runs, but words and page_sizes stay empty, so callers check
 * HasTool first.
 */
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
#include "OOXML/Conversion/OfficeToPDF.h"
#include "PDF/PDFDoc.h"
#include "SDF/SDFDoc.h"
#include "support/CommandLine.h"

namespace kyv {
namespace OOXML {
namespace wordconvert {

inline std::filesystem::path FixturePath(const std::string& name) {
  return std::filesystem::path(KYV_TEST_DATA_DIR) / ".." / "OOXML" / "data" / "word_docx" / name;
}

// Gives an empty string when the file cannot be opened, the same as for an empty file. Binary mode
// keeps the bytes free of newline translation.
inline std::string ReadBytes(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

using testing::HasTool;
using testing::RunCommand;

// A word and its box in PDF points. y grows down the page, so y0 is the top edge and a word one 18
// pt line lower has a y0 larger by 18. Pages count from 1.
struct Word {
  std::string text;
  double x0, y0, x1, y1;
  int page;
};

// The PDF at pdf_path lives only as long as this object, so commands that read the file must run
// before it goes out of scope.
struct Converted {
  OfficeToPDFResult result;
  std::string pdf_path;  // empty when nothing was written
  std::vector<Word> words;
  std::vector<std::pair<double, double>> page_sizes;

  // The space after each word lets a test search for a phrase across words, such as "Link:
  // LinkedWords", though the words were read one by one.
  std::string AllText() const {
    std::string s;
    for (const Word& w : words) s += w.text + " ";
    return s;
  }
  // Matches the whole word exactly and returns the first hit in pdftotext's order; a negative page
  // searches the whole document. The pointer points into words, so it must not be used after words
  // grows or the object is gone.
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

// Works in a single pass: after a match, i jumps past the entity and the output is not scanned
// again. So "&amp;lt;" becomes "&lt;", where replacing one entity after another would go on to
// "<". Entities outside the table are copied unchanged.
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

// Appends to words and page_sizes without clearing them, so it is meant to run once for a
// Converted.
inline void ReadBack(Converted& c) {
  if (c.pdf_path.empty() || !HasTool("pdftotext")) return;
  const std::string html = RunCommand("pdftotext -bbox '" + c.pdf_path + "' - 2>/dev/null");
  std::istringstream in(html);
  // Raised at each page element before that page's words are read, which makes the first page 1
  // and keeps page equal to page_sizes.size().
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
  // The process id keeps tests running in parallel processes apart, and the tag keeps results
  // within one process apart: "forms" gives wordconv-forms-<pid>.pdf. Two Converted objects alive
  // together need different tags, or the second overwrites the first one's file.
  c.pdf_path = (std::filesystem::temp_directory_path() /
                ("wordconv-" + tag + "-" + std::to_string(::getpid()) + ".pdf"))
                   .string();
  doc.GetSDFDoc()->Save(UString(c.pdf_path, TextEncoding::kUTF8), 0, nullptr, "%PDF-1.7");
}

// Converts a fixture by path and reads the PDF back.
inline void ConvertFixture(const std::string& name, Converted& c, const std::string& options = "{}") {
  PDF::PDFDoc doc;
  // On failure result still carries the error, while pdf_path stays empty and the destructor has
  // nothing to delete.
  c.result = ConvertWordToPDF(FixturePath(name).string(), doc, options);
  if (c.result.ok) {
    Save(doc, c, std::filesystem::path(name).stem().string());
    ReadBack(c);
  }
}

// The bar after each element keeps word boundaries in the comparison: {"ab", "c"} gives "ab|c|"
// but {"a", "bc"} gives "a|bc|".
inline std::string Join(const std::vector<std::string>& v) {
  std::string s;
  for (const std::string& e : v) s += e + "|";
  return s;
}

}  // namespace wordconvert
}  // namespace OOXML
}  // namespace kyv

#include "Filters/FilterWriter.h"
#include "Filters/MemoryFilter.h"
#include "OPC/Package.h"
#include "OPC/Part.h"
#include "OPC/Relationships.h"

namespace kyv {
namespace OOXML {
namespace wordconvert {

inline constexpr char kWNs[] = "http://schemas.openxmlformats.org/wordprocessingml/2006/main";
// Ends in a slash because relationship names such as "footer" are appended directly.
inline constexpr char kRelNs[] = "http://schemas.openxmlformats.org/officeDocument/2006/relationships/";

// A word-processing package in memory: the body's XML, and optionally the
// inner XML of the styles, numbering, settings and footnotes parts.
struct WordParts {
  // Children of w:body, with the final w:sectPr last if there is one.
  std::string body;
  std::string styles;
  std::string numbering;
  std::string settings;
  std::string footnotes;
  std::string endnotes;
  std::string font_table;
  std::string comments;
  // A whole commentsExtended part (the comments' threads), when not empty.
  std::string comments_extended;
  // Further whole parts related to the main part: relationship type,
  // part name, content type and bytes.
  struct Related {
    std::string type, name, content_type, bytes;
  };
  std::vector<Related> related;
  // A footer part's content (w:ftr children), related as "rIdFooter1"; the
  // body's w:sectPr refers to it.
  std::string footer;
  // A whole a:theme part, related to the main part as its theme.
  std::string theme;
  // When false, w:document is written without a w:body and the body string is ignored.
  bool with_body = true;
  // Children of w:document before its w:body (a w:background).
  std::string before_body;
  // Further parts related to the main part under a given id: id, part
  // name, content type and bytes.
  struct Extra {
    std::string id, name, content_type, bytes;
  };
  std::vector<Extra> extras;
};

// Declares both the w and r prefixes on the root, so inner may use attributes such as r:id without
// declaring them. The inner XML goes in as it stands and must be well formed.
inline std::string WordRoot(const char* root, const std::string& inner) {
  return std::string("<?xml version=\"1.0\" encoding=\"UTF-8\"?><w:") + root + " xmlns:w=\"" + kWNs +
         "\" xmlns:r=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships\">" + inner + "</w:" +
         root + ">";
}

inline std::string WordPackage(const WordParts& parts) {
  OPC::Package p;
  const std::string main_type = "application/vnd.openxmlformats-officedocument.wordprocessingml.document.main+xml";
  OPC::Part* main = p.GetRelationships()->CreateRelatedPart(std::string(kRelNs) + "officeDocument", "word/document.xml",
                                                            main_type, 1);
  const std::string document =
      WordRoot("document", parts.before_body + (parts.with_body ? "<w:body>" + parts.body + "</w:body>" : ""));
  main->SetBytes(document.data(), document.size());
  // One name serves as relationship type, file name and content type: "styles" gives
  // word/styles.xml. The root element is passed separately because it can differ, as with
  // fontTable, whose root is w:fonts. An empty string adds no part at all.
  const auto add = [&](const char* name, const char* root, const std::string& inner) {
    if (inner.empty()) return;
    const std::string xml = WordRoot(root, inner);
    OPC::Part* part = main->GetRelationships()->CreateRelatedPart(
        std::string(kRelNs) + name, std::string("word/") + name + ".xml",
        std::string("application/vnd.openxmlformats-officedocument.wordprocessingml.") + name + "+xml", 1);
    part->SetBytes(xml.data(), xml.size());
  };
  add("styles", "styles", parts.styles);
  add("numbering", "numbering", parts.numbering);
  add("settings", "settings", parts.settings);
  add("footnotes", "footnotes", parts.footnotes);
  add("endnotes", "endnotes", parts.endnotes);
  add("fontTable", "fonts", parts.font_table);
  add("comments", "comments", parts.comments);
  if (!parts.comments_extended.empty()) {
    OPC::Part* part = p.AddPart(
        StringRef("/word/commentsExtended.xml"),
        StringRef("application/vnd.openxmlformats-officedocument.wordprocessingml.commentsExtended+xml"), 1);
    part->SetBytes(parts.comments_extended.data(), parts.comments_extended.size());
    main->GetRelationships()->AddRelationshipTo(
        *part, StringRef("http://schemas.microsoft.com/office/2011/relationships/commentsExtended"), StringRef("rIdCx1"));
  }
  // Ids follow the order of the vector from 1, so the first entry is rIdRel1.
  for (size_t i = 0; i < parts.related.size(); ++i) {
    const WordParts::Related& r = parts.related[i];
    OPC::Part* part = p.AddPart(StringRef(r.name), StringRef(r.content_type), 1);
    part->SetBytes(r.bytes.data(), r.bytes.size());
    main->GetRelationships()->AddRelationshipTo(*part, StringRef(r.type), StringRef("rIdRel" + std::to_string(i + 1)));
  }
  if (!parts.footer.empty()) {
    const std::string xml = WordRoot("ftr", parts.footer);
    OPC::Part* part = p.AddPart(StringRef("/word/footer1.xml"),
                                StringRef("application/vnd.openxmlformats-officedocument.wordprocessingml.footer+xml"), 1);
    part->SetBytes(xml.data(), xml.size());
    main->GetRelationships()->AddRelationshipTo(*part, StringRef(std::string(kRelNs) + "footer"), StringRef("rIdFooter1"));
  }
  if (!parts.theme.empty()) {
    OPC::Part* part = main->GetRelationships()->CreateRelatedPart(
        std::string(kRelNs) + "theme", "word/theme/theme1.xml", "application/vnd.openxmlformats-officedocument.theme+xml", 1);
    part->SetBytes(parts.theme.data(), parts.theme.size());
  }
  // These parts are related as aFChunk whatever their content type; the caller picks the id so
  // that the body's XML can refer to it.
  for (const WordParts::Extra& e : parts.extras) {
    OPC::Part* part = p.AddPart(StringRef(e.name), StringRef(e.content_type), 1);
    part->SetBytes(e.bytes.data(), e.bytes.size());
    main->GetRelationships()->AddRelationshipTo(*part, StringRef(std::string(kRelNs) + "aFChunk"), StringRef(e.id));
  }
  Filters::MemoryFilter sink(4096, false);
  {
    // The block ends the writer's life before the sink is read, so whatever it passes on at
    // destruction is part of the returned bytes.
    Filters::FilterWriter w(sink);
    p.Save(w);
  }
  // The explicit length matters because package bytes can contain zeros, which would cut a string
  // built from the pointer alone.
  return std::string(reinterpret_cast<const char*>(sink.GetBuffer()), sink.GetWrittenSize());
}

// The text is not escaped, so a literal ampersand or less-than sign must be passed as an entity.
// xml:space keeps leading and trailing spaces. ppr and rpr are the inner XML of the property
// elements, which are left out when empty.
inline std::string Para(const std::string& text, const std::string& ppr = "", const std::string& rpr = "") {
  return "<w:p>" + (ppr.empty() ? "" : "<w:pPr>" + ppr + "</w:pPr>") + "<w:r>" +
         (rpr.empty() ? "" : "<w:rPr>" + rpr + "</w:rPr>") + "<w:t xml:space=\"preserve\">" + text + "</w:t></w:r></w:p>";
}

// Converts a package in memory and reads the PDF back.
inline void ConvertBytes(const std::string& bytes, Converted& c, const std::string& options = "{}",
                         const std::string& tag = "mem") {
  PDF::PDFDoc doc;
  // The length is passed along with the pointer, and bytes outlives the call because the caller
  // holds it.
  c.result = ConvertWordToPDF(reinterpret_cast<const UChar*>(bytes.data()), bytes.size(), doc, options);
  if (c.result.ok) {
    Save(doc, c, tag);
    ReadBack(c);
  }
}

}  // namespace wordconvert
}  // namespace OOXML
}  // namespace kyv
