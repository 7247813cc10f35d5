/*
 * Measures and draws pictures, QR codes, anchors, fixed content and comment markers, as boxes in a
 * line or as blocks of their own. For a block, AsMutable makes a pooled MutableImage, whose
 * PlaceContent gets the size from InlineObjectSize (or from a matrix's grid), compares the height
 * with the room left and sends the content to the box's block. DrawInlineObject picks the drawing
 * function by element kind. Picture bytes come from memory, from the image's own source or from a
 * resolved name; bytes loaded by name are kept in the pagination core, so later draws reuse them.
 */
#include "Layout/FlowDocument/impl/MutableImage.h"

#include <algorithm>
#include <cstdint>
#include <memory>
#include <cmath>
#include <string>
#include <vector>

#include "Common/Saturate.h"
#include "Common/Matrix2D.h"
#include "Filters/Filter.h"
#include "Filters/iDataProvider.h"
#include "Layout/FlowDocument/ConversionRunInfo.h"
#include "Layout/FlowDocument/SimpleCommentMarker.h"
#include "Layout/FlowDocument/SimpleFloats.h"
#include "Layout/FlowDocument/StartupConstants.h"
#include "Layout/FlowDocument/iContentHandler.h"
#include "Layout/FlowDocument/impl/MutableFloatingBox.h"

