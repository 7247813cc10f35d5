#pragma once
#include <memory>
#include <string>
#include <vector>

#include "Common/Types.h"
#include "office_b2x/PresentationProcessing/PresentationMLMapping/CharacterRunPropsMapping.h"

namespace kyv {
class b2x_XmlWriter;
namespace b2xtranslator {
namespace OfficeDrawing {
class ClientTextbox;
class ShapeOptions;
class RegularContainer;
}  // namespace OfficeDrawing
namespace PptFileFormat {
class TextRulerAtom;
class TextHeaderAtom;
struct MasterTextPropRun;
}  // namespace PptFileFormat
namespace PresentationMLMapping {

class ShapeTreeMapping;

// The paragraphs of one text body from a shape's text records, or from the
// slide list text its reference names.
class TextMapping {
public:
  explicit TextMapping(ShapeTreeMapping& parent);
  // Writes the a:p elements into the open text body.
  void MapText(const OfficeDrawing::ClientTextbox& textbox, const std::u16string& footerText,
               const std::u16string& headerText, const std::u16string& dateText);
  // Opens a:p and writes its whole a:pPr.
  void WriteParagraphStart(const PptFileFormat::ParagraphRun* run, UInt32 masterCount, UInt16 masterLevel,
                           const OfficeDrawing::ShapeOptions* options, const PptFileFormat::TextRulerAtom* ruler,
                           const PptFileFormat::TextMasterStyleAtom* masterStyle, UInt32 bulletStyleIndex);
  void WriteAutoNumber(UInt32 scheme);

  // The run covering a text position in a list of runs with counts; null
  // past the last one.
  template <class Run>
  static const Run* RunAt(const std::vector<std::shared_ptr<Run>>& runs, UInt64 index) {
    UInt64 end = 0;
    for (const auto& run : runs) {
      end += run->count;
      if (index < end) return run.get();
    }
    return nullptr;
  }

  bool StartsWithSpace = false;
  std::string Language = "en-US";

private:
  void WriteBulletFont(UInt32 fontIndex);
  void WriteBulletChar(char16_t c);
  bool WriteAutoNumberIfAny(UInt32 bulletStyleIndex);
  // A slide number or date field at its place in the text, for its mark.
  void WriteField(char16_t mark, const PptFileFormat::CharacterRun* run,
                  const PptFileFormat::TextMasterStyleAtom* masterStyle, UInt16 level, const TextStyleChain& chain);

  ShapeTreeMapping& m_parent;
  b2x_XmlWriter& m_writer;
};

// The parent text type whose master style a text type falls back on.
UInt32 ParentTextType(UInt32 textType);

}  // namespace PresentationMLMapping
}  // namespace b2xtranslator
}  // namespace kyv
