// Input bytes build a flow document (texts with CR, LF, FF, tabs, long
// words, CJK and right-to-left text; paragraph, text and section values such
// as sizes, spacing, line heights, angles, columns and break types), which is
// paginated into the null stream under a page cap. One input in four is also
// written as PDF pages by the page writer and saved in memory.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>

#include "Common/Exception.h"
#include "Layout/FlowDocument/ConversionRunInfo.h"
#include "Layout/FlowDocument/FlowModel.h"
#include "Layout/FlowDocument/SimpleParagraphStyle.h"
#include "Layout/FlowDocument/SimpleReference.h"
#include "Layout/FlowDocument/SimpleTextStyle.h"
#include "Layout/FlowDocument/StyleManager.h"
#include "Layout/FlowDocument/impl/ContentStream/NullContentStream.h"
#include "Layout/FlowDocument/impl/PaginationDescription.h"
#include "Layout/FlowDocument/impl/SimplePagination.h"
#include "PDF/Layout/FlowToPDFStream.h"
#include "PDF/PDFDoc.h"
#include "SDF/SDFDoc.h"
#include "support/FuzzBytes.h"

using namespace kyv;
using namespace kyv::Layout;

namespace {

// Value gives quarter steps from -8192 to 8191.75; the 16-bit number 50 becomes 12.5, and 0xFFFF
// becomes -0.25.
struct Reader : fuzz::FuzzBytes {
  double Value() { return static_cast<double>(static_cast<int16_t>((Byte() << 8) | Byte())) / 4.0; }
};

// Pieces of text the bytes choose from, besides raw bytes.
const char* const kPieces[] = {
    "The quick brown fox ", "jumps\tover ", "the\r\nlazy dog. ", "\f", "\n", "\r",
    "Pneumonoultramicroscopicsilicovolcanoconiosis", "\xE4\xB8\xAD\xE6\x96\x87\xE3\x80\x82\xEF\xBC\x88\xE6\xB5\x8B\xEF\xBC\x89",
    "\xD7\xA9\xD7\x9C\xD7\x95\xD7\x9D \xD7\xA2\xD7\x95\xD7\x9C\xD7\x9D ", "\xD9\x85\xD8\xB1\xD8\xAD\xD8\xA8\xD8\xA7 ",
    "\xEF\xBB\xBF", "co-operate ", "\xE2\x80\x94", "  ", "{{NumberOfPages9,1}}"};

}  // namespace