namespace kyv {
namespace Layout {

namespace {

constexpr auto Sat = Common::ClampToInt32Symmetric;

// Points to a length on the 1/20 pt grid the picture writer uses.
Int32 PictureLength(double points) {
  // The test is negated so that NaN gives 0 as well, like zero and negative lengths.
  if (!(points > 0)) return 0;
  // Rounding happens in 1/20 pt and the doubling turns that into 1/40 pt, so 10.03 pt becomes
  // 200.6, rounds to 201 and returns 402. The cap at 1e8 keeps the cast defined for infinity; Sat
  // then brings the doubled value into Int32.
  return Sat(2 * static_cast<Int64>(std::nearbyint(std::min(points, 1e8) * 20)));
}

void Warn(PaginationCtx& ctx, std::string text) {
  if (ConversionRunInfo* info = ctx.Core().m_run_info) info->AddWarningOnce(std::move(text));
}

// The bytes of a provider's data for `path`, at most `cap` of them.
bool ReadProvider(Filters::iDataProvider& provider, const std::string& path, UInt64 cap, std::vector<UInt8>& out) {
  std::unique_ptr<Filters::Filter> f = provider.GetDataForPath(path.c_str());
  if (!f) return false;
  out.clear();
  for (;;) {
    // The data comes in pieces: Size() is what the filter holds now, Consume() moves past it, and
    // a size of 0 is the end.
    const UInt32 n = f->Size();
    if (n == 0) break;
    // On this return `out` still holds the pieces read before, so the caller has to clear it.
    if (out.size() + n > cap) return false;
    out.insert(out.end(), f->Begin(), f->Begin() + n);
    f->Consume(n);
  }
  return true;
}

}  // namespace

bool IsInlineObject(const iContentElement& e) {
  return IsA(&e, ElementKind::kImage) || IsA(&e, ElementKind::kPositionAnchor) ||
         IsA(&e, ElementKind::kTransformAnchor) || IsA(&e, ElementKind::kFixedContentElement) ||
         IsA(&e, ElementKindMask::kSimpleCommentMarker);
}

void InlineObjectSize(const iContentElement& e, Int32 (&size)[2]) {
  size[0] = size[1] = 0;
  if (IsA(&e, ElementKind::kImage)) {
    const auto& image = static_cast<const SimpleImage&>(e);
    size[0] = PictureLength(image.GetWidth());
    size[1] = PictureLength(image.GetHeight());
    // A QR code without a height is square.
    if (image.HasQRCode() && size[1] == 0) size[1] = size[0];
  } else if (IsA(&e, ElementKind::kFixedContentElement)) {
    const PaddingX4& f = static_cast<const SimpleFixedContentElement&>(e).PlacementSides();
    // The two sides add up to the width, 100 and 300 giving 400. The sum is made in 64 bits and a
    // negative one becomes 0.
    size[0] = std::max(0, Sat(static_cast<Int64>(f.left) + f.right));
    size[1] = std::max(0, Sat(static_cast<Int64>(f.up) + f.down));
  }
}

// The text is encoded before the size is looked at, so a text that does not fit warns and returns
// false even at size 0. A code that encodes but has no size draws nothing and returns true.
bool DrawQRCode(PaginationCtx& ctx, const SimpleImage& image, Int32 size, iContentHandler& out, Int32 height) {
  std::vector<bool> modules;
  Int32 side = 0;
  if (!EncodeQRCode(StringRef(image.GetQRCodeText()), image.GetECCLevel(), modules, side) || side <= 0) {
    Warn(ctx, "A QR code's text is too long for a symbol; the code is not drawn");
    return false;
  }
  const Int32 border = ClampQRBorder(image.GetBorders());
  // The border is counted in modules and stands on both sides: a side of 21 with a border of 4
  // makes 29, and a size of 2900 then gives 100 per module.
  const Int32 total = side + 2 * border;
  if (size <= 0) return true;
  const double module = static_cast<double>(size) / total;
  if (height <= 0) height = size;
  const double module_y = static_cast<double>(height) / total;
  const double rotation = image.GetQRRotation();
  // A rotation that is not finite is ignored. The same test closes the group at the end, so the
  // two must stay alike.
  if (rotation != 0 && std::isfinite(rotation)) {
    const double r = rotation * 3.14159265358979323846 / 180.0;
    const double c = size / 2.0;
    // About the symbol's centre.
    const Common::Matrix2D m = Common::Matrix2D(1, 0, 0, 1, c, c) * Common::Matrix2D::RotationMatrix(r) *
                               Common::Matrix2D(1, 0, 0, 1, -c, -c);
    out.BeginTransformGroup(StringRef("QR"), m);
  }
  out.SetStrokeColor(0);
  out.SetFillColor(image.GetQRBackground());
  out.Rect(0, 0, size, height);
  out.SetFillColor(image.GetQRForeground());
  // Edges are rounded from their place in the whole symbol, not summed from rounded widths, so
  // neighbours share an edge without gap or overlap: at 10.4 per module the edges fall at 0, 10,
  // 21 and 31.
  auto at = [module](Int32 k) { return static_cast<Int32>(std::lround(k * module)); };
  auto at_y = [module_y](Int32 k) { return static_cast<Int32>(std::lround(k * module_y)); };
  for (Int32 y = 0; y < side; ++y) {
    for (Int32 x = 0; x < side;) {
      if (!modules[static_cast<size_t>(y) * side + x]) {
        ++x;
        continue;
      }
      // Set modules that touch in a row are drawn as one rectangle. `modules` holds rows of `side`
      // entries without the border, which is why the border is added to the edges but not to the
      // index.
      Int32 run = x;
      while (run < side && modules[static_cast<size_t>(y) * side + run]) ++run;
      const Int32 x0 = at(x + border), x1 = at(run + border);
      const Int32 y0 = at_y(y + border), y1 = at_y(y + 1 + border);
      out.Rect(x0, y0, x1 - x0, y1 - y0);
      x = run;
    }
  }
  if (rotation != 0 && std::isfinite(rotation)) out.EndTransformGroup(StringRef("QR"));
  return true;
}

namespace {

// The figure tag of a picture: its alternate text as the label's
// identifier, kept from closing the label early and from breaking lines.
std::string FigureTag(const SimpleImage& image) {
  std::string alt = image.GetAltText();
  // The cast in the test matters where char is signed: bytes from 0x80 up would count as negative
  // and turn into spaces, which would ruin non-ASCII text.
  for (char& c : alt)
    if (static_cast<unsigned char>(c) < 0x20) c = ' ';
  // The search resumes at the same place because what follows the new space can hold another pair:
  // "a>>>>b" becomes "a> >>b" and then "a> > b".
  for (size_t at = alt.find(">>"); at != std::string::npos; at = alt.find(">>", at)) alt[at + 1] = ' ';
  std::string tag("<<Figure::");
  tag += alt;
  tag += ">>";
  return tag;
}

void DrawImageContent(PaginationCtx& ctx, const SimpleImage& image, iContentHandler& out);

}  // namespace

void DrawImage(PaginationCtx& ctx, const SimpleImage& image, iContentHandler& out) {
  const std::string tag = FigureTag(image);
  out.BeginStructure(StringRef(tag));
  // The content has a function of its own so that its early returns still lead to EndStructure,
  // and the opened structure is closed with the same tag.
  DrawImageContent(ctx, image, out);
  out.EndStructure(StringRef(tag));
}

namespace {

void DrawImageContent(PaginationCtx& ctx, const SimpleImage& image, iContentHandler& out) {
  // Sent before anything can fail, so a picture that ends up not drawn still announces its id.
  out.OnSignal(StringRef("{{ImageID}}" + std::to_string(image.GetImageId())));
  Int32 size[2];
  InlineObjectSize(image, size);
  if (image.HasQRCode()) {
    // The symbol is square at the width; a different height stretches it.
    DrawQRCode(ctx, image, size[0], out, size[1]);
    return;
  }
  ImageFill fill;
  fill.width = size[0];
  fill.height = size[1];
  // Bytes in memory win over the name. An image with neither still reaches DrawPicture, with no
  // data set.
  if (image.GetData() != nullptr && image.GetDataLength() != 0) {
    fill.data = image.GetData();
    fill.length = image.GetDataLength();
  } else if (!image.GetName().empty()) {
    // Bytes read here live as long as the pagination: the page refers to
    // them until it is written.
    PaginationContextCore& core = ctx.Core();
    // Two sources may name different pictures alike (page "0" of two
    // multi-page files): the source is part of the key.
    std::string key = image.GetName();
    if (image.GetSource()) key = std::to_string(reinterpret_cast<std::uintptr_t>(image.GetSource().get())) + "#" + key;
    std::vector<UInt8>& bytes = core.m_loaded_images[key];
    // An empty entry means not loaded yet, whether it was just created or an earlier load failed.
    if (bytes.empty()) {
      const ImageReferencePolicy policy =
          core.m_document != nullptr ? core.m_document->GetImageReferencePolicy() : ImageReferencePolicy();
      std::string why;
      bool ok = false;
      if (image.GetSource()) {
        ok = ReadProvider(*image.GetSource(), image.GetName(), policy.max_image_bytes, bytes);
        if (!ok) why = "image source has no data for " + image.GetName();
      } else {
        ok = ResolveImageReference(StringRef(image.GetName()), policy, bytes, why);
      }
      if (!ok || bytes.empty()) {
        // A read that stops midway leaves part of the bytes; without the clear the next draw would
        // take them for the whole picture. The entry left empty also makes the next draw try
        // again.
        bytes.clear();
        Warn(ctx, "Image not drawn: " + why);
        return;
      }
    }
    fill.data = bytes.data();
    fill.length = static_cast<UInt32>(bytes.size());
  }
  if (image.GetRotation() != 0 && std::isfinite(image.GetRotation())) {
    fill.flags |= ImageFill::kRotation;
    fill.rotation = image.GetRotation();
  }
  if (!image.GetName().empty()) {
    fill.flags |= ImageFill::kPath;
    fill.path = StringRef(image.GetName());
  }
  if (image.GetFlipHorizontal()) fill.flags |= ImageFill::kFlipHorizontal;
  if (image.GetFlipVertical()) fill.flags |= ImageFill::kFlipVertical;
  const double* crop = image.GetCrop();
  if (crop[0] != 0 || crop[1] != 0 || crop[2] != 0 || crop[3] != 0) {
    fill.flags |= ImageFill::kCrop;
    // Fractions above 1 are cut to 1 and values that are not finite become 0, so 0.1, 0, NaN, 1.5
    // turns into 0.1, 0, 0, 1. Negative fractions pass unchanged.
    for (Int32 i = 0; i < 4; ++i) fill.crop[i] = static_cast<float>(std::isfinite(crop[i]) ? std::min(crop[i], 1.0) : 0.0);
  }
  out.DrawPicture(fill);
}

}  // namespace

// Tests the same kinds as IsInlineObject; an element of another kind draws nothing.
void DrawInlineObject(PaginationCtx& ctx, const iContentElement& e, const Int32 (&size)[2], iContentHandler& out) {
  if (IsA(&e, ElementKind::kImage)) {
    DrawImage(ctx, static_cast<const SimpleImage&>(e), out);
  } else if (IsA(&e, ElementKind::kFixedContentElement)) {
    const auto& fixed = static_cast<const SimpleFixedContentElement&>(e);
    DrawFixedContent(ctx, fixed, out);
  } else if (IsA(&e, ElementKind::kPositionAnchor)) {
    DrawPositionAnchor(ctx, static_cast<const SimplePositionAnchor&>(e), out);
  } else if (IsA(&e, ElementKind::kTransformAnchor)) {
    DrawTransformAnchor(ctx, static_cast<const SimpleTransformAnchor&>(e), out);
  } else if (IsA(&e, ElementKindMask::kSimpleCommentMarker)) {
    // A marker in a line takes no room: its signal goes out where it stands.
    const auto& marker = static_cast<const SimpleCommentMarker&>(e);
    std::string signal(marker.IsEnd() ? "{{CommentMarkerEnd}}" : "{{CommentMarkerStart}}");
    signal += std::to_string(marker.GetCommentId());
    out.OnSignal(StringRef(signal));
  }
  (void)size;
}

// ---- Blocks ----

MutableImage::MutableImage(ObjectPool* pool, PaginationCtx& ctx, iConstElement* prev, const iContentElement* model)
    : iMutableElement(pool, ctx, prev, model), m_model(model) {}

// The copy shares the model and leads to the same next element; nothing placed is carried over.
iMutableElement* MutableImage::Clone(PaginationCtx& ctx, iMutableElement* prev) {
  MutableImage* copy = NewPooledElement<MutableImage>(ctx, prev, m_model);
  copy->SetSibling(ConstNext());
  return copy;
}

ResultBox& MutableImage::PlaceContent(PaginationCtx& ctx, ResultBox& box) {
  box.m_element = this;
  box.m_next = ConstNext();
  Int32 size[2];
  InlineObjectSize(*m_model, size);
  std::unique_ptr<AsideContent> grid;
  // InlineObjectSize leaves 0 for a matrix, so its grid has to be laid out before the height can
  // be compared. The cast relies on a content node that is not an inline object being a matrix.
  if (m_model->AsContentNode() != nullptr && !IsInlineObject(*m_model)) {
    // A matrix: its grid's size.
    grid = std::make_unique<AsideContent>(
        LayOutMatrix(ctx, static_cast<const SimpleMatrix&>(*m_model), std::max(0, ctx.AvailableLength(0))));
    size[0] = grid->width;
    size[1] = grid->height;
  }
  const bool force = ctx.CheckState(Direction(eDownDir), PaginationCtx::eForceFirst | PaginationCtx::eForcePlacement);
  const Int32 room = ctx.AvailableLength(1);
  if (size[1] > room && !force) {
    // Reports how much height is missing: 5000 into a room of 3000 reports 2000. This comes before
    // Block() is used, so a refused box gets no content from here.
    box.SetCannotPlace(0, Sat(static_cast<Int64>(size[1]) - room));
    return box;
  }
  ContentBlock& block = box.Block();
  if (grid) {
    if (grid->content.GetElementCount() != 0) block.AddElements(grid->content.ElementAt(0), grid->content.GetElementCount());
  } else {
    DrawInlineObject(ctx, *m_model, size, block);
  }
  block.m_extent = PaddingX4(0, 0, size[0], size[1]);
  // Reached with too little room only when placement was forced; the flag tells the caller that
  // the block overruns.
  if (size[1] > room) box.m_flags |= PlacedOversize;
  if (size[0] == 0 && size[1] == 0) box.m_flags |= ZeroSizeContent;
  return box;
}

// The copy's next element is the model's next sibling, so what follows is not converted here.
iMutableElement* SimpleImage::AsMutable(iMutableElement* prev, PaginationCtx& ctx) {
  MutableImage* e = NewPooledElement<MutableImage>(ctx, prev, this);
  e->SetSibling(GetNextSibling());
  return e;
}

}  // namespace Layout
}  // namespace kyv
