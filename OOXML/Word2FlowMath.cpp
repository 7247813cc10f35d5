// The Word converter's Office math, written on its line: fractions as
// numerator "/" denominator, scripts and limits as raised and lowered
// text, radicals, n-ary operators, delimiters and arrays with their
// characters. Identifiers are italic and digits and operators upright, in
// the math typeface.
#include <string>

#include "Common/Exception.h"
#include "Layout/FlowDocument/FlowModel.h"
#include "Layout/FlowDocument/TextUtf8.h"
#include "OOXML/Common/WordElementAccess.h"
#include "OOXML/DrawingMLShapes.h"
#include "OOXML/FlowRunBuilder.h"
#include "OOXML/OOXMLMathException.h"
#include "OOXML/Word2FlowConverter.h"
#include "XMLParserGen/ParserBranchBase.h"

namespace kyv {
namespace OOXML {

namespace {

using XML::ParserBranchBase;

constexpr const char* kSourceFile = "OOXML/Word2FlowMath";
// Arguments nest no deeper than this; a deeper equation is left out.
constexpr Int32 kMaxMathDepth = 64;

bool Is(const ParserBranchBase* e, const char* name) { return e != nullptr && e->GetLocalName() == StringRef(name); }

// The m:val of a property child (m:chr, m:begChr ...), or none.
std::optional<std::string> PropertyChar(const ParserBranchBase* pr, const char* name) {
  const ParserBranchBase* c = FindChild(pr, name);
  if (c == nullptr) return std::nullopt;
  return AttributeText(c, "val").value_or("");
}

bool IsOperator(UInt32 c) {
  switch (c) {
    case '!': case '%': case '*': case '+': case '-': case '/': case '<': case '=': case '>':
    case 0xB1: case 0xD7: case 0xF7:
      return true;
    default:
      return c >= 0x2200 && c <= 0x22FF;
  }
}

bool IsDigit(UInt32 c) {
  return (c >= '0' && c <= '9') || (c >= 0x660 && c <= 0x669) || (c >= 0x3021 && c <= 0x3029) ||
         (c >= 0xFF10 && c <= 0xFF19);
}

// The text an argument would show, for deciding whether it needs
// parentheses on a line.
size_t ArgumentLength(const ParserBranchBase* e, Int32 depth) {
  if (e == nullptr || depth > kMaxMathDepth) return 0;
  size_t n = 0;
  for (const ParserBranchBase* c : e->GetChildren()) {
    if (Is(c, "t")) n += ElementText(c).size();
    else if (!Is(c, "rPr") && !Is(c, "ctrlPr")) n += ArgumentLength(c, depth + 1);
    if (n > 1) return n;
  }
  return n;
}

}  // namespace

void Word2FlowConverter::BuildMath(XML::ParserBranchBase& math, Layout::SimpleParagraph& para,
                                   const FlowRunProperties& base) {
  Layout::iContentElement* last = para.LastChild();
  FlowRunProperties props = base;
  props.m_ascii_font = props.m_high_ansi_font = props.m_complex_font = props.m_east_asian_font = "Cambria Math";
  props.m_set_mask_b |= FlowRunProperties::kSetAsciiFont | FlowRunProperties::kSetHighAnsiFont |
                        FlowRunProperties::kSetComplexFont | FlowRunProperties::kSetEastAsianFont;
  try {
    if (Is(&math, "oMathPara")) {
      // Display equations stand on lines of their own.
      bool first = true;
      for (const ParserBranchBase* c : math.GetChildren()) {
        if (!Is(c, "oMath")) continue;
        if (!first) para.AddSignal(Layout::SignalNewLine);
        first = false;
        BuildMathContent(*c, para, props, 1);
      }
    } else {
      BuildMathContent(math, para, props, 0);
    }
  } catch (const OOXMLMathException& e) {
    // The equation goes whole; the paragraph around it stays.
    Warn(std::string("An equation is left out: ") + e.GetMessage());
    while (para.LastChild() != nullptr && para.LastChild() != last) para.RemoveChild(para.LastChild());
    m_last_run = nullptr;
  }
}

void Word2FlowConverter::BuildMathContent(const XML::ParserBranchBase& container, Layout::SimpleParagraph& para,
                                          const FlowRunProperties& props, Int32 depth) {
  if (depth > kMaxMathDepth)
    throw OOXMLMathException("depth <= kMaxMathDepth", __LINE__, kSourceFile, __func__,
                             "Math nested too deeply.");
  const auto arg = [&](const ParserBranchBase* e, const FlowRunProperties& p) {
    if (e != nullptr) BuildMathContent(*e, para, p, depth + 1);
  };
  const auto text = [&](const std::string& t, const FlowRunProperties& p) {
    if (!t.empty()) EmitText(para, p, StringRef(t));
  };
  FlowRunProperties upright = props;
  upright.m_italic = false;
  upright.m_set_mask_a |= FlowRunProperties::kSetItalic;
  // An argument on a line keeps its parentheses when it is more than one
  // character.
  const auto grouped = [&](const ParserBranchBase* e, const FlowRunProperties& p) {
    const bool wrap = ArgumentLength(e, 0) > 1;
    if (wrap) text("(", upright);
    arg(e, p);
    if (wrap) text(")", upright);
  };
  FlowRunProperties raised = props, lowered = props;
  raised.m_superscript = true, raised.m_subscript = false;
  raised.m_set_mask_a |= FlowRunProperties::kSetSuperscript | FlowRunProperties::kSetSubscript;
  lowered.m_subscript = true, lowered.m_superscript = false;
  lowered.m_set_mask_a |= FlowRunProperties::kSetSuperscript | FlowRunProperties::kSetSubscript;

  for (const ParserBranchBase* c : container.GetChildren()) {
    if (c == nullptr || c->GetTypeID() == XML::kInnerTextType) continue;
    if (Is(c, "r")) {
      FlowRunProperties run = props;
      bool plain = false;
      // The Word run properties (w:rPr) and the math ones (m:rPr) share a
      // name; each reader takes what is its own.
      for (const ParserBranchBase* k : c->GetChildren()) {
        if (!Is(k, "rPr")) continue;
        FlowRunBuilder::ReadRunProperties(k, run, &m_theme_fonts);
        if (FindChild(k, "nor") != nullptr) plain = true;
        if (const auto sty = PropertyChar(k, "sty")) {
          if (*sty == "p") plain = true;
          if (*sty == "b" || *sty == "bi") {
            run.m_bold = true;
            run.m_set_mask_a |= FlowRunProperties::kSetBold;
          }
        }
      }
      // The math typeface stays whatever the Word properties name.
      run.m_ascii_font = props.m_ascii_font, run.m_high_ansi_font = props.m_high_ansi_font;
      FlowRunProperties identifier = run, other = run;
      identifier.m_italic = !plain;
      identifier.m_set_mask_a |= FlowRunProperties::kSetItalic;
      other.m_italic = false;
      other.m_set_mask_a |= FlowRunProperties::kSetItalic;
      std::string buffer;
      bool buffer_identifier = true;
      const auto flush = [&] {
        text(buffer, buffer_identifier ? identifier : other);
        buffer.clear();
      };
      for (const ParserBranchBase* k : c->GetChildren()) {
        if (Is(k, "br")) {
          flush();
          para.AddSignal(Layout::SignalNewLine);
          continue;
        }
        if (!Is(k, "t")) continue;
        const std::string t = ElementText(k);
        for (UInt32 i = 0; i < t.size();) {
          const UInt32 start = i;
          const UInt32 cp = Layout::Utf8Next(StringRef(t), i);
          if (i <= start) break;
          const bool is_identifier = !IsOperator(cp) && !IsDigit(cp);
          if (is_identifier != buffer_identifier && !buffer.empty()) flush();
          buffer_identifier = is_identifier;
          buffer.append(t, start, i - start);
        }
      }
      flush();
    } else if (Is(c, "f")) {
      const ParserBranchBase* pr = FindChild(c, "fPr");
      const std::string type = pr != nullptr ? PropertyChar(pr, "type").value_or("bar") : "bar";
      grouped(FindChild(c, "num"), props);
      text(type == "noBar" ? " " : "/", upright);
      grouped(FindChild(c, "den"), props);
    } else if (Is(c, "sSup") || Is(c, "sSub") || Is(c, "sSubSup")) {
      arg(FindChild(c, "e"), props);
      arg(FindChild(c, "sub"), lowered);
      arg(FindChild(c, "sup"), raised);
    } else if (Is(c, "sPre")) {
      arg(FindChild(c, "sub"), lowered);
      arg(FindChild(c, "sup"), raised);
      arg(FindChild(c, "e"), props);
    } else if (Is(c, "limLow") || Is(c, "limUpp")) {
      arg(FindChild(c, "e"), props);
      arg(FindChild(c, "lim"), Is(c, "limLow") ? lowered : raised);
    } else if (Is(c, "nary")) {
      const ParserBranchBase* pr = FindChild(c, "naryPr");
      std::string chr = PropertyChar(pr, "chr").value_or("\xE2\x88\xAB");
      if (chr.empty()) chr = "\xE2\x88\xAB";
      text(chr, upright);
      arg(FindChild(c, "sub"), lowered);
      arg(FindChild(c, "sup"), raised);
      arg(FindChild(c, "e"), props);
    } else if (Is(c, "rad")) {
      const ParserBranchBase* pr = FindChild(c, "radPr");
      const std::optional<std::string> hide = PropertyChar(pr, "degHide");
      if (!(hide && (hide->empty() || *hide == "1" || *hide == "on" || *hide == "true")))
        arg(FindChild(c, "deg"), raised);
      text("\xE2\x88\x9A", upright);
      grouped(FindChild(c, "e"), props);
    } else if (Is(c, "d")) {
      const ParserBranchBase* pr = FindChild(c, "dPr");
      const std::string open = PropertyChar(pr, "begChr").value_or("("), close = PropertyChar(pr, "endChr").value_or(")");
      const std::string separator = PropertyChar(pr, "sepChr").value_or("|");
      text(open, upright);
      bool first = true;
      for (const ParserBranchBase* e : c->GetChildren()) {
        if (!Is(e, "e")) continue;
        if (!first) text(separator, upright);
        first = false;
        arg(e, props);
      }
      text(close, upright);
    } else if (Is(c, "acc")) {
      arg(FindChild(c, "e"), props);
      const std::string chr = PropertyChar(FindChild(c, "accPr"), "chr").value_or("\xCC\x82");
      text(chr, upright);
    } else if (Is(c, "func")) {
      FlowRunProperties name = upright;
      arg(FindChild(c, "fName"), name);
      text(" ", upright);
      arg(FindChild(c, "e"), props);
    } else if (Is(c, "eqArr")) {
      bool first = true;
      for (const ParserBranchBase* e : c->GetChildren()) {
        if (!Is(e, "e")) continue;
        if (!first) para.AddSignal(Layout::SignalNewLine);
        first = false;
        arg(e, props);
      }
    } else if (Is(c, "m")) {
      bool first_row = true;
      for (const ParserBranchBase* row : c->GetChildren()) {
        if (!Is(row, "mr")) continue;
        if (!first_row) text("; ", upright);
        first_row = false;
        bool first = true;
        for (const ParserBranchBase* e : row->GetChildren()) {
          if (!Is(e, "e")) continue;
          if (!first) text(" ", upright);
          first = false;
          arg(e, props);
        }
      }
    } else if (Is(c, "phant")) {
      const std::optional<std::string> show = PropertyChar(FindChild(c, "phantPr"), "show");
      if (!(show && (*show == "0" || *show == "off" || *show == "false"))) arg(FindChild(c, "e"), props);
    } else if (Is(c, "bar") || Is(c, "box") || Is(c, "borderBox") || Is(c, "groupChr")) {
      arg(FindChild(c, "e"), props);
    } else if (Is(c, "oMath") || Is(c, "e") || Is(c, "ins") || Is(c, "moveTo")) {
      arg(c, props);
    } else if (Is(c, "del") || Is(c, "moveFrom")) {
      if (DisplayChangeTracking()) arg(c, props);
    }
    // Property elements, bookmarks and range marks show nothing.
  }
}

}  // namespace OOXML
}  // namespace kyv
