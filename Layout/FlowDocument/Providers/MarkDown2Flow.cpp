/*
 * Builds a flow document from Markdown text. The base handler walks the parsed text and calls the
 * Enter, Exit and leaf methods here, which add paragraphs, groups, tables and pictures under the
 * innermost open model node. A stack of open Markdown elements remembers how many nodes each one
 * pushed, so that leaving an element closes just those. Counters and stacks for emphasis, links
 * and lists give later text its look. MarkDown2Flow wraps this: asking for the complete or
 * remaining document runs the walk, while the raw document is returned without it.
 */
#include "Layout/FlowDocument/Providers/MarkDown2Flow.h"

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "Layout/FlowDocument/FlowModel.h"
#include "Layout/FlowDocument/SimpleBoxBorder.h"
#include "Layout/FlowDocument/SimpleParagraphStyle.h"
#include "Layout/FlowDocument/SimpleTable.h"
#include "Layout/FlowDocument/SimpleTextStyle.h"
#include "Layout/FlowDocument/StyleManager.h"
#include "Layout/FlowDocument/Template/MarkdownHandler.h"
#include "Layout/FlowDocument/TextUtf8.h"
#include "Layout/FlowDocument/impl/PaginationDescription.h"

namespace kyv {
namespace Layout {

namespace {

// Headings and list items scale from this size, and the constant below is the unit for most
// vertical spacing and for the quote indent.
constexpr double kBaseFontSize = 32.0 / 3.0;  // 10.666... pt
constexpr double kBaseSpacing = 14.0;
constexpr double kPictureDpi = 72.0;
// Side numbers of box borders.
constexpr Int32 kLeft = 0, kRight = 2, kBottom = 3;

// Callers work in points; borders and box padding are stored in the model's own units.
Fwips ToFwips(double points) { return PointsToUnits(points); }

// The parser passes some malformed UTF-8 through; the model keeps only
// well-formed text, so such sequences become U+FFFD.
std::string WellFormed(StringRef text) {
  if (IsValidUtf8(text)) return text.ToStdString();
  std::string out;
  out.reserve(text.Size());
  // Utf8Next moves pos forward itself, which is why the loop header has no step.
  for (UInt32 pos = 0; pos < text.Size();) Utf8Append(out, Utf8Next(text, pos));
  return out;
}

// Width and distance are in points, and the colour is ARGB.
void SetBorder(SimpleBorder& b, double width, double distance, UInt32 argb) {
  b.SetThickness(ToFwips(width));
  b.SetOffset(ToFwips(distance));
  b.SetColor(argb);
}

UInt32 Read16BE(const UInt8* p) { return (static_cast<UInt32>(p[0]) << 8) | p[1]; }
UInt32 Read32BE(const UInt8* p) { return (Read16BE(p) << 16) | Read16BE(p + 2); }
UInt32 Read16LE(const UInt8* p) { return (static_cast<UInt32>(p[1]) << 8) | p[0]; }

// The pixel size from the picture's header (PNG, JPEG, GIF, BMP); false for
// other data or a damaged header.
bool ReadPixelSize(const std::vector<UInt8>& d, Int64& width, Int64& height) {
  const size_t n = d.size();
  const UInt8* p = d.data();
  // The signature takes 8 bytes, then the first chunk's length and type take 4 each, which puts
  // the width at 16 and the height at 20.
  if (n >= 24 && p[0] == 0x89 && p[1] == 'P' && p[2] == 'N' && p[3] == 'G') {
    width = Read32BE(p + 16);
    height = Read32BE(p + 20);
    return true;
  }
  if (n >= 10 && p[0] == 'G' && p[1] == 'I' && p[2] == 'F') {
    width = Read16LE(p + 6);
    height = Read16LE(p + 8);
    return true;
  }
  if (n >= 26 && p[0] == 'B' && p[1] == 'M') {
    width = static_cast<Int32>(Read16LE(p + 18) | (Read16LE(p + 20) << 16));
    // A BMP stored from the top down has a negative height, so the sign is dropped. Widening
    // before the absolute value keeps even the smallest 32-bit number representable.
    height = std::llabs(static_cast<Int32>(Read16LE(p + 22) | (Read16LE(p + 24) << 16)));
    return true;
  }
  // JPEG keeps its size in a frame header at no fixed place, so the segments are walked one by one
  // until it turns up.
  if (n >= 4 && p[0] == 0xFF && p[1] == 0xD8) {
    size_t at = 2;
    while (at + 4 <= n) {
      if (p[at] != 0xFF) return false;
      const UInt8 marker = p[at + 1];
      // Any number of 0xFF bytes may come before a marker, so the walk moves on by one.
      if (marker == 0xFF) {
        ++at;
        continue;
      }
      // These markers stand alone with no length field; reading one would take the following bytes
      // for a length.
      if (marker == 0xD8 || marker == 0x01 || (marker >= 0xD0 && marker <= 0xD7)) {
        at += 2;
        continue;
      }
      const size_t length = Read16BE(p + at + 2);
      // C4, C8 and CC lie in the frame header range but are not frame headers, so they are skipped
      // like other segments.
      const bool sof = marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 && marker != 0xCC;
      if (sof) {
        if (at + 9 > n) return false;
        // After the marker (2 bytes), length (2) and precision (1) come the height and then the
        // width, two bytes each; hence the 9 bytes required above.
        height = Read16BE(p + at + 5);
        width = Read16BE(p + at + 7);
        return true;
      }
      if (length < 2) return false;
      // The length counts its own two bytes but not the marker's. A length under 2 is refused
      // above as damaged.
      at += 2 + length;
    }
  }
  return false;
}

// Numbering in letters without a zero digit, hence the v - 1. 1 gives "a" and 26 gives "z"; for 27
// the remainder gives "a" and v becomes 1, which puts another "a" in front: "aa".
std::string Letters(Int32 n) {
  std::string s;
  for (Int64 v = n; v > 0; v = (v - 1) / 26) s.insert(s.begin(), static_cast<char>('a' + (v - 1) % 26));
  return s;
}

// Takes the largest part that fits until nothing is left, so the table must stay in falling order
// with the subtractive pairs in place: 1994 gives m, cm, xc, iv, or "mcmxciv". Numbers outside 1
// to 3999 are written in digits.
std::string Roman(Int32 n) {
  if (n <= 0 || n >= 4000) return std::to_string(n);
  static const struct {
    Int32 value;
    const char* text;
  } kParts[] = {{1000, "m"}, {900, "cm"}, {500, "d"}, {400, "cd"}, {100, "c"}, {90, "xc"}, {50, "l"},
                {40, "xl"},  {10, "x"},   {9, "ix"},  {5, "v"},   {4, "iv"},  {1, "i"}};
  std::string s;
  for (const auto& part : kParts) {
    while (n >= part.value) {
      s += part.text;
      n -= part.value;
    }
  }
  return s;
}

}  // namespace

// Markers of list items: ordered items by depth in digits, letters and roman
// numerals; bullets by depth. Each ends in a tab to the text indent.
std::string MarkdownItemMarker(bool ordered, Int32 number, Int32 depth) {
  if (ordered) {
    // Item 4 is "4" at depth 0, "d" at depth 1 and "iv" from depth 2 on.
    const std::string n = depth == 0 ? std::to_string(number) : depth == 1 ? Letters(number) : Roman(number);
    return n + ".\t";
  }
  static const char* const kBullets[4] = {"\xE2\x80\xA2", "\xE2\x97\xA6", "\xE2\x96\xAA", "\xE2\x96\xAB"};
  // Depths beyond the fourth bullet reuse it.
  return std::string(kBullets[std::min(depth, 3)]) + "\t";
}

// The indent a list level adds, the room for its marker, and the factor on the base font size.
struct MdListStyle {
  double step;
  double marker_width;
  double font_scale;
};

// The node pointers kept here do not own anything; the nodes belong to the document. The bottom
// entries of m_nodes and m_open are set up by the constructor and stand for the section itself, so
// both stacks have something at the back during the walk.
class MarkdownToFlowImpl : public cmark::MarkdownHandler {
public:
  MarkdownToFlowImpl(StringRef text, bool allow_web, StringRef font_face, const ImageReferencePolicy* pictures);

