/*
 * Turns a rich-text string and a set of default appearance values into a flow document, entirely
 * within the constructor of RCToFlowImpl. The defaults go into the document's default styles
 * first; then the text is either split at line ends, when it does not start with '<', or run
 * through RCParser, whose callbacks drive the same paragraph and run methods. Paragraph-level CSS
 * edits the current paragraph's style, or the default one while there is no paragraph yet, so the
 * order of applying styles and opening paragraphs matters. RC2Flow owns the result and hands out
 * pointers to it.
 */
#include "Layout/FlowDocument/RC/RC2Flow.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>

#include "Common/StyleDeclarations.h"
#include "Expat/XMLParser.h"
#include "Filters/ExtBufInputFilter.h"
#include "Filters/FilterReader.h"
#include "Layout/FlowDocument/FlowModel.h"
#include "Layout/FlowDocument/LayoutException.h"
#include "Layout/FlowDocument/SimpleFloats.h"
#include "Layout/FlowDocument/SimpleParagraphStyle.h"
#include "Layout/FlowDocument/SimpleTextStyle.h"
#include "Layout/FlowDocument/StyleManager.h"
#include "Layout/FlowDocument/Template/CSSToLayout.h"
#include "Layout/FlowDocument/TextUtf8.h"
#include "Layout/FlowDocument/impl/PaginationDescription.h"

namespace kyv {
namespace Layout {

namespace {

// The number at the start of a value (what follows it is ignored); NaN
// when there is none.
double LeadingNumber(const std::string& value) {
  // At most 63 characters reach strtod; "12.5pt" gives 12.5 and the unit plays no part.
  const std::string head = value.substr(0, 63);
  char* end = nullptr;
  const double v = std::strtod(head.c_str(), &end);
  return end == head.c_str() ? std::nan("") : v;
}

// NaN would pass through std::clamp unchanged, as it compares false with both bounds, so it
// becomes 0 first. The bound of 26843545 pt is 1073741800 in 1/40 pt, which still fits an Int32.
double ClampLength(double points) {
  if (std::isnan(points)) return 0;
  return std::clamp(points, -kLargestRichTextLength, kLargestRichTextLength);
}

// Text as the model keeps it: malformed UTF-8 sequences become U+FFFD.
std::string WellFormed(StringRef text) {
  std::string out;
  out.reserve(text.Size());
  for (UInt32 pos = 0; pos < text.Size();) Utf8Append(out, Utf8Next(text, pos));
  return out;
}

bool IsRtlCodePoint(UInt32 cp) {
  return (cp >= 0x0590 && cp <= 0x06FF) || (cp >= 0x0750 && cp <= 0x07FF) || (cp >= 0x0870 && cp <= 0x08FF) ||
         (cp >= 0xFB1D && cp <= 0xFDFF) || (cp >= 0xFE70 && cp <= 0xFEFF) || (cp >= 0x10E60 && cp <= 0x10E7F) ||
         (cp >= 0x1EC70 && cp <= 0x1ECBF) || (cp >= 0x1ED00 && cp <= 0x1ED4F) || (cp >= 0x1EE00 && cp <= 0x1EEFF);
}

// Expat joins a namespace and a local name with a separator, here '@', so "ns@p" gives "p". The
// last '@' counts, since the namespace part may contain one itself; a name without any is returned
// whole.
StringRef LocalName(const char* name) {
  const char* at = std::strrchr(name, '@');
  const char* local = at != nullptr ? at + 1 : name;
  return StringRef(local, static_cast<UInt32>(std::strlen(local)));
}

}  // namespace

// Splits the name at its first dash. A leading "Bold" is taken off the second part, then a
// remainder of exactly "Italic" or "Oblique"; the short face name is used when nothing is left
// over. "Arial-BoldMT" leaves "MT", so bold is set but the face keeps its full name. Bold and
// italic are switched on here, never off, so flags already on the style survive.
void ApplyRichTextFontFace(iTextStyle& style, StringRef font_name) {
  const std::string name = font_name.ToStdString();
  if (!(!name.empty()))
    throw LayoutException("!font_name.empty()", __LINE__, "Layout/FlowDocument/RC/RC2Flow",
                          "kyv::Layout::RCToFlowImpl::ApplyFontFace", "Font name must be present in font descriptor.",
                          0);
  const size_t dash = name.find('-');
  if (dash == std::string::npos) {
    style.SetFontFace(StringRef(name));
    return;
  }
  std::string rest = name.substr(dash + 1);
  bool bold = false, italic = false;
  if (rest.rfind("Bold", 0) == 0) {
    bold = true;
    rest.erase(0, 4);
  }
  if (rest == "Italic" || rest == "Oblique") {
    italic = true;
    rest.clear();
  }
  if (bold) style.SetBold(true);
  if (italic) style.SetItalic(true);
  style.SetFontFace(StringRef(rest.empty() ? name.substr(0, dash) : name));
}

// Holds the document under construction and the current position in it. Both the plain-text loop
// in the constructor and RCParser add content through NewParagraph, AddRun and CheckRtl, so the
// rules on styles and text direction are the same for either kind of input.
class RCToFlowImpl {
public:
  RCToFlowImpl(StringRef rich_text, const RichTextDefaults& defaults);

