// Template nodes and what they do with a value: the directive dispatcher,
// text, lines of text, images, QR codes, table cells, inserted rows and the
// hand-over to the markup writers.
#include "Layout/FlowDocument/Template/SimpleTemplateNode.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "Common/Base64.h"
#include "Common/KeyValueSerializerBase.h"
#include "Layout/FlowDocument/PropertyKeys.h"
#include "Layout/FlowDocument/SimpleFloats.h"
#include "Layout/FlowDocument/SimpleTable.h"
#include "Layout/FlowDocument/SimpleTextStyle.h"
#include "Layout/FlowDocument/StyleManager.h"
#include "Layout/FlowDocument/Template/TemplateDict.h"
#include "Layout/FlowDocument/Template/TemplateExpression.h"
#include "Layout/FlowDocument/impl/NullElement.h"

namespace kyv {
namespace Layout {

namespace {

// The largest image side a value may ask for, in points (200 inches).
constexpr double kMaxImageSide = 14400.0;

// A handle that is empty or already belongs to the target's style manager comes back unchanged.
// Otherwise the style is resolved and created again in the target's manager, so a node copied
// between documents does not refer to the source document's styles. A handle that resolves to
// nothing gives an empty one.
StyleRef<iTextStyle> StyleFor(const StyleRef<iTextStyle>& src, SimpleFlowDocument& target) {
  if (src.IsEmpty() || src.GetManager() == &target.GetStyleManager()) return src;
  iTextStyle* style = src.Resolve();
  return style != nullptr ? target.GetStyleManager().CreateTextStyle(*style) : StyleRef<iTextStyle>();
}

// Looks at the first child alone, since that is where a tag's text stands; a run further along
// counts as none and gives null.
SimpleTextRun* FirstTextRun(iContentNode& node) {
  iContentElement* c = node.FirstChild();
  return c != nullptr && IsA(c, ElementKind::kSimpleTextRun) ? static_cast<SimpleTextRun*>(c) : nullptr;
}

// Searches the path from its innermost end, so with nested tables the nearest cell wins. Null
// means the tag stands in no table cell.
SimpleTableCell* EnclosingCell(const Template::Context& context) {
  // The test compares before it decrements, so the unsigned index reaches 0 without wrapping and
  // an empty path skips the loop.
  for (size_t k = context.path.size(); k-- > 0;)
    if (IsA(context.path[k], ElementKind::kTableCell)) return static_cast<SimpleTableCell*>(context.path[k]);
  return nullptr;
}

// Counts the element itself and everything below it, with its own stack in place of recursion. A
// row with two cells, each holding one paragraph with one run, gives 1 + 2 + 2 + 2 = 7.
UInt64 CountElements(const iContentElement& e) {
  UInt64 n = 1;
  if (const iContentNode* node = e.AsContentNode()) {
    std::vector<const iContentElement*> stack;
    for (const iContentElement* c = node->FirstChild(); c != nullptr; c = c->GetNextSibling()) stack.push_back(c);
    while (!stack.empty()) {
      const iContentElement* x = stack.back();
      stack.pop_back();
      ++n;
      if (const iContentNode* xn = x->AsContentNode())
        for (const iContentElement* c = xn->FirstChild(); c != nullptr; c = c->GetNextSibling()) stack.push_back(c);
    }
  }
  return n;
}

// Hides the text runs of the paragraphs below `node` (the runs of template
// nodes stay: those nodes are filled themselves).
void HideParagraphRuns(iContentNode& node, Int32 depth) {
  // Content nested deeper than the limit is left as it is; this ends the descent without failing
  // the fill.
  if (depth > kMaxNestingDepth) return;
  for (iContentElement* c = node.FirstChild(); c != nullptr; c = c->GetNextSibling()) {
    if (IsA(&node, ElementKind::kParagraph) && IsA(c, ElementKind::kTextRunTest)) {
      c->SetFlags(TemplateFlag::kRemoved);
    } else if (iContentNode* n = c->AsContentNode()) {
      if (!IsTemplateNode(n)) HideParagraphRuns(*n, depth + 1);
    }
  }
}

// Fills the cells of template rows for the table directives.
class CellFiller : public iTemplateCellFiller {
public:
  CellFiller(SimpleTemplateNode& directive, Template::Context& context) : m_directive(directive), m_context(context) {}

