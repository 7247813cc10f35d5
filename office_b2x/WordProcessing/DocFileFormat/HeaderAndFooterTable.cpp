/*
 * Splits the header story of a document into the character ranges of its headers and footers, in
 * six lists with one entry per section. Newer files store a full group of six for each section,
 * while older ones store only the parts that the section's flags name. A null entry stands for a
 * part that is absent or empty.
 */
#include "office_b2x/WordProcessing/DocFileFormat/HeaderAndFooterTable.h"

#include <climits>

#include "office_b2x/WordProcessing/DocFileFormat/WordDocument.h"

namespace kyv {
namespace b2xtranslator {
namespace DocFileFormat {

HeaderAndFooterTable::HeaderAndFooterTable(WordDocument* doc) {
  // Without a document or table stream the six lists stay empty.
  if (!doc || !doc->TableStream) return;
  B2X_CHECK_NOT_NULL(doc->FIB, "doc->FIB");
  const FileInformationBlock& fib = *doc->FIB;
  const Bytes& table = doc->TableBytes();
  const Int64 count = fib.lcbPlcfHdd / 4;
  B2X_CHECK(static_cast<Int64>(fib.fcPlcfHdd) + 4 * count <= static_cast<Int64>(table.size()),
            "fcPlcfHdd + lcbPlcfHdd <= stream length", b2x_msg::kEndOfStream);
  std::vector<Int32> cps;
  cps.reserve(static_cast<size_t>(count));
  for (Int64 i = 0; i < count; ++i) cps.push_back(ReadS32(table, static_cast<Int64>(fib.fcPlcfHdd) + 4 * i));
  // The table's positions count from the start of the header story, which follows the main text
  // and the footnotes. With ccpText 1000 and ccpFtn 50, entries 10 and 25 give start 1060 and
  // length 15.
  const Int64 base = static_cast<Int64>(fib.ccpText) + fib.ccpFtn;
  auto range = [&](size_t i) -> std::shared_ptr<CharacterRange> {
    if (i + 1 >= cps.size()) B2X_THROW("i + 1 < cps.size()", kInvalidVectorSubscript);
    const Int64 start = base + cps[i];
    const Int64 length = static_cast<Int64>(cps[i + 1]) - cps[i];
    // A story that is empty, or lies outside any text, has no part.
    if (length <= 0 || start < 0 || start + length > INT32_MAX) return nullptr;
    return std::make_shared<CharacterRange>(static_cast<Int32>(start), static_cast<Int32>(length));
  };
  // This order serves both as the order of stories within a group and as the bit order of the
  // older flags.
  std::vector<std::shared_ptr<CharacterRange>>* order[] = {&evenPageHeaders, &oddPageHeaders,  &evenPageFooters,
                                                           &oddPageFooters,  &firstPageHeaders, &firstPageFooters};
  if (fib.isWord97) {
    // The first six stories belong to no section and are skipped. Twenty positions give (20 - 8) /
    // 6 = 2 groups, starting at 6 and 12.
    const Int64 groups = (static_cast<Int64>(cps.size()) - 8) / 6;
    for (Int64 g = 0; g < groups; ++g) {
      const size_t i = static_cast<size_t>(6 + 6 * g);
      for (size_t k = 0; k < 6; ++k) order[k]->push_back(range(i + k));
    }
    return;
  }
  const UInt8 ihdt = doc->mDocumentProperties ? doc->mDocumentProperties->grpfIhdt : 0;
  // The stories named by the low three bits come first, so a grpfIhdt of 5 starts the sections at
  // index 2.
  size_t m = (ihdt & 1) + ((ihdt >> 1) & 1) + ((ihdt >> 2) & 1);
  for (const auto& [cp, sepx] : doc->SepxByCp) {
    (void)cp;
    const auto* sprm = sepx.Find(0x3014);
    const UInt8 flags = sprm && !sprm->Arguments.empty() ? sprm->Arguments[0] : 0;
    for (size_t k = 0; k < 6; ++k) {
      // Only a set bit uses up a story. Flags of 0x22 give range(m) to the odd page header and
      // range(m + 1) to the first page footer, and null to the other four.
      if (flags & (1u << k)) {
        order[k]->push_back(range(m));
        ++m;
      } else {
        order[k]->push_back(nullptr);
      }
    }
  }
}

}  // namespace DocFileFormat
}  // namespace b2xtranslator
}  // namespace kyv