  SimpleFlowDocument& Doc() { return *m_doc; }
  PaginationDescription& Description() { return m_description; }
  bool IsTopAligned() const { return m_top_aligned; }
  bool IsCentered() const { return m_centered; }

  // The parser's side.
  void ApplyDeclarations(const std::string& css, iTextStyle& text);
  void ApplyToParagraph(const std::string& css);
  void ApplyToDefaultText(const std::string& css) { ApplyDeclarations(css, *m_doc->GetStyleManager().GetDefaultTextStyle()); }
  void NewParagraph();
  void AddRun(StringRef text, const std::string& pending_style);
  void AddLineBreak();
  void CheckRtl();
  bool HasParagraph() const { return m_paragraph != nullptr; }

private:
  iParagraphStyle& ParagraphStyleForEdit();
  void CountText(StringRef text);

  std::unique_ptr<SimpleFlowDocument> m_doc;
  PaginationDescription m_description;
  SimpleFloatingBox* m_vertical_box = nullptr;
  // Where NewParagraph adds paragraphs: the document's current section, or a group inside
  // m_vertical_box once a bottom or center alignment has been applied.
  iContentNode* m_container = nullptr;
  SimpleParagraph* m_paragraph = nullptr;
  // Text counts of the current paragraph, reset by NewParagraph and compared by CheckRtl.
  Int32 m_chars = 0;
  Int32 m_rtl_chars = 0;
  // Alpha given to text colours, replacing whatever alpha the colour itself had.
  UInt8 m_opacity = 255;
  bool m_top_aligned = true;
  bool m_centered = false;
};

// Translates XML events into calls on RCToFlowImpl. A style attribute is not applied when seen but
// kept in m_pending until a p, a body or a piece of text uses it.
class RCParser : public XML::XMLParser {
public:
  RCParser(Filters::FilterReader* reader, RCToFlowImpl& impl, StringRef plain)
      : XMLParser(reader, false), m_impl(impl), m_plain(plain.ToStdString()) {}

  void HandleStartElement(const char* name, const char** attributes) override {
    ++m_open;
    for (Int32 i = 0; attributes != nullptr && attributes[i] != nullptr; i += 2) {
      if (LocalName(attributes[i]) == StringRef("style")) m_pending = attributes[i + 1];
    }
    const StringRef local = LocalName(name);
    if (local == StringRef("p")) {
      // The paragraph a p element fills already exists, opened by the body tag or by the end of
      // the previous p, so the style goes to that one.
      if (m_impl.HasParagraph()) m_impl.ApplyToParagraph(m_pending);
      m_pending.clear();
    } else if (local == StringRef("body")) {
      // Must come before NewParagraph: while no paragraph exists, text-align and line-height land
      // in the default paragraph style, and a vertical alignment is accepted only while the
      // container is empty.
      m_impl.ApplyToDefaultText(m_pending);
      m_impl.NewParagraph();
      m_pending.clear();
    }
  }

