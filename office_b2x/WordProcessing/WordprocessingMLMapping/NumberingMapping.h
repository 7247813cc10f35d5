#pragma once
#include <map>
#include <memory>
#include <string>

#include "office_b2x/Common/CommonTranslatorLib/AbstractOpenXmlMapping.h"
#include "office_b2x/TovalisGlue/b2x_xml.h"
#include "office_b2x/WordProcessing/DocFileFormat/ListTable.h"

namespace kyv {
namespace b2xtranslator {
namespace OpenXmlLib {
class OpenXmlPart;
}
namespace DocFileFormat {
class WordDocument;
class ParagraphPropertyExceptions;
}  // namespace DocFileFormat
namespace WordprocessingMLMapping {

class ConversionContext;

// The numbering part: abstract numberings and their instances from the list
// tables of Word 97 and later, or from the automatic numbers that the
// paragraphs of older files carry.
class NumberingMapping : public CommonTranslatorLib::AbstractOpenXmlMapping {
public:
  NumberingMapping(ConversionContext* ctx, DocFileFormat::WordDocument* doc, OpenXmlLib::OpenXmlPart* part);

  void Apply(const DocFileFormat::ListTable& lists);
  // Also numbers the paragraphs and styles that carry an automatic number.
  void ApplyAutoNumberedLists(DocFileFormat::WordDocument& doc);

  static std::string GetNumberFormat(int nfc);
  // The level text of an automatic number: the text before, "%1", the text after.
  static std::string AutoNumberText(const DocFileFormat::AutoNumberedListDataDescriptor& anld);

private:
  void begin();
  void end();
  void writePictureBullets();
  void writeLevel(const DocFileFormat::ListLevel& level, Int32 ilvl, const DocFileFormat::ListData& list);
  void writeOverrideLevel(const DocFileFormat::ListLevel& level, Int32 ilvl);
  void writeLevelProperties(const DocFileFormat::ListLevel& level);
  void writePictureBulletId(const DocFileFormat::ListLevel& level);
  static Int32 findListIndex(const DocFileFormat::ListTable& lists, Int32 lsid);
  void registerAutoNumberedList(DocFileFormat::ParagraphPropertyExceptions& papx,
                                DocFileFormat::AutoNumberedListDataDescriptor& previous, Int32& lastId);
  void writeAutoNumberedList(const DocFileFormat::AutoNumberedListDataDescriptor& anld, Int32 id);

  ConversionContext* _ctx;
  DocFileFormat::WordDocument* _doc;
  OpenXmlLib::OpenXmlPart* _part;
  std::map<UInt16, DocFileFormat::AutoNumberedListDataDescriptor> autoNumberedLists;
};

}  // namespace WordprocessingMLMapping
}  // namespace b2xtranslator
}  // namespace kyv
