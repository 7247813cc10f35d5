/*
 * Translates the character property modifiers (sprms) of a binary Word run or style into the
 * children of a w:rPr element, and writes the attributes of revision marks. RevisionData splits a
 * modifier list into revision facts and the remaining modifiers, kept in changes.
 * CharacterPropertiesMapping::Apply converts the current modifiers, adds a nested rPr built from
 * changes when the formatting was revised, and sorts everything into schema order before any
 * output. Flags that invert a style's setting are resolved against a chain of styles, built on
 * demand and then kept by the mapping object. Revision ids come from one process-wide counter.
 */
#include "office_b2x/WordProcessing/WordprocessingMLMapping/CharacterPropertiesMapping.h"

#include <cstdio>
#include <iterator>
#include <map>
#include <set>

#include "Common/UString.h"
#include "office_b2x/WordProcessing/DocFileFormat/WordDocument.h"
#include "office_b2x/WordProcessing/WordprocessingMLMapping/ConversionContext.h"
#include "office_b2x/WordProcessing/WordprocessingMLMapping/StyleSheetMapping.h"
#include "office_b2x/WordProcessing/WordprocessingMLMapping/ValueNames.h"

namespace kyv {
namespace b2xtranslator {
namespace WordprocessingMLMapping {

using namespace DocFileFormat;

namespace {

std::atomic<UInt32> g_revisionId{0};

std::string Utf8(const std::u16string& s) { return UString(s).ConvertToUtf8(); }

// Signed and unsigned readings of the same operand: 0xFFFE is -2 here and 65534 through U16Of.
// Properties that can go below zero, such as position and spacing, need the signed one.
Int16 S16Of(const SinglePropertyModifier& sprm) { return ReadS16(sprm.Arguments, 0); }
UInt16 U16Of(const SinglePropertyModifier& sprm) { return ReadU16(sprm.Arguments, 0); }
UInt8 ByteOf(const SinglePropertyModifier& sprm) {
  // An empty operand throws instead of counting as zero, because zero is a real value that would
  // switch a flag off.
  if (sprm.Arguments.empty()) B2X_THROW("!sprm->Arguments.empty()", kInvalidVectorSubscript);
  return sprm.Arguments[0];
}

const std::map<Int32, const char*>& LanguageTags() {
  // Built on the first call and shared afterwards; C++ makes this initialisation thread-safe.
  // Several codes can share a tag (0x040A and 0x0C0A both give es-ES), so the table cannot be
  // inverted.
  static const std::map<Int32, const char*> tags = {
      {0x0401, "ar-SA"},
      {0x0402, "bg-BG"},
      {0x0403, "ca-ES"},
      {0x0404, "zh-TW"},
      {0x0405, "cs-CZ"},
      {0x0406, "da-DK"},
      {0x0407, "de-DE"},
      {0x0408, "el-GR"},
      {0x0409, "en-US"},
      {0x040A, "es-ES"},
      {0x040B, "fi-FI"},
      {0x040C, "fr-FR"},
      {0x040D, "he-IL"},
      {0x040E, "hu-HU"},
      {0x040F, "is-IS"},
      {0x0410, "it-IT"},
      {0x0411, "ja-JP"},
      {0x0412, "ko-KR"},
      {0x0413, "nl-NL"},
      {0x0414, "nb-NO"},
      {0x0415, "pl-PL"},
      {0x0416, "pt-BR"},
      {0x0417, "rm-CH"},
      {0x0418, "ro-RO"},
      {0x0419, "ru-RU"},
      {0x041A, "hr-HR"},
      {0x041B, "sk-SK"},
      {0x041C, "sq-AL"},
      {0x041D, "sv-SE"},
      {0x0421, "id-ID"},
      {0x0423, "be-BY"},
      {0x0424, "sl-SI"},
      {0x0425, "et-EE"},
      {0x0426, "lv-LV"},
      {0x0427, "lt-LT"},
      {0x0428, "tg-TJ"},
      {0x0429, "fi-FI"},
      {0x042B, "hy-AM"},
      {0x042C, "az-AZ-latn"},
      {0x042D, "eu-ES"},
      {0x042E, "es-AR"},
      {0x042F, "mk-MK"},
      {0x0430, "sw-TZ"},
      {0x0436, "af-ZA"},
      {0x0437, "ka-GE"},
      {0x0438, "fo-FO"},
      {0x0439, "hi-IN"},
      {0x043A, "mt-MT"},
      {0x043B, "se-FI"},
      {0x043C, "gd-UK"},
      {0x043E, "ms-MY"},
      {0x043F, "kk-KZ"},
      {0x0440, "ky-KG"},
      {0x0441, "sw-TZ"},
      {0x0444, "tt-RU"},
      {0x0445, "bn-IN"},
      {0x0446, "pa-ID"},
      {0x0447, "gu-IN"},
      {0x0448, "or-ID"},
      {0x0449, "ta-ID"},
      {0x044A, "te-ID"},
      {0x044B, "kn-ID"},
      {0x044C, "ml-ID"},
      {0x044D, "as-IN"},
      {0x044E, "mr-ID"},
      {0x044F, "sa-ID"},
      {0x0450, "mn-MN"},
      {0x0453, "ko-KR"},
      {0x0454, "lo-LA"},
      {0x0455, "my-MM"},
      {0x0456, "gl-ES"},
      {0x0457, "ko-KR"},
      {0x0458, "mi-NZ"},
      {0x0459, "sd-ID"},
      {0x045A, "tg-TJ"},
      {0x045B, "si-ID"},
      {0x045C, "zh-HK"},
      {0x045D, "iu-CA"},
      {0x045E, "am-ET"},
      {0x045F, "ta-ID"},
      {0x0460, "ks-PK"},
      {0x0461, "ne-NP"},
      {0x0462, "fy-NL"},
      {0x0463, "ps-PK"},
      {0x0464, "fi-FI"},
      {0x0465, "dv-MV"},
      {0x0466, "en-AU"},
      {0x0467, "mk-MK"},
      {0x0468, "ha-NG"},
      {0x0469, "is-IS"},
      {0x046B, "qu-BO"},
      {0x046C, "sr-YU-cyrl"},
      {0x0470, "id-ID"},
      {0x0471, "ks-ID"},
      {0x0472, "ps-PK"},
      {0x0474, "gn-BR"},
      {0x0475, "he-IL"},
      {0x0476, "la"},
      {0x0477, "so-SO"},
      {0x0479, "ps-PK"},
      {0x0481, "mi-NZ"},
      {0x0801, "ar-IQ"},
      {0x0804, "zh-CN"},
      {0x0807, "de-CH"},
      {0x0809, "en-UK"},
      {0x080A, "es-MX"},
      {0x080C, "fr-BE"},
      {0x0810, "it-CH"},
      {0x0813, "nl-BE"},
      {0x0814, "nn-NO"},
      {0x0816, "pt-PT"},
      {0x0818, "ro-MD"},
      {0x0819, "ru-MD"},
      {0x081A, "sr-YU-latn"},
      {0x081D, "sv-FI"},
      {0x082C, "az-AZ-cyrl"},
      {0x083C, "ga-IE"},
      {0x083E, "ms-BN"},
      {0x0845, "bn-BD"},
      {0x0846, "pa-PK"},
      {0x0850, "mn-MN"},
      {0x0859, "sd-PK"},
      {0x085F, "ta-ID"},
      {0x0860, "ks-ID"},
      {0x0861, "ne-ID"},
      {0x086B, "qu-EC"},
      {0x0C01, "ar-EG"},
      {0x0C04, "zh-HK"},
      {0x0C07, "de-AT"},
      {0x0C09, "en-AU"},
      {0x0C0A, "es-ES"},
      {0x0C0C, "fr-CA"},
      {0x0C1A, "sr-YU-cyrl"},
      {0x0C6B, "qu-PE"},
      {0x1001, "ar-LY"},
      {0x1004, "zh-SG"},
      {0x1007, "de-LU"},
      {0x1009, "en-CA"},
      {0x100A, "es-GT"},
      {0x100C, "fr-CH"},
      {0x1401, "ar-DZ"},
      {0x1404, "zh-MO"},
      {0x1407, "de-LI"},
      {0x1409, "en-NZ"},
      {0x140A, "es-CR"},
      {0x140C, "fr-LU"},
      {0x1801, "ar-MA"},
      {0x1809, "en-IE"},
      {0x180A, "es-PA"},
      {0x180C, "fr-MC"},
      {0x1C01, "ar-TN"},
      {0x1C09, "en-ZA"},
      {0x1C0A, "es-DO"},
      {0x1C0C, "fr-DO"},
      {0x2001, "ar-OM"},
      {0x2009, "en-JM"},
      {0x200A, "es-VE"},
      {0x200C, "fr-RE"},
      {0x2401, "ar-YE"},
      {0x2409, "en-DO"},
      {0x240A, "es-CO"},
      {0x240C, "fr-CD"},
      {0x2801, "ar-SY"},
      {0x2809, "en-BZ"},
      {0x280A, "es-PE"},
      {0x280C, "fr-SN"},
      {0x2C01, "ar-JO"},
      {0x2C09, "en-TT"},
      {0x2C0A, "es-AR"},
      {0x2C0C, "fr-CM"},
      {0x3001, "ar-LB"},
      {0x3009, "en-ZW"},
      {0x300A, "es-EC"},
      {0x300C, "fr-CI"},
      {0x3401, "ar-KW"},
      {0x3409, "en-PH"},
      {0x340A, "es-CL"},
      {0x340C, "fr-ML"},
      {0x3801, "ar-AE"},
      {0x3809, "en-ID"},
      {0x380A, "es-UY"},
      {0x380C, "fr-MA"},
      {0x3C01, "ar-BH"},
      {0x3C09, "en-HK"},
      {0x3C0A, "es-PY"},
      {0x3C0C, "fr-HT"},
      {0x4001, "ar-QA"},
      {0x4009, "en-IN"},
      {0x400A, "es-BO"},
      {0x4409, "en-MY"},
      {0x440A, "es-SV"},
      {0x4809, "en-SG"},
      {0x480A, "es-HN"},
      {0x4C0A, "es-NI"},
      {0x500A, "es-PR"}};
  return tags;
}

}  // namespace

std::string languageTagOf(Int32 lcid) {
  // The whole code must match, with no fallback to a related language: 0x0412 gives ko-KR, but
  // 0x0812 has no entry and gives en-US.
  const auto it = LanguageTags().find(lcid);
  return it == LanguageTags().end() ? "en-US" : it->second;
}

// fetch_add returns the value before the addition, so the first id is 0. Threads converting at the
// same time get different ids, and the numbering runs on from one document to the next.
UInt32 RevisionMapping::NextId() { return g_revisionId.fetch_add(1); }

// Reads the modifiers once, in stored order, so a later author or date replaces an earlier one.
// Modifiers that carry no revision information are collected in changes for
// CharacterPropertiesMapping::Apply to convert.
RevisionData::RevisionData(const std::optional<CharacterPropertyExceptions>& chpx) {
  B2X_CHECK_NOT_NULL(chpx.has_value(), "chpx");
  for (const auto& sprm : chpx->grpprl) {
    switch (sprm.OpCode) {
      case 0x0801: kind = RevisionKind::inserted; break;
      case 0x0800: kind = RevisionKind::deleted; break;
      case 0x4804:
      case 0x4863: authorIndex = S16Of(sprm); break;
      case 0x6805:
      case 0x6864:
        // An operand of any other length is skipped, and markDate keeps what it had.
        if (sprm.Arguments.size() == 4) markDate.emplace(sprm.Arguments);
        break;
      case 0x6815: rsidProperties = ReadS32(sprm.Arguments, 0); break;
      case 0x6816: rsidText = ReadS32(sprm.Arguments, 0); break;
      case 0x6817: rsidDeleted = ReadS32(sprm.Arguments, 0); break;
      case 0xCA89:
      case 0xCA57:
        // An insertion or deletion already found takes precedence: the formatting change is then
        // ignored, along with its author and date.
        if (kind != RevisionKind::none) break;
        // The seven bytes are one flag byte, a two-byte author index and a four-byte date. With a
        // flag other than 1 the author and date are still stored, but kind stays none.
        B2X_CHECK(sprm.Arguments.size() == 7, "sprm->Arguments.size() == 7", kArrayIndexOutOfRange);
        if (sprm.Arguments[0] == 1) kind = RevisionKind::changed;
        authorIndex = ReadS16(sprm.Arguments, 1);
        markDate.emplace(Bytes(sprm.Arguments.begin() + 3, sprm.Arguments.end()));
        break;
      case 0x2A83:
        // An operand of 1 ends the scan: later modifiers reach neither the marks nor changes,
        // while what was gathered so far is kept.
        if (!sprm.Arguments.empty() && sprm.Arguments[0] == 1) return;
        break;
      default: changes.push_back(sprm); break;
    }
  }
}

void DateMapping::Apply(const DateAndTime& dttm) {
  // A mark whose fields make no date would make the whole part invalid.
  if (!dttm.IsValid()) return;
  char buf[64];
  // The seconds are written as 00 and the time is not shifted between zones. Fields of 2003, 4, 7,
  // 9 and 5 give 2003-04-07T09:05:00Z; the zero padding is part of the xsd:dateTime form.
  std::snprintf(buf, sizeof buf, "%04d-%02d-%02dT%02d:%02d:00Z", static_cast<int>(dttm.yr), static_cast<int>(dttm.mon),
                static_cast<int>(dttm.dom), static_cast<int>(dttm.hr), static_cast<int>(dttm.mint));
  // Each constructor sets just one of the two targets. With a writer, the attribute goes to the
  // element now open, so the caller must have started that element and written no content into it
  // yet.
  if (m_writer) m_writer->WriteAttribute("w", "date", kWordNs, buf);
  else if (m_target) m_target->SetAttribute("w:date", buf);
}

void RevisionMapping::Apply(const RevisionData& rev) {
  // Each call takes a new id, even when the same revision data is applied twice.
  const std::string id = std::to_string(NextId());
  std::string author;
  bool hasAuthor = false;
  // The index is checked at both ends before the lookup. With three names stored, -1 or 3 leaves
  // w:author out instead of failing the conversion.
  if (m_doc && m_doc->RevisionAuthorNames && rev.authorIndex >= 0 &&
      rev.authorIndex < static_cast<Int32>(m_doc->RevisionAuthorNames->Strings.size())) {
    author = Utf8(m_doc->RevisionAuthorNames->Strings[static_cast<size_t>(rev.authorIndex)]);
    hasAuthor = true;
  }
  if (m_writer) {
    m_writer->WriteAttribute("w", "id", kWordNs, id);
    if (hasAuthor) m_writer->WriteAttribute("w", "author", kWordNs, author);
  } else if (m_target) {
    m_target->SetAttribute("w:id", id);
    if (hasAuthor) m_target->SetAttribute("w:author", author);
  }
  if (rev.markDate) {
    if (m_writer) DateMapping(m_writer).Apply(*rev.markDate);
    else DateMapping(m_target).Apply(*rev.markDate);
  }
}

std::string makeStyleId(const WordDocument& doc, UInt32 istd) {
  // A document without a style sheet, or an index past its end, gives an empty id instead of an
  // exception.
  if (!doc.mStyles || istd >= doc.mStyles->Styles.size()) return {};
  return StyleSheetMapping::makeStyleId(doc.mStyles->Styles[istd].get());
}

CharacterPropertiesMapping::CharacterPropertiesMapping(std::shared_ptr<b2x_XmlWriter> writer, const WordDocument* doc,
                                                       const RevisionData* rev,
                                                       std::optional<ParagraphPropertyExceptions> papx, bool isStyle)
    : PropertiesMapping(std::move(writer)), _doc(doc), revision(rev), isStyleChpx(isStyle), hasWriter(true),
      currentPapx(std::move(papx)) {
  // This form owns its rPr and collects the properties there, so that Apply can sort them before
  // anything reaches the writer.
  rPr = NewElement("rPr");
}

// This form fills an element the caller owns, and Apply then writes nothing to a writer. The base
// class is initialised before the members, so element->m_owner is read before element is moved
// into rPr.
CharacterPropertiesMapping::CharacterPropertiesMapping(ElementPtr element, const WordDocument* doc,
                                                       const RevisionData* rev,
                                                       std::optional<ParagraphPropertyExceptions> papx, bool isStyle)
    : PropertiesMapping(element ? element->m_owner : nullptr), _doc(doc), rPr(std::move(element)), revision(rev),
      isStyleChpx(isStyle), hasWriter(false), currentPapx(std::move(papx)) {}

namespace {
// The place of a run property in the schema's sequence; readers that check
// the schema refuse a run whose properties come in another order.
int RunPropertyRank(const std::string& qualified) {
  static const char* const kOrder[] = {
      "ins", "del", "moveFrom", "moveTo", "rStyle", "rFonts", "b", "bCs", "i", "iCs", "caps", "smallCaps", "strike",
      "dstrike", "outline", "shadow", "emboss", "imprint", "noProof", "snapToGrid", "vanish", "webHidden", "color",
      "spacing", "w", "kern", "position", "sz", "szCs", "highlight", "u", "effect", "bdr", "shd", "fitText",
      "vertAlign", "rtl", "cs", "em", "lang", "eastAsianLayout", "specVanish", "oMath", "rPrChange"};
  // Ranks are compared without the namespace prefix: "w:b" is looked up as "b" and gets 6, after
  // rFonts with 5. A name not in the list ranks behind all the listed ones.
  const size_t colon = qualified.find(':');
  const std::string name = colon == std::string::npos ? qualified : qualified.substr(colon + 1);
  for (size_t i = 0; i < std::size(kOrder); ++i)
    if (name == kOrder[i]) return static_cast<int>(i);
  return static_cast<int>(std::size(kOrder));
}
}  // namespace

void CharacterPropertiesMapping::SortRunProperties(const ElementPtr& rPr) {
  if (rPr) rPr->SortChildren(RunPropertyRank);
}

void CharacterPropertiesMapping::Apply(const CharacterPropertyExceptions& chpx) {
  // Children are appended roughly in modifier order, which is why the sort below is needed before
  // output.
  convertSprms(chpx.grpprl, rPr);
  if (revision && revision->kind == RevisionKind::changed) {
    auto change = NewElement("rPrChange");
    RevisionMapping(change, _doc).Apply(*revision);
    auto inner = NewElement("rPr");
    change->AppendChild(inner);
    // The earlier modifiers go through the same conversion but into their own rPr, which needs its
    // own sort: the outer sort is called on the outer element alone.
    convertSprms(revision->changes, inner);
    SortRunProperties(inner);
    rPr->AppendChild(change);
  }
  // Runs after rPrChange has been appended, and its rank, the highest in the list, puts it last.
  SortRunProperties(rPr);
  // An rPr with neither children nor attributes is not written. In the element form the caller
  // already holds the result.
  if (hasWriter && (rPr->HasChildren() || rPr->HasAttribute())) m_writer->WriteToMe(rPr);
}

void CharacterPropertiesMapping::setFont(const ElementPtr& rFonts, const char* attribute,
                                         const SinglePropertyModifier& sprm, const char* what) {
  B2X_CHECK_NOT_NULL(_doc && _doc->FontTable, "_doc->FontTable");
  const UInt16 index = U16Of(sprm);
  // A font index past the table leaves the attribute unset, so the run takes that font from
  // elsewhere. An empty slot inside the table is an error, reported under the name passed in what.
  if (index >= _doc->FontTable->Data.size()) return;
  const auto& ffn = _doc->FontTable->Data[index];
  B2X_CHECK_NOT_NULL(ffn, what);
  rFonts->SetAttribute(attribute, Utf8(ffn->xszFfn));
}

void CharacterPropertiesMapping::convertSprms(const std::vector<SinglePropertyModifier>& sprms, const ElementPtr& parent) {
  // Several modifiers each supply one attribute of these three elements, so they are filled during
  // the loop and appended once after it. Modifiers 0x4A4F and 0x4A51, for example, end up as
  // w:ascii and w:hAnsi on a single rFonts.
  auto rFonts = NewElement("rFonts");
  auto color = NewElement("color");
  auto lang = NewElement("lang");
  std::string colourValue;
  bool colourFromIco = false;
  bool hasShd = false;
  // Looks ahead for the 0xCA71 shading, which takes precedence over 0x4866 wherever the two stand
  // in the list. Without this pass a run carrying both would get two shading elements.
  for (const auto& s : sprms) hasShd = hasShd || s.OpCode == 0xCA71;
  auto setLang = [&](const SinglePropertyModifier& sprm, const char* attribute) {
    // Read as signed, so a code from 0x8000 up turns negative, misses the table and becomes en-US.
    // Code 1024 sets nothing and leaves an attribute set earlier as it was.
    const Int32 code = static_cast<Int16>(U16Of(sprm));
    if (code == 1024) return;
    lang->SetAttribute(attribute, languageTagOf(code));
  };
  for (const auto& sprm : sprms) {
    switch (sprm.OpCode) {
      case 0x0835: appendFlagElement(parent, sprm, "b", true); break;
      case 0x0836: appendFlagElement(parent, sprm, "i", true); break;
      case 0x0837: appendFlagElement(parent, sprm, "strike", true); break;
      case 0x0838: appendFlagElement(parent, sprm, "outline", true); break;
      case 0x0839: appendFlagElement(parent, sprm, "shadow", true); break;
      case 0x083A: appendFlagElement(parent, sprm, "smallCaps", true); break;
      case 0x083B: appendFlagElement(parent, sprm, "caps", true); break;
      case 0x083C: appendFlagElement(parent, sprm, "vanish", true); break;
      case 0x0854: appendFlagElement(parent, sprm, "imprint", true); break;
      case 0x0858: appendFlagElement(parent, sprm, "emboss", true); break;
      case 0x085A: appendFlagElement(parent, sprm, "rtl", true); break;
      case 0x085C: appendFlagElement(parent, sprm, "bCs", true); break;
      case 0x085D: appendFlagElement(parent, sprm, "iCs", true); break;
      case 0x0875: appendFlagElement(parent, sprm, "noProof", true); break;
      case 0x0882: appendFlagElement(parent, sprm, "cs", true); break;
      case 0x0811: appendFlagElement(parent, sprm, "webHidden", true); break;
      case 0x0818: appendFlagElement(parent, sprm, "specVanish", true); break;
      case 0x2A53: appendFlagElement(parent, sprm, "dstrike", true); break;
      case 0x4A30: {
        // Kept beyond this case: appendFlagElement starts from this style when a later flag
        // inverts the style's setting. An index past the style sheet is also kept but gives no
        // rStyle.
        currentIstd = U16Of(sprm);
        B2X_CHECK_NOT_NULL(_doc && _doc->mStyles, "_doc->mStyles");
        if (currentIstd < _doc->mStyles->Styles.size())
          appendValueElement(parent, "rStyle", makeStyleId(*_doc, currentIstd), true);
        break;
      }
      // Both formats count font sizes in half-points, so the number passes through unscaled: 24
      // means 12 points.
      case 0x4A43: appendValueElement(parent, "sz", std::to_string(U16Of(sprm)), true); break;
      case 0x4A61: appendValueElement(parent, "szCs", std::to_string(S16Of(sprm)), true); break;
      case 0x4845: appendValueElement(parent, "position", std::to_string(S16Of(sprm)), true); break;
      case 0x484B: appendValueElement(parent, "kern", std::to_string(S16Of(sprm)), true); break;
      case 0x4852: appendValueElement(parent, "w", std::to_string(S16Of(sprm)), true); break;
      case 0x8840: appendValueElement(parent, "spacing", std::to_string(S16Of(sprm)), true); break;
      case 0x2859:
        appendValueElement(parent, "effect", ValueNames::NameOrNumber(ValueNames::TextEffectNames(), ByteOf(sprm)), true);
        break;
      case 0x2A48:
        appendValueElement(parent, "vertAlign",
                           ValueNames::NameOrNumber(ValueNames::VerticalPositionNames(), ByteOf(sprm)), true);
        break;
      case 0x2A0C: appendValueElement(parent, "highlight", icoToHighlight(ByteOf(sprm)), true); break;
      case 0x2A3E: {
        std::string name = ValueNames::NameOrNumber(ValueNames::UnderlineNames(), ByteOf(sprm));
        // Lowers just the first letter, so a name spelled Single would come out as single with the
        // rest of its capitals intact. A number returned for an unnamed value is not altered.
        if (!name.empty() && name[0] >= 'A' && name[0] <= 'Z') name[0] = static_cast<char>(name[0] - 'A' + 'a');
        appendValueElement(parent, "u", name, true);
        break;
      }
      case 0x2A42:
      case 0x4A60:
        // Only a provisional colour; a 0x6870 modifier anywhere in the list overrides it after the
        // loop.
        color->SetAttribute("w:val", icoToColour(ByteOf(sprm)));
        colourFromIco = true;
        break;
      case 0x6870: {
        // Three bytes are read below, so a shorter operand must stop here.
        if (sprm.Arguments.size() < 3) B2X_THROW("sprm->Arguments.size() >= 3", kInvalidVectorSubscript);
        char buf[8];
        // Each byte becomes two hex digits: 1F, 49, 7D gives "1f497d". Six digits and the
        // terminator fit in the buffer.
        std::snprintf(buf, sizeof buf, "%02x%02x%02x", sprm.Arguments[0], sprm.Arguments[1], sprm.Arguments[2]);
        colourValue = buf;
        color->SetAttribute("w:val", colourValue);
        break;
      }
      case 0x4A4F:
      case 0xFFFD: setFont(rFonts, "w:ascii", sprm, "ffn"); break;
      case 0x4A50: setFont(rFonts, "w:eastAsia", sprm, "ffnAsia"); break;
      case 0x4A51: setFont(rFonts, "w:hAnsi", sprm, "ffnAnsi"); break;
      case 0x4A5E: setFont(rFonts, "w:cs", sprm, "ffnCs"); break;
      case 0x4873:
      case 0x486D: setLang(sprm, "w:val"); break;
      case 0x4874:
      case 0x486E: setLang(sprm, "w:eastAsia"); break;
      case 0x485F: setLang(sprm, "w:bidi"); break;
      case 0xCA71: appendShading(parent, ShadingDescriptor(sprm.Arguments)); break;
      case 0x4866:
        // Used only when the list has no 0xCA71 modifier.
        if (!hasShd) appendShading(parent, ShadingDescriptor(sprm.Arguments));
        break;
      case 0x6865:
      case 0xCA72: {
        auto bdr = NewElement("bdr");
        appendBorderAttributes(BorderCode(sprm.Arguments), bdr, false);
        parent->AppendChild(bdr);
        break;
      }
      // A modifier with no case here is dropped silently and does not fail the conversion.
      default: break;
    }
  }
  // Appending these at the end does no harm to the order, since Apply sorts the parent afterwards.
  if (lang->HasAttribute()) parent->AppendChild(lang);
  if (rFonts->HasAttribute()) parent->AppendChild(rFonts);
  // The explicit RGB value is set again because an indexed colour later in the list may have
  // overwritten w:val. With neither kind present, no color element is added.
  if (!colourValue.empty()) {
    color->SetAttribute("w:val", colourValue);
    parent->AppendChild(color);
  } else if (colourFromIco) {
    parent->AppendChild(color);
  }
}

void CharacterPropertiesMapping::buildStyleChain(UInt32 istd) {
  // Set before the early return, so a missing style sheet leaves an empty chain that is not built
  // again.
  styleChainBuilt = true;
  if (!_doc || !_doc->mStyles) return;
  const auto& styles = _doc->mStyles->Styles;
  // A base chain that leads back into itself ends at the first style
  // already visited.
  std::set<UInt32> visited;
  // Follows istdBase from the given style, nearest first: a style 15 based on 10, itself based on
  // 0, gives the properties of 15, 10 and 0. An index outside the style sheet ends the walk, as
  // does a style already visited; insert reports false for that one.
  while (istd < styles.size() && visited.insert(istd).second) {
    const auto& style = styles[istd];
    // The walk also ends at an empty slot or a style without character properties, so nothing
    // based further down is collected.
    if (!style || !style->chpx) break;
    styleChain.push_back(*style->chpx);
    istd = style->istdBase;
  }
}

// Turns a one-byte flag operand into an element: 0x00 is off, 0x01 is on, 0x80 keeps the style's
// setting and 0x81 inverts it. Only the last of these needs the style chain.
void CharacterPropertiesMapping::appendFlagElement(const ElementPtr& parent, const SinglePropertyModifier& sprm,
                                                   const char* name, bool unique) {
  const UInt8 v = ByteOf(sprm);
  // Returns before the removal below, so an element added by an earlier modifier stays in place.
  if (v == 0x80) return;
  auto e = NewElement(name);
  // With unique set, a later modifier for the same property replaces the earlier element, so the
  // parent does not end up with both.
  if (unique) RemoveFirstNamed(parent, std::string("w:") + name);
  if (v == 0x00) {
    // Off has to be written out, because leaving the element away would let the style's setting
    // show through. On needs no attribute, as a bare element already means true.
    e->SetAttribute("w:val", "false");
    parent->AppendChild(e);
  } else if (v == 0x01) {
    parent->AppendChild(e);
  } else if (v == 0x81) {
    // The style to invert is the run's own character style if one was met, otherwise the
    // paragraph's style, otherwise style 0. The value 0xFFFF marks that no character style was
    // seen.
    UInt32 istd = currentIstd != 0xFFFF ? currentIstd : (currentPapx ? currentPapx->istd : 0);
    B2X_CHECK_NOT_NULL(_doc && _doc->mStyles, "_doc->mStyles");
    if (isStyleChpx) {
      const auto& styles = _doc->mStyles->Styles;
      if (istd >= styles.size()) B2X_THROW("istd < styles.size()", kInvalidVectorSubscript);
      // A style's own flag is relative to the style it is based on, so the walk starts one level
      // up. Starting at the style itself would count this same modifier as part of the inherited
      // setting.
      if (styles[istd]) istd = styles[istd]->istdBase;
    }
    if (!styleChainBuilt) buildStyleChain(istd);
    bool value = false;
    for (const auto& chpx : styleChain) {
      const auto* s = chpx.Find(sprm.OpCode);
      // A style that does not mention this property leaves the value found so far unchanged.
      if (!s || s->Arguments.empty()) continue;
      const UInt8 b = s->Arguments[0];
      if (b == 0x01) value = true;
      else if (b == 0x81) value = !value;
      else if (b == 0x80) {
      } else value = false;
    }
    // Writes the opposite of the style's setting. If the paragraph style alone sets bold with
    // 0x01, value is true and the run gets w:val="0"; if no style sets it, the bare element turns
    // bold on.
    if (value) e->SetAttribute("w:val", "0");
    parent->AppendChild(e);
  }
}

}  // namespace WordprocessingMLMapping
}  // namespace b2xtranslator
}  // namespace kyv
