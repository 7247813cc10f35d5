// Find and replace over pages the quick scan of their shown strings lets
// through or leaves unimported: the same matches as a search that imports
// every page, a match split across text objects and kerned strings found,
// and pages without a match written out as they came in.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "FindFixture.h"
#include "support/Deflated.h"
#include "support/PdfText.h"
#include "Qestra/global/ErrorRecord.h"
#include "Qestra/global/OutputMap.h"
#include "Qestra/vadrel2/Find.h"
#include "Qestra/vadrel2/GalleyModel.h"
#include "Qestra/vadrel2/GalleySession.h"
#include "Qestra/vadrel2/PageTextScan.h"
#include "Qestra/vadrel2/Replace.h"
#include "Qestra/xqd/YzvFont.h"
#include "Qestra/xqd/xqfont.h"
#include "Qestra/xqd/xqpage.h"
#include "Qestra/xqd/xqselectundo.h"

namespace kyv::Qestra {
namespace {

// One page's content, and whether the scan must let it through: its text
// holds "needle", or the scan cannot read it as plainly as the import.
struct ScanPage {
  const char* content;
  bool holds;
  // Drawn out of reading order, mirrored, or read otherwise than shown
  // (marked content with a text of its own): a reader may see the word
  // there whatever the search found.
  bool reads_otherwise = false;
};

// Helvetica 12: "nee" is 20.016 points wide, so the second text object of
// page 2 goes on where the first one ends.
const std::vector<ScanPage>& ScanPages() {
  static const std::vector<ScanPage> pages = {
      {"BT /F1 12 Tf 20 150 Td (alpha needle beta) Tj ET", true},
      {"BT /F1 12 Tf 20 150 Td (plain words only) Tj ET", false},
      {"BT /F1 12 Tf 20 150 Td (nee) Tj ET BT /F1 12 Tf 40.016 150 Td (dle here) Tj ET", true},
      {"BT /F1 12 Tf 20 150 Td [(ne) 10 (edle) -250 (tail)] TJ ET", true},
      {"q /Fm1 Do Q BT /F1 12 Tf 20 100 Td (form above) Tj ET", true},
      {"BT /F1 12 Tf 20 150 Td (haystack <needl> only) Tj ET", false},
      {"BT /F1 12 Tf 20 150 Td <6e6565646c65> Tj ET BI /W 1 /H 1 /CS /G /BPC 8 ID \x7f EI", true},
      {"BT /F1 12 Tf 20 150 Td (N\\145EDLE upper) Tj ET", true},
      // Damaged content: an unterminated string, a bad hex string, text
      // shown before any font.
      {"BT /F1 12 Tf 20 150 Td (broken words Tj ET", true},
      {"BT /F1 12 Tf 20 150 Td <6e65zz> Tj ET", true},
      {"BT 20 150 Td (no font) Tj ET", true},
      // The word's pieces drawn in another order than they read: later
      // objects or strings stepping back must not hide it.
      {"BT /F1 12 Tf 40.016 150 Td (dle here) Tj ET BT /F1 12 Tf 20 150 Td (nee) Tj ET", true, true},
      {"BT /F1 12 Tf 40.016 150 Td [(dle) 3002 (nee)] TJ ET", true, true},
      {"BT /F1 12 Tf 20 150 Td (ne) Tj 26.688 0 Td (le) Tj ET BT /F1 12 Tf 33.344 150 Td (ed) Tj ET", true, true},
      // Words placed one by one in reading order hold no word across them.
      {"BT /F1 12 Tf 20 150 Td (needs) Tj 40 0 Td (led) Tj 40 0 Td (ledger) Tj ET", false},
      // Text the page reads otherwise than it shows, mirrored text and
      // glyph procedures are the import's to read.
      {"/Span << /ActualText (needle) >> BDC BT /F1 12 Tf 20 150 Td (pin) Tj ET EMC", true, true},
      {"/Span /P1 BDC BT /F1 12 Tf 20 150 Td (pin) Tj ET EMC", true, true},
      {"BT /F1 12 Tf -1 0 0 1 200 150 Tm (eldeen) Tj ET", true, true},
      {"BT /F3 12 Tf 20 150 Td (lend) Tj ET", true, true},
      // Out of order and unreadable to the scan (an inline image): the
      // word list, read in content order too, must let it through.
      {"BT /F1 12 Tf 40.016 150 Td (dle here) Tj ET BT /F1 12 Tf 20 150 Td (nee) Tj ET "
       "BI /W 1 /H 1 /CS /G /BPC 8 ID \x7f EI",
       true, true},
      // Hex strings of a one-byte font: white space between the digits,
      // kerned pieces, and an odd last digit (the high half of a byte).
      {"BT /F1 12 Tf 20 150 Td <6e 656\n5646c 65> Tj ET", true},
      {"BT /F1 12 Tf 20 150 Td [<6e6565> 10 <646c65>] TJ ET", true},
      {"BT /F1 12 Tf 20 150 Td <6e6565646c6> Tj ET", false},
      // A space's code reads as nothing, however often it comes; an array
      // shown after another goes on from it.
      {"BT /F1 12 Tf 20 150 Td <6e656520646c65> Tj ET", true},
      {"BT /F1 12 Tf 20 150 Td <6e 65 65 20 20 6c 65> Tj ET", false},
      {"BT /F1 12 Tf 20 150 Td [<6e65> -20 <65> -20 <64>] TJ [<6c65>] TJ ET", true},
      // Once the text read holds the word the page may hold it, whatever
      // comes after: a word shown across two arrays, a word before content
      // the scan could not read.
      {"BT /F1 12 Tf 20 150 Td [(x ne) -20 (ed)] TJ [(le y)] TJ ET", true},
      {"BT /F1 12 Tf 20 150 Td (a needle) Tj ET BT /F1 12 Tf 20 100 Td (tail words Tj ET", true, true},
      // Arrays read in one pass or token by token, with the same answer:
      // strings of an array no show takes (a dash pattern) read as
      // nothing; names, comments and escapes inside a shown array; a step
      // of another form than plain digits; a string after the array, which
      // the show reads with it; mirrored or damaged arrays.
      {"[(needle)] 0 d BT /F1 12 Tf 20 150 Td [(plain) 300 (words)] TJ ET", false},
      {"[3 200] 0 d BT /F1 12 Tf 20 150 Td [(ne) /X (edle)] TJ ET", true},
      {"BT /F1 12 Tf 20 150 Td [(ne) % a remark\n (edle)] TJ ET", true},
      {"BT /F1 12 Tf 20 150 Td [(n\\145e) 10 (d\\\nle) 020 ( s)] TJ ET", true},
      {"BT /F1 12 Tf 20 150 Td [(nee) 1e3 (dle)] TJ ET", true, true},
      {"BT /F1 12 Tf 20 150 Td [(nee) -0099.5 (dle) +12 <>] TJ ET", true},
      {"BT /F1 12 Tf 20 150 Td [(nee)] (dle) TJ ET", true},
      {"BT /F1 12 Tf -1 0 0 1 200 150 Tm [(eldeen)] TJ ET", true, true},
      {"BT /F1 12 Tf 20 150 Td [<6e65zz>] TJ ET", true},
      // Hex digits of an array read in pairs where they stand together: in
      // capitals, after a lone digit and white space, an odd last digit
      // ending its string (the next string pairs its own digits).
      {"BT /F1 12 Tf 20 150 Td [<4E45 45444C45>] TJ ET", true},
      {"BT /F1 12 Tf 20 150 Td [<6 e6565646c65>] TJ ET", true},
      {"BT /F1 12 Tf 20 150 Td [<6e656> 10 <5646c65>] TJ ET", false},
      {"BT /F1 12 Tf 20 150 Td [<6e656564> 10 <6c65>] TJ ET", true},
      // Steps of one digit, signed or not, against a delimiter or a bracket.
      {"BT /F1 12 Tf 20 150 Td [(nee)-5(dle)7]TJ ET", true},
      {"BT /F1 12 Tf 20 150 Td [(ne) 4 (ed) +3] TJ [(le)] TJ ET", true},
      {"BT /F1 12 Tf 20 150 Td [(nee) 5 (d) 6 (l)] TJ ET", false},
      // Mirrored glyphs drawn spelling the word, by the text matrix or the
      // page's: they read so as written, the other way as shown.
      {"BT /F1 12 Tf -1 0 0 1 200 150 Tm (needle) Tj ET", true, true},
      {"-1 0 0 1 300 0 cm BT /F1 12 Tf 100 150 Td [(nee) 10 (dle)] TJ ET", true, true},
      // A stream's last token ends with the stream, no white space after it.
      {"BT /F1 12 Tf 20 150 Td [(nee) 10 (dle)]TJ", true},
      {"BT /F1 12 Tf 20 150 Td [(plain) 10 (words)]TJ", false},
      {"BT /F1 12 Tf 20 150 Td <6e6565646c65>Tj", true},
      {"BT /F1 12 Tf 20 150 Td (plain words) Tj ET [(needle", true},
      // A piece that is only the start of the word's rest leaves the word
      // to go on in further pieces: where none goes on with it, the page
      // cannot hold the word; where whole pieces lead on to its end, drawn
      // in any order, it may.
      {"BT /F1 12 Tf 20 150 Td (plain n) Tj 100 0 Td (e) Tj 40 0 Td (words) Tj ET", false},
      {"BT /F1 12 Tf 20 150 Td (one) Tj 60 0 Td (e) Tj 60 0 Td (d) Tj 60 0 Td (lad) Tj ET", false},
      {"BT /F1 12 Tf 40.016 150 Td (dle) Tj ET BT /F1 12 Tf 33.344 150 Td (e) Tj ET BT /F1 12 Tf 20 150 Td (ne) Tj ET",
       true, true},
      // Escapes in an array's strings, read in the pass that finds each
      // string's end: octal codes of up to three digits, line ends that
      // continue the string, parentheses nested or escaped; an array whose
      // last string never ends.
      {"BT /F1 12 Tf 20 150 Td [(\\156e\\145d\\\r\nle) 10 (\\(x\\))] TJ ET", true},
      {"BT /F1 12 Tf 20 150 Td [(nee\\1441e) 10 (\\156\\145\\145)] TJ ET", false},
      {"BT /F1 12 Tf 20 150 Td [(x (y (z)) nee) 10 (dle)] TJ ET", true},
      {"BT /F1 12 Tf 20 150 Td [(plain) 10 (words) 10 (nee", true},
      // Character spacing against its limit (0.15 of the size, here 1.8),
      // in plain spellings and in those left to the full number read.
      {"BT /F1 12 Tf -1.81 Tc 20 150 Td (plain) Tj ET", true},
      {"BT /F1 12 Tf -1.79 Tc 20 150 Td (plain) Tj ET", false},
      {"BT /F1 12 Tf -18.1e-1 Tc 20 150 Td (plain) Tj ET", true},
      {"BT /F1 12 Tf -1.7999999999999999 Tc 20 150 Td (plain) Tj ET", false},
      {"BT /F1 12 Tf -.0000000000000000000000181e23 Tc 20 150 Td (plain) Tj ET", true},
      {"BT /F1 12 Tf 1.5.3 Tc -- Tz 20 150 Td (plain) Tj ET", true},
  };
  return pages;
}

// A stream object's body, with further dictionary entries.
std::string StreamObject(const std::string& data, const std::string& entries = "") {
  return "<< " + entries + (entries.empty() ? "" : " ") + "/Length " + std::to_string(data.size()) +
         " >>\nstream\n" + data + "\nendstream";
}

// One page of a document made here: its content, a stream of its own, and
// its /Resources.
struct PageBody {
  std::string content, resources;
};

// A document of 1 its catalog, 2 its page tree, the objects given from 3 on
// (fonts, forms), then each page on a 300 by 200 point box, its content the
// object after it.
std::string PagesDocument(std::vector<std::string> objects, const std::vector<PageBody>& pages) {
  objects.insert(objects.begin(), {"<< /Type /Catalog /Pages 2 0 R >>", ""});
  std::string kids;
  for (const PageBody& p : pages) {
    const size_t page = objects.size() + 1;
    kids += std::to_string(page) + " 0 R ";
    objects.push_back("<< /Type /Page /Parent 2 0 R /MediaBox [0 0 300 200] /Contents " + std::to_string(page + 1) +
                      " 0 R /Resources " + p.resources + " >>");
    objects.push_back(StreamObject(p.content));
  }
  objects[1] = "<< /Type /Pages /Kids [" + kids + "] /Count " + std::to_string(pages.size()) + " >>";
  return testing::PdfFromObjects(objects);
}

// The bytes as a file of this process's own.
std::string WriteDocument(const std::string& name, const std::string& bytes) {
  const std::string path = ::testing::TempDir() + std::to_string(::getpid()) + "_" + name;
  std::ofstream(path, std::ios::binary) << bytes;
  return path;
}

std::string ScanDocument(const std::vector<ScanPage>& pages = ScanPages()) {
  // 3 font, 4 form, 5 a Type 3 font, 6 and 7 its glyphs, then page i as
  // 8 + 2i and its content as 9 + 2i.
  const std::string glyph = "500 0 d0 0 0 400 500 re f";
  std::vector<std::string> objects = {
      "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding /WinAnsiEncoding >>",
      StreamObject("BT /F1 12 Tf 20 150 Td (needle) Tj ET",
                   "/Type /XObject /Subtype /Form /BBox [0 0 300 200] /Resources << /Font << /F1 3 0 R >> >>"),
      "<< /Type /Font /Subtype /Type3 /FontBBox [0 0 500 500] /FontMatrix [0.001 0 0 0.001 0 0] "
      "/CharProcs << /l 6 0 R /e 7 0 R /n 6 0 R /d 7 0 R >> "
      "/Encoding << /Type /Encoding /Differences [100 /d 101 /e 108 /l 110 /n] >> "
      "/FirstChar 100 /LastChar 110 /Widths [500 500 0 0 0 0 0 0 500 0 500] >>",
      StreamObject(glyph),
      StreamObject(glyph),
  };
  std::vector<PageBody> bodies;
  for (const ScanPage& p : pages) {
    bodies.push_back({p.content, "<< /Font << /F1 3 0 R /F3 5 0 R >> /XObject << /Fm1 4 0 R >> "
                                 "/Properties << /P1 << /ActualText (needle) >> >> >>"});
  }
  return PagesDocument(std::move(objects), bodies);
}

// Pages whose word the find reads as the page shows it though the scan
// cannot: pieces drawn out of reading order, mirrored glyphs.
bool ReadAsShown(int page) {
  for (int p : {11, 12, 13, 17, 19, 52}) {
    if (p == page) return true;
  }
  return false;
}

std::string WriteScanDocument(const std::vector<ScanPage>& pages = ScanPages()) {
  return WriteDocument("page_scan.pdf", ScanDocument(pages));
}

// Every match as (page, text), with the quick page tests on or off.
std::vector<std::pair<int, std::string>> Matches(const std::string& pdf, bool filter,
                                                 const std::u16string& pattern = u"needle") {
  std::vector<std::pair<int, std::string>> out;
  GalleySession s;
  if (s.Open(pdf) != 0) return out;
  YzvFind* f = yzvFindCreate(s.doc, pattern.c_str(), 0, 1);
  if (!f) return out;
  f->noPageFilter = filter ? 0 : 1;
  for (XQTextSelection* r = yzvFindNext(f); r; r = yzvFindNext(f)) {
    std::string text;
    float box[4];
    yzvSelectionTextAndBox(r, &text, box);
    out.emplace_back(f->currentPage, text);
  }
  yzvFindFree(f);
  return out;
}

// How many matches a search that imports every page finds on each of the
// first `pages` pages, once a search the page scan lets pages through for
// has found the same.
std::vector<int> MatchesOnEachPage(const std::string& pdf, size_t pages, const std::u16string& pattern = u"needle") {
  const auto all = Matches(pdf, false, pattern);
  EXPECT_EQ(Matches(pdf, true, pattern), all) << "pattern " << std::string(pattern.begin(), pattern.end());
  std::vector<int> on_page(pages, 0);
  for (const auto& [p, text] : all) {
    if (p >= 0 && size_t(p) < pages) {
      ++on_page[size_t(p)];
    } else {
      ADD_FAILURE() << "a match past the pages: page " << p << " " << text;
    }
  }
  return on_page;
}

// What the scan must answer for a page, and the name its failures give.
struct ScanCase {
  std::string what;
  bool holds;  // kMayHold, else kCannotHold
  std::u16string pattern = u"needle";
};

// The cases of pages told apart by their number.
std::vector<ScanCase> NumberedCases(const std::vector<ScanPage>& pages) {
  std::vector<ScanCase> cases;
  for (size_t i = 0; i < pages.size(); ++i) cases.push_back({"page " + std::to_string(i), pages[i].holds});
  return cases;
}

// Scans page i of the file for case i's pattern and expects its answer;
// with `kept`, once more in a second pass with the codes a find keeps from
// page to page. `also` checks more of each page scanned.
void ExpectPageScans(const std::string& pdf, const std::vector<ScanCase>& cases, bool kept = false,
                     const std::function<void(YZVPage*, const ScanCase&)>& also = nullptr) {
  GalleySession s;
  ASSERT_EQ(s.Open(pdf), 0) << yzvErrorMessage();
  const std::unique_ptr<YzvOutputMap, void (*)(YzvOutputMap*)> expansion(yzvOutputMapCreateTypographic(),
                                                                         yzvOutputMapFree);
  ASSERT_NE(expansion.get(), nullptr);
  const std::shared_ptr<PageScanCodes> codes = yzvPageScanCodesCreate();
  for (int pass = 0; pass < (kept ? 2 : 1); ++pass) {
    for (size_t i = 0; i < cases.size(); ++i) {
      const ScanCase& c = cases[i];
      YZVPage* page = yzvDocGetPage(s.doc, int(i));
      ASSERT_NE(page, nullptr) << c.what;
      // Alone, and in the second pass with the kept codes.
      EXPECT_EQ(yzvPageScanForText(page, expansion.get(), yzvFindQuickText(expansion.get(), c.pattern), false,
                                   pass ? codes.get() : nullptr),
                c.holds ? PageScan::kMayHold : PageScan::kCannotHold)
          << c.what << (kept ? " pass " + std::to_string(pass) : "");
      if (also) also(page, c);
      yzvPageRelease(page);
    }
  }
}

TEST(FindPageScanTest, TheScanLeavesOutOnlyPagesWithoutTheWord) {
  const std::string pdf = WriteScanDocument();
  // The scan imports nothing.
  ExpectPageScans(pdf, NumberedCases(ScanPages()), false,
                  [](YZVPage* page, const ScanCase& c) { EXPECT_FALSE(xqPageIsLoaded(page->engine)) << c.what; });
  std::remove(pdf.c_str());
}

// Strings read straight into the room made ahead of the text, which grows
// as it fills (from a quarter of the content's size, by at least 256
// units): the word across the room's end, in one string or two, after
// codes that read as nothing, or just short of the word.
TEST(FindPageScanTest, LongArraysAreReadWholeAcrossTheRoomMadeForTheirText) {
  auto array = [](size_t fill, const std::string& rest) {
    return "BT /F1 12 Tf 20 150 Td [<" + std::string(fill * 2, '7') + rest + "] TJ ET";
  };
  const std::vector<std::string> contents = {
      array(255, "6e6565646c65>"),
      array(254, "6e6565> 10 <646c65>"),
      array(600, "6e2020202020656564> -3 (le)"),
      array(253, "> (nee) 4 <646c65>"),
      array(1000, "6e6565> 10 <646c> (x)"),
      array(255, "6e65 65646c>") + " (e) Tj",
  };
  const std::vector<bool> holds = {true, true, true, true, false, true};
  std::vector<ScanPage> pages;
  for (size_t i = 0; i < contents.size(); ++i) pages.push_back({contents[i].c_str(), holds[i]});
  const std::string pdf = WriteScanDocument(pages);
  ExpectPageScans(pdf, NumberedCases(pages));
  std::remove(pdf.c_str());
}

// Codes learnt of the document's fonts, kept from page to page as a find
// keeps them: each page answers as it does scanned alone, through either
// table, and a second pass over the pages asks the fonts for no code again.
TEST(FindPageScanTest, CodesKeptFromPageToPageAnswerAsEachPageAlone) {
  const std::string pdf = WriteScanDocument();
  GalleySession s;
  ASSERT_EQ(s.Open(pdf), 0) << yzvErrorMessage();
  YzvOutputMap* typographic = yzvOutputMapCreateTypographic();
  ASSERT_NE(typographic, nullptr);
  auto map_calls = [&] {
    uint64_t calls = 0;
    for (PDF::YzvFont* font = xqDocGetFontChain(s.doc->engine); font; font = font->next) calls += font->unicodeMapCalls;
    return calls;
  };
  const std::shared_ptr<PageScanCodes> codes = yzvPageScanCodesCreate();
  for (YzvOutputMap* expansion : {typographic, static_cast<YzvOutputMap*>(nullptr)}) {
    const std::u16string needle = yzvFindQuickText(expansion, u"needle");
    uint64_t kept_calls[2] = {0, 0};
    for (int pass = 0; pass < 2; ++pass) {
      for (size_t i = 0; i < ScanPages().size(); ++i) {
        YZVPage* page = yzvDocGetPage(s.doc, int(i));
        ASSERT_NE(page, nullptr);
        const PageScan alone = yzvPageScanForText(page, expansion, needle);
        const uint64_t before = map_calls();
        EXPECT_EQ(yzvPageScanForText(page, expansion, needle, false, codes.get()), alone)
            << "page " << i << " pass " << pass;
        kept_calls[pass] += map_calls() - before;
        yzvPageRelease(page);
      }
    }
    // The second pass asks the fonts for no code the first learnt.
    EXPECT_GT(kept_calls[0], 0u);
    EXPECT_EQ(kept_calls[1], 0u);
  }
  yzvOutputMapFree(typographic);
  std::remove(pdf.c_str());
}

// Pages drawn by one content stream (copies of a page), each with its own
// resources: kept codes answer each page as it answers alone. A copy whose
// font reads the same codes otherwise, or that has no such font, is read
// for itself; a copy naming the same font, through a contents array of the
// same stream too, is answered without the stream being read again; and
// another pattern reads the content afresh.
TEST(FindPageScanTest, PagesSharingTheirContentAnswerAsEachPageAlone) {
  struct Copy {
    const char* what;
    const char* contents;   // the page's /Contents
    const char* resources;  // the page's /Resources
    bool holds;             // "needle"
    bool read;              // the shared stream is read again for it
  };
  // 3 Helvetica, 4 Helvetica with codes that read "plain words" as
  // "needlewords", 5 the shared content.
  const std::vector<Copy> copies = {
      {"the first copy", "5 0 R", "<< /Font << /F1 3 0 R >> >>", false, true},
      {"a copy naming the same font", "5 0 R", "<< /Font << /F1 3 0 R >> >>", false, false},
      {"a copy of one stream in an array", "[5 0 R]", "<< /Font << /F1 3 0 R >> >>", false, false},
      {"a copy whose font reads the codes otherwise", "5 0 R", "<< /Font << /F1 4 0 R >> >>", true, true},
      {"a copy without the font", "5 0 R", "<< /Font << /F2 3 0 R >> >>", true, true},
      {"a copy of the stream twice", "[5 0 R 5 0 R]", "<< /Font << /F1 3 0 R >> >>", false, true},
      {"the same font again", "5 0 R", "<< /Font << /F1 3 0 R >> >>", false, false},
  };
  const std::string content = "BT /F1 12 Tf 20 150 Td (plain words) Tj ET";
  std::string kids;
  for (size_t i = 0; i < copies.size(); ++i) kids += std::to_string(6 + i) + " 0 R ";
  std::vector<std::string> objects = {
      "<< /Type /Catalog /Pages 2 0 R >>",
      "<< /Type /Pages /Kids [" + kids + "] /Count " + std::to_string(copies.size()) + " >>",
      "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding /WinAnsiEncoding >>",
      "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding << /Type /Encoding "
      "/Differences [32 /e 97 /e 105 /d 108 /e 110 /l 112 /n] >> >>",
      StreamObject(content),
  };
  for (const Copy& c : copies) {
    objects.push_back(std::string("<< /Type /Page /Parent 2 0 R /MediaBox [0 0 300 200] /Contents ") + c.contents +
                      " /Resources " + c.resources + " >>");
  }
  const std::string pdf = WriteDocument("page_scan_copies.pdf", testing::PdfFromObjects(objects));
  GalleySession s;
  ASSERT_EQ(s.Open(pdf), 0) << yzvErrorMessage();
  YzvOutputMap* expansion = yzvOutputMapCreateTypographic();
  ASSERT_NE(expansion, nullptr);
  const std::u16string needle = yzvFindQuickText(expansion, u"needle");
  const std::shared_ptr<PageScanCodes> codes = yzvPageScanCodesCreate();
  for (size_t i = 0; i < copies.size(); ++i) {
    SCOPED_TRACE(copies[i].what);
    YZVPage* page = yzvDocGetPage(s.doc, int(i));
    ASSERT_NE(page, nullptr);
    const PageScan alone = yzvPageScanForText(page, expansion, needle);
    EXPECT_EQ(alone, copies[i].holds ? PageScan::kMayHold : PageScan::kCannotHold);
    const int64_t before = yzvPageScanStreamsRead();
    EXPECT_EQ(yzvPageScanForText(page, expansion, needle, false, codes.get()), alone);
    EXPECT_EQ(yzvPageScanStreamsRead() > before, copies[i].read);
    yzvPageRelease(page);
  }
  // Another pattern, which the first copy holds.
  YZVPage* page = yzvDocGetPage(s.doc, 1);
  ASSERT_NE(page, nullptr);
  EXPECT_EQ(yzvPageScanForText(page, expansion, yzvFindQuickText(expansion, u"words"), false, codes.get()),
            PageScan::kMayHold);
  yzvPageRelease(page);
  yzvOutputMapFree(expansion);
  std::remove(pdf.c_str());
}

TEST(FindPageScanTest, MatchesAreThoseOfASearchThatImportsEveryPage) {
  const std::string pdf = WriteScanDocument();
  const std::vector<int> found = MatchesOnEachPage(pdf, ScanPages().size());
  // The plain word, the word split over two text objects, the kerned
  // array, the hex string and the capitals are each found on their page.
  // So are the words read as the page shows them, and mirrored words read
  // as they were drawn.
  for (int page : {0, 2, 3, 6, 7, 11, 12, 13, 17, 19, 44, 45, 52}) EXPECT_EQ(found[size_t(page)], 1) << "page " << page;
  for (int page : {1, 5}) EXPECT_EQ(found[size_t(page)], 0) << "page " << page;
  std::remove(pdf.c_str());
}

TEST(FindPageScanTest, AReplaceChangesThePagesWithTheWordAndLeavesTheOthersAsTheyWere) {
  if (!test::ToolOnPath("pdftotext")) GTEST_SKIP() << "pdftotext missing";
  const std::string pdf = WriteScanDocument();
  const std::string out = ::testing::TempDir() + std::to_string(::getpid()) + "_page_scan_out.pdf";
  ReplaceCounts counts;
  ASSERT_EQ(ReplaceTextInPdf(pdf, out, {{"needle", "pin", false, true, false}}, ReplaceSettings{}, &counts), 0)
      << yzvErrorMessage();
  EXPECT_EQ(counts.found, int32_t(Matches(pdf, false).size()));
  EXPECT_EQ(counts.replaced, counts.found);
  for (int i = 0; i < int(ScanPages().size()); ++i) {
    const std::string before = test::PdfText(pdf, i + 1, i + 1);
    const std::string after = test::PdfText(out, i + 1, i + 1);
    if (i == 1 || i == 5) {
      EXPECT_EQ(after, before) << "page " << i;
    } else if (i != 4 && (!ScanPages()[size_t(i)].reads_otherwise || ReadAsShown(i))) {
      std::string folded = after;
      for (char& c : folded) c = char(std::tolower(static_cast<unsigned char>(c)));
      EXPECT_EQ(folded.find("needle"), std::string::npos) << "page " << i << ": " << after;
    }
  }
  // The first page reads as before but for the word.
  EXPECT_NE(test::PdfText(out, 1, 1).find("pin"), std::string::npos);
  EXPECT_NE(test::PdfText(out, 1, 1).find("alpha"), std::string::npos);
  std::remove(pdf.c_str());
  std::remove(out.c_str());
}

}  // namespace
}  // namespace kyv::Qestra

