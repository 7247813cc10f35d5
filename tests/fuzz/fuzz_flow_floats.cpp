// Input bytes build a flow document of text with floats (positions, ranges,
// alignments, wrap modes, distances, polygons, sizes), pictures in lines and
// floats (sizes, crop, rotation, flips, names), QR codes (text and every
// parameter), position and transform anchors, fixed content, clearing line
// breaks, floats in floats and floats' picture fills; it is paginated into
// the null stream under a page cap.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "Common/Exception.h"
#include "Layout/FlowDocument/ConversionRunInfo.h"
#include "Layout/FlowDocument/FlowModel.h"
#include "Layout/FlowDocument/SimpleBoxBorder.h"
#include "Layout/FlowDocument/SimpleFloats.h"
#include "Layout/FlowDocument/SimpleParagraphStyle.h"
#include "Layout/FlowDocument/SimpleTable.h"
#include "Layout/FlowDocument/StyleManager.h"
#include "Layout/FlowDocument/iContentHandler.h"
#include "Layout/FlowDocument/impl/ContentStream/NullContentStream.h"
#include "Layout/FlowDocument/impl/PaginationDescription.h"
#include "Layout/FlowDocument/impl/SimplePagination.h"
#include "support/FuzzBytes.h"

using namespace kyv;
using namespace kyv::Layout;

namespace {

// Three number sources of rising wildness: Value stays small, Length is mostly moderate, AnyDouble
// has no limits. Each setter below gets the one that suits how far it should be pushed.
struct Reader : fuzz::FuzzBytes {
  // Mostly page-sized lengths, sometimes anything at all.
  Int32 Length() {
    // One selector value in eight lets the whole Int32 range through. Otherwise a signed 16-bit
    // number times 4 gives -131072 to 131068; 0x0B40, which is 2880, becomes 11520.
    const uint8_t k = Byte();
    if ((k & 7) == 0) return Int();
    return static_cast<Int32>(static_cast<int16_t>((Byte() << 8) | Byte())) * 4;
  }
  // Steps of one eighth from -4096 to 4095.875; 0x0264, which is 612, gives 76.5. Zero and
  // negative sizes are part of the range.
  double Value() { return static_cast<double>(static_cast<int16_t>((Byte() << 8) | Byte())) / 8.0; }
  // Takes eight bytes as the bit pattern of a double, so NaN, infinities and denormals all occur;
  // 0x7FF0000000000000 is infinity. The memcpy reads the bits without breaking the aliasing rules.
  double AnyDouble() {
    UInt64 v = 0;
    for (int i = 0; i < 8; ++i) v = (v << 8) | Byte();
    double d;
    std::memcpy(&d, &v, sizeof d);
    return d;
  }
};

const char* const kWords[] = {"float ", "around ", "text\t", "tab ", "line\n", "wraps ", "beside ", "picture "};

// The pointer must lead to an Int32, the side of the square; the cast has no way to check it.
void DrawSolid(iContentHandler& sink, void* size) {
  const Int32 s = *static_cast<Int32*>(size);
  sink.SetFillColor(0xFF000000u);
  sink.Rect(0, 0, s, s);
}

}  // namespace

