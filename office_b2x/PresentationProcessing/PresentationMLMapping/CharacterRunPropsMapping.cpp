/*
 * Writes one DrawingML run-properties element, taking its properties from the run, from values
 * carried over from earlier runs, or from a master style level. Apply works in schema order,
 * attributes first and then fill, effects, typefaces and link, because the writer streams and
 * nothing can be added later. The colour, size and typeface slots belong to the caller and are
 * changed on the way, so the order of the runs affects the result. The level lookups accept null
 * styles, which lets the fallbacks be tried without checks.
 */
#include "office_b2x/PresentationProcessing/PresentationMLMapping/CharacterRunPropsMapping.h"

#include <algorithm>
#include <cstdio>
#include <tuple>

#include "office_b2x/PresentationProcessing/PptFileFormat/PowerpointDocument.h"
#include "office_b2x/TovalisGlue/b2x_xml.h"

namespace kyv {
namespace b2xtranslator {
namespace PresentationMLMapping {

using namespace PptFileFormat;

namespace {

const std::string kA = "http://schemas.openxmlformats.org/drawingml/2006/main";
const std::string kR = "http://schemas.openxmlformats.org/officeDocument/2006/relationships";

void Start(b2x_XmlWriter& w, const char* local) { w.WriteStartElement("a", local, kA); }
void End(b2x_XmlWriter& w) { w.WriteEndElement(); }

// The low 16 mask bits tell which style flags a run sets; a run with none of them has no say on
// style, even if fontStyle is there.
bool HasStyleFlags(const CharacterRun& run) { return (run.masks & 0xFFFF) != 0 && run.fontStyle.has_value(); }

// Bit 17 of the masks marks a level that sets a size. The flag is kept apart from the result so
// that such a level ends the search even when its fontSize is empty.
std::optional<UInt16> LevelSize(const TextMasterStyleAtom* style, UInt32 level, bool& decided) {
  const CharacterRun* run = MasterCharacterLevel(style, level);
  if (!run || !(run->masks & (1u << 17))) return std::nullopt;
  decided = true;
  return run->fontSize;
}

}  // namespace

size_t MasterStyleLevels(const TextMasterStyleAtom* style) {
  if (!style) return 0;
  return std::min<size_t>(style->IndentLevelCount, style->CharacterRuns.size());
}

const CharacterRun* MasterCharacterLevel(const TextMasterStyleAtom* style, UInt32 level) {
  // The index is bounded by the runs read, so a style that claims 5 levels but holds 3 gives null
  // for level 3. The result has to be tested before use.
  if (!style || level >= MasterStyleLevels(style)) return nullptr;
  return style->CharacterRuns[level].get();
}

const ParagraphRun* MasterParagraphLevel(const TextMasterStyleAtom* style, UInt32 level) {
  // Checked against its own list, since paragraph and character runs can differ in number.
  if (!style || level >= std::min<size_t>(style->IndentLevelCount, style->ParagraphRuns.size())) return nullptr;
  return style->ParagraphRuns[level].get();
}

std::optional<UInt16> TextStyleChain::GetLevelFontSize(UInt32 level) const {
  bool decided = false;
  // The document's own style is asked first, but only when its instance equals that of the
  // master's style for this type; otherwise it plays no part.
  if (ForType && Environment && ForType->m_instance == Environment->m_instance) {
    auto size = LevelSize(Environment.get(), level, decided);
    if (decided) return size;
  }
  auto size = LevelSize(ForType.get(), level, decided);
  if (decided) return size;
  size = LevelSize(ForParentType.get(), level, decided);
  return size;
}

std::string FontName(const PowerpointDocument& document, UInt32 fontIndex) {
  if (!document.DocumentRecord || !document.DocumentRecord->EnvironmentRecord) return {};
  const auto& fonts = document.DocumentRecord->EnvironmentRecord->EnvironmentFonts;
  if (!fonts || fontIndex >= fonts->Fonts.size() || !fonts->Fonts[fontIndex]) return {};
  const std::string& name = fonts->Fonts[fontIndex]->TypeFace;
  const size_t nul = name.find('\0');
  return nul == std::string::npos || nul == 0 ? name : name.substr(0, nul);
}

std::string CharacterRunPropsMapping::WriteFont(const char* element, UInt32 fontIndex) {
  // A font the list does not hold gives no typeface element at all.
  std::string name = FontName(m_document, fontIndex);
  if (name.empty()) return {};
  Start(m_writer, element);
  m_writer.WriteAttribute("typeface", name);
  End(m_writer);
  return name;
}

// An index below 8 picks a scheme colour, 0xFE takes the record's own RGB and 0xFF clears the
// slot; another index repeats the slot's colour if it has one. The slot is updated so that later
// runs without a colour take this one over.
void CharacterRunPropsMapping::WriteColor(const GrColorAtom& colour, Tools::ColorValue& slot) {
  static const char* const kScheme[] = {"bg1", "tx1", "bg2", "tx2", "accent1", "accent2", "hlink", "folHlink"};
  Start(m_writer, "solidFill");
  if (colour.index < 8) {
    slot = Tools::ColorValue::Scheme(kScheme[colour.index]);
    Tools::WriteColorElement(m_writer, slot, 0x10000, 0, std::nullopt);
  } else if (colour.index == 0xFE) {
    char text[8];
    std::snprintf(text, sizeof text, "%02x%02x%02x", colour.red, colour.green, colour.blue);
    slot = Tools::ColorValue::Rgb(text);
    Tools::WriteColorElement(m_writer, slot, 0x10000, 0, std::nullopt);
  } else if (colour.index == 0xFF) {
    slot = Tools::ColorValue{};
  } else if (!slot.val.empty()) {
    Tools::WriteColorElement(m_writer, slot, 0x10000, 0, std::nullopt);
  }
  End(m_writer);
}

void CharacterRunPropsMapping::Apply(const CharacterRun* run, const char* element, Tools::ColorValue& colourSlot,
                                     std::string& sizeSlot, std::string& typefaceSlot, const std::string& language,
                                     const TextMasterStyleAtom* masterStyle, UInt32 level, const TextStyleChain* chain,
                                     const std::string& hyperlinkId) {
  const CharacterRun* master = MasterCharacterLevel(masterStyle, level);
  Start(m_writer, element);
  m_writer.WriteAttribute("lang", language);
  // Sizes are written in hundredths of a point, so 18 gives 1800. Only a size set by the run
  // itself enters the slot; one from the chain is looked up anew each time, as it depends on the
  // level.
  if (run && run->fontSize) {
    sizeSlot = std::to_string(UInt32(*run->fontSize) * 100);
    m_writer.WriteAttribute("sz", sizeSlot);
  } else if (!sizeSlot.empty()) {
    m_writer.WriteAttribute("sz", sizeSlot);
  } else if (chain) {
    if (const auto size = chain->GetLevelFontSize(level)) m_writer.WriteAttribute("sz", std::to_string(UInt32(*size) * 100));
  }
  // The flags come whole from one source and are not merged: a run that sets any flag hides the
  // master's level.
  const CharacterRun* styled = run && HasStyleFlags(*run) ? run : master && HasStyleFlags(*master) ? master : nullptr;
  if (styled) {
    // A run that turns bold or italic off says so, over a bold or italic
    // level of its master.
    const bool own = styled == run;
    if (*styled->fontStyle & 0x1)
      m_writer.WriteAttribute("b", "1");
    else if (own && (run->masks & 0x1))
      m_writer.WriteAttribute("b", "0");
    if (*styled->fontStyle & 0x2)
      m_writer.WriteAttribute("i", "1");
    else if (own && (run->masks & 0x2))
      m_writer.WriteAttribute("i", "0");
    if (*styled->fontStyle & 0x4) m_writer.WriteAttribute("u", "sng");
  }
  m_writer.WriteAttribute("kern", "1200");
  // The cast brings back the sign: 0xFFE2 is -30 and gives -30000, a subscript in thousandths of a
  // percent.
  if (run && run->position) m_writer.WriteAttribute("baseline", std::to_string(static_cast<Int16>(*run->position) * 1000));

  if (!hyperlinkId.empty()) {
    // A link takes the colour of the scheme's hyperlink.
  } else if (run && run->color) {
    WriteColor(*run->color, colourSlot);
  } else if (!colourSlot.val.empty()) {
    Start(m_writer, "solidFill");
    Tools::WriteColorElement(m_writer, colourSlot, 0x10000, 0, std::nullopt);
    End(m_writer);
  } else if (master && master->color) {
    // Tried last; WriteColor also fills the slot, so the next run without a colour repeats it and
    // no longer asks the master.
    WriteColor(*master->color, colourSlot);
  }

  // Shadow effects are taken from the run alone, never from the master. Distances are in EMU and
  // angles in 60000ths of a degree: 38100 is 3 points, 2700000 is 45 degrees.
  if (run && HasStyleFlags(*run)) {
    if (*run->fontStyle & 0x10) {
      Start(m_writer, "effectLst");
      Start(m_writer, "outerShdw");
      m_writer.WriteAttribute("blurRad", "38100");
      m_writer.WriteAttribute("dist", "38100");
      m_writer.WriteAttribute("dir", "2700000");
      m_writer.WriteAttribute("algn", "tl");
      Tools::WriteColorElement(m_writer, Tools::ColorValue::Rgb("C0C0C0"), 0x10000, 0, std::nullopt);
      End(m_writer);
      End(m_writer);
    }
    if (*run->fontStyle & 0x200) {
      Start(m_writer, "effectDag");
      m_writer.WriteAttribute("name", "");
      for (const auto& [dir, algn, colour] : {std::tuple<const char*, const char*, const char*>{"13500000", "br", "FFFFFF"},
                                              {"2700000", "tl", "999999"}}) {
        Start(m_writer, "cont");
        m_writer.WriteAttribute("type", "tree");
        m_writer.WriteAttribute("name", "");
        Start(m_writer, "effect");
        m_writer.WriteAttribute("ref", "fillLine");
        End(m_writer);
        Start(m_writer, "outerShdw");
        m_writer.WriteAttribute("dist", "38100");
        m_writer.WriteAttribute("dir", dir);
        m_writer.WriteAttribute("algn", algn);
        Tools::WriteColorElement(m_writer, Tools::ColorValue::Rgb(colour), 0x10000, 0, std::nullopt);
        End(m_writer);
        End(m_writer);
      }
      Start(m_writer, "effect");
      m_writer.WriteAttribute("ref", "fillLine");
      End(m_writer);
      End(m_writer);
    }
  }

  // Read before the Latin name, which falls back on it; 0xFFFF stands for no font.
  std::string east;
  if (run && run->oldEAFontRef && *run->oldEAFontRef != 0xFFFF) east = FontName(m_document, *run->oldEAFontRef);
  std::string latin;
  if (run && run->fontRef && *run->fontRef != 0xFFFF) latin = FontName(m_document, *run->fontRef);
  if (latin.empty() && !east.empty()) latin = east;
  // The master's typeface counts only while no earlier run has left one in the slot.
  if (latin.empty() && typefaceSlot.empty() && master && master->fontRef && *master->fontRef != 0xFFFF)
    latin = FontName(m_document, *master->fontRef);
  if (latin.empty()) latin = typefaceSlot;
  // The schema puts the Latin typeface before the East Asian one.
  if (!latin.empty()) {
    Start(m_writer, "latin");
    m_writer.WriteAttribute("typeface", latin);
    End(m_writer);
    typefaceSlot = latin;
  }
  if (!east.empty()) {
    Start(m_writer, "ea");
    m_writer.WriteAttribute("typeface", east);
    End(m_writer);
    typefaceSlot = east;
  }
  if (run && run->symbolFontRef && *run->symbolFontRef != 0xFFFF) WriteFont("sym", *run->symbolFontRef);
  if (!hyperlinkId.empty()) {
    Start(m_writer, "hlinkClick");
    m_writer.WriteAttribute("r", "id", kR, hyperlinkId);
    End(m_writer);
  }
  End(m_writer);
}

}  // namespace PresentationMLMapping
}  // namespace b2xtranslator
}  // namespace kyv