  void Build() {
    if (!m_complete) Walk();
  }
  SimpleFlowDocument& Doc() { return *m_doc; }
  PaginationDescription& Description() { return m_description; }
  bool IsComplete() const { return m_complete; }

  void OnEnter(Int32 type) override;
  void OnExit(Int32 type) override;
  void UnhandledBranchItem() override;
  void UnhandledLeafItem() override;
  void EnterParagraph() override;
  void EnterHeading(Int32 level) override;
  void EnterBlockQuote() override;
  void EnterList(bool ordered) override;
  void EnterItem() override;
  void EnterEmph() override { ++m_emph; }
  void EnterStrong() override { ++m_strong; }
  void EnterStrikethrough() override { ++m_strike; }
  void EnterLink() override;
  void EnterImage() override;
  void Text(const char* text, size_t length) override;
  void LineBreak() override;
  void HtmlBlock() override;
  void CodeBlock() override;
  void ThematicBreak() override;

private:
  // The state of one open list. A nested list starts from a copy of the enclosing record, so its
  // indents add up.
  struct ListRecord {
    Int32 depth = 0;
    Int32 next_number = 1;
    double start_indent = 0;
    double text_indent = 0;
    bool ordered = false;
  };
  // The type is stored on entry so that OnExit can undo the right state, and pushed tells it how
  // many nodes to close.
  struct OpenElement {
    Int32 pushed = 0;
    std::string type;
  };

