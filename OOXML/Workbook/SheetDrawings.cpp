/*
 * Turns a sheet's drawing part, legacy VML drawing, comments part and control or object entries
 * into anchors and picture bytes gathered in one FlowSheetDrawing. Anchors go into one capped
 * list, and picture bytes into one map whose reads are charged to a budget the caller passes from
 * call to call. Object pictures replace legacy pictures already in the list, and control states
 * are applied to shapes already there, so both steps come after the collecting ones. Content that
 * does not read mostly costs its own item and a warning, not the sheet. Comment texts and header
 * or footer pictures are returned on their own, with warnings in a plain list.
 */
#include "OOXML/Workbook/SheetDrawings.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cstdlib>
#include <cmath>
#include <map>
#include <set>
#include <string_view>
#include <vector>

#include "Common/Exception.h"
#include "Filters/Filter.h"
#include "Filters/ExtBufInputFilter.h"
#include "Filters/FilterReader.h"
#include "Filters/FilterWriter.h"
#include "Filters/MemoryFilter.h"
#include "OOXML/ExcelFormula/CellValueContainer.h"
#include "OOXML/DrawingML/FlowShapeBuilder.h"
#include "OOXML/DrawingML/VMLShapeBuilder.h"
#include "OOXML/schema/ParserRoot.h"
#include "OOXML/schema/Schema_v.h"
#include "OPC/Part.h"
#include "OPC/PartContent.h"
#include "OPC/Relationships.h"
#include "XMLParserGen/ParserBranchBase.h"
#include "XMLParserGen/UnknownXML.h"