namespace kyv::Qestra {
namespace {

// A replace over a file is never undone: no match's edit captures its
// page's text (each insertion keeps only its own line aside), so the
// characters captured stay below the file's text however many matches each
// page holds.
TEST(FindPageScanTest, AReplaceOverAFileCapturesNoPageTextForUndo) {
  const std::string in = test::FindFixture("pages50.pdf");
  const std::string out = ::testing::TempDir() + std::to_string(::getpid()) + "_capture_out.pdf";
  if (!test::ToolOnPath("pdftotext")) GTEST_SKIP() << "pdftotext missing";
  size_t text_chars = 0;
  for (char c : test::PdfText(in)) text_chars += (c & 0xC0) != 0x80 ? 1 : 0;
  ASSERT_GT(text_chars, 10000u);
  ReplaceCounts counts;
  const int64_t before = xqUndoCapturedChars();
  ASSERT_EQ(ReplaceTextInPdf(in, out, {{"alpha", "omega", false, true, false}}, ReplaceSettings{}, &counts), 0)
      << yzvErrorMessage();
  const int64_t captured = xqUndoCapturedChars() - before;
  // Every page holds several matches.
  EXPECT_GT(counts.replaced, 200);
  EXPECT_LE(captured, int64_t(text_chars)) << counts.replaced << " matches";
  std::remove(out.c_str());
}

}  // namespace
}  // namespace kyv::Qestra

