// Fonts embedded in a Word document: read from the font table's parts,
// their obfuscation removed, and handed to the flow document's fonts.
#include <cctype>
#include <functional>

#include "Common/Exception.h"
#include "Filters/Filter.h"
#include "Filters/FilterReader.h"
#include "Filters/StdFile.h"
#include "Layout/FlowDocument/FlowModel.h"
#include "OOXML/Common/WordElementAccess.h"
#include "OOXML/Word/DocxFile.h"
#include "OOXML/Word/OfficeResourceDoc.h"
#include "OOXML/Options/OfficeToPDFOptions.h"
#include "OOXML/Word/Word2FlowConverter.h"
#include "OPC/Part.h"
#include "OPC/PartContent.h"
#include "OPC/Relationships.h"
#include "XMLParserGen/ParserBranchBase.h"

namespace kyv {
namespace OOXML {

namespace {

// A font part larger than this is not read.
constexpr UInt64 kMaxEmbeddedFontBytes = UInt64(64) << 20;

// The -1 lets one function serve as both test and conversion: callers compare with 0 to reject a
// character, then use the same result as its value. Both cases map alike, so 'c' and 'C' give 12.
Int32 HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

}  // namespace

// Accepts only a GUID in braces with dashes: 32 hex digits, 4 dashes and 2 braces make the 38
// characters. The size is tested first, so an empty key returns before front() and back() are
// reached.
bool IsValidFontKey(StringRef font_key) {
  const std::string k = font_key.ToStdString();
  if (k.size() != 38 || k.front() != '{' || k.back() != '}') return false;
  for (size_t i = 1; i + 1 < k.size(); ++i) {
    // With the brace at index 0, the digit groups of 8, 4, 4, 4 and 12 put the dashes at 9, 14, 19
    // and 24. A dash anywhere else fails the hex test.
    const bool dash = i == 9 || i == 14 || i == 19 || i == 24;
    if (dash ? k[i] != '-' : HexDigit(k[i]) < 0) return false;
  }
  return true;
}

// Works in place by XOR, which is its own inverse, so a second call with the same key would
// scramble the font again. On false the bytes are untouched. The size test comes first because the
// loop below writes to the first 32 bytes unconditionally.
bool DeobfuscateFont(std::vector<UInt8>& bytes, StringRef font_key) {
  if (!IsValidFontKey(font_key) || bytes.size() <= 32) return false;
  std::string hex;
  // Dropping the braces and dashes of a validated key leaves exactly 32 digits, so the pairs read
  // below stay in range.
  for (char c : font_key.ToStdString())
    if (HexDigit(c) >= 0) hex += c;
  UInt8 key[16];
  // Each digit pair makes one byte: "1F" gives 1 * 16 + 15 = 31. Font byte 0 is then combined with
  // key[15], byte 15 with key[0], and byte 16 with key[15] again.
  for (int i = 0; i < 16; ++i) key[i] = static_cast<UInt8>(HexDigit(hex[2 * i]) * 16 + HexDigit(hex[2 * i + 1]));
  // The key's bytes are applied from its last to its first, twice over.
  for (int i = 0; i < 32; ++i) bytes[i] ^= key[15 - (i % 16)];
  return true;
}

// Passes each readable face to `take` and problems to `warn`. The try block sits inside the inner
// loop, so a Common::Exception costs one face and the rest are still read; one thrown by `take` is
// caught there too.
void ReadEmbeddedFonts(DocxFile& file, const std::function<void(EmbeddedFontData&&)>& take,
                       const std::function<void(const std::string&)>& warn) {
  XML::ParserBranchBase* fonts = file.GetPartRoot(DocxFile::eFontTable);
  if (fonts == nullptr) return;
  // The font table's own part holds the relationships to the font parts.
  OPC::Part* table_part = nullptr;
  if (OPC::Part* main = file.GetMainDocumentPart()) {
    if (OPC::Relationships* rels = main->GetRelationshipsIfAny())
      table_part = rels->GetPartByType(OPC::Relationships::Query::ByTypeSuffix("/fontTable"));
  }
  // Relationship ids are unique only within their own part, so the main document's set could
  // resolve a font's id to an unrelated part.
  OPC::Relationships* rels = table_part != nullptr ? table_part->GetRelationshipsIfAny() : nullptr;
  for (XML::ParserBranchBase* font : fonts->GetChildren()) {
    const auto* f = dynamic_cast<const w::CT::Font*>(font);
    if (f == nullptr || !f->m_name.IsSet()) continue;
    const std::string family = f->m_name.Get().ToStdString();
    for (XML::ParserBranchBase* embed : font->GetChildren()) {
      const UInt16 id = embed->m_element_id;
      const bool bold = id == Name::embedBold || id == Name::embedBoldItalic;
      const bool italic = id == Name::embedItalic || id == Name::embedBoldItalic;
      // A regular face sets neither flag, as does an unrelated child such as altName, so the id
      // itself must tell them apart.
      if (id != Name::embedRegular && !bold && !italic) continue;
      const auto* rel = dynamic_cast<const w::CT::FontRel*>(embed);
      if (rel == nullptr || !rel->m_id.IsSet()) continue;
      const StringRef font_key = rel->m_fontKey.IsSet() ? rel->m_fontKey.Get() : StringRef();
      if (!IsValidFontKey(font_key)) {
        // Bytes still obfuscated would reach the font engine as garbage.
        warn("The embedded font \"" + family + "\" has no valid font key and is not used");
        continue;
      }
      if (rels == nullptr) continue;
      try {
        OPC::Part* part = rels->GetTargetPartById(rel->m_id.Get());
        if (part == nullptr || !part->HasContent()) continue;
        std::unique_ptr<Filters::Filter> stream = part->GetContent()->GetStream();
        if (!stream) continue;
        // Checked before ReadAll so that an oversized part is never loaded into memory. The limit
        // is 67108864 bytes, and a part of exactly that size still passes.
        if (stream->StreamSize() > static_cast<Int64>(kMaxEmbeddedFontBytes)) {
          warn("The embedded font \"" + family + "\" is too large and is not used");
          continue;
        }
        EmbeddedFontData data{family, bold, italic, {}};
        Filters::FilterReader reader(*stream);
        reader.ReadAll(data.bytes);
        // The key was validated above, so this fails only for a part of 32 bytes or fewer, which
        // is skipped without a warning.
        if (!DeobfuscateFont(data.bytes, font_key)) continue;
        take(std::move(data));
      } catch (const Common::Exception& e) {
        warn("The embedded font \"" + family + "\" could not be read: " + e.GetMessage());
      }
    }
  }
}

void Word2FlowConverter::ImportEmbeddedFonts() {
  ReadEmbeddedFonts(
      m_file,
      [this](EmbeddedFontData&& f) { m_flowdoc->AddEmbeddedFont(StringRef(f.family), f.bold, f.italic, std::move(f.bytes)); },
      [this](const std::string& message) { Warn(message); });
  // Must follow the document's own fonts: it fills only the faces that GetEmbeddedFont does not
  // find, so embedded ones take precedence.
  ImportResourceDocFonts();
  RegisterAlternativeFontNames();
}

void Word2FlowConverter::RegisterAlternativeFontNames() {
  XML::ParserBranchBase* fonts = m_file.GetPartRoot(DocxFile::eFontTable);
  if (fonts == nullptr) return;
  for (XML::ParserBranchBase* font : fonts->GetChildren()) {
    const auto* f = dynamic_cast<const w::CT::Font*>(font);
    if (f == nullptr || !f->m_name.IsSet()) continue;
    const auto* alt = WordAccess::FirstChildAs<w::CT::String>(font, Name::altName);
    if (alt == nullptr || !alt->m_val.IsSet()) continue;
    const StringRef family = f->m_name.Get();
    // The first of the alternative names. Whether the family is missing,
    // and the alternative to be had, is asked when a font request first
    // meets the family: most font-table entries are never used.
    std::string name = alt->m_val.Get().ToStdString();
    // Without a comma, find gives npos and substr keeps the whole name. For " Foo Bar , Baz" the
    // cut leaves " Foo Bar ", then a = 1 and b = 7 give "Foo Bar", inner space kept.
    name = name.substr(0, name.find(','));
    const size_t a = name.find_first_not_of(' '), b = name.find_last_not_of(' ');
    // An empty or all-blank name has no position to trim from, so no substitute is set.
    if (a == std::string::npos) continue;
    name = name.substr(a, b - a + 1);
    m_flowdoc->SetFontSubstitute(family, StringRef(name));
  }
}

void Word2FlowConverter::ImportResourceDocFonts() {
  const std::string path = GetOptions() != nullptr ? GetOptions()->GetResourceDocPath().ToStdString() : std::string();
  // An empty path also leaves `fonts` null, so without options or a configured path the function
  // returns before opening anything.
  XML::ParserBranchBase* fonts = path.empty() ? nullptr : m_file.GetPartRoot(DocxFile::eFontTable);
  if (fonts == nullptr) return;
  // Declared outside the try block because the loop below still needs it; a failed open warns and
  // adds no faces.
  std::unique_ptr<DocxResourceDoc> resources;
  try {
    resources = std::make_unique<DocxResourceDoc>(
        std::make_unique<Filters::StdFile>(path.c_str(), Filters::StdFile::e_read_mode),
        [this](const std::string& message) { Warn(message); });
  } catch (const Common::Exception& e) {
    Warn("The resource document " + path + " could not be read: " + e.GetMessage());
    return;
  }
  for (XML::ParserBranchBase* font : fonts->GetChildren()) {
    const auto* f = dynamic_cast<const w::CT::Font*>(font);
    if (f == nullptr || !f->m_name.IsSet()) continue;
    const StringRef family = f->m_name.Get();
    for (const bool bold : {false, true})
      for (const bool italic : {false, true}) {
        if (m_flowdoc->GetEmbeddedFont(family, bold, italic) != nullptr) continue;
        // A face the resource document lacks is passed over without a warning.
        if (const auto bytes = resources->GetResource(family, bold, italic))
          m_flowdoc->AddEmbeddedFont(family, bold, italic, *bytes);
      }
  }
}

}  // namespace OOXML
}  // namespace kyv
