#pragma once
#include <memory>
#include <optional>
#include <string>

#include "Common/Types.h"
#include "office_b2x/Common/Tools/ColorElement.h"

namespace kyv {
class b2x_XmlWriter;
namespace b2xtranslator {
namespace PptFileFormat {
class PowerpointDocument;
class CharacterRun;
class ParagraphRun;
class TextMasterStyleAtom;
struct GrColorAtom;
}  // namespace PptFileFormat
namespace PresentationMLMapping {

// The master styles a text falls back on: the master's style for its text
// type, for the type's parent, and the document's own.
struct TextStyleChain {
  std::shared_ptr<PptFileFormat::TextMasterStyleAtom> ForType;
  std::shared_ptr<PptFileFormat::TextMasterStyleAtom> ForParentType;
  std::shared_ptr<PptFileFormat::TextMasterStyleAtom> Environment;
  std::optional<UInt16> GetLevelFontSize(UInt32 level) const;
};

// The number of levels a master style holds: the levels it claims, never
// more than it has read.
size_t MasterStyleLevels(const PptFileFormat::TextMasterStyleAtom* style);
const PptFileFormat::CharacterRun* MasterCharacterLevel(const PptFileFormat::TextMasterStyleAtom* style, UInt32 level);
const PptFileFormat::ParagraphRun* MasterParagraphLevel(const PptFileFormat::TextMasterStyleAtom* style, UInt32 level);

// The typeface of a font index of the document's font list; empty when the
// index names no font.
std::string FontName(const PptFileFormat::PowerpointDocument& document, UInt32 fontIndex);

// One run-properties element ("rPr", "endParaRPr", "defRPr") from a
// character run, falling back on the master style's level; the slots carry
// colour, size and typeface from run to run.
class CharacterRunPropsMapping {
public:
  CharacterRunPropsMapping(b2x_XmlWriter& writer, const PptFileFormat::PowerpointDocument& document)
      : m_writer(writer), m_document(document) {}
  void Apply(const PptFileFormat::CharacterRun* run, const char* element, Tools::ColorValue& colourSlot,
             std::string& sizeSlot, std::string& typefaceSlot, const std::string& language,
             const PptFileFormat::TextMasterStyleAtom* masterStyle, UInt32 level, const TextStyleChain* chain,
             const std::string& hyperlinkId);
  void WriteColor(const PptFileFormat::GrColorAtom& colour, Tools::ColorValue& colourSlot);
  // Writes the typeface element and gives the name; nothing when the index
  // names no font.
  std::string WriteFont(const char* element, UInt32 fontIndex);

private:
  b2x_XmlWriter& m_writer;
  const PptFileFormat::PowerpointDocument& m_document;
};

}  // namespace PresentationMLMapping
}  // namespace b2xtranslator
}  // namespace kyv
