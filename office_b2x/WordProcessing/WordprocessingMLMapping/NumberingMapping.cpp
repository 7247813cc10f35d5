/*
 * Writes the numbering document by one of two routes, each a complete document framed by begin and
 * end. Apply turns the list table into abstract numberings and the override table into their
 * instances. ApplyAutoNumberedLists instead gathers the automatic numbers of styles and
 * paragraphs, merges equal ones and stores the resulting id in each property set's numId. The
 * paragraph mapping reads that numId, so this route has to run before those styles and paragraphs
 * are converted. On both routes an instance with numId k + 1 comes from entry k, counted from
 * zero.
 */
#include "office_b2x/WordProcessing/WordprocessingMLMapping/NumberingMapping.h"

#include <cstdio>

#include "Common/UString.h"
#include "office_b2x/Common/OpenXmlLib/OpenXmlPackage.h"
#include "office_b2x/Common/Tools/Utils.h"
#include "office_b2x/WordProcessing/DocFileFormat/WordDocument.h"
#include "office_b2x/WordProcessing/WordprocessingMLMapping/CharacterPropertiesMapping.h"
#include "office_b2x/WordProcessing/WordprocessingMLMapping/ConversionContext.h"
#include "office_b2x/WordProcessing/WordprocessingMLMapping/ParagraphPropertiesMapping.h"
#include "office_b2x/WordProcessing/WordprocessingMLMapping/StyleSheetMapping.h"
#include "office_b2x/WordProcessing/WordprocessingMLMapping/ValueNames.h"
#include "office_b2x/WordProcessing/WordprocessingMLMapping/VmlPictureMapping.h"
#include "office_b2x/WordProcessing/DocFileFormat/PictureDescriptor.h"

