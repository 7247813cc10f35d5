/*
 * Writes the master text styles of a presentation as DrawingML level properties: title and body,
 * notes, the default style and list styles. Each public writer picks its style atom, calls
 * ResetForStyle and then FillLevels, which always writes nine levels through WriteStyleLevel.
 * Levels are written in ascending order because members remember the last space before, bullet
 * colour, font and character, and a level that lacks one repeats what an earlier level gave.
 * Within a level, attributes come first and the child elements follow in the order the schema
 * demands.
 */
#include "office_b2x/PresentationProcessing/PresentationMLMapping/TextMasterStyleMapping.h"

#include <algorithm>
#include <cstdio>

#include "StructuredStorage/Common/b2x_exception.h"
#include "office_b2x/Common/OpenXmlLib/OpenXmlPackage.h"
#include "office_b2x/PresentationProcessing/PptFileFormat/PowerpointDocument.h"
#include "office_b2x/PresentationProcessing/PresentationMLMapping/CharacterRunPropsMapping.h"
#include "office_b2x/PresentationProcessing/PresentationMLMapping/PresentationUnits.h"
#include "office_b2x/TovalisGlue/b2x_xml.h"

namespace kyv {
namespace b2xtranslator {
namespace PresentationMLMapping {

using namespace PptFileFormat;

const char* TextAlignmentName(Int32 value);

namespace {

const std::string kP = "http://schemas.openxmlformats.org/presentationml/2006/main";
const std::string kA = "http://schemas.openxmlformats.org/drawingml/2006/main";
const std::string kR = "http://schemas.openxmlformats.org/officeDocument/2006/relationships";

void Start(b2x_XmlWriter& w, const char* local) { w.WriteStartElement("a", local, kA); }
void End(b2x_XmlWriter& w) { w.WriteEndElement(); }

// Tells whether the run sets a property. Callers test the optional value as well, so a set bit
// without a stored value writes nothing.
bool Has(const ParagraphRun& run, int bit) { return (run.masks >> bit) & 1; }

std::string Emu(Int64 masterUnits) { return std::to_string(MasterUnitsToEmu(masterUnits)); }

// Negative values become points and the others percent, in the schema's hundredths of a point and
// thousandths of a percent. So -40 writes 480 and 20 writes 20000; zero counts as a percentage.
void Spacing(b2x_XmlWriter& w, const char* element, Int32 v) {
  Start(w, element);
  if (v < 0) {
    Start(w, "spcPts");
    w.WriteAttribute("val", std::to_string(-v * 12));
  } else {
    Start(w, "spcPct");
    w.WriteAttribute("val", std::to_string(v * 1000));
  }
  End(w);
  End(w);
}

// Cuts a name at its first NUL, which can't appear in XML; a name without one comes back whole.
std::string CutAtNul(const std::string& name) {
  const size_t nul = name.find('\0');
  return nul == std::string::npos ? name : name.substr(0, nul);
}

}  // namespace

// Clears the space before and the bullet's font, character and colour, so that the first level of
// a style doesn't pick them up from the style written before. Call it before each FillLevels.
void TextMasterStyleMapping::ResetForStyle() {
  m_spaceBefore = 0;
  m_bulletTypeface.clear();
  m_bulletChar.clear();
  m_firstSlot.clear();
  m_runColour = {};
  m_bulletColour = {};
}

// Writes lvl1pPr to lvl9pPr whatever the atom holds. The paragraph runs passed in, when given,
// replace the atom's own; character runs come from the atom in any case.
void TextMasterStyleMapping::FillLevels(const TextMasterStyleAtom& atom, const TextMasterStyle9Atom* extensions,
                                        bool noBullets, bool defaultStyle,
                                        const std::vector<std::shared_ptr<ParagraphRun>>* paragraphRuns) {
  // A style that claims no levels, or has read none, gives nine empty ones.
  const auto& runs = paragraphRuns ? *paragraphRuns : atom.ParagraphRuns;
  const size_t stored = MasterStyleLevels(&atom);
  // The claimed level count may exceed the runs at hand, so the smaller of the two bounds the
  // access.
  const size_t paragraphs = std::min<size_t>(atom.IndentLevelCount, runs.size());
  // Extensions are looked up by the real level, without falling back on level 0 as the runs do.
  auto extension = [&](UInt32 level) -> const ParagraphRun9* {
    return extensions && level < extensions->Levels9.size() ? extensions->Levels9[level].get() : nullptr;
  };
  for (UInt32 level = 0; level < 9; ++level) {
    // Levels past the stored ones repeat the first: with 5 stored, the sixth to ninth take the
    // runs of level 0 again.
    const UInt32 from = level < stored ? level : 0;
    const CharacterRun* cf = from < stored ? atom.CharacterRuns[from].get() : nullptr;
    const ParagraphRun* pf = from < paragraphs ? runs[from].get() : nullptr;
    WriteStyleLevel(cf, pf, extension(level), level, noBullets, defaultStyle);
  }
}

// The title and body elements are written even when their atom is missing, and then stay empty.
void TextMasterStyleMapping::WriteTextStyles(const OfficeDrawing::RegularContainer& master) {
  // One atom per style: the schema takes each level once, and the last
  // atom of a type is the one the text mapping reads too.
  std::shared_ptr<TextMasterStyleAtom> title, body;
  for (const auto& atom : CollectChildren<TextMasterStyleAtom>(master)) {
    if (atom->m_instance == 0) title = atom;
    if (atom->m_instance == 1) body = atom;
  }
  // The extensions, which carry the picture bullets, lie inside the master's binary tags. The
  // first one found for each style is kept.
  std::shared_ptr<TextMasterStyle9Atom> titleExt, bodyExt;
  for (const auto& tags : CollectChildren<ProgTags>(master))
    for (const auto& tag : CollectChildren<ProgBinaryTag>(*tags))
      for (const auto& blob : CollectChildren<ProgBinaryTagDataBlob>(*tag))
        for (const auto& ext : CollectChildren<TextMasterStyle9Atom>(*blob)) {
          if (ext->m_instance == 0 && !titleExt) titleExt = ext;
          if (ext->m_instance == 1 && !bodyExt) bodyExt = ext;
        }
  m_writer.WriteStartElement("p", "txStyles", kP);
  m_writer.WriteStartElement("p", "titleStyle", kP);
  if (title) {
    ResetForStyle();
    // The title style is written without character bullets, the body style with them.
    FillLevels(*title, titleExt.get(), true, false);
  }
  End(m_writer);
  m_writer.WriteStartElement("p", "bodyStyle", kP);
  if (body) {
    ResetForStyle();
    FillLevels(*body, bodyExt.get(), false, false);
  }
  End(m_writer);
  End(m_writer);
}

// Takes the notes style from the first main master, where it is the atom of instance 2. Without
// one the element is left empty.
void TextMasterStyleMapping::WriteNotesStyle() {
  std::shared_ptr<TextMasterStyleAtom> notes;
  if (!m_document.MainMasters.empty() && m_document.MainMasters.front())
    for (const auto& atom : CollectChildren<TextMasterStyleAtom>(*m_document.MainMasters.front()))
      if (atom->m_instance == 2) notes = atom;
  m_writer.WriteStartElement("p", "notesStyle", kP);
  if (notes) {
    ResetForStyle();
    FillLevels(*notes, nullptr, true, false);
  }
  End(m_writer);
}

void TextMasterStyleMapping::WriteDefaultTextStyle() {
  m_writer.WriteStartElement("p", "defaultTextStyle", kP);
  // The default paragraph properties must come before the nine levels.
  Start(m_writer, "defPPr");
  Start(m_writer, "defRPr");
  m_writer.WriteAttribute("lang", "en-US");
  m_writer.WriteAttribute("kern", "1200");
  End(m_writer);
  End(m_writer);
  // The default style is kept in the document's environment, not in a master.
  std::shared_ptr<TextMasterStyleAtom> atom;
  std::shared_ptr<Environment> environment;
  if (m_document.DocumentRecord) environment = FindChild<Environment>(*m_document.DocumentRecord);
  if (environment) atom = FindChild<TextMasterStyleAtom>(*environment);
  if (atom) {
    // Files of one build store the default alignment apart from the style;
    // the corrected runs are copies, so the document's record stays as read.
    std::vector<std::shared_ptr<ParagraphRun>> fixed = atom->ParagraphRuns;
    if (m_document.NewestUserEdit && m_document.NewestUserEdit->version == 16731) {
      const TextMasterStyleAtom* body = nullptr;
      std::shared_ptr<TextMasterStyleAtom> bodyHolder;
      // The environment can't be null here, since the atom was found in it.
      const ParagraphRun* defaults = environment->TextPFDefaults ? environment->TextPFDefaults->Run.get() : nullptr;
      // The first main master's body style is consulted only when the environment has no paragraph
      // defaults.
      if (!defaults && !m_document.MainMasters.empty() && m_document.MainMasters.front()) {
        for (const auto& a : CollectChildren<TextMasterStyleAtom>(*m_document.MainMasters.front()))
          if (a->m_instance == 1 && !bodyHolder) bodyHolder = a;
        body = bodyHolder.get();
      }
      for (size_t i = 0; i < fixed.size(); ++i) {
        // The vector copy shares its runs with the atom, so each run is cloned before its
        // alignment is changed.
        auto run = std::make_shared<ParagraphRun>(*fixed[i]);
        const ParagraphRun* source = defaults ? defaults : body ? MasterParagraphLevel(body, static_cast<UInt32>(i)) : nullptr;
        // Replaces an alignment only where the run already has one and the source offers one;
        // nothing is added to runs without it.
        if (run->textAlignment && source && source->textAlignment) run->textAlignment = source->textAlignment;
        fixed[i] = run;
      }
    }
    ResetForStyle();
    // As the default style, its levels go without left margin and indent.
    FillLevels(*atom, nullptr, false, true, &fixed);
  }
  End(m_writer);
}

// Writes one atom as a list style. No extensions are passed, so these levels never get picture
// bullets.
void TextMasterStyleMapping::WriteListStyle(const TextMasterStyleAtom& atom, bool noBullets) {
  Start(m_writer, "lstStyle");
  ResetForStyle();
  FillLevels(atom, nullptr, noBullets, false);
  End(m_writer);
}

// Finds the picture by its index in a blip collection of the document's list, stores it as an
// image part and writes the bullet. Returns false with nothing written when there is no part to
// hold images or no usable picture, so the caller can fall back on a character bullet.
bool TextMasterStyleMapping::WritePictureBullet(Int32 blipRef) {
  if (!m_part || !m_document.DocumentRecord || blipRef < 0) return false;
  auto list = FindChild<ListContainer>(*m_document.DocumentRecord);
  if (!list) return false;
  for (const auto& tags : CollectChildren<ProgTags>(*list))
    for (const auto& tag : CollectChildren<ProgBinaryTag>(*tags))
      for (const auto& blob : CollectChildren<ProgBinaryTagDataBlob>(*tag))
        for (const auto& collection : CollectChildren<BlipCollection9Container>(*blob)) {
          if (static_cast<size_t>(blipRef) >= collection->m_children.size()) continue;
          auto entity = RecordCast<BlipEntityAtom>(collection->m_children[blipRef]);
          if (!entity) continue;
          std::vector<UInt8> bytes;
          UInt32 type = 0;
          // A metafile that fails to unpack counts as having no picture and does not stop the
          // conversion.
          try {
            if (entity->BitmapBlip) {
              bytes = entity->BitmapBlip->m_pvBits;
              type = entity->BitmapBlip->m_typeCode;
            } else if (entity->MetafileBlip) {
              bytes = entity->MetafileBlip->Decrompress();
              type = entity->MetafileBlip->m_typeCode;
            }
          } catch (const b2x_exception&) {
            bytes.clear();
          }
          // Checked before the image part is added, so that no empty image ends up in the package.
          if (bytes.empty()) continue;
          auto image = m_part->AddImagePart(OpenXmlLib::ImagePart::ImageTypeForBlip(type));
          image->SetTargetDirectory("..\\media");
          image->GetStream()->WriteRaw(bytes.data(), static_cast<Int32>(bytes.size()));
          Start(m_writer, "buBlip");
          Start(m_writer, "blip");
          m_writer.WriteAttribute("r", "embed", kR, image->GetRelationshipId());
          End(m_writer);
          End(m_writer);
          // One picture bullet per level: the schema takes one.
          return true;
        }
  return false;
}

// Index 0xFE takes the stored red, green and blue, and 0 to 7 a scheme colour, so 5 is accent2.
// 0xFF forgets the remembered colour and writes nothing. Any other index repeats the remembered
// colour, if there is one. The colour chosen is kept for the levels that follow.
void TextMasterStyleMapping::WriteBulletColour(const GrColorAtom& colour) {
  static const char* const kScheme[] = {"bg1", "tx1", "bg2", "tx2", "accent1", "accent2", "hlink", "folHlink"};
  if (colour.index == 0xFE) {
    // Six hex digits and the terminator fit: 255, 128, 0 gives "ff8000".
    char text[8];
    std::snprintf(text, sizeof text, "%02x%02x%02x", colour.red, colour.green, colour.blue);
    m_bulletColour = Tools::ColorValue::Rgb(text);
  } else if (colour.index == 0xFF) {
    m_bulletColour = {};
    return;
  } else if (colour.index < 8) {
    m_bulletColour = Tools::ColorValue::Scheme(kScheme[colour.index]);
  } else if (m_bulletColour.val.empty()) {
    return;
  }
  Start(m_writer, "buClr");
  Tools::WriteColorElement(m_writer, m_bulletColour, 0x10000, 0, std::nullopt);
  End(m_writer);
}

// Writes one level from its character run, paragraph run and extension, any of which may be null.
// All attributes must be written before the first child element, so the spacing and bullets wait
// until after them.
void TextMasterStyleMapping::WriteStyleLevel(const CharacterRun* cf, const ParagraphRun* pf, const ParagraphRun9* ext,
                                             UInt32 level, bool noBullets, bool defaultStyle) {
  // Levels count from 0 here and from 1 in the element names.
  m_writer.WriteStartElement("a", "lvl" + std::to_string(level + 1) + "pPr", kA);
  if (pf) {
    if (Has(*pf, 8) && pf->leftMargin && !defaultStyle) m_writer.WriteAttribute("marL", Emu(*pf->leftMargin));
    // The schema allows levels 0 to 8, so higher ones are capped.
    if (pf->indentLevel != 0) m_writer.WriteAttribute("lvl", std::to_string(std::min<UInt16>(pf->indentLevel, 8)));
    if (Has(*pf, 10) && pf->indent && !defaultStyle) {
      if (Has(*pf, 8) && pf->leftMargin) {
        // The run holds the first line's position from the text edge, while the attribute is
        // relative to the left margin. A margin of 300 and an indent of 100 give -200, a hanging
        // indent.
        m_writer.WriteAttribute("indent", Emu(-(static_cast<Int64>(*pf->leftMargin) - *pf->indent)));
      } else {
        m_writer.WriteAttribute("indent", Emu(*pf->indent));
      }
    }
    if (Has(*pf, 11) && pf->textAlignment)
      if (const char* a = TextAlignmentName(*pf->textAlignment)) m_writer.WriteAttribute("algn", a);
    if (Has(*pf, 15) && pf->defaultTabSize) m_writer.WriteAttribute("defTabSz", Emu(*pf->defaultTabSize));
  }
  // Left to right is written out even when the run says nothing of direction. Values other than 0
  // and 1 write no attribute.
  if (!pf || !Has(*pf, 21) || pf->textDirection.value_or(0) == 0) {
    m_writer.WriteAttribute("rtl", "0");
  } else if (pf->textDirection == UInt16(1)) {
    m_writer.WriteAttribute("rtl", "1");
  }
  // The bound keeps the value inside the table of four names.
  if (pf && Has(*pf, 16) && pf->fontAlign && *pf->fontAlign < 4) {
    static const char* const kFontAlign[] = {"base", "t", "ctr", "b"};
    m_writer.WriteAttribute("fontAlgn", kFontAlign[*pf->fontAlign]);
  }
  if (pf && Has(*pf, 13) && pf->spaceBefore) {
    // Remembered for the following levels. A stored zero is written here, but later levels without
    // a value then write none.
    m_spaceBefore = *pf->spaceBefore;
    Spacing(m_writer, "spcBef", m_spaceBefore);
  } else if (m_spaceBefore != 0) {
    Spacing(m_writer, "spcBef", m_spaceBefore);
  }
  // Unlike the space before, the space after is not handed down.
  if (pf && Has(*pf, 14) && pf->spaceAfter) Spacing(m_writer, "spcAft", *pf->spaceAfter);
  bool picture = false;
  // A picture bullet takes the place of all other bullet elements. It is tried even when noBullets
  // is set, as that flag only holds back the others.
  if (ext && (ext->masks & (1u << 23))) picture = WritePictureBullet(ext->bulletBlipRef);
  if (!picture && !noBullets) {
    // The low four mask bits tell whether the run sets any bullet flags. If it does and flag 1 is
    // off, the level is marked as having no bullet. If it sets none, the level goes on with its
    // own or inherited bullet.
    const bool anyFlags = pf && (pf->masks & 0xF) != 0;
    const UInt16 flags = pf && pf->bulletFlags ? *pf->bulletFlags : 0;
    if (anyFlags && !(flags & 1)) {
      Start(m_writer, "buNone");
      End(m_writer);
    } else {
      // When the run sets bullet flags, its own colour counts only with flag 4 on. Otherwise the
      // colour remembered from an earlier level is written.
      if (pf && Has(*pf, 5) && pf->bulletColor && (!anyFlags || (flags & 4))) {
        WriteBulletColour(*pf->bulletColor);
      } else if (!m_bulletColour.val.empty()) {
        Start(m_writer, "buClr");
        Tools::WriteColorElement(m_writer, m_bulletColour, 0x10000, 0, std::nullopt);
        End(m_writer);
      }
      if (pf && Has(*pf, 6) && pf->bulletSize) {
        const Int32 s = *pf->bulletSize;
        // 100 percent is the default and needs no element. A size of 20 is raised to 25 and
        // written as 25000.
        if (s > 0 && s != 100) {
          // The schema takes bullet sizes from 25 to 400 percent.
          const Int32 value = std::clamp(s, 25, 400) * 1000;
          // Only the first level's size is remembered, and levels without a size of their own
          // repeat it.
          if (level == 0) m_bulletSize = value;
          Start(m_writer, "buSzPct");
          m_writer.WriteAttribute("val", std::to_string(value));
          End(m_writer);
        }
      } else if (m_bulletSize != 100000) {
        Start(m_writer, "buSzPct");
        m_writer.WriteAttribute("val", std::to_string(m_bulletSize));
        End(m_writer);
      }
      // A font reference of 0xFFFF names no font, so the remembered typeface is used, as it is
      // when the lookup gives an empty name.
      std::string font;
      if (pf && Has(*pf, 4) && pf->bulletFontRef && *pf->bulletFontRef != 0xFFFF) font = FontName(m_document, *pf->bulletFontRef);
      if (!font.empty()) {
        m_bulletTypeface = font;
      } else {
        font = CutAtNul(m_bulletTypeface);
      }
      if (!font.empty()) {
        Start(m_writer, "buFont");
        m_writer.WriteAttribute("typeface", font);
        End(m_writer);
      }
      if (pf && Has(*pf, 7) && pf->bulletChar) m_bulletChar = UString(std::u16string(1, *pf->bulletChar)).ConvertToUtf8();
      // No bullet character is written until a level of this style has supplied one.
      if (!m_bulletChar.empty()) {
        Start(m_writer, "buChar");
        m_writer.WriteAttribute("char", m_bulletChar);
        End(m_writer);
      }
    }
  }
  // The schema puts the default run properties after the bullet. The slots are members, so all
  // levels of a style share them.
  CharacterRunPropsMapping(m_writer, m_document)
      .Apply(cf, "defRPr", m_runColour, m_firstSlot, m_secondSlot, "en-US", nullptr, level, nullptr, "");
  End(m_writer);
}

}  // namespace PresentationMLMapping
}  // namespace b2xtranslator
}  // namespace kyv
