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

#include "PDF/Korvane.h"
#include "Qestra/global/ErrorRecord.h"
#include "Qestra/vadrel2/GalleyModel.h"
#include "Qestra/vadrel2/GalleySession.h"
#include "Qestra/vadrel2/Translate.h"
#include "Qestra/xqd/xqtranslate.h"

namespace {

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
  std::string xliff;
  xqTranslateExport(&ctx, false, true);
  ctx.output.clear();
  const std::string input(reinterpret_cast<const char*>(data), size);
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