// Lays the same document out once or twice: first into the null stream, then, for the chosen
// inputs, into a PDF. Document, description and run info are shared by both passes.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  Reader in{{data, size}};
  // Looks at the first byte without consuming it, so the choice takes nothing from the steps. The
  // size test comes first because an empty input has no byte to look at.
  const bool write_pdf = size > 0 && (data[0] & 3) == 0;
  SimpleFlowDocument doc;
  SimpleSectionDescription& section = doc.GetDefaultSectionDescription();
  iContentNode* node = doc.GetCurrentSection();
  SimpleParagraph* para = node->AddParagraph();
  for (int step = 0; step < 256 && in.n > 0; ++step) {
    switch (in.Byte() % 16) {
      case 0: para->AppendText(StringRef(in.Bytes(48))); break;
      // The index is taken from the array's own size, so pieces can be added without touching this
      // line.
      case 1: para->AppendText(StringRef(kPieces[in.Byte() % (sizeof kPieces / sizeof *kPieces)])); break;
      case 2: para = node->AddParagraph(); break;
      case 3: {
        StyleRef<iParagraphStyle> style = doc.GetStyleManager().CreateParagraphStyle();
        style->SetJustification(in.Byte());
        style->SetSpaceBefore(in.Value());
        style->SetSpaceAfter(in.Value());
        style->SetSpaceAfterLines(in.Byte());
        style->SetStartIndent(in.Value());
        style->SetTextIndent(in.Value());
        // Each style gets one of the four line height setters, so exact, minimum, multiple and
        // bare mode values are tried apart from each other.
        switch (in.Byte() % 4) {
          case 0: style->SetLineHeightExactly(in.Value()); break;
          case 1: style->SetLineHeightAtLeast(in.Value()); break;
          case 2: style->SetLineHeightMultiple(in.Value()); break;
          default: style->SetLineHeightMode(in.Byte()); break;
        }
        style->SetKeepWithNext(in.Byte() & 1);
        style->SetKeepLinesTogether(in.Byte() & 1);
        style->SetOrphanLineLimit(in.Byte() % 8);
        style->SetWidowLineLimit(in.Byte() % 8);
        // True for one byte value in eight, so most styled paragraphs do not force a new page.
        style->SetPageBreakBefore((in.Byte() & 7) == 0);
        style->SetExcelLineAngle(in.Byte());
        style->SetDisplayRtl(in.Byte() & 1);
        style->SetFontSize(in.Value());
        para->SetStyleReference(style);
        break;
      }
      case 4: {
        SimpleTextRun* run = para->AddTextRun(StringRef(in.Bytes(24)));
        StyleRef<iTextStyle> style = doc.GetStyleManager().CreateTextStyle();
        style->SetFontSize(in.Value());
        style->SetFontFace(StringRef((in.Byte() & 1) ? "Liberation Serif" : "DejaVu Sans"));
        // The getter returns a reference to the run's style, and the assignment puts the new style
        // in place.
        run->GetTextStyleRef() = style;
        break;
      }
      case 5: {
        DocumentSection* s = doc.AddBodySection();
        s->page_break_type = in.Byte() % 6;
        // Zero to four columns; with zero the section's column list stays empty.
        const UInt8 columns = in.Byte() % 5;
        for (UInt8 c = 0; c < columns; ++c) {
          DocumentSection::Column col;
          // The remainder keeps the sign, so widths run from -39999 to 39999: -50000 gives -10000.
          col.width = in.Int() % 40000;
          col.space_after = in.Int() % 4000;
          col.separator = in.Byte() & 1;
          s->columns.push_back(col);
        }
        // Both cursors move together, so the following text lands in the new section.
        node = s;
        para = node->AddParagraph();
        break;
      }
      case 6: {
        DocumentSection* s = doc.GetCurrentSection();
        // Adding 1 after the remainder keeps both arguments off zero: the first is 1 or 2, the
        // second 1 to 3. The section comes from the document and not from node, which may be deep
        // inside a box.
        DocumentSection* hf = s->GetOrCreateHeaderFooter(1 + in.Byte() % 2, 1 + in.Byte() % 3);
        hf->AddParagraph()->AppendText(StringRef(in.Bytes(16)));
        break;
      }
      case 7: section.SetPageSize(in.Value(), in.Value()); break;
      case 8: section.SetMargins(in.Value(), in.Value(), in.Value(), in.Value()); break;
      case 9: node = node->AddGroup(); para = node->AddParagraph(); break;
      case 10: {
        SimpleBox* box = node->AddBox();
        // Between -99999 and 99999, so a box can be given a negative height or one far taller than
        // its page.
        box->fixed_height = in.Int() % 100000;
        box->background_argb = static_cast<UInt32>(in.Int());
        node = box;
        para = node->AddParagraph();
        break;
      }
      case 11: para->AddSignal(static_cast<SignalType>(in.Byte() % 21)); break;
      case 12:
        // Without a grandparent the step does nothing, which keeps node below the root. After a
        // climb a new paragraph is needed, since para would otherwise still point into the group
        // or box just left.
        if (node->GetParent() != nullptr && node->GetParent()->GetParent() != nullptr) {
          node = node->GetParent();
          para = node->AddParagraph();
        }
        break;
      // Up to 1020 letters (255 * 4) in one word without a space to break at; byte 0 appends an
      // empty text.
      case 13: para->AppendText(StringRef(std::string(in.Byte() * 4u, 'x'))); break;
      // Any Int32, so page numbers may start below zero or at the very top of the range.
      case 14: section.first_page_number = in.Int(); break;
      case 15:
        if (in.Byte() & 1) {
          // Read into locals before the call, which fixes the order in which the bytes are used;
          // C++ leaves the order of evaluating arguments open.
          const Int32 alignment = in.Byte();
          const bool relative = (in.Byte() & 1) != 0;
          para->AddPositionalTab(alignment, relative, StringRef(in.Bytes(4)));
        } else {
          // A footnote numbered as the section says (per page, per section
          // or on through the document).
          DocumentSection* s = doc.GetCurrentSection();
          FootnoteEndnoteProperties* props = s->GetOrCreateFootnoteProperties();
          // These values belong to the section, so a later note in the same section changes the
          // numbering of the earlier ones too.
          props->restart = in.Byte() % 4;
          props->numbering_start = in.Int();
          props->number_format = in.Byte();
          // The note hangs on the current paragraph, but the cursors stay in the main text.
          para->AddFootnote()->GetNoteContent()->AddParagraph()->AppendText(StringRef(in.Bytes(16)));
          // The document's own separators: text and rules.
          SimpleParagraph* own = doc.SpecialFootnoteContent(in.Byte() % 3)->AddParagraph();
          own->AppendText(StringRef(in.Bytes(8)));
          own->AddSignal(static_cast<SignalType>(in.Byte() % 21));
        }
        break;
    }
  }
  PaginationDescription description(section);
  ConversionRunInfo info;
  try {
    std::unique_ptr<SimplePagination> pagination = doc.CreatePagination(description, NullContentStream::Shared(), &info);
    // Keeps inputs with tiny pages or very long contents from running on.
    pagination->SetPageCap(64);
    while (pagination->PaginateNextPage()) {
    }
    pagination->Finish();
  } catch (const Common::Exception&) {
  }
  // Reached even when the first pass ended in an exception, since that was caught above.
  if (write_pdf) {
    PDF::PDFDoc pdf;
    // Declared after the PDF document it writes to, so it is destroyed before it.
    PDF::FlowToPDFStream writer(pdf, &info);
    try {
      std::unique_ptr<SimplePagination> pagination = doc.CreatePagination(description, writer, &info);
      // A lower cap than for the null stream, as these pages are really written and then saved.
      pagination->SetPageCap(16);
      while (pagination->PaginateNextPage()) {
      }
      pagination->Finish();
      const char* out = nullptr;
      UInt32 out_size = 0;
      // Runs only after Finish; an exception in the layout skips the save.
      pdf.GetSDFDoc()->Save(out, out_size, 0, nullptr, "%PDF-1.7");
    } catch (const Common::Exception&) {
    }
  }
  return 0;
}