  void HandleEndElement(const char* name) override {
    // After a lone line end the next paragraph is already open; opening another here would leave
    // an extra empty one.
    if (LocalName(name) == StringRef("p") && !m_lone_break) m_impl.NewParagraph();
    m_pending.clear();
    // Closing the root element ends the last paragraph, which no later NewParagraph will check for
    // direction.
    if (--m_open == 0) m_impl.CheckRtl();
  }

  void HandleCharacterData(const char* data, Int32 length) override {
    if (length <= 0) return;
    std::string text(data, static_cast<size_t>(length));
    m_lone_break = false;
    // Expat reports a line end in the text as a chunk of its own, so comparing the whole chunk is
    // enough.
    if (text == "\n" || text == "\r") {
      m_impl.NewParagraph();
      // Line feeds and spaces at the front of the guide are dropped with the break, so that
      // matching resumes at the next visible character.
      const size_t keep = m_plain.find_first_not_of("\n ");
      m_plain.erase(0, keep == std::string::npos ? m_plain.size() : keep);
      m_lone_break = true;
      return;
    }
    if (m_plain.empty()) {
      m_impl.AddRun(StringRef(text), m_pending);
      return;
    }
    // Emits the stretch that agrees with the guide, then a line break where the guide has one.
    // With the guide "ab\ncd" and the text "abcd" this gives the run "ab", a line break and the
    // run "cd". Each pass consumes a line feed of the guide or empties the text, so the loop ends.
    while (!text.empty()) {
      size_t common = 0;
      while (common < text.size() && common < m_plain.size() && text[common] == m_plain[common]) ++common;
      if (common > 0) m_impl.AddRun(StringRef(text.substr(0, common)), m_pending);
      text.erase(0, common);
      m_plain.erase(0, common);
      if (!m_plain.empty() && m_plain[0] == '\n') {
        m_impl.AddLineBreak();
        m_plain.erase(0, 1);
      } else if (!text.empty()) {
        // The plain text stops guiding once the two differ.
        m_plain.clear();
        m_impl.AddRun(StringRef(text), m_pending);
        text.clear();
      }
    }
  }

private:
  RCToFlowImpl& m_impl;
  // The latest style attribute. A newer one replaces it rather than adding to it, and any end tag
  // clears it.
  std::string m_pending;
  // What is left of the plain-text contents, consumed in step with the character data to find line
  // breaks the markup does not show. Empty means there is no guidance.
  std::string m_plain;
  // True while the latest character data was a single line end, which has already opened a
  // paragraph.
  bool m_lone_break = false;
  Int32 m_open = 0;
};

RCToFlowImpl::RCToFlowImpl(StringRef rich_text, const RichTextDefaults& d)
    : m_doc(std::make_unique<SimpleFlowDocument>()) {
  SimpleFlowDocument& doc = *m_doc;
  m_description.SetDefaultSectionDescription(doc.GetDefaultSectionDescription());
  m_container = doc.GetCurrentSection();
  FrugalStyleManager& styles = doc.GetStyleManager();
  iParagraphStyle& para = *styles.GetDefaultParagraphStyle();
  iTextStyle& text = *styles.GetDefaultTextStyle();
  // Maps 0, 1, 2 to the justification codes 1, 3, 2, the same codes text-align uses below for
  // left, center and right.
  if (d.alignment != -1) para.SetJustification(d.alignment == 1 ? 3 : d.alignment == 2 ? 2 : 1);
  // Has to precede the first colour, since ApplyDeclarations reads m_opacity. An opacity of 0.5
  // gives 127, the fraction being cut off.
  if (d.opacity < 1) m_opacity = static_cast<UInt8>(std::clamp(d.opacity, 0.0, 1.0) * 255.0);
  // With a default style, its CSS takes the place of scaling, leading and character spacing.
  // Colour, font and size are then applied on top only if they were given explicitly; without a
  // default style they are applied regardless.
  const bool no_style = d.default_style.empty();
  if (!no_style) {
    ApplyDeclarations(d.default_style, text);
  } else {
    // Percent to factor, capped at 10: 150 becomes 1.5.
    if (d.horizontal_scaling > 0) text.SetXScaling(std::min(d.horizontal_scaling, 1000.0) / 100.0);
    if (d.leading > 0) para.SetLineHeightExactly(ClampLength(d.leading));
    if (d.character_spacing > 0) text.SetSpacingAdjust(PointsToUnits(ClampLength(d.character_spacing)));
  }
  if (d.color_given || no_style)
    text.SetColor(ColorValue{(d.color & 0x00FFFFFFu) | (static_cast<UInt32>(m_opacity) << 24), false});
  if (d.font_given || no_style) {
    if (d.font_descriptor_given) {
      // The second descriptor name is a fallback for an empty first one. If both are empty,
      // ApplyRichTextFontFace throws and the construction fails.
      const std::string& name =
          !d.descriptor_font_name.empty() ? d.descriptor_font_name : d.second_descriptor_font_name;
      ApplyRichTextFontFace(text, StringRef(name));
      if (d.font_weight >= 700) text.SetBold(true);
      if (d.italic) text.SetItalic(true);
    } else if (!d.font_name.empty()) {
      ApplyRichTextFontFace(text, StringRef(d.font_name));
    }
  }
  if (d.size_given || no_style) text.SetFontSize(ClampFontSize(d.font_size));
  // Paragraphs without runs of their own take the text part of the
  // paragraph style: keep it in step with the text defaults.
  para.CopyFormatting(text, false);

  const std::string rc = rich_text.ToStdString();
  if (rc.empty() || rc[0] != '<') {
    const std::string& plain = !d.plain_text.empty() ? d.plain_text : rc;
    if (plain.empty()) return;
    size_t start = 0;
    // Runs one step past the end so that the last line is flushed like the others. For "a\r\nb"
    // the '\r' emits "a" and opens a paragraph, the '\n' is skipped as part of the same break, and
    // the final step emits "b".
    for (size_t i = 0; i <= plain.size(); ++i) {
      if (i < plain.size() && plain[i] != '\r' && plain[i] != '\n') continue;
      if (i > start) AddRun(StringRef(plain.substr(start, i - start)), std::string());
      if (i == plain.size()) break;
      // A break before any text still ends a line, so the empty paragraph it ends is created
      // first: "\nA" gives an empty paragraph and then "A".
      if (m_paragraph == nullptr) NewParagraph();
      NewParagraph();
      if (plain[i] == '\r' && i + 1 < plain.size() && plain[i + 1] == '\n') ++i;
      start = i + 1;
    }
    CheckRtl();
    return;
  }
  Filters::ExtBufInputFilter input(rc.data(), static_cast<UInt32>(std::min<size_t>(rc.size(), 0xFFFFFFFFu)));
  Filters::FilterReader reader(&input);
  RCParser parser(&reader, *this, StringRef(d.plain_text));
  parser.ParseToEnd();
}

// The style that paragraph-level edits go to. Before the first paragraph this is the document
// default, so edits act as defaults; afterwards a paragraph gets its own style, created from the
// default, at its first edit and reuses it for later ones.
iParagraphStyle& RCToFlowImpl::ParagraphStyleForEdit() {
  FrugalStyleManager& styles = m_doc->GetStyleManager();
  if (m_paragraph == nullptr) return *styles.GetDefaultParagraphStyle();
  if (m_paragraph->GetStyleReference().IsEmpty())
    m_paragraph->SetStyleReference(styles.CreateParagraphStyle(*styles.GetDefaultParagraphStyle()));
  return *m_paragraph->GetStyleReference().Resolve();
}

void RCToFlowImpl::ApplyToParagraph(const std::string& css) {
  if (css.empty()) return;
  ApplyDeclarations(css, ParagraphStyleForEdit());
}

// Applies the declarations in the order Properties() yields them. Character properties go to
// `text`; text-align and line-height go to ParagraphStyleForEdit() whatever `text` is, so a span
// can change its whole paragraph. Unknown names and unusable values leave the style as it was,
// except that an unreadable colour becomes black.
void RCToFlowImpl::ApplyDeclarations(const std::string& css, iTextStyle& text) {
  if (css.empty()) return;
  const Common::StyleDeclarations declarations{StringRef(css)};
  for (const auto& [name, value] : declarations.Properties()) {
    if (name == "font-family") {
      std::string face = value;
      if (face.size() >= 2 && face.front() == '\'' && face.back() == '\'') face = face.substr(1, face.size() - 2);
      if (!face.empty()) ApplyRichTextFontFace(text, StringRef(face));
    } else if (name == "font-size") {
      const double size = LeadingNumber(value);
      // NaN compares false too, so a value without a number is skipped along with zero and
      // negative sizes.
      if (size > 0) text.SetFontSize(ClampFontSize(size));
    } else if (name == "color") {
      const Common::ParsedColor c = Common::ParseCSSColor(StringRef(value));
      UInt32 argb = c.valid ? c.argb : 0xFF000000u;
      if (!c.valid) {
        // The short hexadecimal, rgba and named forms; anything unreadable
        // is black, as an unknown name is.
        try {
          argb = ReadCSSColor(StringRef(value));
        } catch (const TemplateException&) {
        }
      }
      text.SetColor(ColorValue{(argb & 0x00FFFFFFu) | (static_cast<UInt32>(m_opacity) << 24), false});
    } else if (name == "text-align") {
      const UInt8 j = value == "left" ? 1 : value == "center" ? 3 : value == "right" ? 2 : value == "justify" ? 4 : 0;
      if (j != 0) ParagraphStyleForEdit().SetJustification(j);
    } else if (name == "font-weight") {
      if (value == "bold") text.SetBold(true);
      if (value == "normal") text.SetBold(false);
    } else if (name == "font-style") {
      if (value == "italic") text.SetItalic(true);
    } else if (name == "line-height") {
      const double height = LeadingNumber(value);
      if (height > 0) {
        iParagraphStyle& p = ParagraphStyleForEdit();
        p.SetLineHeightExactly(ClampLength(height));
        p.SetSpaceAfter(0);
      }
    } else if (name == "text-decoration") {
      if (value.find("underline") != std::string::npos || value.find("word") != std::string::npos)
        text.SetUnderline(2);
      if (value.find("line-through") != std::string::npos) text.SetStrikeout(true);
    } else if (name == "text-valign" || name == "text-vertical-align") {
      const bool bottom = value == "bottom", center = value == "center";
      // The container can be switched only once and only while it is empty; otherwise earlier
      // paragraphs would stay in the section while later ones went into the box.
      if ((bottom || center) && m_vertical_box == nullptr && m_container->FirstChild() == nullptr) {
        m_vertical_box = m_container->AddFloatingBox();
        m_vertical_box->SetVerticalAlignment(bottom ? AlignmentEnd : AlignmentMiddle);
        m_container = m_vertical_box->AddGroup();
        m_top_aligned = false;
        m_centered = center;
      }
    } else if (name == "vertical-align") {
      // Only the sign is used: "+3pt" is superscript, "-3pt" subscript, whatever the amount.
      if (!value.empty() && value[0] == '+') text.SetSuperscript(true);
      if (!value.empty() && value[0] == '-') text.SetSubscript(true);
    }
  }
}

// Marks the paragraph right-to-left when more than half of its count is right-to-left: 3 of 5
// qualifies, 2 of 4 does not. An empty paragraph compares 0 with 0 and gets no style of its own.
void RCToFlowImpl::CheckRtl() {
  if (m_paragraph != nullptr && m_rtl_chars * 2 > m_chars) ParagraphStyleForEdit().SetDisplayRtl(true);
}

void RCToFlowImpl::NewParagraph() {
  // Judges the finished paragraph while m_paragraph and the counts still belong to it.
  CheckRtl();
  m_paragraph = m_container->AddParagraph();
  m_chars = 0;
  m_rtl_chars = 0;
}

void RCToFlowImpl::CountText(StringRef text) {
  const UInt32 n = text.Size();
  const auto* s = reinterpret_cast<const UInt8*>(text.Data());
  const bool one_char = (n == 2 && (s[0] & 0xC0) != 0) || (n == 3 && (s[0] & 0xE0) != 0) ||
                        (n == 4 && (s[0] & 0xF0) != 0);
  if (!one_char) {
    // Adds the size in bytes, stopping at the largest Int32 instead of wrapping round.
    m_chars += static_cast<Int32>(std::min<UInt32>(n, 0x7FFFFFFF - static_cast<UInt32>(m_chars)));
    return;
  }
  UInt32 cp = 0;
  // Joins the payload bits of the UTF-8 bytes: D7 90 gives (0x17 << 6) | 0x10 = 0x5D0, a Hebrew
  // letter.
  if (n == 2) cp = ((s[0] & 0x1Fu) << 6) | (s[1] & 0x3Fu);
  if (n == 3) cp = ((s[0] & 0x0Fu) << 12) | ((s[1] & 0x3Fu) << 6) | (s[2] & 0x3Fu);
  if (n == 4) cp = ((s[0] & 0x07u) << 18) | ((s[1] & 0x3Fu) << 12) | ((s[2] & 0x3Fu) << 6) | (s[3] & 0x3Fu);
  if (m_chars < 0x7FFFFFFF) ++m_chars;
  if (IsRtlCodePoint(cp) && m_rtl_chars < 0x7FFFFFFF) ++m_rtl_chars;
}

void RCToFlowImpl::AddRun(StringRef text, const std::string& pending_style) {
  // A paragraph must exist before the declarations are applied, or paragraph-level ones would
  // change the default style.
  if (m_paragraph == nullptr) NewParagraph();
  // The repaired string is a temporary that lives until the end of this statement, long enough for
  // the call.
  SimpleTextRun* run = m_paragraph->AddTextRun(IsValidUtf8(text) ? text : StringRef(WellFormed(text)));
  FrugalStyleManager& styles = m_doc->GetStyleManager();
  // Every run starts afresh from the default text style, so nothing carries over from the run
  // before it.
  SimpleTextStyle style;
  style.CopyFormatting(*styles.GetDefaultTextStyle(), false);
  ApplyDeclarations(pending_style, style);
  run->GetTextStyleRef() = styles.CreateTextStyle(style);
  CountText(text);
}

void RCToFlowImpl::AddLineBreak() {
  if (m_paragraph == nullptr) NewParagraph();
  m_paragraph->AddSignal(SignalNewLine);
}

RC2Flow::RC2Flow(StringRef rich_text, const RichTextDefaults& defaults)
    : m_impl(std::make_unique<RCToFlowImpl>(rich_text, defaults)) {}

// Defined here because destroying the unique_ptr needs the complete RCToFlowImpl.
RC2Flow::~RC2Flow() = default;

// The document is finished once the constructor returns, so the three getters give the same
// object, which lives as long as this provider.
SimpleFlowDocument* RC2Flow::GetCompleteFlowDoc() { return &m_impl->Doc(); }
SimpleFlowDocument* RC2Flow::GetInitialFlowDoc() { return &m_impl->Doc(); }
SimpleFlowDocument* RC2Flow::GetRawFlowDoc() { return &m_impl->Doc(); }
PaginationDescription* RC2Flow::GetPaginationDescription() { return &m_impl->Description(); }
bool RC2Flow::IsTopAligned() const { return m_impl->IsTopAligned(); }
bool RC2Flow::IsVerticallyCentered() const { return m_impl->IsCentered(); }

}  // namespace Layout
}  // namespace kyv
