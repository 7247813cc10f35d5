/*
 * Declares the mapping that gathers a section's modifiers in one w:sectPr element.
 */
#pragma once
#include <set>
#include <vector>

#include "office_b2x/WordProcessing/WordprocessingMLMapping/PropertiesMapping.h"

namespace kyv {
namespace b2xtranslator {
namespace WordprocessingMLMapping {

class ConversionContext;

// A section's properties as w:sectPr, with its headers and footers.
class SectionPropertiesMapping : public PropertiesMapping {
public:
  // Creates its own w:sectPr, which Apply sends to the writer.
  SectionPropertiesMapping(std::shared_ptr<b2x_XmlWriter> writer, ConversionContext* ctx, Int32 sectionNr);
  // Fills the caller's element and writes nothing itself.
  SectionPropertiesMapping(ElementPtr sectPr, ConversionContext* ctx, Int32 sectionNr);
  void Apply(const DocFileFormat::SectionPropertyExceptions& sepx);

private:
  void appendReferenceElement(const ElementPtr& parent, const char* name, const char* type, const std::string& id);
  void writeHeadersAndFooters();

  ElementPtr _sectPr;
  bool _ownWriter;
  Int32 _sectionNr;
  ConversionContext* _ctx;
  // Used when no modifier gives a break type.
  Int32 _breakType = 2;
  Int32 _colNumber = 0;
  std::vector<Int16> _colSpacings;
  // Parallel to _colSpacings; a last width of 0 is computed from the page width.
  std::vector<Int16> _colWidths;
  Int16 _pageWidth = 0, _leftMargin = 0, _rightMargin = 0;
};

}  // namespace WordprocessingMLMapping
}  // namespace b2xtranslator
}  // namespace kyv