namespace kyv::Qestra {
namespace {

using kyv::testing::Deflated;

// One content stream of a page: its dictionary's filter entries and data.
struct ContentStream {
  std::string entries, data;
};
ContentStream Flate(const std::string& text, bool damage = false, size_t cut = 0) {
  return {"/Filter /FlateDecode", Deflated(text, damage, cut)};
}
ContentStream Plain(const std::string& text) { return {"", text}; }

// Content that inflates to far more than its compressed size.
std::string Padded(const std::string& text) {
  std::string out;
  for (int i = 0; i < 50000; ++i) out += "q Q ";
  return out + text;
}

struct CompressedPage {
  const char* what;
  std::vector<ContentStream> streams;
  bool holds;
};

// Pages whose content is compressed, in one stream or several: the word
// split across streams, in content that inflates to far more than its
// size, in a stream damaged after the word or cut off after it.
const std::vector<CompressedPage>& CompressedPages() {
  static const std::vector<CompressedPage> pages = {
      {"one stream", {Flate("BT /F1 12 Tf 20 150 Td (alpha needle beta) Tj ET")}, true},
      {"one stream, no word", {Flate("BT /F1 12 Tf 20 150 Td (plain words only) Tj ET")}, false},
      {"split over two streams",
       {Flate("BT /F1 12 Tf 20 150 Td (nee) Tj ET"), Flate("BT /F1 12 Tf 40.016 150 Td (dle here) Tj ET")},
       true},
      {"two streams, no word",
       {Flate("BT /F1 12 Tf 20 150 Td (nee) Tj ET"), Flate("BT /F1 12 Tf 40.016 150 Td (ds here) Tj ET")},
       false},
      {"kerned array over two streams, one of them plain",
       {Plain("BT /F1 12 Tf 20 150 Td"), Flate("[<6e65> -20 <65> -20 <64>] TJ [(le)] TJ ET")},
       true},
      {"an array cut by the stream's end", {Flate("BT /F1 12 Tf 20 150 Td [(nee) 10"), Flate("(dle)] TJ ET")}, true},
      {"inflating far", {Flate(Padded("BT /F1 12 Tf 20 150 Td (needle) Tj ET"))}, true},
      {"inflating far, no word", {Flate(Padded("BT /F1 12 Tf 20 150 Td (noodle) Tj ET"))}, false},
      {"inflating far, the word split",
       {Flate(Padded("BT /F1 12 Tf 20 150 Td (ne) Tj ET")), Flate(Padded("BT /F1 12 Tf 32.016 150 Td (edle) Tj ET"))},
       true},
      {"checksum damaged", {Flate("BT /F1 12 Tf 20 150 Td (needle) Tj ET", true)}, true},
      {"cut off after the word", {Flate("BT /F1 12 Tf 20 150 Td (needle) Tj ET q Q q Q q Q", false, 12)}, true},
      {"form in a compressed stream", {Flate("q /Fm1 Do Q")}, true},
  };
  return pages;
}

std::string CompressedDocument() {
  const std::vector<CompressedPage>& pages = CompressedPages();
  // 1 catalog, 2 pages, 3 font, 4 form, then each page and its streams.
  std::vector<std::string> objects = {"<< /Type /Catalog /Pages 2 0 R >>", "",
                                      "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding /WinAnsiEncoding >>"};
  objects.push_back(StreamObject(Deflated("BT /F1 12 Tf 20 150 Td (needle) Tj ET"),
                                 "/Type /XObject /Subtype /Form /BBox [0 0 300 200] /Resources << /Font << /F1 3 0 R "
                                 ">> >> /Filter /FlateDecode"));
  std::string kids;
  for (const CompressedPage& p : pages) {
    const size_t page = objects.size() + 1;
    kids += std::to_string(page) + " 0 R ";
    std::string contents;
    for (size_t k = 0; k < p.streams.size(); ++k) contents += std::to_string(page + 1 + k) + " 0 R ";
    objects.push_back("<< /Type /Page /Parent 2 0 R /MediaBox [0 0 300 200] /Contents [" + contents +
                      "] /Resources << /Font << /F1 3 0 R >> /XObject << /Fm1 4 0 R >> >> >>");
    for (const ContentStream& c : p.streams) objects.push_back(StreamObject(c.data, c.entries));
  }
  objects[1] = "<< /Type /Pages /Kids [" + kids + "] /Count " + std::to_string(pages.size()) + " >>";
  return testing::PdfFromObjects(objects);
}

// Compressed content is read as plain content is: the scan lets through
// every page whose text holds the word (the search finding it there), and
// only those, whether it inflates the content in one step or window by
// window.
TEST(FindPageScanTest, CompressedContentIsScannedAsPlainContentIs) {
  const std::string pdf = WriteDocument("page_scan_flate.pdf", CompressedDocument());
  const std::vector<CompressedPage>& pages = CompressedPages();
  std::vector<ScanCase> cases;
  for (const CompressedPage& p : pages) cases.push_back({p.what, p.holds});
  ASSERT_NO_FATAL_FAILURE(ExpectPageScans(pdf, cases));
  const std::vector<int> found = MatchesOnEachPage(pdf, pages.size());
  for (size_t i = 0; i < pages.size(); ++i) EXPECT_EQ(found[i], pages[i].holds ? 1 : 0) << pages[i].what;
  std::remove(pdf.c_str());
}

}  // namespace
}  // namespace kyv::Qestra

