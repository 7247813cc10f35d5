/*
 * Writes the opening of a DrawingML text paragraph: the a:p start tag, then a whole a:pPr with
 * margin, indent, alignment, spacing and bullet. WriteParagraphStart leaves a:p open, so its
 * caller adds the runs and closes it. A paragraph with a property run of its own takes values from
 * that run, then from the text ruler, the shape's options or the master level; one without a run
 * has the master level's values written out. For the bullet, WriteAutoNumberIfAny is asked first,
 * and a character is the fallback.
 */
#include "office_b2x/PresentationProcessing/PptFileFormat/PowerpointDocument.h"
#include "office_b2x/PresentationProcessing/PresentationMLMapping/PresentationUnits.h"
#include "office_b2x/PresentationProcessing/PresentationMLMapping/ShapeTreeMapping.h"
#include "office_b2x/PresentationProcessing/PresentationMLMapping/TextMapping.h"
#include "office_b2x/Common/OfficeDrawing/BooleanProperties.h"
#include "office_b2x/TovalisGlue/b2x_xml.h"

#include <algorithm>
#include <cstdio>

namespace kyv {
namespace b2xtranslator {
namespace PresentationMLMapping {

using namespace PptFileFormat;

namespace {

const std::string kA = "http://schemas.openxmlformats.org/drawingml/2006/main";

void Start(b2x_XmlWriter& w, const char* local) { w.WriteStartElement("a", local, kA); }
void End(b2x_XmlWriter& w) { w.WriteEndElement(); }

bool Has(const ParagraphRun& run, int bit) { return (run.masks >> bit) & 1; }
bool HasBulletFlags(const ParagraphRun& run) { return (run.masks & 0xF) != 0; }
// False has two meanings: flags stated with bit 0 clear are an explicit no-bullet, while no flags
// stated leaves the bullet inherited. The code that writes buNone tests HasBulletFlags first to
// tell them apart.
bool HasBullet(const ParagraphRun& run) { return HasBulletFlags(run) && run.bulletFlags && (*run.bulletFlags & 1); }

std::string Emu(Int64 masterUnits) { return std::to_string(MasterUnitsToEmu(masterUnits)); }

const char* AlignmentName(Int32 value) {
  static const char* const kNames[] = {"l", "ctr", "r", "just", "dist", "thaiDist", "justLow"};
  return value >= 0 && value < 7 ? kNames[value] : nullptr;
}

// The sign picks the unit: a negative value is an absolute distance, written in hundredths of a
// point (-100 gives 1200, 12 points), and zero or more is a percentage in thousandths (90 gives
// 90000).
void Spacing(b2x_XmlWriter& w, const char* element, Int16 value) {
  Start(w, element);
  if (value < 0) {
    Start(w, "spcPts");
    w.WriteAttribute("val", std::to_string(-12 * static_cast<Int32>(value)));
  } else {
    Start(w, "spcPct");
    w.WriteAttribute("val", std::to_string(static_cast<Int32>(value) * 1000));
  }
  End(w);
  End(w);
}

const char* AutoNumberType(UInt32 scheme) {
  static const char* const kTypes[] = {"alphaLcPeriod",    "alphaUcPeriod",   "arabicParenR",     "arabicPeriod",
                                       "romanLcParenBoth", "romanLcParenR",   "romanLcPeriod",    "romanUcPeriod",
                                       "alphaLcParenBoth", "alphaLcParenR",   "alphaUcParenBoth", "alphaUcParenR",
                                       "arabicParenBoth",  "arabicPlain",     "romanUcParenBoth", "romanUcParenR"};
  return scheme < 16 ? kTypes[scheme] : "arabicPeriod";
}

}  // namespace

const char* TextAlignmentName(Int32 value) { return AlignmentName(value); }

void TextMapping::WriteAutoNumber(UInt32 scheme) {
  Start(m_writer, "buAutoNum");
  // This value has to be caught before the split below, which would otherwise read it as start
  // number 65535. In the split the low 16 bits are the scheme and the high 16 the start:
  // 0x00050003 becomes arabicPeriod with startAt 5.
  if (scheme == 0xFFFFFFFFu) {
    m_writer.WriteAttribute("type", "arabicPeriod");
  } else {
    m_writer.WriteAttribute("type", AutoNumberType(scheme & 0xFFFF));
    // The schema numbers from 1; a stored 0 means the default start.
    if ((scheme >> 16) != 0) m_writer.WriteAttribute("startAt", std::to_string(scheme >> 16));
  }
  End(m_writer);
}

// True means that the bullet element has been written and the caller must add no character bullet.
// A missing list, an index past its end and an empty entry all count as no auto number.
bool TextMapping::WriteAutoNumberIfAny(UInt32 bulletStyleIndex) {
  const auto& props = m_parent.StyleTextProp9();
  if (!props || bulletStyleIndex >= props->Runs9.size() || !props->Runs9[bulletStyleIndex]) return false;
  const ParagraphRun9& run = *props->Runs9[bulletStyleIndex];
  if (run.fBulletHasAutoNumber != 1) return false;
  WriteAutoNumber(static_cast<UInt32>(run.bulletAutoNumberScheme));
  return true;
}

void TextMapping::WriteBulletFont(UInt32 fontIndex) {
  const std::string name = FontName(m_parent.Document(), fontIndex);
  if (name.empty()) return;
  Start(m_writer, "buFont");
  m_writer.WriteAttribute("typeface", name);
  End(m_writer);
}

void TextMapping::WriteBulletChar(char16_t c) {
  Start(m_writer, "buChar");
  m_writer.WriteAttribute("char", UString(std::u16string(1, c)).ConvertToUtf8());
  End(m_writer);
}

void TextMapping::WriteParagraphStart(const ParagraphRun* p, UInt32 /*masterCount*/, UInt16 masterLevel,
                                      const OfficeDrawing::ShapeOptions* options, const TextRulerAtom* ruler,
                                      const TextMasterStyleAtom* masterStyle, UInt32 bulletStyleIndex) {
  Start(m_writer, "p");
  Start(m_writer, "pPr");
  if (!p) {
    m_writer.WriteAttribute("lvl", std::to_string(std::min<UInt16>(masterLevel, 8)));
    const ParagraphRun* m = MasterParagraphLevel(masterStyle, masterLevel);
    if (m) {
      if (Has(*m, 8) && m->leftMargin) m_writer.WriteAttribute("marL", Emu(*m->leftMargin));
      // Stored indents count from the text edge, the schema's from marL, so the margin is
      // subtracted: margin 216 and indent 72 give -144 before the conversion, a hanging first
      // line.
      if (Has(*m, 10) && m->indent && m->leftMargin)
        m_writer.WriteAttribute("indent", Emu(-(static_cast<Int64>(*m->leftMargin) - *m->indent)));
      if (Has(*m, 11) && m->textAlignment)
        if (const char* a = AlignmentName(*m->textAlignment)) m_writer.WriteAttribute("algn", a);
      if (HasBulletFlags(*m)) {
        if (!HasBullet(*m)) {
          Start(m_writer, "buNone");
          End(m_writer);
        } else {
          if (Has(*m, 6) && m->bulletSize && *m->bulletSize > 0) {
            Start(m_writer, "buSzPct");
            m_writer.WriteAttribute("val", std::to_string(*m->bulletSize * 1000));
            End(m_writer);
          }
          if (Has(*m, 4) && m->bulletFontRef && *m->bulletFontRef != 0xFFFF) WriteBulletFont(*m->bulletFontRef);
          // pPr takes a single kind of bullet, so the character is written just when no auto
          // number was. A master level that states no character gets U+FFFD.
          if (!WriteAutoNumberIfAny(bulletStyleIndex))
            WriteBulletChar(Has(*m, 7) && m->bulletChar ? *m->bulletChar : u'\uFFFD');
        }
      }
    }
    End(m_writer);
    return;
  }

  const UInt16 level = p->indentLevel;
  // The schema knows levels 0 to 8.
  if (level != 0) m_writer.WriteAttribute("lvl", std::to_string(std::min<UInt16>(level, 8)));
  const bool hasBullet = HasBullet(*p);
  const TextRuler* r = ruler ? &ruler->Ruler : nullptr;
  const ParagraphRun* m = MasterParagraphLevel(masterStyle, level);
  // Keeps a margin written from the run or the ruler, in master units, because the indent may have
  // to be measured from it.
  std::optional<Int64> marginSource;
  bool secondMargin = false;
  if (Has(*p, 8) && p->leftMargin) {
    m_writer.WriteAttribute("marL", Emu(*p->leftMargin));
    marginSource = *p->leftMargin;
  } else if (r && level <= 4 && r->fLeftMargin[level]) {
    Int64 value = r->leftMargin[level];
    // A bulleted first-level paragraph whose margin equals its indent has no room for the bullet,
    // so it borrows the second level's margin. With both level 0 values 0 and a level 1 margin of
    // 216, marL comes from 216 and the indent below from 0 - 216 = -216.
    if (level == 0 && hasBullet && !StartsWithSpace && r->fIndent[0] && r->leftMargin[0] == r->indent[0] &&
        r->leftMargin[1] != 0 && r->fIndent[1]) {
      value = r->leftMargin[1];
      secondMargin = true;
    }
    m_writer.WriteAttribute("marL", Emu(value));
    marginSource = value;
  } else if (options) {
    const auto inset = OptionValue(*options, 0x0081);
    const auto flags = OptionValue(*options, OfficeDrawing::TextBooleanProperties::kPropertyId);
    if (inset && flags) {
      const OfficeDrawing::TextBooleanProperties text(*flags);
      if (text.fAutoTextMargin && !text.fUsefAutoTextMargin && static_cast<Int32>(*inset) > 0)
        m_writer.WriteAttribute("marL", std::to_string(static_cast<Int32>(*inset)));
    }
  }
  if (Has(*p, 10) && p->indent) {
    m_writer.WriteAttribute("indent", Emu(-(static_cast<Int64>(p->leftMargin.value_or(0)) - *p->indent)));
  } else if (r && level == 0 && r->fIndent[0]) {
    const Int64 margin = secondMargin ? r->leftMargin[1] : r->leftMargin[0];
    m_writer.WriteAttribute("indent", Emu(-(margin - r->indent[0])));
  } else if (r && level >= 1 && level <= 4 && r->fIndent[level]) {
    m_writer.WriteAttribute("indent", Emu(-(static_cast<Int64>(r->leftMargin[level]) - r->indent[level])));
  } else if (m && Has(*m, 10) && m->indent) {
    // The master's indent is measured from the margin this paragraph really got, and from the
    // master's own margin if none was kept above.
    const Int64 s = marginSource ? *marginSource : m->leftMargin.value_or(0);
    m_writer.WriteAttribute("indent", Emu(-(s - *m->indent)));
  } else if (marginSource && !(Has(*p, 8) && p->leftMargin)) {
    // A ruler margin without any indent hangs the first line back to the
    // shape's edge, as the ruler draws it.
    m_writer.WriteAttribute("indent", Emu(-*marginSource));
  }
  if (Has(*p, 11) && p->textAlignment)
    if (const char* a = AlignmentName(*p->textAlignment)) m_writer.WriteAttribute("algn", a);
  if (Has(*p, 15) && p->defaultTabSize) m_writer.WriteAttribute("defTabSz", Emu(*p->defaultTabSize));
  // From here on child elements are written, so no attribute of pPr may follow. The schema fixes
  // their sequence: line spacing, space before, space after, bullet colour, size, font, then the
  // bullet itself.
  if (Has(*p, 12) && p->lineSpacing) Spacing(m_writer, "lnSpc", *p->lineSpacing);
  if (Has(*p, 13) && p->spaceBefore) Spacing(m_writer, "spcBef", *p->spaceBefore);
  if (Has(*p, 14) && p->spaceAfter) Spacing(m_writer, "spcAft", *p->spaceAfter);
  if (HasBulletFlags(*p)) {
    if (!hasBullet) {
      Start(m_writer, "buNone");
      End(m_writer);
    } else {
      if (Has(*p, 5) && p->bulletColor) {
        Start(m_writer, "buClr");
        const GrColorAtom& c = *p->bulletColor;
        const char* scheme = c.index == 2 ? "bg2" : c.index == 3 ? "tx2" : c.index == 6 ? "hlink" : c.index == 7 ? "folHlink" : nullptr;
        if (scheme) {
          Tools::WriteColorElement(m_writer, Tools::ColorValue::Scheme(scheme), 0x10000, 0, std::nullopt);
        } else {
          char text[8];
          std::snprintf(text, sizeof text, "%02x%02x%02x", c.red, c.green, c.blue);
          Tools::WriteColorElement(m_writer, Tools::ColorValue::Rgb(text), 0x10000, 0, std::nullopt);
        }
        End(m_writer);
      }
      if (Has(*p, 6) && p->bulletSize) {
        // The schema takes bullet sizes from 25 to 400 percent.
        Start(m_writer, "buSzPct");
        m_writer.WriteAttribute("val", std::to_string(std::clamp<Int32>(*p->bulletSize, 25, 400) * 1000));
        End(m_writer);
      }
      const bool ownFont = p->bulletFlags && (*p->bulletFlags & 2);
      if (Has(*p, 4)) {
        // The mask bit states a font, but without the own-font flag or a usable reference the
        // bullet follows the font of the text.
        if (!ownFont || !p->bulletFontRef || *p->bulletFontRef == 0xFFFF) {
          Start(m_writer, "buFontTx");
          End(m_writer);
        } else {
          WriteBulletFont(*p->bulletFontRef);
        }
      }
      if (WriteAutoNumberIfAny(bulletStyleIndex)) {
      } else if (Has(*p, 7) && p->bulletChar) {
        WriteBulletChar(*p->bulletChar);
      } else {
        // Neither number nor character is stated, so the rest of the run decides on a default
        // bullet. A usable font reference asks for one; with no master style, explicit left
        // alignment suppresses it; without the own-font flag it is written; otherwise the master
        // level's character must be the same U+2022. If none is written, the bullet stays
        // inherited.
        bool write;
        if (Has(*p, 4) && p->bulletFontRef && *p->bulletFontRef != 0xFFFF) {
          write = true;
        } else if (!masterStyle && Has(*p, 11) && p->textAlignment == Int16(0)) {
          write = false;
        } else if (!ownFont) {
          write = true;
        } else {
          write = m && Has(*m, 7) && m->bulletChar == char16_t(0x2022);
        }
        if (write) WriteBulletChar(u'\u2022');
      }
    }
  }
  End(m_writer);
}

}  // namespace PresentationMLMapping
}  // namespace b2xtranslator
}  // namespace kyv
