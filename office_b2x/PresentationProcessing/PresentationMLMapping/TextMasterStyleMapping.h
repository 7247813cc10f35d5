#pragma once
#include <memory>
#include <string>
#include <vector>

#include "Common/Types.h"
#include "office_b2x/Common/Tools/ColorElement.h"

namespace kyv {
class b2x_XmlWriter;
namespace b2xtranslator {
namespace OpenXmlLib {
class OpenXmlPart;
}
namespace PptFileFormat {
class PowerpointDocument;
class CharacterRun;
class ParagraphRun;
struct ParagraphRun9;
struct GrColorAtom;
class TextMasterStyleAtom;
class TextMasterStyle9Atom;
}  // namespace PptFileFormat
namespace OfficeDrawing {
class RegularContainer;
}
namespace PresentationMLMapping {

// The text styles of a master ("txStyles", "notesStyle") and of the whole
// presentation ("defaultTextStyle"), nine levels each. Levels that leave a
// spacing or a bullet out inherit what an earlier level of the style set.
class TextMasterStyleMapping {
public:
  // Picture bullets become image parts of the part, when one is given.
  TextMasterStyleMapping(b2x_XmlWriter& writer, PptFileFormat::PowerpointDocument& document,
                         OpenXmlLib::OpenXmlPart* part)
      : m_writer(writer), m_document(document), m_part(part) {}

  void WriteTextStyles(const OfficeDrawing::RegularContainer& master);
  void WriteNotesStyle();
  void WriteDefaultTextStyle();
  // "a:lstStyle" with the nine levels of one style atom.
  void WriteListStyle(const PptFileFormat::TextMasterStyleAtom& atom, bool noBullets);

  void WriteStyleLevel(const PptFileFormat::CharacterRun* cf, const PptFileFormat::ParagraphRun* pf,
                       const PptFileFormat::ParagraphRun9* ext, UInt32 level, bool noBullets, bool defaultStyle);
  void WriteBulletColour(const PptFileFormat::GrColorAtom& colour);

private:
  void ResetForStyle();
  // The nine levels of one style atom: its own, then its first one again.
  // Paragraph runs may come from elsewhere than the atom (a corrected copy).
  void FillLevels(const PptFileFormat::TextMasterStyleAtom& atom, const PptFileFormat::TextMasterStyle9Atom* extensions,
                  bool noBullets, bool defaultStyle,
                  const std::vector<std::shared_ptr<PptFileFormat::ParagraphRun>>* paragraphRuns = nullptr);
  bool WritePictureBullet(Int32 blipRef);

  b2x_XmlWriter& m_writer;
  PptFileFormat::PowerpointDocument& m_document;
  OpenXmlLib::OpenXmlPart* m_part;
  Int32 m_spaceBefore = 0;
  Tools::ColorValue m_runColour;
  std::string m_bulletTypeface;
  std::string m_bulletChar;
  Tools::ColorValue m_bulletColour;
  std::string m_firstSlot;
  std::string m_secondSlot;
  Int32 m_bulletSize = 100000;
};

}  // namespace PresentationMLMapping
}  // namespace b2xtranslator
}  // namespace kyv
