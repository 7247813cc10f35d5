/*
 * Stores embedded font data under lower-cased family name, bold and italic, so lookups ignore
 * letter case but need both style flags to match exactly.
 */
#include <cctype>

#include "Layout/FlowDocument/iResourceProvider.h"

namespace kyv {
namespace Layout {

std::string SimpleResourceProvider::Key(StringRef family) {
  std::string key = family.ToStdString();
  // std::tolower requires a value in unsigned char range; a negative char would be undefined
  // behaviour.
  for (char& c : key) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return key;
}

void SimpleResourceProvider::AddEmbeddedFont(StringRef family, bool bold, bool italic,
                                             std::vector<UInt8> bytes) {
  EmbeddedFont font;
  font.flags = bytes.empty() ? EmbeddedFont::kEmpty : EmbeddedFont::kAttached;
  font.data = std::make_shared<const std::vector<UInt8>>(std::move(bytes));
  // Adding the same key again replaces the earlier font.
  m_fonts[{Key(family), bold, italic}] = std::move(font);
}

const EmbeddedFont* SimpleResourceProvider::FindEmbeddedFont(StringRef family, bool bold, bool italic) const {
  auto it = m_fonts.find({Key(family), bold, italic});
  return it == m_fonts.end() ? nullptr : &it->second;
}

}  // namespace Layout
}  // namespace kyv
