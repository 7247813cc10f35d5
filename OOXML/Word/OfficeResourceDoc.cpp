/*
 * Loads the fonts a Word document embeds once, at construction, into a map keyed by family and
 * style, and answers later lookups from that map alone.
 */
#include "OOXML/Word/OfficeResourceDoc.h"

#include "Filters/Filter.h"
#include "OOXML/Word/DocxFile.h"

namespace kyv {
namespace OOXML {

DocxResourceDoc::DocxResourceDoc(std::unique_ptr<Filters::Filter> stream,
                                 const std::function<void(const std::string&)>& warn) {
  DocxFile file(std::move(stream), nullptr);
  ReadEmbeddedFonts(
      file,
      [this](EmbeddedFontData&& f) {
        // emplace keeps the first font of a key; a later one with the same key is dropped.
        m_fonts.emplace(Key(StringRef(f.family), f.bold, f.italic),
                        std::make_shared<const std::vector<UInt8>>(std::move(f.bytes)));
      },
      warn);
}

// Bold italic "Arial" gives "Arial|bold|italic"; names match exactly, case included.
std::string DocxResourceDoc::Key(StringRef name, bool bold, bool italic) {
  std::string key = name.ToStdString();
  if (bold) key += "|bold";
  if (italic) key += "|italic";
  return key;
}

std::shared_ptr<const std::vector<UInt8>> DocxResourceDoc::GetResource(StringRef name, bool bold, bool italic) const {
  auto it = m_fonts.find(Key(name, bold, italic));
  return it != m_fonts.end() ? it->second : nullptr;
}

}  // namespace OOXML
}  // namespace kyv
