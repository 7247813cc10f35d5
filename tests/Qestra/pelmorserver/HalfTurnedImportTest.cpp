// A translation a third longer imported into a page turned half round by
// its /Rotate (its content drawn upright on the page's own space, as a copy
// turned by qpdf holds it, its lines running leftwards as shown) is set as
// on the same page upright: the same boxes wrapped and set smaller alike.
#include <gtest/gtest.h>

#include <sys/wait.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

#include "../vadrel2/FindFixture.h"
#include "ServerFixture.h"
#include "support/Corpus.h"

namespace kyv::Qestra {
namespace half_turned_import {
namespace {

using test::Commands;
using test::ReadAll;
using test::ServerTest;
using test::TempPath;

bool Blank(char c) { return std::isspace(static_cast<unsigned char>(c)) != 0; }

// Each unit's empty target filled with its source and a third as much
// again: the source's own words from its first, as its text reads without
// its markup.
std::string ThirdLonger(std::string x) {
  const auto unescaped = [](std::string t) {
    const std::pair<const char*, const char*> entities[] = {
        {"&lt;", "<"}, {"&gt;", ">"}, {"&quot;", "\""}, {"&apos;", "'"}, {"&amp;", "&"}};
    for (const auto& [from, to] : entities) {
      for (size_t at = 0; (at = t.find(from, at)) != std::string::npos; at += std::strlen(to)) {
        t.replace(at, std::strlen(from), to);
      }
    }
    return t;
  };
  const auto escaped = [](const std::string& t) {
    std::string out;
    for (const char c : t) out += c == '&' ? "&amp;" : c == '<' ? "&lt;" : c == '>' ? "&gt;" : std::string(1, c);
    return out;
  };
  for (size_t at = 0; (at = x.find("<source", at)) != std::string::npos;) {
    const size_t open_end = x.find('>', at);
    const size_t end = x.find("</source>", at);
    const size_t target = x.find("<target/>", at);
    if (open_end == std::string::npos || end == std::string::npos || target == std::string::npos) break;
    const std::string source = x.substr(open_end + 1, end - open_end - 1);
    std::string plain;
    bool in_tag = false;
    for (const char c : source) {
      if (c == '<' || c == '>') {
        in_tag = c == '<';
        continue;
      }
      if (!in_tag) plain += c;
    }
    plain = unescaped(plain);
    std::vector<std::string> words;
    for (size_t k = 0; k < plain.size();) {
      while (k < plain.size() && Blank(plain[k])) ++k;
      size_t e = k;
      while (e < plain.size() && !Blank(plain[e])) ++e;
      if (e > k) words.push_back(plain.substr(k, e - k));
      k = e;
    }
    size_t lead = 0, trail = plain.size();
    while (lead < trail && Blank(plain[lead])) ++lead;
    while (trail > lead && Blank(plain[trail - 1])) --trail;
    if (words.empty()) words.push_back("more");
    std::string tail;
    // Lengths count characters, not the bytes of their UTF-8.
    const auto length = [](const std::string& t, size_t from, size_t to) {
      size_t n = 0;
      for (size_t k = from; k < to; ++k) n += (static_cast<unsigned char>(t[k]) & 0xC0) != 0x80 ? 1 : 0;
      return n;
    };
    const size_t want = std::max<size_t>(1, length(plain, lead, trail) * 3 / 10);
    for (size_t k = 0; length(tail, 0, tail.size()) < want; ++k) {
      tail += (tail.empty() ? "" : " ") + words[k % words.size()];
    }
    size_t body_end = source.size();
    while (body_end > 0 && Blank(source[body_end - 1])) --body_end;
    const std::string filled = source.substr(0, body_end) + " " + escaped(tail) + source.substr(body_end);
    x.replace(target, 9, "<target>" + filled + "</target>");
    at = target + filled.size();
  }
  return x;
}

class HalfTurnedImportTest : public ServerTest {
 protected:
  // The import's notes, in order.
  std::vector<std::string> ImportLonger(const std::string& in) {
    std::vector<std::string> details;
    const std::string xliff = TempPath("half_turned.xlf"), out = TempPath("half_turned_out.pdf");
    EXPECT_EQ(Run(Commands("<Command Name=\"Translate Export\"><StartPage>1</StartPage><EndPage>2</EndPage><File>" +
                           xliff + "</File></Command>",
                           in))
                  .status,
              0);
    const std::string longer = ThirdLonger(ReadAll(xliff));
    std::ofstream(xliff, std::ios::binary) << longer;
    const auto [run, root, results] =
        RunParsed(Commands("<Command Name=\"Translate Import\"><StartPage>1</StartPage><EndPage>2</EndPage><File>" +
                               xliff + "</File></Command><Command Name=\"SavePDF\"><File>" + out + "</File></Command>",
                           in));
    EXPECT_EQ(run.status, 0) << run.results;
    for (ezxml_t r : results) {
      if (std::string(ezxml_attr(r, "Name") ? ezxml_attr(r, "Name") : "") != "Translate Import") continue;
      for (ezxml_t d = ezxml_child(r, "Detail"); d; d = d->next) details.emplace_back(d->txt);
    }
    for (const std::string& f : {xliff, out}) std::remove(f.c_str());
    return details;
  }
};

// Pages of the corpus turned half round (by qpdf's /Rotate): each box
// named is set as on the page upright. A sidebar of bulleted findings over
// the full lines its column runs on with under it was held to the boxes'
// frames below alone: it kept its size, grew a line and printed over those
// lines. A paragraph's lines, running leftwards as shown, were read across
// the page as it stands, the shortest end taken for the widest: wrapped at
// it, the paragraph was set smaller (74 %). And a list item's text was
// measured from its line's far end: its wrapped lines started further in,
// and its last word was not shown.
TEST_F(HalfTurnedImportTest, CorpusBoxesTurnedHalfRoundAreSetAsUpright) {
  KYV_REQUIRE_CORPUS();
  if (!test::ToolOnPath("qpdf")) GTEST_SKIP() << "qpdf missing";
  const struct {
    const char* file;
    const char* set;  // as upright
    const char* box;  // named in no warning of the turned page
  } cases[] = {
      {"pdfbox-PDFBOX-5809-509329.pdf", "Font size reduced to 86 % to fit on page 1 in the text box at 291, 681",
       "(A-bP"},
      {"pdfjs-highlights.pdf", "Font size reduced to 86 % to fit on page 1 in the text box at 54, 456", "at 54, 456"},
      {"pdfcpu-GoForOptimization.pdf", "Font size reduced to 70 % to fit on page 2 in the text box at 152, 107",
       "(B-Kh"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.file);
    const std::string in = kyv::testing::CorpusPath(c.file);
    const std::string turned = TempPath("half_turned_copy.pdf");
    const std::string command = "qpdf --rotate=180 '" + in + "' '" + turned + "' >/dev/null 2>&1";
    const int rc = std::system(command.c_str());
    ASSERT_TRUE(rc == 0 || (WIFEXITED(rc) && WEXITSTATUS(rc) == 3)) << command;  // 3: done with warnings
    const std::vector<std::string> upright = ImportLonger(in);
    const std::vector<std::string> half = ImportLonger(turned);
    std::remove(turned.c_str());
    EXPECT_NE(std::find(upright.begin(), upright.end(), c.set), upright.end());
    EXPECT_NE(std::find(half.begin(), half.end(), c.set), half.end());
    for (const std::string& d : half) {
      if (d.rfind("Font size reduced to ", 0) == 0) continue;
      EXPECT_EQ(d.find(c.box), std::string::npos) << d;
    }
  }
}

}  // namespace
}  // namespace half_turned_import
}  // namespace kyv::Qestra