// Builds first and lays out last: the loop changes the document and the default section's page
// values, and one pagination then runs over the result.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  Reader in{{data, size}};
  SimpleFlowDocument doc;
  SimpleSectionDescription& section = doc.GetDefaultSectionDescription();
  iContentNode* node = doc.GetCurrentSection();
  SimpleParagraph* para = node->AddParagraph();
  // Declared outside the loop because picture fills and images are given its address; the bytes
  // stay alive until the pagination below is over.
  std::vector<UInt8> image_bytes(64, 0x89);
  for (int step = 0; step < 200 && in.n > 0; ++step) {
    // Cases 0 and 1 share one body, which makes text twice as likely as any other step.
    switch (in.Byte() % 14) {
      case 0:
      case 1: para->AppendText(StringRef(kWords[in.Byte() % (sizeof kWords / sizeof *kWords)])); break;
      case 2: para = node->AddParagraph(); break;
      case 3: {
        // A float in the paragraph or among the blocks.
        SimpleFloatingBox* f = (in.Byte() & 1) ? para->AddFloatingBox() : node->AddFloatingBox();
        f->SetXPosition(in.Length());
        f->SetYPosition(in.Length());
        // The X offset takes any bit pattern, NaN included, while the Y offset stays within
        // Value's range.
        f->SetXRelativeOffset(in.AnyDouble());
        f->SetYRelativeOffset(in.Value());
        f->SetHorizontalRange(in.Byte() % 15);
        f->SetVerticalRange(in.Byte() % 15);
        f->SetHorizontalSizeLimit(in.Byte() % 15);
        f->SetVerticalSizeLimit(in.Byte() % 15);
        f->SetHorizontalAlignment(in.Byte() % 8);
        f->SetVerticalAlignment(in.Byte() % 8);
        f->SetSpaceFillingMode(in.Byte() % 8);
        f->SetWrapSide(in.Byte() % 5);
        f->SetIsBehindText(in.Byte() & 1);
        f->SetZHeight(in.Int());
        f->SetShouldConstrainToPage(in.Byte() & 1, in.Byte() & 1);
        f->SetIsPageSpanning(in.Byte() % 3 == 0);
        for (Int32 side = 0; side < 4; ++side) f->SetExtraOuterPadding(side, in.Length());
        f->SetWidth(in.Length());
        f->SetHeight(in.Length());
        // Zero to seven vertices, so empty polygons and ones with too few points for an area occur
        // too. With none, the vector's data pointer may be null and the count is 0.
        const UInt8 vertices = in.Byte() % 8;
        std::vector<PolygonVertex> poly;
        for (UInt8 v = 0; v < vertices; ++v) poly.push_back(PolygonVertex{in.Length(), in.Length()});
        f->SetBoundingPolygonVertices(poly.data(), static_cast<UInt32>(poly.size()));
        f->AddParagraph()->AppendText(StringRef(in.Bytes(24)));
        if (in.Byte() % 4 == 0) {
          // A picture fill, stretched or tiled at any tile size.
          ImageFill fill;
          fill.data = image_bytes.data();
          fill.length = static_cast<UInt32>(image_bytes.size());
          fill.width = in.Length();
          fill.height = in.Length();
          // Tile counts are raw Int32 values, so zero, negative and huge counts reach the fill.
          fill.tiles_x = in.Int();
          fill.tiles_y = in.Int();
          f->GetOrCreateBorders().SetBackgroundImage(&fill);
          f->GetOrCreateBorders().SetBackground(static_cast<UInt32>(in.Int()));
        }
        // On an odd byte the cursors move into the float, and later floats nest in it. No step
        // leads back out: node only ever goes deeper, at most once per step.
        if (in.Byte() & 1) {
          node = f;
          para = f->AddParagraph();
        }
        break;
      }
      case 4: {
        SimpleImage* image = (in.Byte() & 1) ? para->AddImage() : node->AddImage();
        image->SetWidth(in.Value());
        image->SetHeight(in.Value());
        image->SetRotation(in.AnyDouble());
        image->SetFlipHorizontal(in.Byte() & 1);
        image->SetFlipVertical(in.Byte() & 1);
        image->SetCrop(in.Value(), in.Value(), in.AnyDouble(), in.Value());
        // The last of the four choices sets no source at all, leaving an image with sizes,
        // rotation and crop but nothing to show.
        switch (in.Byte() % 4) {
          case 0: image->SetData(image_bytes.data(), static_cast<UInt32>(image_bytes.size())); break;
          case 1: image->SetName(StringRef(in.Bytes(32))); break;
          // The host lies in the reserved invalid domain, so the name can never resolve.
          case 2: image->SetName(StringRef("http://example.invalid/a.png")); break;
          default: break;
        }
        break;
      }
      case 5: {
        SimpleImage* qr = para->AddImage();
        qr->SetWidth(in.Value());
        std::string text = in.Bytes(64);
        // Now and then the text becomes 3000 to 5550 letters (byte 255 adds 2550). The largest QR
        // code holds 2953 bytes, so such a text can never fit.
        if (in.Byte() % 16 == 0) text.assign(3000 + in.Byte() * 10u, 'q');
        qr->SetQRCode(StringRef(text));
        qr->SetECCLevel(in.AnyDouble());
        qr->SetBorders(in.AnyDouble());
        qr->SetQRForeground(static_cast<UInt32>(in.Int()));
        qr->SetQRBackground(static_cast<UInt32>(in.Int()));
        qr->SetQRRotation(in.Value());
        break;
      }
      case 6: {
        SimplePositionAnchor* a = (in.Byte() & 1) ? para->AddPositionAnchor() : node->AddPositionAnchor();
        a->SetXPosition(in.Length());
        a->SetYPosition(in.Length());
        a->AddParagraph()->AppendText(StringRef(in.Bytes(16)));
        break;
      }
      case 7: {
        SimpleTransformAnchor* a = (in.Byte() & 1) ? para->AddTransformAnchor() : node->AddTransformAnchor();
        // Four factors in eighths and two lengths for the shift. If all the factors are 0 the
        // matrix has no inverse.
        a->SetMatrix(Common::Matrix2D(in.Value(), in.Value(), in.Value(), in.Value(), in.Length(), in.Length()));
        // Half of the byte values leave the anchor without any content.
        if (in.Byte() & 1) a->AddParagraph()->AppendText(StringRef(in.Bytes(16)));
        break;
      }
      case 8: {
        Int32 s = in.Length();
        SimpleFixedContentElement* e =
            (in.Byte() & 1) ? para->AddFixedContent(&DrawSolid, &s) : node->AddFixedContent(&DrawSolid, &s);
        for (Int32 side = 0; side < 4; ++side) e->SetFrameSide(side, in.Length());
        if (in.Byte() & 1) {
          // The four sides are drawn independently, so opposite sides may cross.
          const PaddingX4 bounds(in.Length(), in.Length(), in.Length(), in.Length());
          e->SetExplicitBounds(&bounds);
        }
        break;
      }
      case 9: {
        static const SignalType kinds[] = {SignalNewLineClearAll, SignalNewLineClearLeft, SignalNewLineClearRight,
                                           SignalNextRange, SignalBadFloat, SignalTab, SignalNewLine};
        // The divisor must match the number of entries in kinds.
        para->AddSignal(kinds[in.Byte() % 7]);
        break;
      }
      case 10: para->AddPositionalTab(in.Byte() % 4); break;
      case 11: {
        SimpleTable* table = node->AddTable();
        // One to three columns are declared but the row gets a single cell, so the row is often
        // shorter than the grid.
        table->SetNumColumns(1 + in.Byte() % 3);
        SimpleTableRow* row = table->AddRow();
        SimpleTableCell* cell = row->AddCell();
        para = cell->AddParagraph();
        // Text always goes on in the cell; block elements follow it there only on an odd byte.
        if (in.Byte() & 1) node = cell;
        break;
      }
      // Page size and margins apply to the whole document and are read after the loop, so the last
      // values set win. They may be zero or negative, or leave no room for content.
      case 12: section.SetPageSize(in.Value(), in.Value()); break;
      case 13: section.SetMargins(in.Value(), in.Value(), in.Value(), in.Value()); break;
    }
  }
  // Made after the loop, so that it is built from the final page size and margins.
  PaginationDescription description(section);
  ConversionRunInfo info;
  try {
    std::unique_ptr<SimplePagination> pagination = doc.CreatePagination(description, NullContentStream::Shared(), &info);
    // Bounds the work when tiny pages or huge contents would otherwise produce page after page.
    pagination->SetPageCap(32);
    while (pagination->PaginateNextPage()) {
    }
    // A library exception is an accepted answer to odd input; other failures still reach the
    // fuzzer.
    pagination->Finish();
  } catch (const Common::Exception&) {
  }
  return 0;
}