  // Hides the cell's plain text, finds or makes a template node at the end of the cell, and hands
  // it the value. The value goes to FillFromDirective and not to Fill, so a cell value holding
  // just table_cells, insert_rows or markup is not dispatched and fails the text type check.
  void FillCell(SimpleTableCell& cell, const WorkerVar& value) override {
    HideParagraphRuns(cell, 0);
    iContentNode* target = &cell;
    // Follows last children down until a template node is reached or the last child cannot hold
    // content. Cell > paragraph > template node ends at the template node; cell > paragraph > run
    // ends at the paragraph. An empty cell ends at the cell itself.
    for (Int32 depth = 0; depth < kMaxNestingDepth; ++depth) {
      iContentElement* last = target->LastChild();
      iContentNode* next = last != nullptr ? last->AsContentNode() : nullptr;
      if (next == nullptr || IsTemplateNode(target)) break;
      target = next;
    }
    if (!IsTemplateNode(target)) {
      SimpleFlowDocument& doc = m_context.Document();
      if (!IsA(target, ElementKind::kParagraph)) {
        // Text goes into a paragraph, never straight into a cell or box.
        SimpleParagraph* p = target->AddParagraph();
        p->SetFlags(TemplateFlag::kInserted);
        m_context.NoteCreated(1);
        target = p;
      }
      // The new node has an empty tag, as no tag was written in this cell, and takes the
      // directive's style so that its text looks like the text of the tag that filled it.
      auto* node = doc.New<SimpleTemplateNode>(target, &doc, Template::Tag(), m_directive.GetStyle());
      target->AppendChild(node);
      node->SetFlags(TemplateFlag::kInserted);
      m_context.NoteCreated(1);
      target = node;
    }
    // The cast holds because the descent either stopped at a template node or the block above made
    // one.
    static_cast<SimpleTemplateNode*>(target)->FillFromDirective(value, m_context);
  }

private:
  SimpleTemplateNode& m_directive;
  Template::Context& m_context;
};

}  // namespace

// ---- The node ---------------------------------------------------------------------------

SimpleTemplateNode::SimpleTemplateNode(iContentNode* parent, SimpleFlowDocument* doc, const Template::Tag& tag,
                                       const StyleRef<iTextStyle>& style)
    : iTemplateNode(parent, doc), m_style(style), m_tag(tag) {}

iMutableElement* SimpleTemplateNode::AsMutable(iMutableElement* prev, PaginationCtx& ctx) {
  return NullElement::Create(ctx, prev, GetNextSibling());
}

// Copies the node, its style and its children, possibly into another document. The copy belongs to
// the document of the target's content node, which is why it is allocated there and its style goes
// through StyleFor.
iContentElement* SimpleTemplateNode::CloneInto(iContentNode& target, UInt32 options, Int32 mode, Where where,
                                               Int32 depth) const {
  if (depth > kMaxNestingDepth)
    throw BadDocumentException("depth <= 256", __LINE__, __FILE__, KYV_FUNCTION, "flow document nested too deeply", 0);
  iContentNode* dest = target.GetContentNode();
  SimpleFlowDocument* doc = dest->GetResourceProvider();
  auto* node = doc->New<SimpleTemplateNode>(dest, doc, m_tag, StyleFor(m_style, *doc));
  if (dest->InsertChild(node, mode, where) == nullptr) {
    // The node was not attached, so nothing else owns it and it is destroyed here; the caller
    // learns of the refusal from the null result.
    SimpleFlowDocument::DestroyElement(node);
    return nullptr;
  }
  // Points at the node copied from, not at that node's own source, so a copy of a copy refers to
  // the middle one. The pointer does not own the source.
  node->m_source = this;
  node->m_scope_kind = m_scope_kind;
  node->m_prepared_text = m_prepared_text;
  // Runs of a template node keep their text: it is what the node shows.
  CloneChildrenInto(*node, options & ~1u, depth + 1);
  // Clearing all 16 bits first makes the copy's flags equal to the source's instead of a mix with
  // those set during creation and insertion.
  node->iContentElement::ClearFlags(0xFFFF);
  node->iContentElement::SetFlags(GetFlags());
  return node;
}

void SimpleTemplateNode::DumpSelf(std::string& out) const {
  out += "TemplateNode";
  if (!m_tag.GetText().empty()) out += " Tag=" + m_tag.GetText();
  DumpFlags(out);
}

void SimpleTemplateNode::WriteRecord(KeyValueSerializerBase& w, UInt32 options, SerializeContext& ctx) const {
  // Nodes that CellFiller makes have an empty tag, so their record carries no Tag entry.
  if (!m_tag.GetText().empty()) w.Put(StringRef("Tag"), StringRef(m_tag.GetText()));
  WriteNodeStyleRecord(*this, w, ctx);
  WriteElementTail(*this, w, options);
}

// ---- Dispatch -----------------------------------------------------------------------------

void SimpleTemplateNode::Fill(const WorkerVar& value, Template::Context& context) {
  // The table and markup keys are handled here and the rest falls through to FillFromDirective.
  // The order decides when a dictionary has several keys: table_cells, then insert_rows, then
  // markup, then images and text.
  if (value.GetType() != WorkerVar::kDictionary) {
    FillFromDirective(value, context);
    return;
  }
  if (value.HasMember("table_cells")) {
    TemplateTableCells(value.GetMember("table_cells"), context);
    return;
  }
  if (value.HasMember("insert_rows")) {
    TemplateInsertRows(value.GetMember("insert_rows"), context);
    return;
  }
  std::string markup;
  const Int32 kind = GetMarkupInput(value, markup);
  // The kind decides, not the text: a markup key with an empty string still goes to
  // InsertMarkupHere, which then just hides the tag.
  if (kind != Template::eNoMarkup) {
    InsertMarkupHere(markup, kind, context);
    return;
  }
  FillFromDirective(value, context);
}

// Handles the values that are allowed inside filled table cells as well as at a tag. Image keys
// win over text, and text wins over text_lines.
void SimpleTemplateNode::FillFromDirective(const WorkerVar& value, Template::Context& context) {
  if (value.GetType() != WorkerVar::kDictionary) {
    ProcessText(value, context);
    return;
  }
  if (value.HasMember("image_url") || value.HasMember("qr_code") || value.HasMember("_kyv_image_buffer")) {
    ProcessImage(value, context);
    return;
  }
  if (value.HasMember("text")) {
    ProcessText(value.GetMember("text"), context);
    return;
  }
  if (value.HasMember("text_lines")) {
    const WorkerVar lines = value.GetMember("text_lines");
    KYV_TEMPLATE_CHECK(lines.GetType() == WorkerVar::kArray, "Template error: text_lines directive requires an array");
    std::string text;
    // Joins the entries with a line feed before each one but the first. An entry that is not a
    // string keeps its place as an empty line: ["a", 5, "b"] becomes "a\n\nb".
    for (UInt32 i = 0; i < lines.Size(); ++i) {
      if (i != 0) text += '\n';
      const WorkerVar& line = lines.GetAt(i);
      if (line.GetType() == WorkerVar::kString) text += line.AsString();
    }
    ProcessText(WorkerVar(text), context);
    return;
  }
  // A dictionary with none of the known keys ends here on purpose of the type check in
  // ProcessText, which rejects it with the tag's name in the message.
  ProcessText(value, context);
}

// Markdown wins when both keys are present. An empty value passes the check and still returns its
// kind, so the caller can tell empty markup from no markup.
Int32 SimpleTemplateNode::GetMarkupInput(const WorkerVar& dictionary, std::string& text) const {
  if (dictionary.HasMember("markdown")) {
    const WorkerVar v = dictionary.GetMember("markdown");
    KYV_TEMPLATE_CHECK(v.GetType() == WorkerVar::kString || v.GetType() == WorkerVar::kEmpty,
                       "Template error: Markdown replacement value must be a string in the input JSON. Tag: '%s'.",
                       m_tag.GetText().c_str());
    text = v.AsString();
    return Template::eMarkdownMarkup;
  }
  if (dictionary.HasMember("html")) {
    const WorkerVar v = dictionary.GetMember("html");
    KYV_TEMPLATE_CHECK(v.GetType() == WorkerVar::kString || v.GetType() == WorkerVar::kEmpty,
                       "Template error: HTML replacement value must be a string in the input JSON. Tag: '%s'.",
                       m_tag.GetText().c_str());
    text = v.AsString();
    return Template::eHTMLMarkup;
  }
  return Template::eNoMarkup;
}

// ---- Text ---------------------------------------------------------------------------------

void SimpleTemplateNode::ProcessText(const WorkerVar& value, Template::Context& context) {
  // Accepts strings and absent or null values; numbers, booleans and containers fail the fill, so
  // callers must format numbers as strings beforehand.
  const Int32 type = value.GetType();
  KYV_TEMPLATE_CHECK(type == WorkerVar::kEmpty || type == WorkerVar::kNull || type == WorkerVar::kString,
                     "Template error: Text replacement value must be a string in the input JSON. Tag: '%s'.",
                     m_tag.GetText().c_str());
  const StringRef text = type == WorkerVar::kString ? value.AsStringRef() : StringRef();
  if (text.IsEmpty()) {
    // With nothing to show, the whole node is flagged out of layout but its children stay, so the
    // tag can be brought back later.
    SetFlags(TemplateFlag::kRemoved);
    return;
  }
  // An existing run is reused and keeps its own style. A node without one, such as a node made by
  // CellFiller, gets a new run that needs the node's style set, and that run alone counts as
  // created.
  if (SimpleTextRun* run = FirstTextRun(*this)) {
    run->SetText(text);
    return;
  }
  SimpleTextRun* run = AddTextRun(text);
  if (run != nullptr) {
    run->GetTextStyleRef() = m_style;
    run->SetFlags(TemplateFlag::kInserted);
    context.NoteCreated(1);
  }
}

// ---- Images -------------------------------------------------------------------------------

void SimpleTemplateNode::ProcessImage(const WorkerVar& dictionary, Template::Context& context) {
  // A non-empty qr_code takes precedence over image_url, which in turn takes precedence over the
  // image buffer. The name chosen here serves the error message.
  const WorkerVar qr = dictionary.GetMember("qr_code");
  const char* name = qr.GetType() != WorkerVar::kEmpty ? "qr_code" : "image_url";
  KYV_TEMPLATE_CHECK((dictionary.HasMember("width") && dictionary.HasMember("height")) || dictionary.HasMember("size"),
                     "Template error: The %s directive requires '%s' and '%s' properties, or '%s' property", name,
                     "width", "height", "size");
  // Both sides are read before the node is touched, so a bad length fails while the tag's text is
  // still visible and no box has been added. With just "size" given, both calls return that value.
  const double width = ReadImageWidthHeight(dictionary, "width");
  const double height = ReadImageWidthHeight(dictionary, "height");
  // The tag's run is hidden, not deleted, because its text is still needed when the document is
  // reset.
  if (SimpleTextRun* run = FirstTextRun(*this)) run->SetFlags(TemplateFlag::kRemoved);
  context.NoteCreated(2);
  SimpleBox* box = AddBox();
  box->SetFlags(TemplateFlag::kInserted);
  // The box is sized in fortieths of a point, rounded to the nearest: 72 points give 2880 and 10.5
  // points give 420. The image below takes the same sides in points.
  box->fixed_width = static_cast<Fwips>(std::lround(width * 40));
  box->fixed_height = static_cast<Fwips>(std::lround(height * 40));
  SimpleImage* image = box->AddImage();
  image->SetFlags(TemplateFlag::kInserted);
  image->SetWidth(width);
  image->SetHeight(height);
  if (qr.GetType() != WorkerVar::kEmpty) {
    ProcessQrCode(qr, dictionary, *box, *image);
    return;
  }
  const WorkerVar url = dictionary.GetMember("image_url");
  if (url.GetType() != WorkerVar::kEmpty) {
    ProcessImageUrl(url, *image, context);
    return;
  }
  const WorkerVar buffer = dictionary.GetMember("_kyv_image_buffer");
  if (buffer.GetType() == WorkerVar::kByteArray) {
    // A copy: the dictionary may be refilled or freed while the document
    // is still laid out.
    const auto* bytes = static_cast<const UInt8*>(buffer.GetByteRangeAddress());
    const size_t size = buffer.GetByteRangeSize();
    // An empty buffer, or one longer than 32 bits can count, sets no data; the box and image still
    // take up the requested space.
    if (bytes != nullptr && size != 0 && size <= 0xFFFFFFFFu)
      image->SetOwnedData(std::make_shared<const std::vector<UInt8>>(bytes, bytes + size));
  }
}

// Numbers are points; strings are CSS lengths, with points for a bare number. A side that is
// absent or of another type falls back to "size" if there is one. The result lies between 0 and
// kMaxImageSide.
double SimpleTemplateNode::ReadImageWidthHeight(const WorkerVar& dictionary, const char* key) const {
  const WorkerVar v = dictionary.GetMember(key);
  double points = 0;
  bool ok = false;
  if (v.GetType() == WorkerVar::kInt || v.GetType() == WorkerVar::kDouble) {
    points = v.GetType() == WorkerVar::kInt ? v.AsInt() : v.AsDouble();
    ok = true;
  } else if (v.GetType() == WorkerVar::kString) {
    const iTextStyle* own = m_style.Resolve();
    SimpleFlowDocument* doc = GetDocument();
    const iTextStyle* base = doc != nullptr ? doc->GetStyleManager().GetDefaultTextStyle() : nullptr;
    // "rem" follows the document's default text style, or 12 points when there is none; "em"
    // follows the tag's own style and falls back to rem. With a 10 point tag, "2em" is 20 points.
    const double rem = base != nullptr ? base->GetFontSize() : 12.0;
    const double em = own != nullptr ? own->GetFontSize() : rem;
    ok = ReadTemplateCSSLength(v.AsStringRef(), em, rem, StringRef("pt"), points);
    KYV_TEMPLATE_CHECK(ok, "Template error: CSS parse error: '%s'", v.AsString().c_str());
  } else if (std::string(key) != "size" && dictionary.HasMember("size")) {
    // The key test above ends the recursion after one step: a "size" that is itself unusable goes
    // on to the check below.
    return ReadImageWidthHeight(dictionary, "size");
  }
  KYV_TEMPLATE_CHECK(ok, "Template error: Invalid type for image %s", key);
  // Clamping would let NaN through, since its comparisons are all false, so non-finite values
  // become 0 first. After that -5 becomes 0 and 20000 becomes 14400.
  if (!std::isfinite(points)) points = 0;
  return std::clamp(points, 0.0, kMaxImageSide);
}

void SimpleTemplateNode::ProcessImageUrl(const WorkerVar& value, SimpleImage& image, Template::Context&) {
  KYV_TEMPLATE_CHECK(value.GetType() == WorkerVar::kString, "Template error: The image_url property must be a string");
  const std::string text = value.AsString();
  // Inline data is decoded here; every other reference is read when the
  // image is drawn, under the document's image reference policy (folders
  // it may read from, downloads off unless allowed, the byte cap).
  if (text.size() > 5 && StringRef(text).SubStr(0, 5).EqualsNoCase(StringRef("data:"))) {
    const size_t comma = text.find(',');
    // The backward search starts at the comma, so the marker must belong to the header and not to
    // the payload. Data text without a comma or marker falls through and is set as the image's
    // name.
    if (comma != std::string::npos && text.rfind(";base64", comma) != std::string::npos) {
      const std::string bytes = Base64Decode(text.substr(comma + 1));
      SimpleFlowDocument* doc = GetDocument();
      const UInt64 cap = doc != nullptr ? doc->GetImageReferencePolicy().max_image_bytes
                                        : ImageReferencePolicy::kDefaultMaxImageBytes;
      // The cap applies to the decoded bytes. When nothing decodes or the cap is exceeded, the
      // image is left without data, and the return below keeps the long inline text from becoming
      // its name.
      if (!bytes.empty() && bytes.size() <= cap)
        image.SetOwnedData(std::make_shared<const std::vector<UInt8>>(bytes.begin(), bytes.end()));
      return;
    }
  }
  image.SetName(StringRef(text));
}

void SimpleTemplateNode::ProcessQrCode(const WorkerVar& value, const WorkerVar& dictionary, SimpleBox&,
                                       SimpleImage& image) {
  KYV_TEMPLATE_CHECK(value.GetType() == WorkerVar::kString, "Template error: The qr_code property must be a string");
  const std::string text = value.AsString();
  KYV_TEMPLATE_CHECK(!text.empty(), "Template error: The qr_code property must be non-empty");
  const Int32 level = ReadEccLevel(dictionary);
  // Encoded once here, so that a text too long for any symbol fails the
  // fill naming its tag instead of failing the layout.
  std::vector<bool> modules;
  Int32 side = 0;
  KYV_TEMPLATE_CHECK(EncodeQRCode(StringRef(text), level, modules, side) && side > 0,
                     "Template error: The qr_code text is too long for a QR code. Tag: '%s'.",
                     m_tag.GetText().c_str());
  // The image keeps the text and level; the modules encoded above served just to prove that a
  // symbol exists.
  image.SetQRCode(StringRef(text));
  image.SetECCLevel(level);
}

Int32 SimpleTemplateNode::ReadEccLevel(const WorkerVar& dictionary) const {
  const WorkerVar v = dictionary.GetMember("error_correction_level");
  // Without the property the level is 2, the same as "Q".
  if (v.GetType() == WorkerVar::kEmpty) return 2;
  if (v.GetType() == WorkerVar::kString) {
    const StringRef s = v.AsStringRef();
    if (s.Size() == 1) {
      const char* levels = "LMQH";
      // The position in the string is the level, so "L" gives 0 and "H" gives 3. The match is
      // case-sensitive: "h" ends in the error below.
      for (Int32 i = 0; i < 4; ++i)
        if (s[0] == levels[i]) return i;
    }
  } else if (v.GetType() == WorkerVar::kInt || v.GetType() == WorkerVar::kDouble) {
    const Int32 n = v.AsInt();
    if (n >= 0 && n <= 3) return n;
  }
  KYV_TEMPLATE_CHECK(false,
                     "Template error: The %s property must be one of: 'L' or 0 (lowest error correction), 'M' or 1, "
                     "'Q' or 2, or 'H' or 3 (highest error correction).",
                     "error_correction_level");
  return 2;
}

// ---- Tables -------------------------------------------------------------------------------

void SimpleTemplateNode::TemplateTableCells(const WorkerVar& rows, Template::Context& context) {
  // Fills existing rows from the tag's cell downwards and adds none. With the tag in row 2, column
  // 1, three data rows go to table rows 2, 3 and 4, each starting at column 1.
  KYV_TEMPLATE_CHECK(rows.GetType() == WorkerVar::kArray,
                     "Template error: Table cell directive input must be two-dimensional array");
  SimpleTableCell* cell = EnclosingCell(context);
  KYV_TEMPLATE_CHECK(cell != nullptr, "Template error: Table cell directive outside of predefined table cell");
  SimpleTable* table = cell->GetTable();
  CellFiller filler(*this, context);
  for (UInt32 i = 0; i < rows.Size(); ++i) {
    const WorkerVar& row_data = rows.GetAt(i);
    KYV_TEMPLATE_CHECK(row_data.GetType() == WorkerVar::kArray,
                       "Template error: Table cells directive input data must be a two-dimensional array");
    // Data rows past the table's last row have nowhere to go.
    const UInt64 index = static_cast<UInt64>(cell->GetRow()) + i;
    // The index is 64 bits wide so that row plus offset cannot wrap before it is compared with the
    // row count; the narrowing cast follows that test. A cell without a table also gives null and
    // ends the loop.
    SimpleTableRow* row = table != nullptr && index < table->NumRows() ? table->Row(static_cast<UInt32>(index)) : nullptr;
    if (row == nullptr) break;
    row->AutoFillRow(&filler, row_data, cell->GetColumn(), 0);
  }
}

void SimpleTemplateNode::TemplateInsertRows(const WorkerVar& rows, Template::Context& context) {
  SimpleTableCell* cell = EnclosingCell(context);
  KYV_TEMPLATE_CHECK(rows.GetType() == WorkerVar::kArray,
                     "Template error: Insert rows directive input must be two-dimensional array");
  KYV_TEMPLATE_CHECK(cell != nullptr, "Template error: Insert rows directive outside of predefined table cell");
  KYV_TEMPLATE_CHECK(cell->GetColumn() == 0, "Template error: Use the first column to insert rows");
  SimpleTable* table = cell->GetTable();
  SimpleTableRow* templ = table != nullptr ? table->Row(cell->GetRow()) : nullptr;
  // The row is null when the table is, so this check covers both and the table is used without
  // further tests below.
  KYV_TEMPLATE_CHECK(templ != nullptr, "Template error: Insert rows directive outside of predefined table cell");
  // A row that already carries the flag came from a fill, so it cannot serve as the template for
  // another insertion.
  KYV_TEMPLATE_CHECK((templ->GetFlags() & TemplateFlag::kInserted) == 0,
                     "Template error: Can have only a single insert row directive per cell");
  const UInt32 n = rows.Size();
  // The size is taken from the template row before the insertion. Room for all copies is asked for
  // up front, in 64 bits: 7 elements times 100 rows is 700. The copies are noted after they exist,
  // while elements that the filler adds are counted by the filler itself.
  const UInt64 per_row = CountElements(*templ);
  context.CheckRoomFor(per_row * n);
  CellFiller filler(*this, context);
  const UInt32 index = cell->GetRow();
  table->TemplateInsertRows(&filler, index, rows, 0);
  context.NoteCreated(per_row * n);
  // The walk goes on after the inserted rows (after the template row when
  // there were none), without filling them again.
  iContentElement* last = templ;
  // With the tag in row 3 and two data rows, the walk resumes after row 4. The test for n keeps
  // the subtraction from stepping back before the template row when there is no data.
  if (n != 0 && index + n - 1 < table->NumRows()) last = table->Row(index + n - 1);
  context.resume_path.clear();
  // Keeps the ancestors above the table, then adds the table and the last row. The old row, cell,
  // paragraph and node are dropped, so the walk does not descend into them again.
  for (iContentElement* e : context.path) {
    if (e == table) break;
    context.resume_path.push_back(e);
  }
  context.resume_path.push_back(table);
  context.resume_path.push_back(last);
}

// ---- Markup -------------------------------------------------------------------------------

void SimpleTemplateNode::InsertMarkupHere(const std::string& text, Int32 kind, Template::Context& context) {
  // The tag is hidden before the text is looked at, so empty markup simply makes the tag
  // disappear.
  SetFlags(TemplateFlag::kRemoved);
  if (text.empty()) return;
  iContentNode* parent = GetParent();
  KYV_TEMPLATE_CHECK(parent != nullptr, "Template error: Markup outside of a paragraph");
  // Works on a copy so that the walk's own path stays as it is. This node is taken off because the
  // insertion run becomes its sibling: [..., paragraph, node] turns into [..., paragraph, run].
  std::vector<iContentElement*> stack = context.path;
  if (!stack.empty() && stack.back() == this) stack.pop_back();
  SimpleTextRun* insertion = nullptr;
  if (SimpleTextRun* run = FirstTextRun(*this)) {
    // Copying the tag's run carries over its formatting. Option bit 1, which CloneInto clears to
    // keep a run's text, is set here so that the tag's text is not copied.
    insertion = static_cast<SimpleTextRun*>(run->CloneInto(*parent, 1, 2, Where(static_cast<const iConstElement*>(this))));
  } else {
    SimpleFlowDocument& doc = context.Document();
    // Without a run to copy, an empty one gets the node's style and goes in at the same place
    // relative to this node as the copy would.
    insertion = doc.New<SimpleTextRun>(parent, StringRef());
    insertion->GetTextStyleRef() = m_style;
    if (parent->InsertChild(insertion, 2, Where(static_cast<const iConstElement*>(this))) == nullptr) {
      SimpleFlowDocument::DestroyElement(insertion);
      insertion = nullptr;
    }
  }
  KYV_TEMPLATE_CHECK(insertion != nullptr, "Template error: Markup outside of a paragraph");
  insertion->SetFlags(TemplateFlag::kInserted);
  context.NoteCreated(1);
  stack.push_back(insertion);
  Template::InsertMarkup(StringRef(text), kind, context.Document(), stack, context);
  // A run the writer left empty is taken out again. The run is asked for its current parent
  // because the writer may have moved it while splitting the paragraph.
  if (insertion->GetText().IsEmpty() && insertion->GetParent() != nullptr)
    insertion->GetParent()->RemoveChild(insertion);
}

// ---- CSS lengths --------------------------------------------------------------------------

bool ReadTemplateCSSLength(StringRef text, double em, double rem, StringRef unit, double& points) {
  // Reads an optional sign, digits with an optional point, and a unit, after trimming blanks at
  // both ends: " 1.5IN " gives 1.5 and "in", so 108 points. A blank between number and unit, as in
  // "12 pt", is rejected.
  std::string s = text.ToStdString();
  const auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f'; };
  while (!s.empty() && blank(s.back())) s.pop_back();
  size_t start = 0;
  while (start < s.size() && blank(s[start])) ++start;
  s = s.substr(start);
  if (s.empty()) return false;
  size_t i = 0;
  if (s[i] == '+' || s[i] == '-') ++i;
  bool digits = false;
  while (i < s.size() && s[i] >= '0' && s[i] <= '9') ++i, digits = true;
  if (i < s.size() && s[i] == '.') {
    ++i;
    while (i < s.size() && s[i] >= '0' && s[i] <= '9') ++i, digits = true;
  }
  // Digits on either side of the point suffice, so ".5" and "5." pass while "." and "+" do not.
  if (!digits) return false;
  // Converts just the part scanned above. Exponents are not scanned, so "1em" is read as 1 and
  // "em", and "1e3" fails on the unknown unit "e3".
  const double number = std::strtod(s.substr(0, i).c_str(), nullptr);
  std::string u = s.substr(i);
  // The cast is needed because tolower is undefined for negative character values.
  for (char& c : u) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  // The caller's unit is not lowercased, so it must be passed in lower case, as "pt" is for
  // images.
  if (u.empty()) u = unit.ToStdString();
  // The factor is the number of points in one unit: "16px" gives 12 and "2.54cm" gives 72.
  double factor = 0;
  if (u == "pt") factor = 1;
  else if (u == "px") factor = 0.75;
  else if (u == "in") factor = 72;
  else if (u == "cm") factor = 72 / 2.54;
  else if (u == "mm") factor = 72 / 25.4;
  else if (u == "pc") factor = 12;
  else if (u == "em") factor = em;
  else if (u == "rem") factor = rem;
  else return false;
  // Negative lengths are returned as they are, so a caller that needs a range must clamp. The
  // output is written even when the product overflows and the result is false; the earlier
  // failures leave it untouched.
  points = number * factor;
  return std::isfinite(points);
}

}  // namespace Layout
}  // namespace kyv
