// Input bytes drive the flow document builders: texts with any bytes,
// signals, sections, nested groups and boxes, list levels and start values,
// number formats, values and language tags. Every case ends with the
// validation, the dump, a clone into a second document, serialisation and
// the records read back. Notes, condition markers, node borders, styles and
// splits join in; a document read back from its records must serialise
// exactly as the original did.
#include <cstddef>
#include <cstdint>
#include <string>

#include "Common/BinaryKeyValueSerializer.h"
#include "Common/JsonSerializer.h"
#include "Layout/FlowDocument/ElementDeserializer.h"
#include "Layout/FlowDocument/FlowModel.h"
#include "Layout/FlowDocument/ListNumberFormat.h"
#include "Layout/FlowDocument/SimpleConditionMarker.h"
#include "Layout/FlowDocument/SimpleDynamicContentElement.h"
#include "Layout/FlowDocument/SimpleListStyle.h"
#include "Layout/FlowDocument/SimpleReference.h"
#include "Layout/FlowDocument/TreeSerializer.h"
#include "support/FuzzBytes.h"

using namespace kyv;
using namespace kyv::Layout;

namespace {

// Adds no state of its own, so the base's braces in the entry point are all it needs; Text gives
// up to 32 raw bytes, which may be no valid UTF-8.
struct Reader : fuzz::FuzzBytes {
  std::string Text() { return Bytes(32); }
};

}  // namespace

