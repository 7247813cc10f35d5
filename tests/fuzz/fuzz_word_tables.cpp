// Input bytes become a w:tbl (raw text, or rows and cells drawn from a menu
// of spans, skips, merges, widths, borders and nested tables) that the Word
// table builder turns into a flow table under its span and depth caps.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "Common/Exception.h"
#include "Filters/ExtBufInputFilter.h"
#include "Layout/FlowDocument/FlowModel.h"
#include "Layout/FlowDocument/SimpleTable.h"
#include "OOXML/FlowTableBuilder.h"
#include "OOXML/schema/ParserRoot.h"
#include "OOXML/schema/SchemaIds.h"
#include "XMLParserGen/ParserBranchBase.h"
#include "support/FuzzBytes.h"

using namespace kyv;

namespace {

// One input byte modulo the list length picks an entry, so a cell can get the same property twice
// or two that contradict each other, such as a span of 2 and a span of 2147483647. Adding or
// reordering entries changes the table a saved input produces.
const char* const kCellProperties[] = {
    "<w:gridSpan w:val=\"2\"/>", "<w:gridSpan w:val=\"2147483647\"/>", "<w:gridSpan w:val=\"-3\"/>",
    "<w:hMerge w:val=\"restart\"/>", "<w:hMerge/>", "<w:vMerge w:val=\"restart\"/>", "<w:vMerge/>",
    "<w:tcW w:w=\"2500\" w:type=\"pct\"/>", "<w:tcW w:w=\"1440\" w:type=\"dxa\"/>", "<w:tcW w:w=\"50%\" w:type=\"pct\"/>",
    "<w:tcBorders><w:top w:val=\"nil\"/><w:left w:val=\"single\" w:sz=\"4000000000\"/></w:tcBorders>",
    "<w:tcMar><w:left w:w=\"2147483647\" w:type=\"dxa\"/></w:tcMar>", "<w:shd w:val=\"clear\" w:fill=\"FF0000\"/>",
    "<w:textDirection w:val=\"btLr\"/>", "<w:vAlign w:val=\"center\"/>", "<w:hideMark/>",
};
const char* const kRowProperties[] = {
    "<w:tblHeader/>", "<w:hidden/>", "<w:cantSplit/>", "<w:trHeight w:val=\"400\" w:hRule=\"exact\"/>",
    "<w:gridBefore w:val=\"2\"/><w:wBefore w:w=\"400\" w:type=\"dxa\"/>", "<w:gridBefore w:val=\"2147483647\"/>",
    "<w:gridAfter w:val=\"1000000\"/>", "<w:jc w:val=\"center\"/>",
};

// Draws each choice from the one shared reader, so the order of the Byte() calls is the input
// format: moving a call changes the table a saved input yields. A nested table takes its bytes
// from the same reader and shifts what the outer table's later cells get.
std::string Table(fuzz::FuzzBytes& in, int depth) {
  std::string t = "<w:tbl><w:tblPr>";
  if (in.Byte() & 1) t += "<w:tblLayout w:type=\"fixed\"/>";
  if (in.Byte() & 1) t += "<w:tblW w:w=\"6000\" w:type=\"dxa\"/><w:tblInd w:w=\"720\" w:type=\"dxa\"/>";
  t += "</w:tblPr><w:tblGrid>";
  for (int c = in.Byte() % 8; c > 0; --c) t += "<w:gridCol w:w=\"1000\"/>";
  t += "</w:tblGrid>";
  // The count is read once, when the loop starts: a byte of 27 gives 27 % 12 = 3 rows.
  for (int r = in.Byte() % 12; r > 0; --r) {
    t += "<w:tr><w:trPr>";
    for (int p = in.Byte() % 3; p > 0; --p) t += kRowProperties[in.Byte() % std::size(kRowProperties)];
    t += "</w:trPr>";
    for (int c = in.Byte() % 10; c > 0; --c) {
      const uint8_t kind = in.Byte();
      // kind is kept so that the closing tags after the cell agree with these. Values 0, 7 and 14
      // wrap the cell, 1 to 6 do not.
      if (kind % 7 == 0) t += "<w:sdt><w:sdtPr/><w:sdtContent>";
      t += "<w:tc><w:tcPr>";
      for (int p = in.Byte() % 4; p > 0; --p) t += kCellProperties[in.Byte() % std::size(kCellProperties)];
      t += "</w:tcPr>";
      // The depth test comes first, so at depth 70 no byte is read and the recursion ends. The
      // outermost table has depth 0, which allows at most 71 levels.
      if (depth < 70 && in.Byte() % 9 == 0) t += Table(in, depth + 1);
      // WordprocessingML wants a paragraph at the end of a cell, also after a nested table.
      t += "<w:p><w:r><w:t>" + std::to_string(in.Byte()) + "</w:t></w:r></w:p></w:tc>";
      if (kind % 7 == 0) t += "</w:sdtContent></w:sdt>";
    }
    t += "</w:tr>";
  }
  return t + "</w:tbl>";
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzz::FuzzBytes in{data, size};
  // Bit 0 picks raw text over a generated table, and bit 1 picks the compatibility mode: 3 is raw
  // text in mode 15, 0 a generated table in mode 14.
  const uint8_t mode = in.Byte();
  std::string body;
  if (mode & 1) {
    // The text goes in unescaped, so it may close w:body early or be no XML at all.
    body = std::string(reinterpret_cast<const char*>(in.p), in.n);
  } else {
    body = Table(in, 0);
  }
  const std::string xml =
      "<w:document xmlns:w=\"http://schemas.openxmlformats.org/wordprocessingml/2006/main\"><w:body>" + body +
      "</w:body></w:document>";
  try {
    // xml is declared outside the try and so outlives the filter that was given its address.
    OOXML::ParserRoot root(std::make_unique<Filters::ExtBufInputFilter>(xml.data(), static_cast<UInt32>(xml.size())),
                           StringRef("fuzz"));
    root.Parse(-1);
    XML::ParserBranchBase* tbl = nullptr;
    // Raw text may hold its table at any depth, or none, in which case there is nothing to build.
    for (XML::DescendantIterator it(root.GetDocumentElement()); !it.AtEnd(); it.Next()) {
      if (it.Current()->m_element_id == OOXML::Name::tbl) {
        tbl = it.Current();
        break;
      }
    }
    if (tbl == nullptr) return 0;
    Layout::SimpleFlowDocument doc;
    Layout::SimpleTable* table = doc.GetCurrentSection()->AddTable();
    OOXML::WordConverterState state;
    state.compatibility_mode = (mode & 2) != 0 ? 15 : 14;
    OOXML::FlowTableBuilder(state, *tbl, *table).Build();
    // The trap is not an exception, so the catch below cannot hide a span or skip that got past
    // the column cap.
    if (table->NumColumns() > OOXML::kMaxWordGridColumns) __builtin_trap();
  } catch (const Common::Exception&) {
  }
  return 0;
}
