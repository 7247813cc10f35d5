/*
 * Prints the analysis of a PDF's first page, then the text written for it under the same options;
 * it asserts only that both calls return 0, so the output is for reading.
 */
#include <cstdio>

#include "GalleyFixture.h"
#include "Qestra/vadrel2/PageAnalysis.h"

namespace kyv::Qestra {
namespace {

class Probe : public test::GalleyTest {};

TEST_F(Probe, Dump) {
  const char* name = std::getenv("GALLEY_PROBE");
  // An ordinary run, with GALLEY_PROBE unset, ends here as skipped.
  if (!name) GTEST_SKIP();
  PageAnalysis a;
  AnalysisOptions o;
  // Base 0 takes decimal, hex or octal: 0x10 gives 16, 010 gives 8. Text that is no number gives
  // 0, while an unset variable keeps the default.
  if (std::getenv("GALLEY_FEATURES")) o.features = uint32_t(std::strtoul(std::getenv("GALLEY_FEATURES"), nullptr, 0));
  const std::string path = name[0] == '/' ? std::string(name) : test::GalleyData(name);
  ASSERT_EQ(AnalysePdfPage(path, 0, o, &a), 0) << yzvErrorMessage();
  std::printf("body %.1f stories %d pictures %zu tables %zu\n", a.body_size, a.stories, a.pictures.size(), a.tables.size());
  for (size_t i = 0; i < a.galleys.size(); ++i) {
    const auto& g = a.galleys[i];
    // Boxes print as top, left, bottom, right here and below.
    std::printf("G%zu %s next %d [%.1f %.1f %.1f %.1f]\n", i, g.entity.c_str(), g.chain_next, g.top, g.left, g.bottom, g.right);
    for (const auto& p : g.paragraphs) {
      std::printf("  P reason %x\n", p.reason);
      for (const auto& r : p.runs) std::printf("    R %x [%.1f %.1f %.1f %.1f] %s\n", r.flags, r.top, r.left, r.bottom, r.right, r.text.c_str());
    }
  }
  for (const auto& p : a.pictures) std::printf("PIC [%.1f %.1f %.1f %.1f] caption %d\n", p.top, p.left, p.bottom, p.right, p.caption_galley);
  for (const auto& t : a.tables) std::printf("TAB %dx%d [%.1f %.1f %.1f %.1f] cells %zu\n", t.rows, t.columns, t.top, t.left, t.bottom, t.right, t.cells.size());
  for (const auto& w : a.warnings) std::printf("W %s\n", w.c_str());
  std::string text;
  ASSERT_EQ(WritePageText(path, 0, o, &text), 0);
  // The end mark makes trailing blanks and newlines in the text visible.
  std::printf("TEXT:\n%s<END>\n", text.c_str());
}

}  // namespace
}  // namespace kyv::Qestra
