#pragma once
#include <atomic>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "office_b2x/WordProcessing/DocFileFormat/PropertyExceptions.h"
#include "office_b2x/WordProcessing/DocFileFormat/PropertyOperands.h"
#include "office_b2x/WordProcessing/WordprocessingMLMapping/PropertiesMapping.h"

namespace kyv {
namespace b2xtranslator {
namespace DocFileFormat {
class WordDocument;
}
namespace WordprocessingMLMapping {

enum class RevisionKind { none = 0, inserted = 1, deleted = 2, changed = 3 };

// The revision marks of a run's properties.
class RevisionData {
public:
  RevisionData() = default;
  explicit RevisionData(const std::optional<DocFileFormat::CharacterPropertyExceptions>& chpx);
  RevisionKind kind = RevisionKind::none;
  Int16 authorIndex = 0;
  std::optional<DocFileFormat::DateAndTime> markDate;
  std::vector<DocFileFormat::SinglePropertyModifier> changes;
  Int32 rsidDeleted = 0, rsidProperties = 0, rsidText = 0;
};

// A DTTM as w:date, written only when the date is one a reader accepts.
class DateMapping {
public:
  explicit DateMapping(std::shared_ptr<b2x_XmlWriter> writer) : m_writer(std::move(writer)) {}
  explicit DateMapping(ElementPtr target) : m_target(std::move(target)) {}
  void Apply(const DocFileFormat::DateAndTime& dttm);

private:
  std::shared_ptr<b2x_XmlWriter> m_writer;
  ElementPtr m_target;
};

// The w:id, w:author and w:date of a revision element.
class RevisionMapping {
public:
  RevisionMapping(std::shared_ptr<b2x_XmlWriter> writer, const DocFileFormat::WordDocument* doc)
      : m_writer(std::move(writer)), m_doc(doc) {}
  RevisionMapping(ElementPtr target, const DocFileFormat::WordDocument* doc)
      : m_target(std::move(target)), m_doc(doc) {}
  void Apply(const RevisionData& rev);
  // The next revision id of the process.
  static UInt32 NextId();

private:
  std::shared_ptr<b2x_XmlWriter> m_writer;
  ElementPtr m_target;
  const DocFileFormat::WordDocument* m_doc;
};

// The language tag of a language code; "en-US" for a code not known.
std::string languageTagOf(Int32 lcid);

// A run's character properties as w:rPr.
class CharacterPropertiesMapping : public PropertiesMapping {
public:
  CharacterPropertiesMapping(std::shared_ptr<b2x_XmlWriter> writer, const DocFileFormat::WordDocument* doc,
                             const RevisionData* revision,
                             std::optional<DocFileFormat::ParagraphPropertyExceptions> currentPapx, bool isStyleChpx);
  CharacterPropertiesMapping(ElementPtr rPr, const DocFileFormat::WordDocument* doc, const RevisionData* revision,
                             std::optional<DocFileFormat::ParagraphPropertyExceptions> currentPapx, bool isStyleChpx);

  void Apply(const DocFileFormat::CharacterPropertyExceptions& chpx);
  // Puts the children of a run's properties in the schema's order.
  static void SortRunProperties(const ElementPtr& rPr);
  void appendFlagElement(const ElementPtr& parent, const DocFileFormat::SinglePropertyModifier& sprm,
                         const char* name, bool unique) override;

private:
  void convertSprms(const std::vector<DocFileFormat::SinglePropertyModifier>& sprms, const ElementPtr& rPr);
  void buildStyleChain(UInt32 istd);
  void setFont(const ElementPtr& rFonts, const char* attribute, const DocFileFormat::SinglePropertyModifier& sprm,
               const char* what);

  const DocFileFormat::WordDocument* _doc;
  ElementPtr rPr;
  UInt16 currentIstd = 0xFFFF;
  const RevisionData* revision;
  bool isStyleChpx;
  bool hasWriter;
  std::optional<DocFileFormat::ParagraphPropertyExceptions> currentPapx;
  std::vector<DocFileFormat::CharacterPropertyExceptions> styleChain;
  bool styleChainBuilt = false;
};

// The istd a style's base walk reaches next, or none; every walk over
// istdBase goes through it and stops at a style already visited.
std::string makeStyleId(const DocFileFormat::WordDocument& doc, UInt32 istd);

}  // namespace WordprocessingMLMapping
}  // namespace b2xtranslator
}  // namespace kyv