namespace kyv::Qestra {
namespace {

// A page of one font kind and the word it is searched for: whether its
// scan must let it through, and whether the search finds the word there
// once (-1: whatever the import reads, as long as the scan agrees).
struct FontPage {
  const char* what;
  const char* content;
  const char16_t* pattern;
  bool holds;
  int found;
};

// Helvetica is 12 points here: "a " and the ligature "fi" are 16.68 points
// wide; the composite fonts' glyphs 7.2 points each.
const std::vector<FontPage>& FontPages() {
  static const std::vector<FontPage> pages = {
      {"a ligature of the standard encoding", "BT /F1 12 Tf 20 150 Td (a \\256ne day) Tj ET", u"fine", true, 1},
      {"a ligature the font's differences name", "BT /F2 12 Tf 20 150 Td (a \\037ne day) Tj ET", u"fine", true, 1},
      {"a ligature kerned apart from its word", "BT /F2 12 Tf 20 150 Td [(a \\037) 30 (ne day)] TJ ET", u"fine", true,
       1},
      {"a ligature in a text object of its own",
       "BT /F2 12 Tf 20 150 Td (a \\037) Tj ET BT /F2 12 Tf 36.68 150 Td (ne day) Tj ET", u"fine", true, 1},
      {"a ligature in another word", "BT /F2 12 Tf 20 150 Td (a \\037nd day) Tj ET", u"fine", false, 0},
      {"a composite font's ligature", "BT /F3 12 Tf 20 150 Td <000500010002> Tj ET", u"fine", true, 1},
      {"a composite code for two letters", "BT /F3 12 Tf 20 150 Td <000600010002> Tj ET", u"fine", true, 1},
      {"a composite font's word", "BT /F3 12 Tf 20 150 Td <000100020002000300040002> Tj ET", u"needle", true, 1},
      {"a composite code for three letters", "BT /F3 12 Tf 20 150 Td <0001000200020007> Tj ET", u"needle", true, 1},
      {"a composite word over two text objects",
       "BT /F3 12 Tf 20 150 Td <000100020002> Tj ET BT /F3 12 Tf 41.6 150 Td <000300040002> Tj ET", u"needle", true,
       1},
      {"a composite word kerned", "BT /F3 12 Tf 20 150 Td [<000100020002> 40 <000300040002>] TJ ET", u"needle", true,
       1},
      {"no word in a composite font", "BT /F3 12 Tf 20 150 Td <0009000800010002000200030008> Tj ET", u"needle", false,
       0},
      {"a word broken by a hyphen at its line's end",
       "BT /F2 12 Tf 20 150 Td (a long nee-) Tj 0 -14 Td (dle day) Tj ET", u"needle", true, 1},
      {"a word broken by a soft hyphen", "BT /F2 12 Tf 20 150 Td (a long nee\\255) Tj 0 -14 Td (dle day) Tj ET",
       u"needle", true, 1},
      {"a composite font without Unicode values", "BT /F4 12 Tf 20 150 Td <000100020002000300040002> Tj ET",
       u"needle", true, -1},
  };
  return pages;
}

std::string FontDocument() {
  // 1 catalog, 2 pages, 3 Helvetica in its standard encoding, 4 Helvetica
  // with a ligature at code 31, 5 a composite font with Unicode values and
  // 8 one without, 6 their glyphs, 7 the values, 9 the glyphs' descriptor,
  // then page i as 10 + 2i and its content as 11 + 2i.
  const std::vector<FontPage>& pages = FontPages();
  const std::string values =
      "/CIDInit /ProcSet findresource begin 12 dict begin begincmap /CIDSystemInfo << /Registry (Adobe) /Ordering "
      "(UCS) /Supplement 0 >> def /CMapName /Adobe-Identity-UCS def /CMapType 2 def 1 begincodespacerange <0000> "
      "<FFFF> endcodespacerange 9 beginbfchar <0001> <006E> <0002> <0065> <0003> <0064> <0004> <006C> <0005> <FB01> "
      "<0006> <00660069> <0007> <0064006C0065> <0008> <0020> <0009> <0078> endbfchar endcmap CMapName currentdict "
      "/CMap defineresource pop end end";
  std::vector<std::string> objects = {
      "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>",
      "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding << /Type /Encoding /BaseEncoding "
      "/WinAnsiEncoding /Differences [31 /fi] >> >>",
      "<< /Type /Font /Subtype /Type0 /BaseFont /Gadugi /Encoding /Identity-H /DescendantFonts [6 0 R] "
      "/ToUnicode 7 0 R >>",
      "<< /Type /Font /Subtype /CIDFontType2 /BaseFont /Gadugi /CIDSystemInfo << /Registry (Adobe) /Ordering "
      "(Identity) /Supplement 0 >> /FontDescriptor 9 0 R /DW 600 /CIDToGIDMap /Identity >>",
      StreamObject(values),
      "<< /Type /Font /Subtype /Type0 /BaseFont /Gadugi /Encoding /Identity-H /DescendantFonts [6 0 R] >>",
      "<< /Type /FontDescriptor /FontName /Gadugi /Flags 32 /FontBBox [0 -200 1000 900] /ItalicAngle 0 "
      "/Ascent 880 /Descent -120 /CapHeight 700 /StemV 80 >>",
  };
  std::vector<PageBody> bodies;
  for (const FontPage& p : pages) {
    bodies.push_back({p.content, "<< /Font << /F1 3 0 R /F2 4 0 R /F3 5 0 R /F4 8 0 R >> >>"});
  }
  return PagesDocument(std::move(objects), bodies);
}

// The scan reads a word through each kind of font as the search does: a
// ligature as its letters, by the standard encoding, the font's own
// differences or a composite font's values, in one string or apart from its
// word; a composite font's codes one letter or several each; a word broken
// at its line's end by a hyphen or a soft hyphen. It leaves out only pages
// the search finds no match on, and lets through a composite font whose
// codes have no values.
TEST(FindPageScanTest, TheScanReadsTheWordThroughEachKindOfFont) {
  const std::string pdf = WriteDocument("page_scan_fonts.pdf", FontDocument());
  const std::vector<FontPage>& pages = FontPages();
  std::vector<ScanCase> cases;
  for (const FontPage& p : pages) cases.push_back({p.what, p.holds, p.pattern});
  ASSERT_NO_FATAL_FAILURE(ExpectPageScans(pdf, cases));
  for (const char16_t* pattern : {u"fine", u"needle"}) {
    const std::vector<int> found = MatchesOnEachPage(pdf, pages.size(), pattern);
    for (size_t i = 0; i < pages.size(); ++i) {
      const bool own = std::u16string(pages[i].pattern) == pattern;
      if (own && pages[i].found < 0) continue;
      EXPECT_EQ(found[i], own ? pages[i].found : 0) << pages[i].what;
    }
  }
  std::remove(pdf.c_str());
}

}  // namespace
}  // namespace kyv::Qestra