// Two cursors steer the building: node takes sections, groups and boxes, para takes text and
// inline elements. They move separately, so after a new section text still goes to the old
// paragraph until case 5 or a note moves para.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  Reader in{{data, size}};
  SimpleFlowDocument doc;
  StyleRef<iListStyle> style = doc.GetStyleManager().CreateListStyle();
  iContentNode* node = doc.GetCurrentSection();
  SimpleParagraph* para = doc.NewParagraph();
  // 0 means that no list has been started; case 7 relies on it.
  Int32 list_id = 0;
  // Ends at 512 steps or when the input is used up, whichever comes first.
  for (int step = 0; step < 512 && in.n > 0; ++step) {
    switch (in.Byte() % 19) {
      case 0: para->AppendText(StringRef(in.Text())); break;
      case 1: para->AddSignal(static_cast<SignalType>(in.Byte() % 8)); break;
      case 2: node = doc.AddBodySection(); break;
      case 3: node = node->AddGroup(); break;
      case 4: node = node->AddBox(); break;
      // The signed cast lets the place be negative: byte 0xFF gives -1, and the range is -128 to
      // 127.
      case 5: para = node->AddParagraph(in.Byte() % 3, Where(static_cast<Int32>(static_cast<int8_t>(in.Byte())))); break;
      case 6: {
        // Levels run from 0 to 11, the same range that case 7 attaches with, so a paragraph can
        // sit on a level that was never defined here.
        Int32 level = in.Byte() % 12;
        iListStyle::iLevel& def = style->GetOrCreateLevel(level);
        def.SetNumberingStart(in.Int());
        def.SetNumberFormat(in.Byte());
        def.SetFormat(StringRef(in.Text()));
        break;
      }
      case 7:
        if (para != nullptr) {
          // The first pass starts the list and keeps its id; later passes join that same list at
          // levels 0 to 11.
          if (list_id == 0) list_id = para->StartNewList(style);
          else para->AttachToList(list_id, in.Byte() % 12);
          (void)para->GetListLabel();
        }
        break;
      case 8: {
        // Held in a named string, so the text behind the StringRef lives through the call.
        std::string tag = in.Text();
        (void)FormatListNumber(in.Int(), in.Byte(), StringRef(tag));
        break;
      }
      case 9: para->AddPositionalTab(in.Byte()); break;
      case 10:
        // Climbs only when there is a grandparent, so the cursor never lands on the root: a
        // section directly below it stays where it is.
        if (node->GetParent() != nullptr && node->GetParent()->GetParent() != nullptr) node = node->GetParent();
        break;
      // The new paragraph is not kept, so later text still goes to the outer one.
      case 11: para->AddParagraph(); break;
      case 12: {
        SimpleReference* r = (in.Byte() & 1) != 0 ? para->AddFootnote() : para->AddEndnote();
        // The second byte decides whether both cursors move into the note, so that later steps
        // build there.
        if (r != nullptr && (in.Byte() & 1) != 0) {
          node = r->GetNoteContent();
          para = node->AddParagraph();
        }
        break;
      }
      case 13: {
        // Bit 0 attaches a condition, bit 1 is the value it is built with, bit 2 adds a dynamic
        // element without content. Kind 7 gives a true condition, marker type 7 (7 % 3 is 1) and
        // the element; kind 3 gives a true condition with type 0.
        const uint8_t kind = in.Byte();
        std::shared_ptr<iConditionCallback> condition;
        if ((kind & 1) != 0) condition = std::make_shared<SimpleConditionCallback>((kind & 2) != 0);
        para->AddConditionMarker(kind % 3 == 0 ? 0 : kind, condition);
        if ((kind & 4) != 0) para->AddDynamicContentElement(nullptr);
        break;
      }
      case 14: {
        SimpleBoxBorder& b = node->GetOrCreateBorders();
        b.GetBorder(in.Byte() % 4).SetThickness(in.Int()).SetStyle(in.Byte());
        b.SetBackground(static_cast<UInt32>(in.Int()));
        break;
      }
      case 15: {
        StyleRef<iParagraphStyle> ps = doc.GetStyleManager().CreateParagraphStyle();
        // Sevenths give long fractions (1 becomes 0.142857...), so the serialisers meet more than
        // whole numbers.
        ps->SetSpaceAfter(static_cast<double>(in.Int()) / 7);
        ps->SetFontSize(in.Byte());
        para->SetStyleReference(ps);
        break;
      }
      case 16: {
        StyleRef<iTextStyle> ts = doc.GetStyleManager().CreateTextStyle();
        ts->SetBold((in.Byte() & 1) != 0);
        // A face is never empty (the style asserts it).
        const std::string face = in.Text();
        if (!face.empty()) ts->SetFontFace(StringRef(face));
        // An empty paragraph has no last child, and the kind test must come before the cast
        // because the last child may be a tab, note or marker.
        if (iContentElement* last = para->LastChild())
          if (IsA(last, ElementKind::kSimpleTextRun)) static_cast<SimpleTextRun*>(last)->GetTextStyleRef() = ts;
        break;
      }
      case 17: {
        iContentNode* half = para->SplitAt(in.Byte() % 3, Where(static_cast<Int32>(in.Byte() % 8)), in.Byte() & 1);
        // Goes on in the new half only if it is a paragraph; on null or another kind para stays.
        if (half != nullptr && IsA(half, ElementKind::kParagraph)) para = static_cast<SimpleParagraph*>(half);
        break;
      }
      case 18: {
        SimpleDynamicTextRun* d = para->AddDynamicTextRun(static_cast<DynamicContentType>(in.Byte() % 10));
        if (d != nullptr) {
          d->SetNumberFormat(in.Byte());
          d->SetText(StringRef(in.Text()));
        }
        break;
      }
    }
    // Most cases call through para without a test, so it must be non-null again before the next
    // step.
    if (para == nullptr) para = doc.NewParagraph();
  }
  // Has its own try, so a document that fails validation still goes through the dump, clone and
  // serialisers.
  try {
    doc.Validate();
  } catch (const BadDocumentException&) {
  }
  try {
    std::string dump = doc.Dump();
    SimpleFlowDocument copy;
    doc.GetBody()->FirstChild()->CloneInto(*copy.GetBody(), 0, 0, Where(-1));
    JsonSerializer json(false, false, true);
    doc.Serialize(json, 0);
    ElementDeserializer reader(*copy.GetCurrentSection());
    // The document writes straight into the reader, with no bytes in between; the copy then holds
    // the cloned first child as well as what was read, and both are validated together.
    doc.Serialize(reader, 0);
    copy.Validate();
  } catch (const BadDocumentException&) {
  }
  // Written, read back into a fresh document and written again: the same.
  try {
    BinaryKeyValueSerializer records;
    doc.Serialize(records, 1);
    SimpleFlowDocument back;
    ElementDeserializer reader(*back.GetBody(), ElementDeserializer::kReadDocumentStyles);
    records.Replay(reader);
    BinaryKeyValueSerializer again;
    back.Serialize(again, 1);
    // A trap is no exception, so the catch below cannot hide a mismatch. Both sides are written
    // with the same second argument, which keeps the bytes comparable.
    if (again.GetBytes() != records.GetBytes()) __builtin_trap();
  } catch (const BadDocumentException&) {
  }
  return 0;
}
