// A formatted fragment (XML with inline styles) and a font substitution
// file from the input: flattened into text and run formats (and into
// pasted characters, and on every fourth input pasted into a text box of a
// fresh copy of the fixture), and loaded into the replace font dictionary
// of a small document and looked up.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "Qestra/global/ErrorRecord.h"
#include "Qestra/global/Ezxml.h"
#include "Qestra/vadrel2/GalleyModel.h"
#include "Qestra/vadrel2/GalleySession.h"
#include "Qestra/vadrel2/Translate.h"
#include "Qestra/xqd/xqfragment.h"
#include "Qestra/xqd/xqpastehtml.h"
#include "Qestra/xqd/xqreplacedict.h"
#include "Qestra/xqd/xqtlformatted.h"
#include "Qestra/xqd/xqtlgalley.h"
#include "Qestra/xqd/xqtlreflow.h"

namespace {

std::string Fixture() { return std::string(KYV_FUZZ_DIR) + "/../Qestra/vadrel2/find_fixtures/translate.pdf"; }

void PasteIntoFixture(kyv::Qestra::ezxml_t root, uint8_t position) {
  using namespace kyv::Qestra;
  GalleySession s;
  if (s.Open(Fixture()) != 0 || s.doc == nullptr) return;
  // The text boxes an edit of the first page makes, in reading order.
  std::vector<XQVisual*> boxes;
  if (yzvEditPageCallback(s.doc, 0, &boxes) != 0 || boxes.empty()) return;
  XQGalley* g = xqTLGalleyOf(boxes[position % boxes.size()]);
  if (g == nullptr || g->firstLine == nullptr) return;
  xqPasteResult result;
  if (xqPasteHtmlTree(g->firstLine, position % 8, root, 0, &result) >= 0) xqTLReflow(g->firstLine);
  yzvReleasePageCallback(s.doc, 0);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace kyv::Qestra;
  if (size > 1 << 16) return 0;
  std::string text(reinterpret_cast<const char*>(data), size);
  {
    std::string copy = text;
    ezxml_t root = ezxml_parse_str(copy.data(), copy.size());
    std::vector<xqRunFormat> runs;
    std::vector<std::string> warnings;
    const std::string flat = xqFragmentToText(root, &runs, &warnings);
    for (const xqRunFormat& r : runs) {
      if (r.family.size() > kFamilyBytes || r.link.size() > kLinkBytes || r.leadingMode.size() > kValueBytes) {
        __builtin_trap();
      }
    }
    // The same tree as pasted HTML: a record per character of each run,
    // the paragraph breaks between them, nothing beyond the flat text.
    std::vector<xqFormattedChar> chars;
    if (root && xqClipboardHtmlToChars(nullptr, root, &chars) == 0 && chars.size() > 2 * flat.size() + 1) {
      __builtin_trap();
    }
    // Every fourth input is also pasted into the first text box of a fresh
    // copy of the fixture (pastes change it) and the box reflowed, so that
    // the fragment reaches a document's lines and fonts.
    if (root && size % 4 == 0) PasteIntoFixture(root, size > 0 ? data[0] : 0);
    ezxml_free(root);
    std::u16string wide;
    for (unsigned char c : text) wide += char16_t(c);
    std::vector<xqRunFormat> unit_runs;
    xqFragmentRunsToUnits(wide, &unit_runs);
    xqRunFormat r;
    xqFragmentParseStyle(&r, text.c_str(), &warnings);
  }
  // A fixture that does not open would leave the replacement dictionary
  // unfuzzed while every run looks clean.
  static GalleySession* session = [] {
    auto* s = new GalleySession();
    if (s->Open(Fixture()) != 0 || s->doc == nullptr) {
      std::fprintf(stderr, "fixture %s: %s\n", Fixture().c_str(), yzvErrorMessage());
      std::abort();
    }
    return s;
  }();
  if (session->doc) {
    xqReplaceDictLoadText(session->doc->engine, text);
    const size_t arrow = text.find("->");
    const std::string name = arrow == std::string::npos ? text.substr(0, 40) : text.substr(0, arrow);
    std::string uid;
    xqReplaceDictLookup(session->doc->engine, name.c_str(), &uid);
  }
  yzvErrorClear();
  return 0;
}