  iContentNode* Top() const { return m_nodes.back(); }
  // Where block elements go: the innermost open node that is no paragraph
  // (the model nests no paragraph in a paragraph).
  iContentNode* BlockParent() const {
    for (size_t i = m_nodes.size(); i-- > 0;)
      if (!IsA(m_nodes[i], ElementKind::kParagraph)) return m_nodes[i];
    return m_nodes.front();
  }
  // A new paragraph in the block parent, in its paragraph style (a quote's
  // look inside a block quote, the default elsewhere).
  SimpleParagraph* AddBlockParagraph() {
    iContentNode* parent = BlockParent();
    // An empty style reference means the parent sets no look of its own. A quote's style is
    // copied, so changing one paragraph leaves the quote and its other paragraphs alone.
    return parent->GetStyleReference().IsEmpty() ? parent->AddParagraph()
                                                  : parent->AddParagraph(CopyOf(parent->GetParagraphStyle()));
  }
  // Each node that goes on the stack must come through here, so that the count of the open element
  // matches what OnExit pops.
  void Push(iContentNode* node) {
    m_nodes.push_back(node);
    ++m_open.back().pushed;
  }
  SimpleParagraph* CurrentTextNode();
  SimpleTextRun* AddRun(SimpleParagraph& p, StringRef text);
  StyleRef<iParagraphStyle> CopyOf(const iParagraphStyle* style);
  void TableItem(const std::string& part);
  void FinishTable();
  bool FetchPicture(StringRef url, std::vector<UInt8>& bytes);

