// A translation file (XLIFF, the story form or the plain-text form) from
// the input is imported into a two-page fixture: its units, ids, targets,
// story galleys, new text boxes, deleted paragraphs, links and markers
// must never crash, hang or grow without bound.
#include <cstddef>
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "PDF/Korvane.h"
#include "Qestra/global/ErrorRecord.h"
#include "Qestra/vadrel2/GalleyModel.h"
#include "Qestra/vadrel2/GalleySession.h"
#include "Qestra/vadrel2/Translate.h"
#include "Qestra/xqd/xqtranslate.h"

namespace {

// The fixture's own export with a target from the input after each unit's
// source (the input's pieces between NUL bytes, taken in turn): units then
// carry the ids the document has, so their targets reach the paragraphs
// instead of stopping at the id lookup.
std::string WithTargets(const std::string& exported, const std::string& input) {
  std::vector<std::string> pieces;
  for (size_t from = 0;;) {
    const size_t nul = input.find('\0', from);
    pieces.push_back(input.substr(from, nul == std::string::npos ? std::string::npos : nul - from));
    if (nul == std::string::npos) break;
    from = nul + 1;
  }
  static const std::string kEnd = "</source>";
  std::string out;
  size_t last = 0, piece = 0;
  for (size_t at = exported.find(kEnd); at != std::string::npos; at = exported.find(kEnd, last)) {
    const size_t end = at + kEnd.size();
    out.append(exported, last, end - last);
    out += "<target>" + pieces[piece++ % pieces.size()] + "</target>";
    last = end;
  }
  out.append(exported, last, std::string::npos);
  return out;
}

std::string Fixture() { return std::string(KYV_FUZZ_DIR) + "/../Qestra/vadrel2/find_fixtures/translate.pdf"; }

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  // Standard fonts' widths come with the library's initialisation.
  kyv::Korvane::Initialize("");
  // A fixture that does not open would fuzz nothing.
  kyv::Qestra::GalleySession s;
  if (s.Open(Fixture()) != 0) {
    std::fprintf(stderr, "fixture %s: %s\n", Fixture().c_str(), kyv::Qestra::yzvErrorMessage());
    std::abort();
  }
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace kyv::Qestra;
  if (size > 1 << 16) return 0;
  // A fresh document each time: imports change it.
  GalleySession s;
  if (s.Open(Fixture()) != 0) return 0;
  xqTranslateContext ctx;
  yzvTranslateContextInit(s.doc, &ctx);
  // The ids the fixture's paragraphs carry, so that units can hit them.
  xqTranslateExport(&ctx, false, true);
  const std::string exported = ctx.output;
  ctx.output.clear();
  std::string input(reinterpret_cast<const char*>(data), size);
  // Half the inputs give the targets of the fixture's own units.
  if (size > 2 && (data[0] & 16)) input = WithTargets(exported, input.substr(2));
  ctx.firstPage = size > 0 ? data[0] % 3 : 0;
  // The page a story form's paragraphs are looked for from, off the end too.
  xqTranslateSetPage(&ctx, size > 1 ? int32_t(data[1] % 4) - 1 : -1);
  // Auto delete, and a rectangle for a new text box, by the first byte.
  ctx.autoDelete = size > 0 && (data[0] & 4) ? 1 : 0;
  if (size > 0 && (data[0] & 8)) {
    const float rect[4] = {300, 72, 200, 500};
    std::copy(rect, rect + 4, ctx.newBoxRect);
    ctx.newBoxFont = "Helvetica";
  }
  xqTranslateImportRun(&ctx, input, "fuzz.xlf");
  yzvErrorClear();
  return 0;
}
