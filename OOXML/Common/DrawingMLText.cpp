/*
 * Collects DrawingML paragraphs into records whose units suit layout. CollectParagraph is the main
 * path: it applies the paragraph properties, then turns the children into text, field, break and
 * math runs, using CollectRunProperties for their formatting. Most property fields are written
 * just when the XML states them, so a record that already holds inherited values can be passed in
 * and refined. Math runs point into the parsed XML instead of copying it, so that tree must
 * outlive the records.
 */
#include "OOXML/Common/DrawingMLText.h"

#include <algorithm>

#include <cmath>

#include "OOXML/Common/DrawingMLColorReaders.h"
#include "OOXML/Common/WordElementAccess.h"
#include "OOXML/DrawingML/DrawingMLShapes.h"
#include "OOXML/Base/EnumValueTable.h"
#include "OOXML/OOXMLDeterminant.h"
#include "OOXML/schema/Schema_a.h"

namespace kyv {
namespace OOXML {
namespace {

using WordAccess::Element;
using WordAccess::ChildNamed;
using WordAccess::FirstChild;

// One twip is 635 EMU, so 457200 becomes 720. The clamp comes before the cast because converting a
// double outside the Int32 range is undefined.
Int32 EmuToTwips(Int64 emu) {
  return static_cast<Int32>(std::clamp<double>(std::nearbyint(static_cast<double>(emu) / 914400.0 * 1440.0), -2e9, 2e9));
}
// Takes hundredths of a point; with 20 twips to the point, 1200 (12 pt) becomes 240.
Int32 HundredthsToTwips(Int32 v) { return static_cast<Int32>(std::nearbyint(v / 100.0 * 20.0)); }


// Gives a factor, so 120000 becomes 1.2. A null or differently typed element gives no value, which
// lets callers pass a child lookup straight in.
std::optional<double> SpacingPercent(const Element* spc_pct) {
  const auto* p = dynamic_cast<const a::CT::TextSpacingPercent*>(spc_pct);
  if (p == nullptr || !p->m_val.IsSet()) return std::nullopt;
  auto v = GetDrawingPercentage(p->m_val.m_int.IsSet() ? std::optional<Int32>(p->m_val.m_int.Get()) : std::nullopt,
                                p->m_val.m_text.Get());
  if (!v) return std::nullopt;
  return *v / 100000.0;
}

// Percent and twips exclude each other, so setting one clears the other, including an inherited
// one. Points are read last and win if both are present. A null element keeps the spacing as it
// was.
void CollectSpacing(FlowDmlSpacing& spacing, const Element* e) {
  if (e == nullptr) return;
  if (auto pct = SpacingPercent(FirstChild(e, Name::spcPct))) {
    spacing.percent = *pct;
    spacing.twips.reset();
  }
  if (const auto* pts = dynamic_cast<const a::CT::TextSpacingPoint*>(FirstChild(e, Name::spcPts))) {
    if (pts->m_val.IsSet()) {
      spacing.twips = HundredthsToTwips(pts->m_val.Get());
      spacing.percent.reset();
    }
  }
}

// Reads one solid colour choice below an element (a:buClr, a:solidFill).
std::optional<FlowSolidFill> ColorChoice(const Element* e) {
  if (e == nullptr) return std::nullopt;
  // The first RGB colour found decides, and other colour elements are passed over. Without one the
  // result is empty, which tells the callers to keep the colour they already have.
  for (Element* c : e->GetChildren()) {
    FlowSolidFill fill;
    const StringRef name = c->GetLocalName();
    if (name == StringRef("scrgbClr")) {
      ReadScRgbColor(fill, c);
      return fill;
    }
    if (name != StringRef("srgbClr")) continue;
    // The mask limits the value to its 24 colour bits, and the top byte is then set to opaque.
    if (const auto* s = dynamic_cast<const a::CT::SRgbColor*>(c); s != nullptr && s->m_val.IsSet())
      fill.m_srgb_color = 0xFF000000u | (s->m_val.Get() & 0xFFFFFFu);
    for (Element* m : c->GetChildren()) {
      const ColorModifier mod = ReadColorModifier(m);
      if (mod.kind != 0) fill.AddColorModifier(static_cast<UInt32>(mod.kind), static_cast<UInt32>(mod.value));
    }
    return fill;
  }
  return std::nullopt;
}

}  // namespace

UInt8 MathParagraphAlignment(const Element* math_para) {
  // An empty optional compares unequal to both words, so a missing setting reaches the centred
  // result without a test of its own.
  const std::optional<std::string> jc = AttributeText(FindChild(FindChild(math_para, "oMathParaPr"), "jc"), "val");
  if (jc == "left") return 1;
  if (jc == "right") return 2;
  return 3;
}

// Overlays what the element states: an absent attribute leaves the earlier value, while an
// explicit false for bold or italic replaces an earlier true. Sizes are hundredths of a point, so
// 1800 becomes 18.
void CollectRunProperties(FlowDmlRunProperties& p, const Element* r_pr) {
  const auto* r = dynamic_cast<const a::CT::TextCharacterProperties*>(r_pr);
  if (r == nullptr) return;
  if (r->m_sz.IsSet()) p.size = r->m_sz.Get() / 100.0;
  if (r->m_b.IsSet()) p.bold = r->m_b.IsTrue();
  if (r->m_i.IsSet()) p.italic = r->m_i.IsTrue();
  if (const auto* latin = dynamic_cast<const a::CT::TextFont*>(ChildNamed(r_pr, "latin")))
    if (latin->m_typeface.IsSet()) p.latin = latin->m_typeface.Get().ToStdString();
  if (auto fill = ColorChoice(ChildNamed(r_pr, "solidFill"))) p.fill = *fill;
}

// Level and direction are the exceptions to the overlay: they are set on each call, falling back
// to level 1 and left-to-right. The level is stored one higher than in the XML, giving 1 to 9, and
// must be known before the bullet loop copies it into the numbering.
void CollectParagraphProperties(FlowDmlParagraph& para, const Element* e) {
  const auto* p = dynamic_cast<const a::CT::TextParagraphProperties*>(e);
  if (p == nullptr) return;
  // Levels are 0 to 8; a hostile one must not overflow.
  para.level = p->m_lvl.IsSet() ? std::clamp<Int32>(p->m_lvl.Get(), 0, 8) + 1 : 1;
  if (p->m_defTabSz.m_int.IsSet()) para.default_tab_size = p->m_defTabSz.m_int.Get();
  if (const Element* def = FirstChild(e, Name::defRPr)) {
    // Collected into a fresh record that replaces the earlier defaults as a whole; the two are not
    // merged.
    FlowDmlRunProperties props;
    CollectRunProperties(props, def);
    para.default_run_properties = props;
  }
  if (p->m_marL.IsSet()) para.left_margin = EmuToTwips(p->m_marL.Get());
  if (p->m_marR.IsSet()) para.right_margin = EmuToTwips(p->m_marR.Get());
  if (p->m_indent.IsSet()) para.indent = EmuToTwips(p->m_indent.Get());
  if (p->m_algn.IsSet()) para.alignment = OOXMLDeterminant::DetermineTextAlignmentType(p->m_algn.Get());
  para.right_to_left = p->m_rtl.IsSet() && p->m_rtl.IsTrue();
  // Character, none and automatic numbering are alternatives, so each of these cases clears the
  // other two. This is what lets a paragraph switch off or replace an inherited bullet. Size, font
  // and colour are independent of that choice and survive it.
  for (Element* c : e->GetChildren()) {
    switch (c->m_element_id) {
      case Name::buChar:
        if (const auto* b = dynamic_cast<const a::CT::TextCharBullet*>(c)) para.bullet_char = b->m_char.Get().ToStdString();
        para.no_bullet = false;
        para.auto_number.reset();
        break;
      case Name::buNone:
        para.no_bullet = true;
        para.bullet_char.reset();
        para.auto_number.reset();
        break;
      case Name::buSzPct:
        if (const auto* b = dynamic_cast<const a::CT::TextBulletSizePercent*>(c); b != nullptr && b->m_val.IsSet())
          para.bullet_size = b->m_val.Get() / 100000.0;
        break;
      case Name::buFont:
        if (const auto* f = dynamic_cast<const a::CT::TextFont*>(c)) {
          para.bullet_font = f->m_typeface.Get().ToStdString();
          if (f->m_charset.IsSet()) para.bullet_font_charset = f->m_charset.Get();
        }
        break;
      case Name::buAutoNum:
        if (const auto* n = dynamic_cast<const a::CT::TextAutonumberBullet*>(c)) {
          // An existing numbering record is reused, so an inherited start number remains when this
          // element gives none. Scheme and level are replaced in either case.
          if (!para.auto_number) para.auto_number = FlowDmlParagraph::AutoNumber{std::string(), std::nullopt, 1};
          para.auto_number->scheme = n->m_type.IsSet() ? EnumToToken(n->m_type.Get()).ToStdString() : "arabicPeriod";
          if (n->m_startAt.IsSet()) para.auto_number->start = n->m_startAt.Get();
          para.auto_number->level = para.level;
        }
        para.bullet_char.reset();
        para.no_bullet = false;
        break;
      case Name::buClr:
        if (auto fill = ColorChoice(c)) para.bullet_color = *fill;
        break;
      default:
        break;
    }
  }
  CollectSpacing(para.space_after, FirstChild(e, Name::spcAft));
  CollectSpacing(para.space_before, FirstChild(e, Name::spcBef));
  // The rule and value are written as a pair because the rule decides the unit: a factor such as
  // 1.5 for auto, points such as 14 (from 1400) for exact. Points are read second and win if both
  // are present.
  if (const Element* line = FirstChild(e, Name::lnSpc)) {
    if (auto pct = SpacingPercent(FirstChild(line, Name::spcPct))) {
      para.line_rule = Tok::auto_;
      para.line_value = *pct;
    }
    if (const auto* pts = dynamic_cast<const a::CT::TextSpacingPoint*>(FirstChild(line, Name::spcPts));
        pts != nullptr && pts->m_val.IsSet()) {
      para.line_rule = Tok::exact;
      para.line_value = pts->m_val.Get() / 100.0;
    }
  }
  if (const Element* list = FirstChild(e, Name::tabLst)) {
    // Stops are appended to those already in the record. A position that was not read as an
    // integer counts as 0.
    for (Element* t : list->GetChildren()) {
      const auto* tab = dynamic_cast<const a::CT::TextTabStop*>(t);
      if (tab == nullptr) continue;
      const Int32 twips = tab->m_pos.m_int.IsSet() ? EmuToTwips(tab->m_pos.m_int.Get()) : 0;
      const UInt16 algn = tab->m_algn.Get();
      // Right is 2, centred 3 and decimal 4; other alignments are treated as left, 1.
      const Int32 kind = algn == Tok::r ? 2 : algn == Tok::ctr ? 3 : algn == Tok::dec ? 4 : 1;
      // The stored position is twice the twips: 457200 EMU is 720 twips and is kept as 1440.
      para.tabs.emplace_back(kind, twips * 2);
    }
  }
}

// Paragraph properties come first so that a math paragraph found later can override the alignment.
// Children are matched by local name, whatever their namespace prefix, and unknown ones are
// skipped.
void CollectParagraph(FlowDmlParagraph& para, const Element* p) {
  if (p == nullptr) return;
  CollectParagraphProperties(para, FirstChild(p, Name::pPr));
  // Empty until the first math element is met. A paragraph without math thus ends up with
  // math_only false.
  std::optional<bool> math_only;
  for (Element* c : p->GetChildren()) {
    const StringRef name = c->GetLocalName();
    FlowDmlRun run;
    if (name == StringRef("r") || name == StringRef("fld")) {
      run.kind = name == StringRef("r") ? FlowDmlRun::kText : FlowDmlRun::kField;
      // A field keeps its type ("slidenum", "datetime1" ...) for whoever
      // can give its current value.
      if (run.kind == FlowDmlRun::kField) run.tag = AttributeText(c, "type").value_or("");
      if (const Element* r_pr = ChildNamed(c, "rPr")) {
        // Created before reading, so an rPr that states nothing still differs from a run without
        // one.
        run.properties.emplace();
        CollectRunProperties(*run.properties, r_pr);
        // The relationship id of a click hyperlink; its part resolves it.
        if (const Element* link = ChildNamed(r_pr, "hlinkClick")) run.link = AttributeText(link, "id").value_or("");
      }
      if (const Element* t = ChildNamed(c, "t")) run.text = WordAccess::LeafValueText(t);
      para.runs.push_back(std::move(run));
    } else if (name == StringRef("br")) {
      run.kind = FlowDmlRun::kLineBreak;
      if (const Element* r_pr = ChildNamed(c, "rPr")) {
        run.properties.emplace();
        CollectRunProperties(*run.properties, r_pr);
      }
      para.runs.push_back(std::move(run));
    } else if (name == StringRef("m")) {
      // The answer depends on the paragraph's children and not on which math element asks, so it
      // is worked out once. Runs without text do not count against it: an equation followed by an
      // empty run is still math only, whereas a field, a line break or a run holding a space is
      // not.
      if (!math_only) {
        bool only = true;
        for (Element* other : p->GetChildren()) {
          const StringRef n = other->GetLocalName();
          if (n == StringRef("pPr") || n == StringRef("endParaRPr") || n == StringRef("m")) continue;
          if (n == StringRef("r")) {
            const Element* t = ChildNamed(other, "t");
            if (t == nullptr || WordAccess::LeafValueText(t).empty()) continue;
          }
          only = false;
        }
        math_only = only;
      }
      const auto add_math = [&para](const Element* o) {
        FlowDmlRun m;
        m.kind = FlowDmlRun::kMath;
        m.tag = "math";
        m.math = o;
        para.runs.push_back(std::move(m));
      };
      for (Element* child : c->GetChildren()) {
        const StringRef n = child->GetLocalName();
        if (n == StringRef("oMathPara")) {
          // With several math paragraphs in one text paragraph, the last one sets the alignment
          // for the whole record. A bare oMath leaves the alignment alone.
          para.alignment = MathParagraphAlignment(child);
          for (Element* o : child->GetChildren())
            if (o->GetLocalName() == StringRef("oMath")) add_math(o);
        } else if (n == StringRef("oMath")) {
          add_math(child);
        }
      }
    }
  }
  para.math_only = math_only.value_or(false);
  // The end-of-paragraph formatting is kept just for a paragraph with no runs, which has no other
  // source for its text size. It is laid over any end properties already in the record.
  if (para.runs.empty()) {
    if (const Element* end = FirstChild(p, Name::endParaRPr)) {
      if (!para.end_run_properties) para.end_run_properties.emplace();
      CollectRunProperties(*para.end_run_properties, end);
    }
  }
}

}  // namespace OOXML
}  // namespace kyv