namespace kyv {
namespace OOXML {
namespace Excel {

namespace {

using Element = XML::ParserBranchBase;

// Caps one picture at 67108864 bytes, however much of the shared budget is left.
constexpr Int64 kMaxPictureBytes = 64ll << 20;

// Compares the local name alone, so the prefix an element is written with plays no part. A null
// element matches nothing, which spares callers a test.
bool Is(const Element* e, const char* name) { return e != nullptr && e->GetLocalName() == StringRef(name); }

// Takes a whole number with nothing but white space around it: " 12 " gives 12, while "12.5",
// "12px", "+3", an empty text and a value too big for Int64 all give nothing.
std::optional<Int64> Number(const std::string& text) {
  size_t a = 0, b = text.size();
  while (a < b && (text[a] == ' ' || text[a] == '\t' || text[a] == '\n' || text[a] == '\r')) ++a;
  while (b > a && (text[b - 1] == ' ' || text[b - 1] == '\t' || text[b - 1] == '\n' || text[b - 1] == '\r')) --b;
  Int64 value = 0;
  const auto r = std::from_chars(text.data() + a, text.data() + b, value);
  if (r.ec != std::errc() || r.ptr != text.data() + b) return std::nullopt;
  return value;
}

// A missing attribute and one that is no number look the same to the caller; both give nothing.
std::optional<Int64> AttributeNumber(const Element* e, const char* name) {
  const std::optional<std::string> text = AttributeText(e, name);
  return text ? Number(*text) : std::nullopt;
}

// Nothing comes back only when the element itself is missing. Otherwise each field stands or falls
// alone, so a marker may lack its column or row, and whoever needs a cell has to test both, as
// AnchorRange does.
std::optional<FlowAnchorMarker> ReadMarker(const Element* e) {
  if (e == nullptr) return std::nullopt;
  FlowAnchorMarker m;
  // A cell past the sheet's last column or row is no cell.
  const auto index = [](const Element* c, Int64 limit) -> std::optional<UInt32> {
    const std::optional<Int64> v = c != nullptr ? Number(ElementText(c)) : std::nullopt;
    // The index is 0-based, so a value equal to the limit is already one past the last column or
    // row.
    if (!v || *v < 0 || *v >= limit) return std::nullopt;
    return static_cast<UInt32>(*v);
  };
  m.m_column = index(FindChild(e, "col"), kMaxColumns);
  m.m_row = index(FindChild(e, "row"), kMaxRows);
  if (const Element* c = FindChild(e, "colOff")) m.m_column_offset = Number(ElementText(c));
  if (const Element* c = FindChild(e, "rowOff")) m.m_row_offset = Number(ElementText(c));
  return m;
}

// Gives both numbers or none: a size with a width but no readable height is dropped whole, so
// callers have no half pair to deal with.
std::optional<std::pair<Int64, Int64>> ReadPair(const Element* e, const char* x, const char* y) {
  if (e == nullptr) return std::nullopt;
  const std::optional<Int64> a = AttributeNumber(e, x), b = AttributeNumber(e, y);
  if (!a || !b) return std::nullopt;
  return std::make_pair(*a, *b);
}

bool IsObjectElement(const Element* e) {
  return Is(e, "sp") || Is(e, "cxnSp") || Is(e, "pic") || Is(e, "grpSp") || Is(e, "graphicFrame");
}

// The anchored object: a direct child, or the fallback (else the choice) of
// a markup-compatibility block.
const Element* FindObjectElement(const Element* anchor) {
  // Children are tried in document order and the first object wins. A block with no object in
  // either branch does not end the search; the next child is looked at.
  for (const Element* c : anchor->GetChildren()) {
    if (IsObjectElement(c)) return c;
    if (!Is(c, "AlternateContent")) continue;
    // The fallback is searched to its end before the choice is touched, so a choice counts only
    // when no fallback holds one of the five object kinds directly.
    for (const char* branch : {"Fallback", "Choice"})
      for (const Element* b : c->GetChildren())
        if (Is(b, branch))
          for (const Element* k : b->GetChildren())
            if (IsObjectElement(k)) return k;
  }
  return nullptr;
}

}  // namespace

// Turns the 0-based markers into 1-based cells: column 0, row 4 becomes column 1, row 5. An end
// without a full marker keeps FlowAnchorCell's default, as do both ends of an absolute anchor and
// the second end of a one-cell anchor.
std::pair<FlowAnchorCell, FlowAnchorCell> FlowAnchorBase::AnchorRange() const {
  std::pair<FlowAnchorCell, FlowAnchorCell> out;
  if (m_kind == kAbsolute) return out;
  const auto cell = [](const std::optional<FlowAnchorMarker>& m, FlowAnchorCell& c) {
    if (!m || !m->m_column || !m->m_row) return;
    c.row = static_cast<Int32>(*m->m_row) + 1;
    c.column = static_cast<Int32>(*m->m_column) + 1;
  };
  cell(m_from, out.first);
  if (m_kind == kTwoCell) cell(m_to, out.second);
  return out;
}

// Takes each child of the drawing through the same steps: unwrap it, parse it again if it came
// untyped, tell its kind, read its place, then build its object. Anchors are appended in document
// order to whatever `out` already holds.
void CollectSheetAnchors(const XML::ParserBranchBase& drawing, FlowSheetDrawing& out) {
  SheetConstructionContext& ctx = out.m_context;
  for (const Element* child : drawing.GetChildren()) {
    // A markup-compatibility block holds its anchor in its choice (form
    // controls stand there, hidden until their state is applied).
    const Element* a = child;
    if (Is(child, "AlternateContent")) {
      // Cleared so that a block without an anchor in any choice is passed over, not taken for an
      // anchor itself. Once one choice has given an anchor, later choices are not searched.
      a = nullptr;
      for (const Element* b : child->GetChildren())
        if (a == nullptr && Is(b, "Choice"))
          for (const char* kind : {"absoluteAnchor", "oneCellAnchor", "twoCellAnchor"})
            if (const Element* found = FindChild(b, kind)) a = found;
      if (a == nullptr) continue;
    }
    // The drawing's content model has no such blocks, so their content is
    // parsed untyped; the anchor is read again on its own to be typed.
    std::string again;
    // Owns the tree that `a` may point into after the second parse, so it has to last until the
    // object has been built. The text is declared before it and therefore outlives the parser that
    // was handed its buffer.
    std::unique_ptr<ParserRoot> reread;
    // Typed anchors skip the detour of being written out and parsed again; it is needed because
    // later steps look at element classes as well as names.
    if (dynamic_cast<const XML::UnknownXML*>(a) != nullptr && a->Root() != nullptr) {
      Filters::MemoryFilter memory(4096, false);
      {
        // The writer is flushed and gone at the end of this block, before the buffer's address and
        // length are read.
        Filters::FilterWriter writer(memory);
        a->Root()->WriteFragment(writer, *a, {});
        writer.Flush();
      }
      // An anchor cut out of its document may lean on prefixes bound by its ancestors, so the new
      // root binds xdr, a and r. Without that the fragment might not parse as namespaced XML.
      again = "<xdr:wsDr xmlns:xdr=\"http://schemas.openxmlformats.org/drawingml/2006/spreadsheetDrawing\" "
              "xmlns:a=\"http://schemas.openxmlformats.org/drawingml/2006/main\" "
              "xmlns:r=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships\">" +
              std::string(reinterpret_cast<const char*>(memory.GetBuffer()), memory.GetWrittenSize()) + "</xdr:wsDr>";
      reread = std::make_unique<ParserRoot>(
          std::make_unique<Filters::ExtBufInputFilter>(again.data(), static_cast<UInt32>(again.size())),
          StringRef("drawing"));
      // When the second parse fails or yields no anchor, `a` stays on the untyped element and is
      // read as it stands.
      const Element* typed = reread->Parse(-1) ? reread->GetDocumentElement() : nullptr;
      if (typed != nullptr)
        for (const Element* k : typed->GetChildren())
          if (Is(k, "absoluteAnchor") || Is(k, "oneCellAnchor") || Is(k, "twoCellAnchor")) a = k;
    }
    FlowAnchorBase anchor;
    if (Is(a, "twoCellAnchor")) anchor.m_kind = FlowAnchorBase::kTwoCell;
    else if (Is(a, "oneCellAnchor")) anchor.m_kind = FlowAnchorBase::kOneCell;
    else if (Is(a, "absoluteAnchor")) anchor.m_kind = FlowAnchorBase::kAbsolute;
    else continue;
    // Tested after the kind is known, so a child that is no anchor cannot raise the warning. The
    // count takes in anchors that were in `out` before this call.
    if (out.m_anchors.size() >= kMaxSheetAnchors) {
      ctx.Warn("A drawing holds more than " + std::to_string(kMaxSheetAnchors) + " objects; the rest are left out");
      break;
    }
    // Each kind has its own pair of sources for place and size: a two-cell anchor has "from" and
    // "to", a one-cell anchor "from" and "ext", an absolute one "pos" and "ext".
    if (anchor.m_kind != FlowAnchorBase::kAbsolute) anchor.m_from = ReadMarker(FindChild(a, "from"));
    if (anchor.m_kind == FlowAnchorBase::kTwoCell) {
      anchor.m_to = ReadMarker(FindChild(a, "to"));
      anchor.m_edit_as = AttributeText(a, "editAs").value_or(std::string());
    } else {
      anchor.m_extent = ReadPair(FindChild(a, "ext"), "cx", "cy");
    }
    if (anchor.m_kind == FlowAnchorBase::kAbsolute) anchor.m_position = ReadPair(FindChild(a, "pos"), "x", "y");
    // The object decides whether the anchor is kept. A missing or malformed marker, position or
    // extent does not drop it; the field just stays empty for the code that places the object.
    const Element* object = FindObjectElement(a);
    if (object == nullptr) continue;
    anchor.m_object = CollectDrawingObject(*object, ctx);
    if (anchor.m_object) out.m_anchors.push_back(std::move(anchor));
  }
}

// Gives the whole part or nothing. Empty bytes stand for a null part, one without content or
// stream, an empty one and one over the limit; `too_large` tells the last case from the others.
// The limit is inclusive: with 100000, a part of 100000 bytes passes and one of 100001 does not.
std::string ReadSheetPartBytes(OPC::Part* part, Int64 limit, bool* too_large) {
  // Cleared before the early returns, so a caller's flag is valid on every path.
  if (too_large != nullptr) *too_large = false;
  if (part == nullptr || !part->HasContent()) return {};
  std::unique_ptr<Filters::Filter> stream = part->GetContent()->GetStream();
  if (!stream) return {};
  std::string bytes;
  Filters::FilterReader reader(stream.get());
  UInt8 buf[65536];
  for (UInt32 n; (n = reader.Read(buf, sizeof buf)) > 0;) {
    // Checked before the block is appended, so the string does not grow past the limit even when
    // the part's real size is far larger.
    if (static_cast<Int64>(bytes.size() + n) > limit) {
      if (too_large != nullptr) *too_large = true;
      return {};
    }
    bytes.append(reinterpret_cast<const char*>(buf), n);
  }
  return bytes;
}

namespace {

constexpr const char* kOverBudget = "The workbook's pictures exceed what one conversion holds; the rest are left out";

// A picture part's bytes, read no further than 64 MB and what is left of
// `budget` (lowered by what is read); empty, with the warning to give in
// `warning` (`unread`, or the budget's), when it does not read.
std::string ReadPictureWithin(OPC::Part* target, Int64& budget, const char* unread, std::string& warning) {
  // A budget already at or below zero becomes a limit of 0, which refuses any picture that has
  // bytes.
  const Int64 limit = std::min(kMaxPictureBytes, std::max<Int64>(budget, 0));
  bool too_large = false;
  std::string bytes = ReadSheetPartBytes(target, limit, &too_large);
  if (bytes.empty()) {
    // The limit in force tells which warning fits. With 10 MB of budget left, a 20 MB picture is
    // over the budget; with 100 MB left, a 70 MB picture fails on its own size and gets the
    // `unread` text.
    warning = too_large && limit < kMaxPictureBytes ? kOverBudget : unread;
    return {};
  }
  // Charged on success alone, so a picture refused for its size leaves room for smaller ones after
  // it.
  budget -= static_cast<Int64>(bytes.size());
  return bytes;
}

}  // namespace

// Loads the embedded picture of each "blip" anywhere below the drawing, keyed by its relationship
// id. Ids are resolved through `part`, so that has to be the part the drawing was parsed from.
void CollectSheetPictures(const XML::ParserBranchBase& drawing, OPC::Part* part, FlowSheetDrawing& out,
                          Int64& budget) {
  OPC::Relationships* rels = part != nullptr ? part->GetRelationshipsIfAny() : nullptr;
  if (rels == nullptr) return;
  SheetConstructionContext& ctx = out.m_context;
  // The iterator takes a non-const element; the loop itself only reads.
  for (XML::DescendantIterator it(const_cast<Element*>(&drawing)); !it.AtEnd(); it.Next()) {
    const Element* e = it.Current();
    if (!Is(e, "blip")) continue;
    const std::optional<std::string> id = AttributeText(e, "embed");
    // Several shapes may show one picture. An id that is loaded or has failed is skipped, so it is
    // charged to the budget once and warned of once.
    if (!id || id->empty() || out.m_pictures.count(*id) != 0 || out.m_unread_pictures.count(*id) != 0) continue;
    try {
      OPC::Part* target = rels->GetTargetPartById(StringRef(*id));
      if (target == nullptr) continue;
      std::string warning;
      std::string bytes =
          ReadPictureWithin(target, budget, "A picture of a drawing is empty or too large and is left out", warning);
      if (bytes.empty()) {
        out.m_unread_pictures.insert(*id);
        ctx.Warn(warning);
        continue;
      }
      out.m_pictures.emplace(*id, std::move(bytes));
    } catch (const Common::Exception& x) {
      // A part that throws is noted like one that came back empty, so one damaged picture does not
      // end the loop or get tried again.
      out.m_unread_pictures.insert(*id);
      ctx.Warn(std::string("A picture of a drawing could not be read: ") + x.GetMessage());
    }
  }
  // The context borrows the map by address rather than copying it; pictures added to it later are
  // seen through the same pointer.
  ctx.parts = &out.m_pictures;
}

namespace {

// Comment boxes and pictures read from one VML drawing at most.
constexpr size_t kMaxLegacyShapes = 10000;
// A comment's text is cut past this many bytes.
constexpr size_t kMaxCommentText = 32767;
constexpr double kEmuPerPixel = 9525;  // at 96 pixels an inch
// An inch is 914400 EMU, and 914400 / 72 = 12700 to the point; over 96 pixels it gives the 9525
// above.
constexpr double kEmuPerPoint = 12700;

// A part parsed; null document when it does not read.
struct ParsedVml {
  // Owns the tree `document` points into, so the struct must be kept for as long as any element of
  // the part is in use.
  std::unique_ptr<ParserRoot> root;
  const Element* document = nullptr;
};

// Folds a null part, one without content, one without a stream and a failed parse into the same
// null document. Callers may pass a null part and need test only the document. It serves comments
// and control properties as well as VML.
ParsedVml ParseSheetPart(OPC::Part* part) {
  ParsedVml out;
  if (part == nullptr || !part->HasContent()) return out;
  std::unique_ptr<Filters::Filter> stream = part->GetContent()->GetStream();
  if (!stream) return out;
  out.root = std::make_unique<ParserRoot>(std::move(stream), part->GetName());
  if (out.root->Parse(-1)) out.document = out.root->GetDocumentElement();
  return out;
}

// "B12" as 0-based (column, row); nothing for what is no cell.
std::optional<std::pair<UInt32, UInt32>> CellOf(const std::string& ref) {
  // Up to three letters are read as a base-26 number with A as 1, then the rest as the row. "B12"
  // gives column 2, row 12, returned as (1, 11); "AA1" gives 1 * 26 + 1 = 27, returned as (26, 0).
  size_t i = 0;
  Int64 column = 0, row = 0;
  while (i < ref.size() && i < 3 && std::isalpha(static_cast<unsigned char>(ref[i])))
    column = column * 26 + (std::toupper(static_cast<unsigned char>(ref[i])) - 'A' + 1), ++i;
  // Refuses a reference without letters, such as "12" or "$B$12", and one of letters alone. Four
  // letters fail on the next line, where the fourth is left in front of the digits.
  if (i == 0 || i >= ref.size() || i > 3) return std::nullopt;
  const std::optional<Int64> r = Number(ref.substr(i));
  // Row and column are still 1-based here, so a value equal to the maximum is the sheet's last one
  // and is allowed.
  if (!r || *r < 1 || *r > kMaxRows || column > kMaxColumns) return std::nullopt;
  row = *r;
  return std::make_pair(static_cast<UInt32>(column - 1), static_cast<UInt32>(row - 1));
}

// The text of a comments part's comment as paragraphs: its runs with
// their bold, italic, size, typeface and colour, a new paragraph at each
// line break.
std::shared_ptr<FlowTextBody> CommentBody(const Element* text) {
  auto body = std::make_shared<FlowTextBody>();
  // A comment box keeps its text close to its edges.
  body->m_insets = {38100, 19050, 38100, 19050};
  // Stands for the last paragraph, the one new runs go to. It is set again at each emplace_back
  // because growing the list can move the paragraphs.
  FlowDmlParagraph* para = &body->m_paragraphs.emplace_back();
  size_t bytes = 0;
  const auto add = [&](const std::string& t, const std::optional<FlowDmlRunProperties>& props) {
    size_t start = 0;
    // Runs go on in the open paragraph, and only a line break starts a new one: "one\ntwo"
    // followed by a run "!" gives the paragraphs "one" and "two!". The byte and paragraph limits
    // hold for the comment as a whole, across runs.
    while (start <= t.size() && bytes < kMaxCommentText && body->m_paragraphs.size() < kMaxTextBodyParagraphs) {
      const size_t end = std::min(t.find('\n', start), t.size());
      // The loop condition keeps `bytes` below the limit, so the subtraction cannot wrap round.
      std::string piece = t.substr(start, std::min(end - start, kMaxCommentText - bytes));
      // A break written as CR LF is split at the LF, which leaves the CR on the end of the piece.
      if (!piece.empty() && piece.back() == '\r') piece.pop_back();
      bytes += piece.size();
      if (!piece.empty()) {
        FlowDmlRun& run = para->runs.emplace_back();
        run.text = std::move(piece);
        run.properties = props;
      }
      if (end >= t.size()) break;
      para = &body->m_paragraphs.emplace_back();
      start = end + 1;
    }
  };
  // The size and face set here hold for plain text without properties, and for any run whose own
  // properties leave them out or state them badly.
  const auto props_of = [](const Element* r_pr) {
    FlowDmlRunProperties p;
    p.size = 9;
    p.latin = std::string("Tahoma");
    if (r_pr == nullptr) return p;
    // The element's presence alone turns the property on, as in <b/>; a value of "0" or "false"
    // turns it off.
    const auto on = [](const Element* e) {
      const std::optional<std::string> v = AttributeText(e, "val");
      return !v || (*v != "0" && *v != "false");
    };
    if (const Element* b = FindChild(r_pr, "b")) p.bold = on(b);
    if (const Element* i = FindChild(r_pr, "i")) p.italic = on(i);
    if (const Element* u = FindChild(r_pr, "u")) p.underline = AttributeText(u, "val").value_or("single") != "none";
    if (const std::optional<std::string> sz = AttributeText(FindChild(r_pr, "sz"), "val")) {
      const double v = std::strtod(sz->c_str(), nullptr);
      // strtod gives 0 for text that is no number, so the lower bound also keeps the default size
      // for malformed values.
      if (std::isfinite(v) && v >= 1 && v <= 409) p.size = v;
    }
    if (const std::optional<std::string> face = AttributeText(FindChild(r_pr, "rFont"), "val"); face && !face->empty())
      p.latin = *face;
    if (const std::optional<std::string> rgb = AttributeText(FindChild(r_pr, "color"), "rgb"); rgb && rgb->size() >= 6) {
      UInt32 v = 0;
      // Reads the last six digits and so skips any alpha in front; the colour is then made opaque.
      // "80FF0000" and "FF0000" both become 0xFFFF0000.
      const auto r = std::from_chars(rgb->data() + rgb->size() - 6, rgb->data() + rgb->size(), v, 16);
      if (r.ec == std::errc()) {
        FlowSolidFill fill;
        fill.m_srgb_color = v | 0xFF000000u;
        fill.ComputeResolvedColor();
        p.fill = fill;
      }
    }
    return p;
  };
  if (text != nullptr) {
    // Plain text and rich runs are taken in document order; other children, such as phonetic runs,
    // add nothing.
    for (const Element* c : text->GetChildren()) {
      if (Is(c, "t")) add(ElementText(c), props_of(nullptr));
      else if (Is(c, "r")) add(ElementText(FindChild(c, "t")), props_of(FindChild(c, "rPr")));
    }
  }
  return body;
}

// The comments of the sheet's comments part by cell.
std::map<std::pair<UInt32, UInt32>, std::shared_ptr<FlowTextBody>> ReadComments(OPC::Part* sheet_part,
                                                                                DrawingContext& ctx) {
  // A sheet without relationships or without a comments part gives an empty map and no warning, as
  // that is the usual case. A part that exists but does not parse is warned of.
  std::map<std::pair<UInt32, UInt32>, std::shared_ptr<FlowTextBody>> out;
  OPC::Relationships* rels = sheet_part != nullptr ? sheet_part->GetRelationshipsIfAny() : nullptr;
  if (rels == nullptr) return out;
  // Both the transitional and the strict relationship type end so.
  OPC::Part* part = rels->GetPartByType(OPC::Relationships::Query::ByTypeSuffix(StringRef("/comments")));
  if (part == nullptr) return out;
  const ParsedVml parsed = ParseSheetPart(part);
  if (parsed.document == nullptr) {
    ctx.Warn("The comments of a sheet do not read; their boxes show no text");
    return out;
  }
  const Element* list = FindChild(parsed.document, "commentList");
  if (list == nullptr) return out;
  for (const Element* c : list->GetChildren()) {
    if (!Is(c, "comment") || out.size() >= kMaxLegacyShapes) continue;
    // The key is (column, row), and a lookup must use the same order. For a cell named twice,
    // emplace keeps the first comment.
    if (const auto cell = CellOf(AttributeText(c, "ref").value_or("")))
      out.emplace(*cell, CommentBody(FindChild(c, "text")));
  }
  return out;
}

// x:Anchor: left column, its offset (pixels), top row, offset, right
// column, offset, bottom row, offset.
bool ReadClientAnchor(const Element* client, FlowAnchorBase& anchor) {
  // May return false with the kind and one marker already set. The caller then tries
  // ReadStylePlace, which sets the kind afresh, or drops the anchor.
  const Element* a = FindChild(client, "Anchor");
  if (a == nullptr) return false;
  const std::string text = ElementText(a);
  std::vector<Int64> v;
  size_t i = 0;
  // Reads as many as nine numbers though eight are wanted, so that a list that is too long is
  // refused below instead of being cut to its first eight.
  while (i < text.size() && v.size() < 9) {
    const size_t comma = std::min(text.find(',', i), text.size());
    const std::optional<Int64> n = Number(text.substr(i, comma - i));
    if (!n) return false;
    v.push_back(*n);
    i = comma + 1;
  }
  if (v.size() != 8) return false;
  const auto marker = [](Int64 col, Int64 col_off, Int64 row, Int64 row_off) -> std::optional<FlowAnchorMarker> {
    if (col < 0 || col >= kMaxColumns || row < 0 || row >= kMaxRows) return std::nullopt;
    FlowAnchorMarker m;
    m.m_column = static_cast<UInt32>(col), m.m_row = static_cast<UInt32>(row);
    // Clamped as a double before the multiplication: at most 1e6 * 9525, which fits Int64 with
    // ease. An offset of 15 pixels becomes 142875 EMU, and a negative one becomes 0.
    m.m_column_offset = static_cast<Int64>(std::clamp<double>(static_cast<double>(col_off), 0, 1e6) * kEmuPerPixel);
    m.m_row_offset = static_cast<Int64>(std::clamp<double>(static_cast<double>(row_off), 0, 1e6) * kEmuPerPixel);
    return m;
  };
  anchor.m_kind = FlowAnchorBase::kTwoCell;
  anchor.m_from = marker(v[0], v[1], v[2], v[3]);
  anchor.m_to = marker(v[4], v[5], v[6], v[7]);
  return anchor.m_from && anchor.m_to;
}

// The style's absolute place (margin-left/left and margin-top/top, width,
// height), as an absolute anchor.
bool ReadStylePlace(const Element* shape, FlowAnchorBase& anchor) {
  const std::map<std::string, std::string> style = ReadVMLStyle(AttributeText(shape, "style").value_or(""));
  // Adds up whichever of the two properties read as lengths, so a margin-left of 10 and a left of
  // 5 give 15. Nothing comes back when neither reads, which lets the caller tell a missing width
  // from a zero one.
  const auto length = [&style](const char* a, const char* b) {
    double total = 0;
    bool any = false;
    for (const char* key : {a, b}) {
      if (key == nullptr) continue;
      if (auto it = style.find(key); it != style.end())
        if (const auto v = ReadVMLLength(it->second)) total += *v, any = true;
    }
    return any ? std::optional<double>(total) : std::nullopt;
  };
  const auto x = length("margin-left", "left"), y = length("margin-top", "top");
  const auto w = length("width", nullptr), h = length("height", nullptr);
  // A shape without a positive width and height cannot be placed. A missing left or top is no
  // obstacle; it counts as 0, and so does a negative one.
  if (!w || !h || *w <= 0 || *h <= 0) return false;
  anchor.m_kind = FlowAnchorBase::kAbsolute;
  anchor.m_position = std::make_pair(static_cast<Int64>(std::max(0.0, x.value_or(0)) * kEmuPerPoint),
                                     static_cast<Int64>(std::max(0.0, y.value_or(0)) * kEmuPerPoint));
  anchor.m_extent = std::make_pair(static_cast<Int64>(*w * kEmuPerPoint), static_cast<Int64>(*h * kEmuPerPoint));
  return true;
}

// A missing attribute is not false, so a shape that says nothing of "filled" or "stroked" gets
// both its fill and its line.
bool IsFalse(const Element* e, const char* name) {
  const std::optional<std::string> v = AttributeText(e, name);
  return v && (*v == "f" || *v == "false" || *v == "0");
}

// The picture's relationship id: v:imagedata's r:id or o:relid, v:image's
// src.
std::string PictureId(const Element* e) {
  if (const auto* data = dynamic_cast<const v::CT::ImageData*>(e)) {
    if (data->m_r_id.IsSet()) return data->m_r_id.Get().ToStdString();
    if (data->m_relid.IsSet()) return data->m_relid.Get().ToStdString();
    return {};
  }
  if (const auto* image = dynamic_cast<const v::CT::Image*>(e))
    if (image->m_src.IsSet()) return image->m_src.Get().ToStdString();
  // Reached by elements of neither class, and by a v:image whose src is not set.
  return AttributeText(e, "relid").value_or("");
}

}  // namespace

// Reads the comments as plain lines, without run formatting, for printing after the sheet. It has
// no drawing context to warn through, so its warnings go to the caller's list.
std::vector<FlowEndComment> CollectSheetCommentTexts(OPC::Part* sheet_part, std::vector<std::string>& warnings) {
  std::vector<FlowEndComment> out;
  OPC::Relationships* rels = sheet_part != nullptr ? sheet_part->GetRelationshipsIfAny() : nullptr;
  if (rels == nullptr) return out;
  OPC::Part* part = rels->GetPartByType(OPC::Relationships::Query::ByTypeSuffix(StringRef("/comments")));
  if (part == nullptr) return out;
  const ParsedVml parsed = ParseSheetPart(part);
  if (parsed.document == nullptr) {
    warnings.push_back("The comments of a sheet do not read; they are not printed at its end");
    return out;
  }
  const Element* list = FindChild(parsed.document, "commentList");
  if (list == nullptr) return out;
  for (const Element* c : list->GetChildren()) {
    if (!Is(c, "comment") || out.size() >= kMaxLegacyShapes) continue;
    const auto cell = CellOf(AttributeText(c, "ref").value_or(""));
    if (!cell) continue;
    FlowEndComment comment;
    // Cells are 1-based here, unlike the 0-based keys ReadComments uses for the same part.
    comment.m_column = cell->first + 1, comment.m_row = cell->second + 1;
    std::string text;
    if (const Element* body = FindChild(c, "text"))
      for (const Element* t : body->GetChildren()) {
        if (Is(t, "t")) text += ElementText(t);
        else if (Is(t, "r")) text += ElementText(FindChild(t, "t"));
        if (text.size() > kMaxCommentText) break;
      }
    // The loop above stops only after the limit has been passed, so the last piece may reach
    // beyond it and is cut here.
    if (text.size() > kMaxCommentText) text.resize(kMaxCommentText);
    // Running while `start` equals the size gives an empty text one empty line, and gives "a\n"
    // the lines "a" and "". Trailing empty lines are then dropped down to one, leaving just "a".
    for (size_t start = 0; start <= text.size();) {
      const size_t end = std::min(text.find('\n', start), text.size());
      std::string line = text.substr(start, end - start);
      if (!line.empty() && line.back() == '\r') line.pop_back();
      comment.m_lines.push_back(std::move(line));
      start = end + 1;
    }
    while (comment.m_lines.size() > 1 && comment.m_lines.back().empty()) comment.m_lines.pop_back();
    out.push_back(std::move(comment));
  }
  // Sorts by row, then column, whatever the order in the part. Being stable, it keeps comments of
  // the same cell in document order.
  std::stable_sort(out.begin(), out.end(), [](const FlowEndComment& a, const FlowEndComment& b) {
    return a.m_row != b.m_row ? a.m_row < b.m_row : a.m_column < b.m_column;
  });
  return out;
}

// Adds an anchor for each comment box on display and each picture of the sheet's VML drawing, and
// returns how many it added. Boxes are left out altogether unless `comments_as_displayed` is set.
size_t CollectSheetLegacyDrawing(OPC::Part* sheet_part, const std::string& relationship_id, bool comments_as_displayed,
                                 FlowSheetDrawing& out, Int64& budget) {
  SheetConstructionContext& ctx = out.m_context;
  OPC::Relationships* rels = sheet_part != nullptr ? sheet_part->GetRelationshipsIfAny() : nullptr;
  OPC::Part* part = rels != nullptr ? rels->GetTargetPartById(StringRef(relationship_id)) : nullptr;
  if (part == nullptr) {
    ctx.Warn("The legacy drawing of a sheet is missing; its comment boxes and pictures are left out");
    return 0;
  }
  const ParsedVml parsed = ParseSheetPart(part);
  if (parsed.document == nullptr) {
    ctx.Warn("The legacy drawing of a sheet does not read; its comment boxes and pictures are left out");
    return 0;
  }
  std::map<std::pair<UInt32, UInt32>, std::shared_ptr<FlowTextBody>> comments;
  // The comments part is parsed at the first box that is shown, so a sheet whose boxes are all
  // hidden neither pays for it nor warns of it.
  bool comments_read = false;
  // Picture ids in the VML belong to the VML part's own relationships, not to the sheet's, which
  // led here.
  OPC::Relationships* vml_rels = part->GetRelationshipsIfAny();
  size_t added = 0;
  for (const Element* shape : parsed.document->GetChildren()) {
    if (!Is(shape, "shape") && !Is(shape, "image") && !Is(shape, "rect")) continue;
    // The first limit counts this drawing's own shapes, the second all the anchors gathered in
    // `out` so far.
    if (added >= kMaxLegacyShapes || out.m_anchors.size() >= kMaxSheetAnchors) {
      ctx.Warn("A legacy drawing holds more shapes than are read; the rest are left out");
      break;
    }
    const Element* client = FindChild(shape, "ClientData");
    const std::string kind = AttributeText(client, "ObjectType").value_or("");
    const Element* picture = Is(shape, "image") ? shape : VMLImageData(shape);
    FlowAnchorBase anchor;
    // The cell anchor is preferred, since it ties the shape to cells; the style's place is tried
    // only when that fails. A shape with neither is passed over.
    if (!ReadClientAnchor(client, anchor) && !ReadStylePlace(shape, anchor)) continue;
    auto object = std::make_shared<FlowDrawingObject>();
    object->m_non_visual.m_name = AttributeText(shape, "id").value_or("");
    FlowShapeProperties& p = object->m_shape_properties;
    if (kind == "Note") {
      if (!comments_as_displayed) continue;
      const std::map<std::string, std::string> style = ReadVMLStyle(AttributeText(shape, "style").value_or(""));
      const auto visibility = style.find("visibility");
      // Either sign is enough: a Visible element, whatever its content, or a style that says
      // "visible".
      const bool shown = FindChild(client, "Visible") != nullptr ||
                         (visibility != style.end() && visibility->second == "visible");
      if (!shown) continue;
      const auto row = Number(ElementText(FindChild(client, "Row")));
      const auto column = Number(ElementText(FindChild(client, "Column")));
      if (!comments_read) comments = ReadComments(sheet_part, ctx), comments_read = true;
      object->m_kind = FlowDrawingObject::kShape;
      p.m_geometry.emplace().m_preset = "rect";
      // The tooltip colours unless the shape states its own.
      FlowSolidFill fill;
      fill.m_srgb_color = ReadVMLColor(AttributeText(shape, "fillcolor").value_or("")).value_or(0xFFFFFFE1u);
      fill.ComputeResolvedColor();
      if (IsFalse(shape, "filled")) p.m_fill.SetNoFill();
      else p.m_fill.SetSolid(fill);
      FlowOutline& line = p.m_line.emplace();
      line.m_width = 0.75;
      if (IsFalse(shape, "stroked")) {
        line.m_no_fill = true;
      } else {
        FlowSolidFill stroke;
        stroke.m_srgb_color = ReadVMLColor(AttributeText(shape, "strokecolor").value_or("")).value_or(0xFF000000u);
        stroke.ComputeResolvedColor();
        line.m_solid_fill = stroke;
      }
      // The sign is tested before the casts, because -1 would become 4294967295. A box that finds
      // no comment is still drawn, without text.
      if (row && column && *row >= 0 && *column >= 0)
        if (auto it = comments.find({static_cast<UInt32>(*column), static_cast<UInt32>(*row)}); it != comments.end())
          object->m_text_body = it->second;
    } else if (picture != nullptr) {
      const std::string id = PictureId(picture);
      OPC::Part* target = !id.empty() && vml_rels != nullptr ? vml_rels->GetTargetPartById(StringRef(id)) : nullptr;
      if (target == nullptr) {
        ctx.Warn("A picture of a legacy drawing names no image part and is left out");
        continue;
      }
      // Kept apart from the drawing's own relationship ids.
      const std::string key = "vml:" + id;
      // The failure was warned of at the first shape that met it. A picture already loaded is
      // reused below without a second read or charge.
      if (out.m_unread_pictures.count(key) != 0) continue;
      if (out.m_pictures.count(key) == 0) {
        std::string warning;
        std::string bytes = ReadPictureWithin(
            target, budget, "A picture of a legacy drawing is empty or too large and is left out", warning);
        if (bytes.empty()) {
          out.m_unread_pictures.insert(key);
          ctx.Warn(warning);
          continue;
        }
        out.m_pictures.emplace(key, std::move(bytes));
      }
      object->m_kind = FlowDrawingObject::kPicture;
      FlowBlipFill blip;
      // The object names its picture by key; the bytes stay in m_pictures, which the context is
      // pointed at before returning.
      blip.m_picture_id = key;
      object->m_picture = std::move(blip);
      p.m_geometry.emplace().m_preset = "rect";
    } else {
      continue;
    }
    anchor.m_object = std::move(object);
    out.m_anchors.push_back(std::move(anchor));
    ++added;
  }
  ctx.parts = &out.m_pictures;
  return added;
}

// The result is indexed by a slot's position in kSlots and is only as long as the highest slot
// met: a lone "RH" gives four entries, of which the last holds the picture.
std::vector<SheetHeaderFooterPicture> CollectHeaderFooterPictures(OPC::Part* sheet_part,
                                                                  const std::string& relationship_id, Int64& budget,
                                                                  std::vector<std::string>& warnings) {
  std::vector<SheetHeaderFooterPicture> slots;
  OPC::Relationships* rels = sheet_part != nullptr ? sheet_part->GetRelationshipsIfAny() : nullptr;
  OPC::Part* part = rels != nullptr ? rels->GetTargetPartById(StringRef(relationship_id)) : nullptr;
  const ParsedVml parsed = ParseSheetPart(part);
  // A null part ends here too, as ParseSheetPart gives it a null document, so `part` can be used
  // below without another test.
  if (parsed.document == nullptr) {
    warnings.push_back("The header and footer pictures of a sheet are missing; they are left out");
    return slots;
  }
  OPC::Relationships* vml_rels = part->GetRelationshipsIfAny();
  // A plain number, or nothing.
  const auto plain = [](const std::string& text) -> double {
    // from_chars takes no notice of the locale, so "1.5" reads the same whatever the decimal sign
    // in force. Left-over characters, or a value that is not finite, give 0.
    double v = 0;
    const char* end = text.data() + text.size();
    const auto [ptr, ec] = std::from_chars(text.data(), end, v);
    return ec == std::errc() && ptr == end && std::isfinite(v) ? v : 0;
  };
  // A length in pixels: a two-letter unit after the number ("pt", "in",
  // or another, taken as pixels), else the number alone.
  const auto pixels = [&](const std::string& text) -> double {
    if (text.size() > 2 && std::isalpha(static_cast<unsigned char>(text[text.size() - 1])) &&
        std::isalpha(static_cast<unsigned char>(text[text.size() - 2]))) {
      const std::string unit = text.substr(text.size() - 2);
      const double v = plain(text.substr(0, text.size() - 2));
      // "72pt" gives 96, "1.5in" gives 144, and both "120px" and "120" give 120.
      return unit == "pt" ? v * 96 / 72 : unit == "in" ? v * 96 : v;
    }
    return plain(text);
  };
  static const char* const kSlots[] = {"", "LH", "CH", "RH", "LF", "CF", "RF"};
  // Each image part is read once, what did not read (null) as well.
  std::map<const OPC::Part*, std::shared_ptr<const std::vector<UInt8>>> read;
  for (const Element* shape : parsed.document->GetChildren()) {
    if (!Is(shape, "shape")) continue;
    std::string id = AttributeText(shape, "id").value_or("");
    // Upper-cased so that an id such as "lh" finds its slot as well.
    for (char& c : id) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    size_t slot = std::size(kSlots);
    for (size_t k = 0; k < std::size(kSlots); ++k)
      if (id == kSlots[k]) slot = k;
    if (slot == std::size(kSlots)) continue;
    if (slots.size() <= slot) slots.resize(slot + 1);
    // Taken after the resize, which may move the entries; the reference holds for this shape
    // alone.
    SheetHeaderFooterPicture& out = slots[slot];
    // The first shape with a picture fills its slot; repeats are passed over.
    if (out.bytes != nullptr) continue;
    if (const Element* data = VMLImageData(shape)) {
      const std::string relid = PictureId(data);
      OPC::Part* target = !relid.empty() && vml_rels != nullptr ? vml_rels->GetTargetPartById(StringRef(relid)) : nullptr;
      const char* const unread = "A header or footer picture is missing or too large and is left out";
      // The new entry starts out null and stays so when the read fails. A null target gets an
      // entry as well, so several shapes without an image part give one warning between them.
      auto [it, fresh] = read.try_emplace(target);
      if (fresh && target != nullptr) {
        std::string warning;
        const std::string bytes = ReadPictureWithin(target, budget, unread, warning);
        if (bytes.empty()) warnings.push_back(warning);
        else it->second = std::make_shared<const std::vector<UInt8>>(bytes.begin(), bytes.end());
      } else if (fresh) {
        warnings.push_back(unread);
      }
      // Bytes exist only for a target that was read, so `target` is not null here. Slots that show
      // the same image share one copy.
      if (it->second != nullptr) {
        out.image = target->GetName().ToStdString();
        out.bytes = it->second;
      }
    }
    for (const auto& [name, value] : ReadVMLStyle(AttributeText(shape, "style").value_or(""))) {
      if (name == "width") out.width = pixels(value);
      else if (name == "height") out.height = pixels(value);
    }
  }
  return slots;
}

// Gives controls and embedded objects the picture stored with them, in place of the one from the
// legacy drawing. It therefore has to run after CollectSheetLegacyDrawing, whose anchors it looks
// through at the end.
size_t CollectSheetObjectPictures(const XML::ParserBranchBase& holder, OPC::Part* sheet_part, FlowSheetDrawing& out,
                                  Int64& budget) {
  SheetConstructionContext& ctx = out.m_context;
  const bool controls = Is(&holder, "controls");
  const char* object_name = controls ? "control" : "oleObject";
  const char* properties_name = controls ? "controlPr" : "objectPr";
  OPC::Relationships* rels = sheet_part != nullptr ? sheet_part->GetRelationshipsIfAny() : nullptr;
  size_t added = 0;
  // Names of the legacy shapes to drop. An object is entered only once its own picture is loaded,
  // so one that is passed over keeps its legacy picture. A shapeId of 1025 gives "_x0000_s1025".
  std::set<std::string> replaced;
  // Held apart until the legacy pictures have been removed, so that the removal cannot hit a new
  // picture that happens to bear such a name.
  std::vector<FlowAnchorBase> own;
  for (const Element* c : holder.GetChildren()) {
    // The object with its own picture stands in the choice; a plain one
    // (or a fallback) has only its legacy picture.
    const Element* object = nullptr;
    if (Is(c, "AlternateContent"))
      for (const Element* b : c->GetChildren())
        if (object == nullptr && Is(b, "Choice")) object = FindChild(b, object_name);
    const Element* properties = object != nullptr ? FindChild(object, properties_name) : nullptr;
    const std::string id = AttributeText(properties, "id").value_or("");
    if (id.empty()) continue;
    const Element* place = FindChild(properties, "anchor");
    FlowAnchorBase anchor;
    anchor.m_kind = FlowAnchorBase::kTwoCell;
    anchor.m_from = ReadMarker(FindChild(place, "from"));
    anchor.m_to = ReadMarker(FindChild(place, "to"));
    const auto [from, to] = anchor.AnchorRange();
    // ReadMarker lets no negative index through, so a negative row means an end AnchorRange left
    // unset. Both ends are needed, as nothing else gives the picture a size.
    if (from.row < 0 || to.row < 0) {
      ctx.Warn("A control or embedded object has no cells to stand in and is left out");
      continue;
    }
    // Counts `own` too, because those anchors are not in `out` yet.
    if (out.m_anchors.size() + own.size() >= kMaxSheetAnchors) {
      ctx.Warn("A drawing holds more than " + std::to_string(kMaxSheetAnchors) + " objects; the rest are left out");
      break;
    }
    OPC::Part* target = rels != nullptr ? rels->GetTargetPartById(StringRef(id)) : nullptr;
    if (target == nullptr) {
      ctx.Warn("The picture of a control or embedded object is missing; its legacy picture stands in");
      continue;
    }
    // Keyed by part name rather than relationship id, so two ids that lead to one part share its
    // bytes. The prefix keeps the key apart from plain ids.
    const std::string key = "obj:" + target->GetName().ToStdString();
    if (out.m_unread_pictures.count(key) != 0) continue;
    if (out.m_pictures.count(key) == 0) {
      std::string warning;
      std::string bytes = ReadPictureWithin(
          target, budget, "The picture of a control or embedded object is empty or too large and is left out", warning);
      if (bytes.empty()) {
        out.m_unread_pictures.insert(key);
        ctx.Warn(warning);
        continue;
      }
      out.m_pictures.emplace(key, std::move(bytes));
    }
    auto picture = std::make_shared<FlowDrawingObject>();
    picture->m_kind = FlowDrawingObject::kPicture;
    picture->m_non_visual.m_name = AttributeText(object, "name").value_or(object_name);
    FlowBlipFill blip;
    blip.m_picture_id = key;
    picture->m_picture = std::move(blip);
    picture->m_shape_properties.m_geometry.emplace().m_preset = "rect";
    anchor.m_object = std::move(picture);
    // The legacy drawing names the same object's shape "_x0000_s<shapeId>".
    if (const std::optional<Int64> shape = AttributeNumber(object, "shapeId"); shape && *shape > 0)
      replaced.insert("_x0000_s" + std::to_string(*shape));
    own.push_back(std::move(anchor));
    ++added;
  }
  if (!replaced.empty())
    std::erase_if(out.m_anchors, [&](const FlowAnchorBase& a) {
      // Restricted to pictures: a comment box or other shape of the same name stays.
      return a.m_object && a.m_object->m_kind == FlowDrawingObject::kPicture &&
             replaced.count(a.m_object->m_non_visual.m_name) != 0;
    });
  for (FlowAnchorBase& a : own) out.m_anchors.push_back(std::move(a));
  ctx.parts = &out.m_pictures;
  return added;
}

// Adds state to shapes that are already anchored, so the anchors must be collected first. States
// found in shape names are set first, and those of the sheet's control list then replace them.
void ApplyFormControlStates(const XML::ParserBranchBase& worksheet, OPC::Part* sheet_part, FlowSheetDrawing& drawing) {
  // Check boxes and option buttons of converted binary workbooks carry
  // their kind and state in their shape's name.
  for (FlowAnchorBase& a : drawing.m_anchors) {
    if (!a.m_object || a.m_object->m_kind != FlowDrawingObject::kShape || a.m_control) continue;
    const std::string& name = a.m_object->m_non_visual.m_name;
    for (const char* kind : {"CheckBox", "Radio"}) {
      const std::string prefix = std::string("[b2x]") + kind + ":";
      if (!name.starts_with(prefix)) continue;
      FlowFormControlState& state = a.m_control.emplace();
      state.m_object_type = kind;
      // Checked only when exactly "1" follows the prefix; any other ending counts as unchecked.
      state.m_checked = name == prefix + "1";
    }
  }
  // A list directly below the worksheet is preferred; failing that, the first one found in a
  // choice is used.
  const Element* controls = FindChild(&worksheet, "controls");
  for (const Element* c : worksheet.GetChildren())
    if (controls == nullptr && Is(c, "AlternateContent"))
      for (const Element* b : c->GetChildren())
        if (controls == nullptr && Is(b, "Choice")) controls = FindChild(b, "controls");
  if (controls == nullptr) return;
  OPC::Relationships* rels = sheet_part != nullptr ? sheet_part->GetRelationshipsIfAny() : nullptr;
  // The first shape of each id, and each properties part read once.
  std::map<Int64, FlowAnchorBase*> shapes;
  // Holds pointers into m_anchors, which stay valid because nothing below adds or removes an
  // anchor.
  for (FlowAnchorBase& a : drawing.m_anchors)
    if (a.m_object && a.m_object->m_kind == FlowDrawingObject::kShape)
      shapes.emplace(static_cast<Int64>(a.m_object->m_non_visual.m_id), &a);
  std::map<const OPC::Part*, std::optional<FlowFormControlState>> read;
  for (const Element* c : controls->GetChildren()) {
    const Element* control = Is(c, "control") ? c : nullptr;
    if (Is(c, "AlternateContent"))
      for (const Element* b : c->GetChildren())
        if (control == nullptr && Is(b, "Choice")) control = FindChild(b, "control");
    if (control == nullptr) continue;
    FlowFormControlState state;
    if (const std::optional<std::string> id = AttributeText(control, "id")) {
      OPC::Part* target = rels != nullptr ? rels->GetTargetPartById(StringRef(*id)) : nullptr;
      auto [it, fresh] = read.try_emplace(target);
      // ParseSheetPart takes a null target as well, so a missing part leaves an empty entry just
      // as an unreadable one does, and each control that names it is passed over.
      if (fresh) {
        const ParsedVml parsed = ParseSheetPart(target);
        if (parsed.document != nullptr && Is(parsed.document, "formControlPr")) {
          FlowFormControlState& s = it->second.emplace();
          s.m_object_type = AttributeText(parsed.document, "objectType").value_or("");
          s.m_checked = AttributeText(parsed.document, "checked").value_or("") == "Checked";
          s.m_list_range = AttributeText(parsed.document, "fmlaRange").value_or("");
          const std::optional<Int64> sel = AttributeNumber(parsed.document, "sel");
          // Kept within 1 to 0x7FFFFFFF; a missing, negative or larger value becomes 0, which
          // stands for no selection.
          s.m_selection = sel && *sel > 0 && *sel <= 0x7FFFFFFF ? static_cast<UInt32>(*sel) : 0;
        }
      }
      if (!it->second) continue;
      // Copied, not moved, because another control may name the same properties part.
      state = *it->second;
    } else if (const std::optional<std::string> name = AttributeText(control, "name")) {
      // Check boxes of converted binary workbooks carry their state in
      // their name.
      if (name->starts_with("[b2x]CheckBox:")) state.m_object_type = "CheckBox";
      state.m_checked = *name == "[b2x]CheckBox:1";
    } else {
      continue;
    }
    const auto found = shapes.find(AttributeNumber(control, "shapeId").value_or(0));
    if (found == shapes.end()) continue;
    FlowAnchorBase& a = *found->second;
    // Refers into `state`, so it must not be used once that is moved into the anchor below.
    const std::string& type = state.m_object_type;
    // A control set not to print stays off the page, however it is saved.
    const std::string print = AttributeText(FindChild(control, "controlPr"), "print").value_or("");
    const bool prints = print != "0" && print != "false";
    // Equal flags mean the two disagree: hidden though it prints, or visible though it does not.
    // Hiding applies to any control, but showing only to the listed types, so a hidden "Button"
    // that prints stays hidden.
    if (a.m_object->m_non_visual.m_hidden == prints &&
        (!prints || type == "Drop" || type == "GBox" || type == "Label" || type == "Radio" || type == "CheckBox" ||
         type == "List")) {
      // The object is changed in a copy, so other holders of the shared one do not see its
      // visibility change.
      auto shown = std::make_shared<FlowDrawingObject>(*a.m_object);
      shown->m_non_visual.m_hidden = !prints;
      a.m_object = std::move(shown);
    }
    a.m_control = std::move(state);
  }
}

// Returns a check box or option button as a group that draws its mark; any other object comes back
// as it was. The children are the text shape, the empty box or circle and, when checked, the tick
// or dot, with later ones drawn over earlier ones.
FlowDrawingObject WithFormControlMark(const FlowDrawingObject& shape, const FlowFormControlState& state) {
  const bool radio = state.m_object_type == "Radio";
  if ((!radio && state.m_object_type != "CheckBox") || shape.m_kind != FlowDrawingObject::kShape) return shape;
  const FlowTransform box = shape.m_shape_properties.m_xfrm.value_or(FlowTransform());
  // Kept to at least 1 so that a shape without a size does not give the group an empty extent.
  const Int64 w = std::max<Int64>(1, box.m_cx.value_or(0)), h = std::max<Int64>(1, box.m_cy.value_or(0));
  // A box of 9 points (at most the shape's height) two points in, centred
  // on the height; the text starts three points past it.
  const Int64 side = std::min<Int64>(h, static_cast<Int64>(9 * kEmuPerPoint));
  // A quarter of the width caps the indent, so in a very narrow shape the mark still starts near
  // the left edge.
  const Int64 left = std::min<Int64>(w / 4, static_cast<Int64>(2 * kEmuPerPoint));
  const auto solid = [](UInt32 argb) {
    FlowSolidFill f;
    f.m_srgb_color = argb;
    f.ComputeResolvedColor();
    return f;
  };
  // Builds the box, the dot and the carrier of the tick alike. The position is measured from the
  // group's corner, not from the sheet's.
  const auto square = [&](Int64 x, Int64 y, Int64 s, UInt32 fill, bool outlined) {
    auto o = std::make_shared<FlowDrawingObject>();
    o->m_kind = FlowDrawingObject::kShape;
    o->m_non_visual.m_name = shape.m_non_visual.m_name + " mark";
    FlowShapeProperties& p = o->m_shape_properties;
    p.m_geometry.emplace().m_preset = radio ? "ellipse" : "rect";
    FlowTransform& x2 = p.m_xfrm.emplace();
    x2.m_x = x, x2.m_y = y, x2.m_cx = s, x2.m_cy = s;
    p.m_fill.SetSolid(solid(fill));
    FlowOutline& line = p.m_line.emplace();
    line.m_width = 0.75;
    if (outlined) line.m_solid_fill = solid(0xFF000000u);
    else line.m_no_fill = true;
    return o;
  };
  FlowDrawingObject group;
  group.m_kind = FlowDrawingObject::kGroup;
  group.m_non_visual = shape.m_non_visual;
  FlowTransform& gx = group.m_shape_properties.m_xfrm.emplace();
  gx.m_x = box.m_x, gx.m_y = box.m_y, gx.m_cx = w, gx.m_cy = h;
  // The child space has its origin at 0 and the group's own size, so children are placed in plain
  // EMU without scaling.
  gx.m_child_x = 0, gx.m_child_y = 0, gx.m_child_cx = w, gx.m_child_cy = h;
  auto text = std::make_shared<FlowDrawingObject>(shape);
  // Replaces the copied transform whole. The group already carries the shape's position, and
  // keeping it here would apply it twice.
  FlowTransform& tx = text->m_shape_properties.m_xfrm.emplace();
  tx.m_x = 0, tx.m_y = 0, tx.m_cx = w, tx.m_cy = h;
  if (shape.m_text_body) {
    // The body is shared with the source shape, so the inset is widened in a copy.
    auto body = std::make_shared<FlowTextBody>(*shape.m_text_body);
    // For a shape 20 points high and wide enough, this is 2 + 9 + 3 = 14 points, or 177800 EMU. An
    // inset that is already larger is kept.
    body->m_insets[0] = std::max<Int64>(body->m_insets[0], left + side + static_cast<Int64>(3 * kEmuPerPoint));
    text->m_text_body = std::move(body);
  }
  group.m_children.push_back(text);
  // With a height of 254000 and a side of 114300 the mark starts at 69850, leaving equal space
  // above and below.
  const Int64 top = (h - side) / 2;
  group.m_children.push_back(square(left, top, side, 0xFFFFFFFFu, true));
  if (state.m_checked) {
    if (radio) {
      // Half the circle's size, and centred in it: a side of 114300 gives a dot of 57150, set in
      // by 28575 from each edge.
      const Int64 dot = side / 2;
      group.m_children.push_back(square(left + (side - dot) / 2, top + (side - dot) / 2, dot, 0xFF000000u, false));
    } else {
      // The tick is a letter of a face every system here has.
      auto mark = square(left, top, side, 0xFFFFFFFFu, false);
      // The carrier lies over the box, so it must have no fill of its own to cover it with.
      mark->m_shape_properties.m_fill.SetNoFill();
      FlowTextBody body;
      body.m_insets = {0, 0, 0, 0};
      body.m_anchor = FlowTextBody::kCentre;
      FlowDmlParagraph para;
      para.alignment = 3;
      FlowDmlRun run;
      run.text = "\u2713";
      FlowDmlRunProperties& rp = run.properties.emplace();
      // The side in points serves as the type size, so the tick shrinks with the box: 114300 /
      // 12700 = 9.
      rp.size = static_cast<double>(side) / kEmuPerPoint;
      rp.latin = "DejaVu Sans";
      rp.fill = solid(0xFF000000u);
      para.runs.push_back(std::move(run));
      body.m_paragraphs.push_back(std::move(para));
      mark->m_text_body = std::make_shared<FlowTextBody>(std::move(body));
      group.m_children.push_back(std::move(mark));
    }
  }
  return group;
}

}  // namespace Excel
}  // namespace OOXML
}  // namespace kyv