  // First, so that the style references below go before their manager.
  std::unique_ptr<SimpleFlowDocument> m_doc;
  std::vector<iContentNode*> m_nodes;
  std::vector<OpenElement> m_open;
  std::vector<MdListStyle> m_markers;
  std::vector<ListRecord> m_lists;
  StyleRef<iTextStyle> m_code_style;
  // In reverse order of level: index 5 is a level 1 heading and index 0 level 6.
  StyleRef<iParagraphStyle> m_headings[6];
  PaginationDescription m_description;
  std::vector<SimpleTable*> m_tables;
  // Rows begun in the current table, counting the one being filled, so it is 1 throughout the
  // first row.
  Int32 m_rows_seen = 0;
  // Counters rather than flags, so that the end of an inner element does not switch off an outer
  // one of the same kind.
  Int32 m_strong = 0, m_emph = 0, m_strike = 0, m_image = 0;
  std::vector<std::string> m_links;
  bool m_complete = false;
  // Owns the picture bytes. The vectors sit behind pointers so that their addresses stay put when
  // this list grows.
  std::vector<std::unique_ptr<std::vector<UInt8>>> m_pictures;
  std::string m_font_face;
  ImageReferencePolicy m_policy;
  bool m_have_policy;
};

MarkdownToFlowImpl::MarkdownToFlowImpl(StringRef text, bool allow_web, StringRef font_face,
                                       const ImageReferencePolicy* pictures)
    : MarkdownHandler(text.Data(), text.Size()),
      m_doc(std::make_unique<SimpleFlowDocument>()),
      m_font_face(font_face.ToStdString()),
      m_have_policy(pictures != nullptr) {
  // Each Markdown level may open up to three flow nodes (a table cell, its
  // box and paragraph); this keeps the tree inside the model's depth.
  SetMaxDepth(64);
  if (pictures != nullptr) m_policy = *pictures;
  // Downloads need both the caller's permission and a downloader, whatever the policy passed in
  // says.
  m_policy.allow_downloads = allow_web && m_policy.downloader != nullptr;
  SimpleFlowDocument& doc = *m_doc;
  doc.GetDefaultSectionDescription().SetMargins(72, 72, 72, 72);
  // Taken after the margins are set, so that pagination works with the same page as the document.
  m_description.SetDefaultSectionDescription(doc.GetDefaultSectionDescription());
  m_nodes.push_back(doc.GetCurrentSection());
  m_open.push_back(OpenElement());
  FrugalStyleManager& styles = doc.GetStyleManager();
  SimpleParagraphStyle base;
  base.CopyParagraphFormatting(*styles.GetDefaultParagraphStyle(), false);
  base.SetSpaceBefore(kBaseSpacing);
  base.SetSpaceAfter(kBaseFontSize);
  base.SetLineHeightMultiple(1.5);
  base.SetStartIndent(0);
  base.SetTextIndent(0);
  base.SetFontFace(StringRef("Georgia"));
  base.SetFontSize(kBaseFontSize);
  base.SetColor(ColorValue{0xFF24292Eu, false});
  // Must come before the headings are made, because they copy the default style they find.
  styles.SetDefaultParagraphStyle(base);
  m_code_style = styles.CreateTextStyle();
  m_code_style->SetFontFace(StringRef("Consolas"));
  m_code_style->SetFontSize(kBaseFontSize);
  for (Int32 i = 0; i < 6; ++i) {
    StyleRef<iParagraphStyle> h = CopyOf(styles.GetDefaultParagraphStyle());
    // Sizes grow with the square root of the index. Level 6 (i = 0) gets spacing of about 15.3 and
    // a font size of about 13.1; level 1 (i = 5) gets about 23.0 and 21.3.
    const double spacing = std::sqrt(0.3 * i + 1.2) * kBaseSpacing;
    h->SetSpaceBefore(spacing);
    h->SetSpaceAfter(spacing);
    h->SetFontSize(std::sqrt(0.5 * i + 1.5) * kBaseFontSize);
    h->SetFontFace(StringRef("Segoe UI"));
    h->SetBold(true);
    // Indexes 3 to 5 are levels 3 to 1, so the three largest headings are underlined.
    if (i >= 3) SetBorder(h->GetBordersForEdit()->GetBorder(kBottom), 1, 0, 0xFF606060u);
    m_headings[i] = h;
  }
  m_markers.push_back(MdListStyle{30, 10, 1.0});
}

// Gives a style of its own to whoever is going to change it; a null style means a copy of the
// default.
StyleRef<iParagraphStyle> MarkdownToFlowImpl::CopyOf(const iParagraphStyle* style) {
  FrugalStyleManager& styles = m_doc->GetStyleManager();
  return style != nullptr ? styles.CreateParagraphStyle(*style) : styles.CreateParagraphStyle(*styles.GetDefaultParagraphStyle());
}

void MarkdownToFlowImpl::OnEnter(Int32 type) {
  // The record goes on first, because Push adds to the last one and the base call may enter an
  // element that pushes nodes.
  m_open.push_back(OpenElement{0, CurrentTypeString()});
  MarkdownHandler::OnEnter(type);
}

void MarkdownToFlowImpl::OnExit(Int32 type) {
  (void)type;
  OpenElement& open = m_open.back();
  const std::string& t = open.type;
  if (t == "strong") {
    --m_strong;
  } else if (t == "emph") {
    --m_emph;
  } else if (t == "strikethrough") {
    --m_strike;
  } else if (t == "link") {
    if (!m_links.empty()) m_links.pop_back();
  } else if (t == "image") {
    --m_image;
  } else if (t == "list") {
    if (!m_lists.empty()) m_lists.pop_back();
  } else if (t == "table") {
    FinishTable();
  }
  // The size test keeps the section at the bottom of the stack, so there is a block parent left.
  for (Int32 i = 0; i < open.pushed && m_nodes.size() > 1; ++i) m_nodes.pop_back();
  m_open.pop_back();
}

// Text outside an open paragraph gets a new one. It is not pushed, so the next piece of such text
// starts another.
SimpleParagraph* MarkdownToFlowImpl::CurrentTextNode() {
  if (IsA(Top(), ElementKind::kParagraph)) return static_cast<SimpleParagraph*>(Top());
  return AddBlockParagraph();
}

SimpleTextRun* MarkdownToFlowImpl::AddRun(SimpleParagraph& p, StringRef text) {
  return p.AddTextRun(StringRef(WellFormed(text)));
}

void MarkdownToFlowImpl::EnterParagraph() {
  // Inside a list item the item's paragraph is already open, so the text joins it after the
  // marker. Nothing is pushed, and leaving this element pops nothing.
  if (IsA(Top(), ElementKind::kParagraph)) return;
  Push(AddBlockParagraph());
}

void MarkdownToFlowImpl::EnterHeading(Int32 level) {
  // Level 1 maps to 5, level 2 to 4 and level 6 to 0; levels out of range take the nearest end.
  const Int32 index = level <= 1 ? 5 : level >= 6 ? 0 : 6 - level;
  Push(BlockParent()->AddParagraph(CopyOf(m_headings[index].Resolve())));
}

void MarkdownToFlowImpl::EnterBlockQuote() {
  // A group whose paragraph style the quote's paragraphs and items copy;
  // a quote in a quote is indented once more.
  iContentNode* parent = BlockParent();
  const bool in_quote = !parent->GetStyleReference().IsEmpty();
  StyleRef<iParagraphStyle> style = CopyOf(parent->GetParagraphStyle());
  // 21 points for a quote and 42 for a quote inside it.
  style->SetStartIndent((in_quote ? parent->GetParagraphStyle()->GetStartIndent() : 0) + 1.5 * kBaseSpacing);
  style->SetColor(ColorValue{0xFF777777u, false});
  SetBorder(style->GetBordersForEdit()->GetBorder(kLeft), 4, 1.1 * kBaseSpacing, 0xFFDDDDDDu);
  SimpleGroup* quote = parent->AddGroup();
  // The style reference is what marks the group as a quote: EnterBlockQuote and AddBlockParagraph
  // both look for it in the parent.
  quote->SetStyleReference(style);
  Push(quote);
}

void MarkdownToFlowImpl::EnterList(bool ordered) {
  ListRecord r;
  if (!m_lists.empty()) {
    r = m_lists.back();
    ++r.depth;
  }
  // A start number of zero or less becomes 1, so the letters and numerals have something to write.
  r.next_number = std::max(1, CurrentListStart());
  const MdListStyle& marker = m_markers[static_cast<size_t>(r.depth) % m_markers.size()];
  // At the top level the start indent is 30 and the text indent 10 - 30 = -20, which hangs the
  // marker to the left of the text. One level deeper the start indent is 60, with the same -20.
  r.start_indent += marker.step;
  r.text_indent = marker.marker_width - marker.step;
  r.ordered = ordered;
  m_lists.push_back(r);
}

void MarkdownToFlowImpl::EnterItem() {
  if (IsA(Top(), ElementKind::kParagraph) && m_nodes.size() > 1) {
    // The enclosing item's paragraph: the item that pushed it no longer
    // owns it, so that its exit pops nothing else.
    m_nodes.pop_back();
    // Starts below the item being entered. For a list inside an item, the outer item's count goes
    // from 1 to 0 here; without that, its exit would pop a node belonging to something else.
    for (size_t i = m_open.size() - 1; i-- > 0;) {
      if (m_open[i].pushed > 0) {
        --m_open[i].pushed;
        break;
      }
    }
  }
  // An item without a list is treated as a top-level bullet, with the same indents EnterList works
  // out for depth 0.
  if (m_lists.empty()) m_lists.push_back(ListRecord{0, 1, 30, -20, false});
  ListRecord& list = m_lists.back();
  iContentNode* parent = BlockParent();
  StyleRef<iParagraphStyle> style = CopyOf(parent->GetParagraphStyle());
  // Full spacing goes before item 1 of an outer list. Later items, nested ones and lists that
  // begin at another number sit closer, at 4.2.
  style->SetSpaceBefore(list.depth == 0 && list.next_number == 1 ? kBaseSpacing : 0.3 * kBaseSpacing);
  style->SetSpaceAfter(0.3 * kBaseSpacing);
  style->SetTextIndent(list.text_indent);
  style->SetStartIndent(list.start_indent);
  // The marker ends in a tab, and this stop lines up the first line with the following ones.
  style->SetDefaultTabStop(list.start_indent);
  const MdListStyle& marker = m_markers[(m_lists.size() - 1) % m_markers.size()];
  style->SetFontSize(marker.font_scale * kBaseFontSize);
  SimpleParagraph* item = parent->AddParagraph(style);
  Push(item);
  const Int32 number = list.next_number;
  // Stops at the largest 32-bit value instead of overflowing.
  if (list.next_number < 0x7FFFFFFF) ++list.next_number;
  AddRun(*item, StringRef(MarkdownItemMarker(list.ordered, number, list.depth)));
}

void MarkdownToFlowImpl::EnterLink() { m_links.push_back(CurrentUrl().ToStdString()); }

bool MarkdownToFlowImpl::FetchPicture(StringRef url, std::vector<UInt8>& bytes) {
  // Without a policy from the caller, and with no downloads allowed, no reference is resolved at
  // all.
  if (!m_have_policy && !m_policy.allow_downloads) return false;
  std::string why;
  return ResolveImageReference(url, m_policy, bytes, why);
}

void MarkdownToFlowImpl::EnterImage() {
  // Counted before anything can fail, because OnExit takes it off again whether or not a picture
  // was added.
  ++m_image;
  auto bytes = std::make_unique<std::vector<UInt8>>();
  if (!FetchPicture(CurrentUrl(), *bytes) || bytes->empty()) return;
  Int64 px_w = 0, px_h = 0;
  // Zero or unknown sizes are turned away, since the scale below divides by them.
  if (!ReadPixelSize(*bytes, px_w, px_h) || px_w <= 0 || px_h <= 0) return;
  const double natural_w = static_cast<double>(px_w) * 72.0 / kPictureDpi;
  const double natural_h = static_cast<double>(px_h) * 72.0 / kPictureDpi;
  const SimpleSectionDescription& page = m_doc->GetDefaultSectionDescription();
  // The 1.0 keeps small pictures from being enlarged. If the page offered 468 by 648 points, a
  // picture of 936 by 400 would get the factor 0.5 and become 468 by 200.
  const double scale = std::min({1.0, page.GetContentWidth() / natural_w, page.GetContentHeight() / natural_h});
  const double w = natural_w * scale, h = natural_h * scale;
  // The picture stands in the line as an inline object of its own size.
  SimpleImage* image = CurrentTextNode()->AddImage();
  image->SetWidth(w);
  image->SetHeight(h);
  image->SetData(bytes->data(), static_cast<UInt32>(bytes->size()));
  // Moving the pointer leaves the bytes where they are, so the address given to SetData stays
  // valid while this object keeps them.
  m_pictures.push_back(std::move(bytes));
}

void MarkdownToFlowImpl::Text(const char* text, size_t length) {
  SimpleParagraph* p = CurrentTextNode();
  // Inside an image the text is its description, and a space is written in its place.
  if (m_image > 0) {
    AddRun(*p, StringRef(" "));
    return;
  }
  const StringRef t(text, static_cast<UInt32>(length));
  SimpleTextRun* run = nullptr;
  if (!m_links.empty()) {
    run = p->AddHyperLinkTextRun(StringRef(WellFormed(t)), StringRef(m_links.back()));
  } else {
    run = AddRun(*p, t);
  }
  const iParagraphStyle* ps = p->GetParagraphStyle();
  SimpleTextStyle style;
  // Begins with the paragraph's own text formatting, so a bold heading or a gray quote keeps its
  // look; the lines below add to it. The link colour comes last and replaces the paragraph's
  // colour.
  style.CopyFormatting(ps != nullptr ? static_cast<const iTextStyle&>(*ps)
                                     : static_cast<const iTextStyle&>(*m_doc->GetDefaultParagraphStyle()),
                       false);
  if (!m_font_face.empty()) style.SetFontFace(StringRef(m_font_face));
  if (m_strong > 0) style.SetBold(true);
  if (m_emph > 0) style.SetItalic(true);
  if (m_strike > 0) style.SetStrikeout(true);
  if (!m_links.empty()) style.SetColor(ColorValue{0xFF0000FFu, false});
  run->GetTextStyleRef() = m_doc->GetStyleManager().CreateTextStyle(style);
}

void MarkdownToFlowImpl::LineBreak() { AddRun(*CurrentTextNode(), StringRef("\n")); }

// The markup is shown as text in the code font on a light background, not interpreted. A font face
// chosen by the caller takes the place of the code font.
void MarkdownToFlowImpl::HtmlBlock() {
  SimpleParagraph* p = CurrentTextNode();
  SimpleTextRun* run = AddRun(*p, CurrentLiteral());
  StyleRef<iTextStyle> style = m_doc->GetStyleManager().CreateTextStyle(*m_code_style.Resolve());
  if (!m_font_face.empty()) style->SetFontFace(StringRef(m_font_face));
  style->SetBackgroundColor(0xFFF8F8F8u);
  run->GetTextStyleRef() = style;
}

void MarkdownToFlowImpl::CodeBlock() {
  std::string literal = CurrentLiteral().ToStdString();
  while (!literal.empty() && literal.back() == '\n') literal.pop_back();
  // The box is not pushed: a code block is a leaf, so nothing else is placed in it.
  SimpleBox* box = BlockParent()->AddBox();
  box->padding[0] = ToFwips(0.4 * kBaseSpacing);
  box->padding[2] = ToFwips(0.4 * kBaseSpacing);
  iBoxBorder& borders = box->EditBorders();
  for (Int32 side = 0; side < 4; ++side) SetBorder(borders.GetBorder(side), 1, 0, 0xFFC2C2C2u);
  borders.SetBackground(0xFFF8F8F8u);
  StyleRef<iParagraphStyle> style = CopyOf(m_doc->GetStyleManager().GetDefaultParagraphStyle());
  // Copied before the spacing is set, so that the spacing below has the last word.
  style->CopyFormatting(*m_code_style.Resolve(), false);
  style->SetSpaceBefore(0.4 * kBaseSpacing);
  style->SetSpaceAfter(0.4 * kBaseSpacing);
  SimpleParagraph* p = box->AddParagraph(style);
  SimpleTextRun* run = p->AddTextRun(StringRef(WellFormed(StringRef(literal))));
  run->GetTextStyleRef() = m_doc->GetStyleManager().CreateTextStyle(*m_code_style.Resolve());
  if (!m_font_face.empty()) run->GetTextStyleRef()->SetFontFace(StringRef(m_font_face));
}

// The line is the bottom border of an empty paragraph.
void MarkdownToFlowImpl::ThematicBreak() {
  StyleRef<iParagraphStyle> style = CopyOf(m_doc->GetStyleManager().GetDefaultParagraphStyle());
  style->SetSpaceBefore(1.2 * kBaseSpacing);
  style->SetSpaceAfter(1.2 * kBaseSpacing);
  SetBorder(style->GetBordersForEdit()->GetBorder(kBottom), 1, 0, 0xFF777777u);
  BlockParent()->AddParagraph(style);
}

void MarkdownToFlowImpl::UnhandledBranchItem() {
  const std::string type = CurrentTypeString();
  if (type.rfind("table", 0) == 0) {
    // Table parts arrive here under names like "table_row". Cutting six characters leaves "row",
    // and the plain "table" leaves an empty string, which opens the table.
    TableItem(type.size() > 6 ? type.substr(6) : std::string());
    return;
  }
  SimpleTextRun* run = AddRun(*CurrentTextNode(), StringRef("\nMissed " + type + " element (Branch)\n"));
  StyleRef<iTextStyle> style = m_doc->GetStyleManager().CreateTextStyle();
  style->SetColor(ColorValue{0xFF8080FFu, false});
  run->GetTextStyleRef() = style;
}

void MarkdownToFlowImpl::UnhandledLeafItem() {
  SimpleTextRun* run =
      AddRun(*CurrentTextNode(), StringRef("\nMissed " + CurrentTypeString() + " element (Leaf)\n"));
  StyleRef<iTextStyle> style = m_doc->GetStyleManager().CreateTextStyle();
  style->SetColor(ColorValue{0xFFFF8080u, false});
  run->GetTextStyleRef() = style;
}

void MarkdownToFlowImpl::TableItem(const std::string& part) {
  if (part.empty()) {
    SimpleTable* table = BlockParent()->AddTable();
    // At least one column, since FinishTable divides the page width among them.
    table->SetNumColumns(static_cast<UInt32>(std::max(1, CurrentTableColumns())));
    m_tables.push_back(table);
    Push(table);
    m_rows_seen = 0;
    return;
  }
  if (m_tables.empty()) return;
  SimpleTable* table = m_tables.back();
  if (part == "header" || part == "row") {
    // Rows go directly into the table and cells directly into a row; a part met elsewhere is
    // ignored.
    if (Top() != table) return;
    Push(table->AddRow());
    ++m_rows_seen;
    return;
  }
  if (part != "cell" || !IsA(Top(), ElementKind::kTableRow)) return;
  SimpleTableRow* row = static_cast<SimpleTableRow*>(Top());
  // A row gets no more cells than the table has columns.
  if (row->GetCellCount() >= table->NumColumns()) return;
  SimpleTableCell* cell = row->AddCell();
  const bool header = m_rows_seen == 1;
  iBoxBorder& borders = cell->EditBorders();
  // The first row is number 1 and stays plain, the second is shaded, the third plain, and so on.
  if (m_rows_seen % 2 == 0) borders.SetBackground(0xFFF8F8F8u);
  if (header) {
    SetBorder(borders.GetBorder(kBottom), 2, -1, 0xFF000000u);
  } else {
    SetBorder(borders.GetBorder(kBottom), 1, -0.5, 0xFFC2C2C2u);
  }
  SetBorder(borders.GetBorder(kRight), 1, -0.5, 0xFFC2C2C2u);
  Push(cell);
  SimpleBox* box = cell->AddBox();
  box->padding[0] = ToFwips(6);
  box->padding[1] = ToFwips(3);
  box->padding[2] = ToFwips(6);
  box->padding[3] = ToFwips(3);
  Push(box);
  StyleRef<iParagraphStyle> style =
      CopyOf(header ? m_headings[2].Resolve() : m_doc->GetStyleManager().GetDefaultParagraphStyle());
  style->SetSpaceBefore(0.1 * kBaseSpacing);
  style->SetSpaceAfter(0.1 * kBaseSpacing);
  // Cell, box and paragraph are all pushed for one Markdown element, so its exit closes three
  // nodes. The text of the cell finds the paragraph on top.
  Push(box->AddParagraph(style));
}

// Runs when the table closes, because only then is it known which row is last and which cell ends
// each row.
void MarkdownToFlowImpl::FinishTable() {
  if (m_tables.empty()) return;
  SimpleTable* table = m_tables.back();
  m_tables.pop_back();
  iBoxBorder& outer = table->EditBorders();
  for (Int32 side = 0; side < 4; ++side) SetBorder(outer.GetBorder(side), 1, 1, 0xFF000000u);
  const UInt32 columns = std::max<UInt32>(1, table->NumColumns());
  const double width = m_doc->GetDefaultSectionDescription().GetContentWidth() / columns;
  // Equal shares of the content width: if that were 468 points, 3 columns would get 156 each.
  for (UInt32 c = 0; c < columns; ++c) table->SetColumnWidth(c, WidthSpec{2, width});
  const UInt32 rows = table->NumRows();
  for (UInt32 r = 0; r < rows; ++r) {
    SimpleTableRow* row = table->Row(r);
    if (row == nullptr) continue;
    for (iContentElement* e = row->FirstChild(); e != nullptr; e = e->GetNextSibling()) {
      if (!IsA(e, ElementKind::kTableCell)) continue;
      SimpleTableCell* cell = static_cast<SimpleTableCell*>(e);
      iBoxBorder& b = cell->EditBorders();
      // The outer frame already draws the bottom and right edges, so the cells along them give up
      // their own lines.
      if (r + 1 == rows) SetBorder(b.GetBorder(kBottom), 0, 0, 0);
      if (e->GetNextSibling() == nullptr) SetBorder(b.GetBorder(kRight), 0, 0, 0);
    }
  }
  m_rows_seen = 0;
}

MarkDown2Flow::MarkDown2Flow(StringRef text, bool allow_web, StringRef font_face, const ImageReferencePolicy* pictures)
    : m_impl(std::make_unique<MarkdownToFlowImpl>(text, allow_web, font_face, pictures)) {}

MarkDown2Flow::~MarkDown2Flow() = default;


// The pointer refers to a document owned by this object, so it must not outlive it or be deleted
// by the caller.
SimpleFlowDocument* MarkDown2Flow::GetCompleteFlowDoc() {
  m_impl->Build();
  return &m_impl->Doc();
}

SimpleFlowDocument* MarkDown2Flow::GetInitialFlowDoc() { return GetCompleteFlowDoc(); }

// Returns the document as it stands; before the walk it holds the styles and page setup but no
// content from the text.
SimpleFlowDocument* MarkDown2Flow::GetRawFlowDoc() { return &m_impl->Doc(); }

bool MarkDown2Flow::IsComplete() { return m_impl->IsComplete(); }

void MarkDown2Flow::GetRemainingFlowDoc() { m_impl->Build(); }

PaginationDescription* MarkDown2Flow::GetPaginationDescription() { return &m_impl->Description(); }

}  // namespace Layout
}  // namespace kyv
