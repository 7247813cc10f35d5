#pragma once
#include <memory>
#include <optional>

#include "office_b2x/WordProcessing/DocFileFormat/PropertyExceptions.h"
#include "office_b2x/WordProcessing/WordprocessingMLMapping/PropertiesMapping.h"

namespace kyv {
namespace b2xtranslator {
namespace DocFileFormat {
class WordDocument;
}
namespace WordprocessingMLMapping {

class ConversionContext;

// A paragraph's properties as w:pPr: its style, the run properties of its
// mark, the paragraph modifiers and, for the last paragraph of a section,
// the section's properties.
class ParagraphPropertiesMapping : public PropertiesMapping {
public:
  // For a paragraph that ends a section.
  ParagraphPropertiesMapping(std::shared_ptr<b2x_XmlWriter> writer, ConversionContext* ctx,
                             const DocFileFormat::WordDocument* doc,
                             std::optional<DocFileFormat::CharacterPropertyExceptions> paraEndChpx,
                             std::optional<DocFileFormat::SectionPropertyExceptions> sepx, Int32 sectionNr);
  ParagraphPropertiesMapping(std::shared_ptr<b2x_XmlWriter> writer, ConversionContext* ctx,
                             const DocFileFormat::WordDocument* doc,
                             std::optional<DocFileFormat::CharacterPropertyExceptions> paraEndChpx,
                             bool isStyleProperties);

  void Apply(const DocFileFormat::ParagraphPropertyExceptions& papx);

private:
  void writeTabs(const DocFileFormat::SinglePropertyModifier& sprm);

  ConversionContext* context;
  const DocFileFormat::WordDocument* document;
  ElementPtr pPr;
  ElementPtr framePr;
  std::optional<DocFileFormat::SectionPropertyExceptions> sectionPropertiesSepx;
  std::optional<DocFileFormat::CharacterPropertyExceptions> paraEndChpx;
  Int32 sectionNr = 0;
  bool isStyleProperties = false;
};

}  // namespace WordprocessingMLMapping
}  // namespace b2xtranslator
}  // namespace kyv
