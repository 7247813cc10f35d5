#pragma once
// The font table of a written-back Word document: an entry for every face
// the flow document's text uses, and, when the document asks for its fonts
// to travel with it, the font files themselves as obfuscated font parts
// ("fonts/fontN.odttf" beside the font table, related from it).
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "Common/Types.h"

namespace kyv {
namespace OPC {
class Package;
class Part;
}  // namespace OPC
namespace Layout {
class SimpleFlowDocument;
}  // namespace Layout
namespace OOXML {

// The xxHash32 seed of the font key. Any fixed value gives the same key for
// the same font on every run; this one is "FKYV" read as a big-endian word.
constexpr UInt32 kFontKeyHashSeed = 0x464B5956u;
// The key hash covers this many leading bytes of a font at most.
constexpr size_t kFontKeyHashBytes = 512;

// The key a font part is obfuscated with, as the embedding element states
// it: "{XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}" in upper-case hex. It is
// derived from the font's first bytes, so the same font always gets the
// same key; the key hides nothing (the format wants one, not a secret).
std::string MakeFontKey(const UInt8* data, size_t size);
// XORs the first 32 bytes of a font with `key` as the package format
// requires; doing it twice gives the bytes back. False (nothing changed)
// for a font of 32 bytes or fewer or a key that is not of the form above.
bool ObfuscateFontBytes(std::vector<UInt8>& bytes, const std::string& key);

// What a font file's OS/2 table lets us do with it.
enum class FontEmbedding {
  eAllowed,
  // fsType: restricted-licence embedding, or bitmaps only.
  eForbidden,
  // No TrueType or OpenType font (a collection, Type 1, damaged data).
  eNotSfnt,
};
FontEmbedding EmbeddingPermission(const UInt8* data, size_t size);

// What a w:font entry says of its face beside its name, read from a
// TrueType or OpenType font's tables.
struct FontSignature {
  bool has_os2 = false;
  UInt16 os2_version = 0;
  UInt8 panose[10] = {};
  UInt32 unicode_ranges[4] = {};
  UInt32 code_page_ranges[2] = {};
  bool scalable = false;
  bool fixed_width = false;
};
// False for data that is no TrueType or OpenType font.
bool ReadFontSignature(const UInt8* data, size_t size, FontSignature& out);
// The w:family value for a PANOSE classification: "decorative", "script",
// "modern", "swiss" or "roman".
const char* FontFamilyFromPanose(const UInt8 panose[10]);

// One face in one style the document's text is drawn in.
struct UsedFont {
  std::string face;
  bool bold = false;
  bool italic = false;
  friend bool operator<(const UsedFont& a, const UsedFont& b) {
    if (a.face != b.face) return a.face < b.face;
    if (a.bold != b.bold) return a.bold < b.bold;
    return a.italic < b.italic;
  }
};
// Every face of the text of the body, headers, footers and notes, in name
// order, each style once.
std::vector<UsedFont> CollectUsedFonts(Layout::SimpleFlowDocument& doc);

// The bytes of an installed font of exactly that family and style; null
// when none is installed (a substitute under another name is not that
// font and is never written under its name).
using FontFileLookup = std::function<std::shared_ptr<const std::vector<UInt8>>(const std::string& face, bool bold,
                                                                               bool italic)>;
FontFileLookup InstalledFontFiles();

// The font-embedding level a document's settings ask for: 3 with
// w:embedSystemFonts on, 2 with w:embedTrueTypeFonts on, else 1.
Int32 FontEmbeddingLevelOf(OPC::Part& main);

// The font table changes of one write-back, computed before anything is
// put into the package, then applied at once.
class FontTableUpdate {
public:
  // `level` 2 or more embeds the fonts of `used` that the table does not
  // embed yet: the flow document's own font bytes first, else those of
  // `installed` (may be empty). `warn` hears of each font left out.
  FontTableUpdate(Layout::SimpleFlowDocument& doc, OPC::Package& package, OPC::Part& main,
                  const std::vector<UsedFont>& used, Int32 level, const FontFileLookup& installed,
                  const std::function<void(const std::string&)>& warn);
  bool Empty() const { return m_xml.empty(); }
  // Writes the font table and the new font parts.
  void Apply(OPC::Package& package, OPC::Part& main);

private:
  struct NewFont {
    std::string id;
    std::string name;
    std::vector<UInt8> bytes;
  };
  std::string m_xml;
  std::string m_table_name;
  std::vector<NewFont> m_fonts;
};

}  // namespace OOXML
}  // namespace kyv
