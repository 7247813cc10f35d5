#pragma once
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "Qestra/global/Ezxml.h"
#include "Qestra/pelmorserver/CommandServer.h"
#include "Qestra/xqd/XqdFixture.h"

namespace kyv::Qestra::test {

// The committed fixtures of the command server's tests.
inline std::string ServerData(const std::string& name) {
  return std::string(KYV_TEST_DATA_DIR) + "/../Qestra/pelmorserver/fixtures/" + name;
}

// A scratch path; the process id keeps apart the cases CTest runs at once.
inline std::string TempPath(const std::string& name) {
  return ::testing::TempDir() + std::to_string(::getpid()) + "_" + name;
}

// A scratch folder of this process, made when it is not there yet.
inline std::string ScratchFolder(const std::string& prefix) {
  const std::string folder = ::testing::TempDir() + prefix + std::to_string(::getpid());
  ::mkdir(folder.c_str(), 0700);
  return folder;
}

// What a shell command writes to its standard output.
inline std::string ShellOutput(const std::string& command) {
  std::string out;
  if (FILE* p = ::popen(command.c_str(), "r")) {
    char buffer[4096];
    for (size_t n; (n = std::fread(buffer, 1, sizeof buffer, p)) > 0;) out.append(buffer, n);
    ::pclose(p);
  }
  return out;
}

struct XmlDeleter {
  void operator()(ezxml* e) const { ezxml_free(e); }
};
using XmlTree = std::unique_ptr<ezxml, XmlDeleter>;

inline XmlTree ParseResults(const std::string& text) {
  std::string copy = text;
  return XmlTree(ezxml_parse_str(copy.data(), copy.size()));
}

// The command file around the commands' XML.
inline std::string Commands(const std::string& body, const std::string& input = "") {
  std::string xml = "<PelmorServer>";
  if (!input.empty()) xml += "<Input><File>" + input + "</File></Input>";
  return xml + "<Commands>" + body + "</Commands></PelmorServer>";
}

// The Result elements in order.
inline std::vector<ezxml_t> Results(ezxml_t root) {
  std::vector<ezxml_t> out;
  for (ezxml_t r = root ? ezxml_child(root, "Result") : nullptr; r; r = r->next) out.push_back(r);
  return out;
}

// "OK", "Warning:8", "Error:26": each status with the code of its detail.
inline std::vector<std::string> Statuses(ezxml_t result) {
  std::vector<std::string> out;
  for (ezxml_t c = result ? result->child : nullptr; c; c = c->ordered) {
    if (std::string(c->name) == "Status") {
      out.push_back(c->txt);
    } else if (std::string(c->name) == "Detail" && !out.empty()) {
      const char* code = ezxml_attr(c, "Code");
      out.back() += std::string(":") + (code ? code : "");
    }
  }
  return out;
}

inline std::string ChildText(ezxml_t e, const char* name) {
  ezxml_t c = e ? ezxml_child(e, name) : nullptr;
  return c ? c->txt : "";
}

// The command that opens a page (counted from 1) and lists its objects.
inline std::string EditPageCommand(int page = 1) {
  return "<Command Name=\"Edit Page\"><StartPage>" + std::to_string(page) + "</StartPage></Command>";
}

// The objects an "Edit Page" result lists on its page, in order.
inline std::vector<ezxml_t> PageObjects(ezxml_t result) {
  std::vector<ezxml_t> out;
  ezxml_t page = result ? ezxml_child(result, "Page") : nullptr;
  for (ezxml_t o = page ? ezxml_child(page, "Object") : nullptr; o; o = o->next) out.push_back(o);
  return out;
}

// Whether the element has the attribute, reading `value`.
inline bool AttrIs(ezxml_t e, const char* name, const char* value) {
  const char* v = e ? ezxml_attr(e, name) : nullptr;
  return v && std::string(v) == value;
}

// The OIDs of the listed objects of the type and the subtype (either
// passed over when null), in order.
inline std::vector<std::string> ObjectOids(ezxml_t result, const char* type, const char* subtype = nullptr) {
  std::vector<std::string> out;
  for (ezxml_t o : PageObjects(result)) {
    if ((type && !AttrIs(o, "Type", type)) || (subtype && !AttrIs(o, "Subtype", subtype))) continue;
    if (const char* oid = ezxml_attr(o, "OID")) out.push_back(oid);
  }
  return out;
}

// The OIDs of the text boxes an "Edit Page" result lists, in order.
inline std::vector<std::string> TextBoxOids(ezxml_t result) { return ObjectOids(result, nullptr, "Text"); }

// ... of the last result of a run.
inline std::vector<std::string> TextBoxOids(const std::string& results) {
  XmlTree root = ParseResults(results);
  const std::vector<ezxml_t> r = Results(root.get());
  return r.empty() ? std::vector<std::string>{} : TextBoxOids(r.back());
}

// The first or the last of the OIDs, or empty.
inline std::string FrontOid(const std::vector<std::string>& oids) { return oids.empty() ? "" : oids.front(); }
inline std::string BackOid(const std::vector<std::string>& oids) { return oids.empty() ? "" : oids.back(); }

// The first and the last text box, of a result or of a run's last result.
inline std::string FirstTextOid(ezxml_t result) { return FrontOid(TextBoxOids(result)); }
inline std::string FirstTextOid(const std::string& results) { return FrontOid(TextBoxOids(results)); }
inline std::string LastTextOid(ezxml_t result) { return BackOid(TextBoxOids(result)); }
inline std::string LastTextOid(const std::string& results) { return BackOid(TextBoxOids(results)); }

// The first object of the type (and the subtype, when given), or empty.
inline std::string FirstOid(ezxml_t result, const char* type, const char* subtype = nullptr) {
  return FrontOid(ObjectOids(result, type, subtype));
}

// The result's details that start with one of the prefixes ("Hidden: "),
// in order.
inline std::vector<std::string> DetailsStartingWith(ezxml_t result, const std::vector<std::string>& prefixes) {
  std::vector<std::string> out;
  for (ezxml_t d = result ? ezxml_child(result, "Detail") : nullptr; d; d = d->next) {
    const std::string t = d->txt ? d->txt : "";
    for (const std::string& prefix : prefixes) {
      if (t.rfind(prefix, 0) == 0) {
        out.push_back(t);
        break;
      }
    }
  }
  return out;
}

// Each word of a "Dump Text Box" report with its line and its left edge.
struct BoxWord {
  std::string text;
  int line = 0;
  double x = 0;
};
inline std::vector<BoxWord> BoxWordsOf(ezxml_t result) {
  std::vector<BoxWord> out;
  ezxml_t box = result ? ezxml_child(result, "TextBox") : nullptr;
  int line = 0;
  for (ezxml_t l = box ? ezxml_child(box, "Line") : nullptr; l; l = l->next, ++line) {
    bool in_word = false;
    for (ezxml_t uc = ezxml_child(l, "UC"); uc; uc = uc->next) {
      char* end = nullptr;
      const long code = std::strtol(uc->txt, &end, 10);
      const double x = std::strtod(end, nullptr);
      if (code <= 32 || code == 0xE501) {
        in_word = false;
        continue;
      }
      if (!in_word) out.push_back({"", line, x});
      in_word = true;
      out.back().text += char(code < 128 ? code : '?');
    }
  }
  return out;
}

// A one-page file: its page, `size` points wide and high, draws `content`
// with `font` as its /F1 (object 5); `more` objects follow from 6 on.
inline std::string OnePagePdf(const std::string& content, const std::string& font, const std::string& size = "612 792",
                              const std::vector<std::string>& more = {}) {
  std::vector<std::string> objects = {"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
                                      "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 " + size +
                                          "] /Contents 4 0 R /Resources << /Font << /F1 5 0 R >> >> >>",
                                      Stream(content), font};
  objects.insert(objects.end(), more.begin(), more.end());
  return MakePdf(objects);
}

// Helvetica and Courier as /Type1 with WinAnsi, their widths the standard ones.
inline std::string HelveticaFont() {
  return "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding /WinAnsiEncoding >>";
}
// A unit as an export writes it: its id names its page and its place
// among the document's paragraphs.
struct XliffUnit {
  std::string id, source, target;
};
// An XLIFF file of those units, as a client sends one back.
inline std::string XliffOfUnits(const std::vector<XliffUnit>& units) {
  std::string out =
      "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n"
      "<xliff xmlns=\"urn:oasis:names:tc:xliff:document:1.2\" version=\"1.2\">\n"
      "<file original=\"in.pdf\" source-language=\"en\" datatype=\"x-pdf\"><body>\n";
  for (const XliffUnit& u : units) {
    out += "<trans-unit id='" + u.id + "' translate=\"yes\" xml:space=\"default\"><source>" + u.source +
           "</source><target>" + u.target + "</target></trans-unit>\n";
  }
  return out + "</body></file></xliff>\n";
}
// The sources of an XLIFF export, in order, as written (markup and
// references kept).
inline std::vector<std::string> XliffSources(const std::string& xliff) {
  std::vector<std::string> out;
  for (size_t at = 0; (at = xliff.find("<source>", at)) != std::string::npos;) {
    const size_t end = xliff.find("</source>", at);
    if (end == std::string::npos) break;
    out.push_back(xliff.substr(at + 8, end - at - 8));
    at = end;
  }
  return out;
}

// Helvetica's WinAnsi widths of the codes 32 to 126, in thousandths of
// the size, and the width of a text set in it.
inline double HelveticaWidth(const std::string& text, double size) {
  static constexpr short kUnits[95] = {
      278, 278, 355, 556, 556, 889, 667, 191, 333, 333, 389, 584, 278, 333, 278, 278, 556, 556, 556,
      556, 556, 556, 556, 556, 556, 556, 278, 278, 584, 584, 584, 556, 1015, 667, 667, 722, 722, 667,
      611, 778, 722, 278, 500, 667, 556, 833, 722, 778, 667, 778, 722, 667, 611, 722, 667, 944, 667,
      667, 611, 278, 278, 278, 469, 556, 333, 556, 556, 500, 556, 556, 278, 556, 556, 222, 222, 500,
      222, 833, 556, 556, 556, 556, 333, 500, 278, 556, 500, 722, 500, 500, 500, 334, 260, 334, 584};
  double w = 0;
  for (const unsigned char c : text) w += c >= 32 && c <= 126 ? kUnits[c - 32] : 556;
  return w * size / 1000;
}
inline std::string PlainCourierFont() {
  return "<< /Type /Font /Subtype /Type1 /BaseFont /Courier /Encoding /WinAnsiEncoding >>";
}

// Courier's widths for the codes 32 to 126, as an array.
inline std::string CourierWidths() {
  std::string widths = "[";
  for (int c = 32; c <= 126; ++c) widths += " 600";
  return widths + " ]";
}

// Courier as /Type1 with WinAnsi, its widths given.
inline std::string CourierFont() {
  return "<< /Type /Font /Subtype /Type1 /BaseFont /Courier /Encoding /WinAnsiEncoding "
         "/FirstChar 32 /LastChar 126 /Widths " + CourierWidths() + " >>";
}

// A run and its answer parsed: the tree, and its Result elements in order
// (they live as long as the tree).
struct ParsedRun {
  ServerRun run;
  XmlTree root;
  std::vector<ezxml_t> results;
};

class ServerTest : public XqdTest {
protected:
  // The fixtures and the scratch folder lie apart, so the root holds both;
  // the tests of confinement set their own.
  void SetUp() override {
    XqdTest::SetUp();
    settings.root.assign(1, '/');
  }
  ServerRun Run(const std::string& xml) { return RunCommandText(xml, settings); }
  // The run with its answer parsed, for `const auto [run, root, r] = ...`.
  ParsedRun RunParsed(const std::string& xml) {
    ParsedRun parsed{Run(xml), nullptr, {}};
    parsed.root = ParseResults(parsed.run.results);
    parsed.results = Results(parsed.root.get());
    return parsed;
  }
  // The "Edit Page" run of a page of `doc`.
  ServerRun RunEditPage(const std::string& doc, int page = 1) { return Run(Commands(EditPageCommand(page), doc)); }
  // The OID of the first text box "Edit Page" lists on a page of `doc`;
  // empty, with a failure, when it lists none.
  std::string FirstTextBoxOid(const std::string& doc, int page = 1) {
    const ServerRun run = RunEditPage(doc, page);
    const std::string oid = FirstTextOid(run.results);
    if (oid.empty()) ADD_FAILURE() << run.results;
    return oid;
  }
  ServerSettings settings;
};

// Every third word of the unit's text (the second of each three) with
// "xq" and its first three letters after it.
inline std::string Lengthened(const std::string& text) {
  std::string out;
  std::istringstream in(text);
  int k = 0;
  for (std::string w; std::getline(in, w, ' '); ++k) {
    if (k > 0) out += ' ';
    out += w;
    const bool alpha = !w.empty() && std::all_of(w.begin(), w.end(), [](unsigned char c) { return std::isalpha(c); });
    if (k % 3 == 1 && alpha) out += "xq" + w.substr(0, 3);
  }
  return out;
}

// Each unit's empty target filled with its source lengthened; a source
// holding markup is left as it is.
inline std::string FilledTargets(std::string x) {
  for (size_t at = 0; (at = x.find("<source", at)) != std::string::npos;) {
    const size_t open_end = x.find('>', at);
    const size_t end = x.find("</source>", at);
    const size_t target = x.find("<target/>", at);
    if (open_end == std::string::npos || end == std::string::npos || target == std::string::npos) break;
    const std::string source = x.substr(open_end + 1, end - open_end - 1);
    const std::string filled = source.find('<') == std::string::npos ? Lengthened(source) : source;
    x.replace(target, 9, "<target>" + filled + "</target>");
    at = target + filled.size();
  }
  return x;
}

}  // namespace kyv::Qestra::test