namespace kyv {
namespace b2xtranslator {
namespace WordprocessingMLMapping {

using namespace DocFileFormat;

namespace {

// The cast to unsigned makes negative ids print as their bit pattern: -1 gives FFFFFFFF. Eight
// digits and the terminator fit the buffer.
std::string Hex8Upper(Int32 v) {
  char buf[12];
  std::snprintf(buf, sizeof buf, "%08X", static_cast<UInt32>(v));
  return buf;
}

// Two descriptors are equal only if the whole text array matches too, including bytes past the two
// text counts. Equal visible text with different trailing bytes therefore makes two lists.
bool SameAnld(const AutoNumberedListDataDescriptor& a, const AutoNumberedListDataDescriptor& b) {
  return a.nfc == b.nfc && a.cxchTextBefore == b.cxchTextBefore && a.cxchTextAfter == b.cxchTextAfter &&
         a.jc == b.jc && a.fPrev == b.fPrev && a.fHang == b.fHang && a.fSetBold == b.fSetBold &&
         a.fSetItalic == b.fSetItalic && a.fSetSmallCaps == b.fSetSmallCaps && a.fSetCaps == b.fSetCaps &&
         a.fSetStrike == b.fSetStrike && a.fSetKul == b.fSetKul && a.fPrevSpace == b.fPrevSpace &&
         a.fBold == b.fBold && a.fItalic == b.fItalic && a.fSmallCaps == b.fSmallCaps && a.fCaps == b.fCaps &&
         a.fStrike == b.fStrike && a.kul == b.kul && a.ico == b.ico && a.ftc == b.ftc && a.hps == b.hps &&
         a.iStartAt == b.iStartAt && a.dxaIndent == b.dxaIndent && a.dxaSpace == b.dxaSpace &&
         a.fNumber1 == b.fNumber1 && a.fNumberAcross == b.fNumberAcross && a.fRestartHdn == b.fRestartHdn &&
         a.fSpareX == b.fSpareX && std::equal(std::begin(a.rgxch), std::end(a.rgxch), std::begin(b.rgxch));
}

}  // namespace

NumberingMapping::NumberingMapping(ConversionContext* ctx, WordDocument* doc, OpenXmlLib::OpenXmlPart* part)
    : AbstractOpenXmlMapping(std::make_shared<b2x_XmlWriter>(part->GetStream())), _ctx(ctx), _doc(doc),
      _part(part) {}

// The number format code is the index into the table, so the order of the names must not change: 0
// gives decimal and 23 gives bullet. Codes outside the table give decimal, except 255.
std::string NumberingMapping::GetNumberFormat(int nfc) {
  static const char* const kFormats[] = {
      "decimal", "upperRoman", "lowerRoman", "upperLetter", "lowerLetter", "ordinal", "cardinalText", "ordinalText",
      "hex", "chicago", "ideographDigital", "japaneseCounting", "aiueo", "iroha", "decimalFullWidth",
      "decimalHalfWidth", "japaneseLegal", "japaneseDigitalTenThousand", "decimalEnclosedCircle", "decimalFullWidth2",
      "aiueoFullWidth", "irohaFullWidth", "decimalZero", "bullet", "ganada", "chosung", "decimalEnclosedFullstop",
      "decimalEnclosedParen", "decimalEnclosedCircleChinese", "ideographEnclosedCircle", "ideographTraditional",
      "ideographZodiac", "ideographZodiacTraditional", "taiwaneseCounting", "ideographLegalTraditional",
      "taiwaneseCountingThousand", "taiwaneseDigital", "chineseCounting", "chineseLegalSimplified",
      "chineseCountingThousand", "koreanDigital", "koreanCounting", "koreanLegal", "koreanDigital2",
      "vietnameseCounting", "russianLower", "russianUpper", "none", "numberInDash", "hebrew1", "hebrew2",
      "arabicAlpha", "arabicAbjad", "hindiVowels", "hindiConsonants", "hindiNumbers", "hindiCounting", "thaiLetters",
      "thaiNumbers", "thaiCounting"};
  // Ties the table's length to the bound in the range test below; both have to change together
  // when a name is added.
  static_assert(sizeof kFormats / sizeof *kFormats == 60);
  // This has to come before the range test, which would turn 255 into decimal.
  if (nfc == 255) return "none";
  if (nfc < 0 || nfc >= 60) return "decimal";
  return kFormats[nfc];
}

// Opens the root element and leaves it open for the caller's content. Prefixes are declared here
// once for all the elements nested below; end closes what this opens.
void NumberingMapping::begin() {
  m_writer->WriteStartDocument();
  m_writer->WriteStartElement("w", "numbering", kWordNs);
  m_writer->WriteAttribute("xmlns", "w", "", kWordNs);
  // Picture bullets are VML pictures.
  m_writer->WriteAttribute("xmlns", "v", "", kVmlNs);
  m_writer->WriteAttribute("xmlns", "o", "", kOfficeNs);
  m_writer->WriteAttribute("xmlns", "w10", "", kWord10Ns);
  m_writer->WriteAttribute("xmlns", "r", "", kRelNs);
}

void NumberingMapping::end() {
  m_writer->WriteEndElement();
  m_writer->WriteEndDocument();
  m_writer->Flush();
}

namespace {
// Writes the common form of a setting: an element in the w namespace whose single attribute w:val
// holds the value.
void Val(b2x_XmlWriter& w, const char* name, const std::string& value) {
  w.WriteStartElement("w", name, kWordNs);
  w.WriteAttribute("w", "val", kWordNs, value);
  w.WriteEndElement();
}
}  // namespace

// The result is the position in the table, which Apply also uses as abstractNumId. Empty entries
// are passed over but still count, and the first of several equal ids wins. The result is -1 if no
// list has the id.
Int32 NumberingMapping::findListIndex(const ListTable& lists, Int32 lsid) {
  for (size_t i = 0; i < lists.lists.size(); ++i)
    if (lists.lists[i] && lists.lists[i]->lsid == lsid) return static_cast<Int32>(i);
  return -1;
}

// The picture flag (0x4888, bit 0) and the bullet index (0x6887) may come in either order, so both
// are remembered until the pair is complete. A cleared flag met before that ends the search with
// nothing written, as does a missing half. The index refers to the numPicBulletId that
// writePictureBullets assigns.
void NumberingMapping::writePictureBulletId(const ListLevel& level) {
  if (!level.grpprlChpx) return;
  bool haveIndex = false;
  UInt32 index = 0;
  bool picture = false;
  for (const auto& sprm : level.grpprlChpx->grpprl) {
    if (sprm.OpCode == 0x4888) {
      picture = (ReadU16(sprm.Arguments, 0) & 1) != 0;
      if (!picture) return;
      if (haveIndex) break;
    } else if (sprm.OpCode == 0x6887) {
      index = ReadU32(sprm.Arguments, 0);
      haveIndex = true;
      if (picture) break;
    }
  }
  if (!picture || !haveIndex) return;
  Val(*m_writer, "lvlPicBulletId", std::to_string(index));
}

// Writes the paragraph properties before the run properties, the order the schema asks for in a
// level. A level has no paragraph mark of its own, so the paragraph mapping gets no character
// properties; they go through the character mapping instead.
void NumberingMapping::writeLevelProperties(const ListLevel& level) {
  if (level.grpprlPapx)
    ParagraphPropertiesMapping(m_writer, _ctx, _doc, std::nullopt, false).Apply(*level.grpprlPapx);
  if (level.grpprlChpx) {
    const RevisionData rev(level.grpprlChpx);
    CharacterPropertiesMapping(m_writer, _doc, &rev, level.grpprlPapx, false).Apply(*level.grpprlChpx);
  }
}

void NumberingMapping::writeLevel(const ListLevel& level, Int32 ilvl, const ListData& list) {
  auto& w = *m_writer;
  w.WriteStartElement("w", "lvl", kWordNs);
  w.WriteAttribute("w", "ilvl", kWordNs, std::to_string(ilvl));
  // A start of zero is left out, and so is a value too large for a signed 32-bit number.
  if (level.iStartAt > 0 && level.iStartAt <= 0x7FFFFFFF) Val(w, "start", std::to_string(level.iStartAt));
  Val(w, "numFmt", GetNumberFormat(level.nfc));
  Val(w, "suff", ValueNames::NameOrNumber(ValueNames::LevelSuffixNames(), static_cast<Int32>(level.ixchFollow)));
  // The list holds one linked style per level for levels 0 to 8; a higher level falls back to the
  // first slot so that the index stays in range.
  UInt32 istd = static_cast<UInt16>(list.rgistdPara[ilvl < 9 ? ilvl : 0]);
  // 0x0FFF stands for no linked style, and values from 0x8000 up are ignored as well.
  if (istd != 0x0FFF && istd < 0x8000 && _doc && _doc->mStyles && !_doc->mStyles->Styles.empty()) {
    const auto& styles = _doc->mStyles->Styles;
    // An index past the end wraps round to stay in bounds: with 20 styles, 25 selects style 5.
    if (istd >= styles.size()) istd %= styles.size();
    if (styles[istd]) Val(w, "pStyle", StyleSheetMapping::makeStyleId(styles[istd].get()));
  }
  // The element has no value, because its presence alone turns the setting on.
  if (level.fLegal) {
    w.WriteStartElement("w", "isLgl", kWordNs);
    w.WriteEndElement();
  }
  Val(w, "lvlText", UString(level.xst).ConvertToUtf8());
  writePictureBulletId(level);
  // Only levels flagged as Word 6 style carry their own spacing and indent here; other levels take
  // them from the paragraph properties and the suffix.
  if (level.fWord6) {
    w.WriteStartElement("w", "legacy", kWordNs);
    w.WriteAttribute("w", "legacy", kWordNs, "1");
    w.WriteAttribute("w", "legacySpace", kWordNs, std::to_string(level.dxaSpace));
    w.WriteAttribute("w", "legacyIndent", kWordNs, std::to_string(level.dxaIndent));
    w.WriteEndElement();
  }
  Val(w, "lvlJc", ValueNames::NameOrNumber(ValueNames::LevelJustificationNames(), level.jc));
  writeLevelProperties(level);
  w.WriteEndElement();
}

// The reduced form of writeLevel for a level redefined by an override. It leaves out the suffix,
// the linked style, the legal flag and the legacy spacing, which is why it needs no ListData.
void NumberingMapping::writeOverrideLevel(const ListLevel& level, Int32 ilvl) {
  auto& w = *m_writer;
  w.WriteStartElement("w", "lvl", kWordNs);
  w.WriteAttribute("w", "ilvl", kWordNs, std::to_string(ilvl));
  if (level.iStartAt > 0 && level.iStartAt <= 0x7FFFFFFF) Val(w, "start", std::to_string(level.iStartAt));
  Val(w, "numFmt", GetNumberFormat(level.nfc));
  Val(w, "lvlText", UString(level.xst).ConvertToUtf8());
  writePictureBulletId(level);
  Val(w, "lvlJc", ValueNames::NameOrNumber(ValueNames::LevelJustificationNames(), level.jc));
  writeLevelProperties(level);
  w.WriteEndElement();
}

// Finds the picture bullets through a bookmark: its name gives an index, the index a start entry,
// the entry a range of character positions, and the piece table turns that into a range of file
// positions. If any link in this chain is missing, no bullets are written and the rest of the
// numbering goes on.
void NumberingMapping::writePictureBullets() {
  if (!_doc || !_doc->BookmarkNames || !_doc->BookmarkStartPlex || !_doc->BookmarkEndPlex || !_doc->mPieceTable)
    return;
  const std::u16string wanted = u"_PictureBullets";
  const auto& names = _doc->BookmarkNames->Strings;
  // The size serves as the "not found" value, here and for k below.
  size_t b = names.size();
  for (size_t i = 0; i < names.size(); ++i)
    if (names[i] == wanted) {
      b = i;
      break;
    }
  if (b == names.size()) return;
  const auto& starts = _doc->BookmarkStartPlex->Descriptors;
  size_t k = starts.size();
  for (size_t i = 0; i < starts.size(); ++i)
    if (starts[i] && starts[i]->ibkl == static_cast<Int32>(b)) {
      k = i;
      break;
    }
  if (k == starts.size()) return;
  if (k >= _doc->BookmarkStartPlex->Positions.size() || k >= _doc->BookmarkEndPlex->Positions.size()) return;
  const Int32 fcStart = _doc->mPieceTable->GetFcOfCp(_doc->BookmarkStartPlex->Positions[k], false);
  const Int32 fcEnd = _doc->mPieceTable->GetFcOfCp(_doc->BookmarkEndPlex->Positions[k], true);
  // Either end may fail to map to a file position; without both there is no range to search.
  if (fcStart == -1 || fcEnd == -1) return;
  std::vector<std::optional<CharacterPropertyExceptions>> runs;
  _doc->GetChpxsInRange(fcStart, fcEnd, runs);
  // The id is the run's place in the range, and skipped runs still count, so that the ids agree
  // with the indexes stored in the levels. If runs 0 and 2 hold pictures and run 1 does not, the
  // ids are 0 and 2.
  for (size_t n = 0; n < runs.size(); ++n) {
    if (!runs[n]) continue;
    const PictureDescriptor pic(runs[n], _doc->DataBytes(), _doc->FIB->isWord97);
    // A run is kept only if its picture is valid and has image data, either a blip entry or a
    // metafile.
    if (!pic.isValid || (!pic.blipStoreEntry && pic.metafileData.empty())) continue;
    m_writer->WriteStartElement("w", "numPicBullet", kWordNs);
    m_writer->WriteAttribute("w", "numPicBulletId", kWordNs, std::to_string(n));
    m_writer->WriteStartElement("w", "pict", kWordNs);
    VMLPictureMapping(m_writer, _part, false, _ctx).Apply(pic);
    m_writer->WriteEndElement();
    m_writer->WriteEndElement();
  }
}

// The schema fixes the order: picture bullets first, then all abstract numberings, then the
// instances that refer to them.
void NumberingMapping::Apply(const ListTable& lists) {
  begin();
  writePictureBullets();
  auto& w = *m_writer;
  for (size_t i = 0; i < lists.lists.size(); ++i) {
    const auto& lstf = lists.lists[i];
    if (!lstf) continue;
    w.WriteStartElement("w", "abstractNum", kWordNs);
    // The id is the table position, not a running count, so an empty entry leaves a gap and
    // findListIndex still gives the matching number.
    w.WriteAttribute("w", "abstractNumId", kWordNs, std::to_string(i));
    Val(w, "nsid", Hex8Upper(lstf->lsid));
    // The hybrid flag takes precedence if the simple-list flag is set too.
    Val(w, "multiLevelType", lstf->fHybrid ? "hybridMultilevel" : lstf->fSimpleList ? "singleLevel" : "multilevel");
    Val(w, "tmpl", Hex8Upper(lstf->tplc));
    for (size_t j = 0; j < lstf->rglvl.size(); ++j)
      if (lstf->rglvl[j]) writeLevel(*lstf->rglvl[j], static_cast<Int32>(j), *lstf);
    w.WriteEndElement();
  }
  if (_doc && _doc->mListFormatOverrideTable) {
    const auto& lfos = _doc->mListFormatOverrideTable->overrides;
    for (size_t k = 0; k < lfos.size(); ++k) {
      const auto& lfo = lfos[k];
      if (!lfo) continue;
      w.WriteStartElement("w", "num", kWordNs);
      // Instances count from 1 because numId 0 means "no numbering" in WordprocessingML.
      // Paragraphs store the same one-based number, which the paragraph mapping writes unchanged.
      w.WriteAttribute("w", "numId", kWordNs, std::to_string(k + 1));
      Val(w, "abstractNumId", std::to_string(findListIndex(lists, lfo->lsid)));
      // One restarted level decides the form for the whole instance: each override then gets at
      // most a startOverride, and redefined levels are not written. Without any restart, the
      // redefined levels are written in full, except tentative ones.
      bool anyStart = false;
      for (const auto& o : lfo->rgLfoLvl) anyStart = anyStart || (o && o->fStartAt);
      for (const auto& o : lfo->rgLfoLvl) {
        if (!o) continue;
        if (anyStart) {
          w.WriteStartElement("w", "lvlOverride", kWordNs);
          w.WriteAttribute("w", "ilvl", kWordNs, std::to_string(o->ilvl));
          if (o->fStartAt) Val(w, "startOverride", std::to_string(o->iStartAt));
          w.WriteEndElement();
        } else if (o->lvl && !o->lvl->fTentative) {
          w.WriteStartElement("w", "lvlOverride", kWordNs);
          w.WriteAttribute("w", "ilvl", kWordNs, std::to_string(o->ilvl));
          writeOverrideLevel(*o->lvl, o->ilvl);
          w.WriteEndElement();
        }
      }
      w.WriteEndElement();
    }
  }
  end();
}

// Builds the level text from one array that holds the text before the number directly followed by
// the text after it. With counts 1 and 1 and the characters "(" and ")", the result is "(%1)".
std::string NumberingMapping::AutoNumberText(const AutoNumberedListDataDescriptor& anld) {
  // The counts come from the file: the text never reaches past the 32
  // characters the record holds.
  const size_t size = sizeof anld.rgxch;
  const size_t before = std::min<size_t>(anld.cxchTextBefore, size);
  // The second count is limited to what the first leaves over: counts of 20 and 20 in a record of
  // 32 become 20 and 12.
  const size_t after = std::min<size_t>(anld.cxchTextAfter, size - before);
  const Bytes chars(std::begin(anld.rgxch), std::end(anld.rgxch));
  const std::u16string textBefore = Tools::Utils::DecodeBytesRange(chars, 0, before, 2);
  const std::u16string textAfter = Tools::Utils::DecodeBytesRange(chars, before, after, 2);
  return UString(textBefore).ConvertToUtf8() + "%1" + UString(textAfter).ConvertToUtf8();
}

// Writes an abstract numbering with level 0 alone, which matches the ilvl 0 that the paragraph
// mapping gives to automatically numbered paragraphs.
void NumberingMapping::writeAutoNumberedList(const AutoNumberedListDataDescriptor& anld, Int32 id) {
  auto& w = *m_writer;
  w.WriteStartElement("w", "abstractNum", kWordNs);
  w.WriteAttribute("w", "abstractNumId", kWordNs, std::to_string(id));
  Val(w, "multiLevelType", "singleLevel");
  w.WriteStartElement("w", "lvl", kWordNs);
  w.WriteAttribute("w", "ilvl", kWordNs, "0");
  if (anld.iStartAt > 0) Val(w, "start", std::to_string(anld.iStartAt));
  Val(w, "numFmt", GetNumberFormat(anld.nfc));
  Val(w, "suff", "space");
  Val(w, "lvlText", AutoNumberText(anld));
  Val(w, "lvlJc", ValueNames::NameOrNumber(ValueNames::LevelJustificationNames(), anld.jc));
  w.WriteStartElement("w", "rPr", kWordNs);
  // Each entry pairs a "set" flag with its value. A property that is set but off is written as
  // "false", which differs from leaving it out, where the value is inherited.
  const std::tuple<bool, const char*, bool> flags[] = {{anld.fSetBold, "b", anld.fBold},
                                                       {anld.fSetItalic, "i", anld.fItalic},
                                                       {anld.fSetStrike, "strike", anld.fStrike},
                                                       {anld.fSetCaps, "caps", anld.fCaps},
                                                       {anld.fSetSmallCaps, "smallCaps", anld.fSmallCaps}};
  for (const auto& [set, name, on] : flags)
    if (set) Val(w, name, on ? "true" : "false");
  if (anld.fSetKul) {
    std::string name = ValueNames::NameOrNumber(ValueNames::UnderlineNames(), anld.kul);
    // WordprocessingML underline values begin with a small letter, so a leading capital from the
    // name table is lowered; the other characters stay as they are.
    if (!name.empty() && name[0] >= 'A' && name[0] <= 'Z') name[0] = static_cast<char>(name[0] - 'A' + 'a');
    Val(w, "u", name);
  }
  w.WriteEndElement();
  w.WriteEndElement();
  w.WriteEndElement();
}

// Gives a property set its list number and writes a new abstract numbering the first time a
// descriptor appears. Earlier descriptors are searched one by one, and a match reuses its id
// without output. Property sets without the 0xFFFE modifier are left unchanged.
void NumberingMapping::registerAutoNumberedList(ParagraphPropertyExceptions& papx,
                                                AutoNumberedListDataDescriptor& previous, Int32& lastId) {
  const SinglePropertyModifier* sprm = papx.Find(0xFFFE);
  if (!sprm) return;
  const AutoNumberedListDataDescriptor anld(sprm->Arguments);
  for (const auto& [id, known] : autoNumberedLists) {
    if (SameAnld(known, anld)) {
      papx.numId = id;
      return;
    }
  }
  // Until the first list is written, previous is still the default descriptor. A descriptor equal
  // to it gets lastId + 1 = 0, which the paragraph mapping treats as not numbered, and no list is
  // written.
  if (SameAnld(anld, previous)) {
    papx.numId = lastId + 1;
    autoNumberedLists.emplace(static_cast<UInt16>(papx.numId), anld);
    return;
  }
  ++lastId;
  // The instance number is one above the abstract id: the first list has abstract id 0 and numId
  // 1.
  papx.numId = lastId + 1;
  autoNumberedLists.emplace(static_cast<UInt16>(papx.numId), anld);
  previous = anld;
  writeAutoNumberedList(anld, lastId);
}

// Styles are registered before paragraphs, and this order decides the ids. An abstract numbering
// is written as soon as its descriptor is first met.
void NumberingMapping::ApplyAutoNumberedLists(WordDocument& doc) {
  begin();
  Int32 lastId = -1;
  AutoNumberedListDataDescriptor previous;
  if (doc.mStyles) {
    for (const auto& style : doc.mStyles->Styles)
      if (style && style->papx) registerAutoNumberedList(*style->papx, previous, lastId);
  }
  // The paragraph pages own the properties; the index by FC gives their order.
  for (const auto& [fc, papx] : doc.PapxByFc) {
    (void)fc;
    // The index gives const access, but numId has to be stored in the property set itself, where
    // the paragraph mapping later reads it.
    registerAutoNumberedList(const_cast<ParagraphPropertyExceptions&>(*papx), previous, lastId);
  }
  auto& w = *m_writer;
  // The instances wait for this second loop because they must follow all the abstract numberings.
  // If no list was written, lastId is still -1 and the loop does not run.
  for (Int32 k = 0; k <= lastId; ++k) {
    w.WriteStartElement("w", "num", kWordNs);
    w.WriteAttribute("w", "numId", kWordNs, std::to_string(k + 1));
    Val(w, "abstractNumId", std::to_string(k));
    w.WriteEndElement();
  }
  end();
}

}  // namespace WordprocessingMLMapping
}  // namespace b2xtranslator
}  // namespace kyv