namespace kyv::Qestra {
namespace {

struct FormPage {
  const char* what;
  const char* content;
  const char* fonts;  // the page's /Font resources
  bool holds;         // "needle", or the scan cannot tell
};

// 3 Helvetica, 4 Helvetica whose codes read "plain words" as
// "needlewords", then the forms by name (object 5 on).
struct FormObject {
  const char* name;
  const char* resources;  // the form's /Resources entry, or none
  const char* matrix;
  const char* content;
};
// `text` `times` over, kept for the tables below.
const std::string& Repeated(const std::string& text, int times) {
  static std::vector<std::unique_ptr<std::string>> kept;
  std::string out;
  for (int i = 0; i < times; ++i) out += text;
  kept.push_back(std::make_unique<std::string>(std::move(out)));
  return *kept.back();
}

const std::vector<FormObject>& FormObjects() {
  static const std::vector<FormObject> forms = {
      {"Fa", "<< /Font << /F1 3 0 R >> >>", "", "BT /F1 12 Tf 20 150 Td (needle) Tj ET"},
      {"Fb", "<< /Font << /F1 3 0 R >> >>", "", "BT /F1 12 Tf 20 150 Td (plain words) Tj ET"},
      {"Fc", "<< /XObject << /Fa 5 0 R >> >>", "", "q /Fa Do Q"},
      {"Fd", "", "", "BT /F1 12 Tf 20 150 Td (plain) Tj ET"},
      {"Fe", "<< /Font << /F1 3 0 R >> >>", "/Matrix [-1 0 0 1 300 0]", "BT /F1 12 Tf 20 150 Td (eldeen) Tj ET"},
      {"Ff", "<< /Font << /F1 4 0 R >> >>", "", "BT /F1 12 Tf 20 150 Td (plain words) Tj ET"},
      {"Fg", "<< /Font << /F1 3 0 R >> >>", "", "Q BT /F1 12 Tf 20 150 Td (plain) Tj ET"},
      {"Fh", "<< /Font << /F1 3 0 R >> >>", "", "BT /F1 12 Tf 40.016 150 Td (dle) Tj ET"},
      {"Fi", "<< >>", "", "BT 20 150 Td (needle) Tj ET"},
      {"Fj", "<< /Font << /F1 4 0 R >> >>", "/Matrix [1 0 0 1 0 0]", "BT /F1 12 Tf ET"},
      {"Fk", "<< /Font << /F1 3 0 R >> >>", "", "BI /W 1 /H 1 /CS /G /BPC 8 ID \x7f EI"},
      {"Fl", "<< /XObject << /Fb 6 0 R >> >>", "", Repeated("/Fb Do\n", 300).c_str()},
  };
  return forms;
}

const std::vector<FormPage>& FormPages() {
  static const std::vector<FormPage> pages = {
      {"a form holding the word", "q /Fa Do Q", "/F1 3 0 R", true},
      {"a form without it", "q /Fb Do Q BT /F1 12 Tf 20 100 Td (more words) Tj ET", "/F1 3 0 R", false},
      {"the word in a form drawn by a form", "/Fc Do", "/F1 3 0 R", true},
      {"a form without resources of its own", "/Fd Do", "/F1 3 0 R", true},
      {"a form mirrored by its matrix", "/Fe Do", "/F1 3 0 R", true},
      {"a form's own font of the page's font's name", "/Ff Do", "/F1 3 0 R", true},
      {"a page's own font of a form's font's name", "BT /F1 12 Tf 20 100 Td (xy) Tj ET /Fb Do", "/F1 4 0 R", false},
      {"a form restoring more than it saved", "/Fg Do", "/F1 3 0 R", true},
      {"the word begun on the page and ended in a form", "BT /F1 12 Tf 20 150 Td (nee) Tj ET /Fh Do", "/F1 3 0 R",
       true},
      {"a form showing text in the font it was drawn with", "BT /F1 12 Tf ET /Fi Do", "/F1 3 0 R", true},
      {"a font a form sets, gone once it is drawn", "BT /F1 12 Tf ET /Fj Do BT 20 100 Td (plain words) Tj ET",
       "/F1 3 0 R", false},
      {"a form the scan cannot read", "/Fk Do", "/F1 3 0 R", true},
      // 90,000 drawings of a short form, more than the scan reads.
      {"a form drawn too often to read", Repeated("/Fl Do\n", 300).c_str(), "/F1 3 0 R", true},
  };
  return pages;
}

std::string FormDocument() {
  const std::vector<FormObject>& forms = FormObjects();
  const std::vector<FormPage>& pages = FormPages();
  std::string xobjects;
  for (size_t k = 0; k < forms.size(); ++k) {
    xobjects += std::string("/") + forms[k].name + " " + std::to_string(5 + k) + " 0 R ";
  }
  std::vector<std::string> objects = {
      "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding /WinAnsiEncoding >>",
      "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding << /Type /Encoding "
      "/Differences [32 /e 97 /e 105 /d 108 /e 110 /l 112 /n] >> >>",
  };
  for (const FormObject& f : forms) {
    objects.push_back(StreamObject(f.content, std::string("/Type /XObject /Subtype /Form /BBox [0 0 300 200] ") +
                                                  (*f.resources ? std::string("/Resources ") + f.resources + " " : "") +
                                                  f.matrix));
  }
  std::vector<PageBody> bodies;
  for (const FormPage& p : pages) {
    bodies.push_back({p.content, std::string("<< /Font << ") + p.fonts + " >> /XObject << " + xobjects + ">> >>"});
  }
  return PagesDocument(std::move(objects), bodies);
}

// A form's text is read where the form is drawn, through the form's own
// resources: a page whose forms and own text cannot hold the word is left
// out, and one whose word stands in a form, in a form inside it or begun on
// the page and ended in it is let through. The form's font names are its
// own, and the font it sets is gone once it is drawn; text it shows before
// setting a font is in the font it was drawn with. A form without resources
// of its own, one mirrored by its matrix, one restoring more than it saved,
// holding what the scan cannot read or drawn more often than the scan
// reads is let through; and the search finds what it finds when it imports
// every page.
TEST(FindPageScanTest, FormsAreReadWhereTheyAreDrawn) {
  const std::string pdf = WriteDocument("page_scan_forms.pdf", FormDocument());
  const std::vector<FormPage>& pages = FormPages();
  std::vector<ScanCase> cases;
  for (const FormPage& p : pages) cases.push_back({p.what, p.holds});
  ASSERT_NO_FATAL_FAILURE(ExpectPageScans(pdf, cases, true));
  const std::vector<int> found = MatchesOnEachPage(pdf, pages.size());
  for (size_t i = 0; i < pages.size(); ++i) EXPECT_TRUE(found[i] == 0 || pages[i].holds) << pages[i].what;
  std::remove(pdf.c_str());
}

}  // namespace
}  // namespace kyv::Qestra
