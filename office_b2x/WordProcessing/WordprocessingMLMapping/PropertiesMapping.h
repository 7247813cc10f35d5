#pragma once
#include <memory>
#include <string>

#include "office_b2x/Common/CommonTranslatorLib/AbstractOpenXmlMapping.h"
#include "office_b2x/TovalisGlue/b2x_xml.h"
#include "office_b2x/WordProcessing/DocFileFormat/PropertyExceptions.h"
#include "office_b2x/WordProcessing/DocFileFormat/PropertyOperands.h"

namespace kyv {
namespace b2xtranslator {
namespace WordprocessingMLMapping {

using ElementPtr = std::shared_ptr<b2x_XmlElement>;

// The base of every property mapping: the writers of flags, values,
// borders and shading, and the value-to-name lookups they share.
class PropertiesMapping : public CommonTranslatorLib::AbstractOpenXmlMapping {
public:
  explicit PropertiesMapping(std::shared_ptr<b2x_XmlWriter> writer);
  // A mapping that fills an element of its caller creates in its document.
  explicit PropertiesMapping(b2x_XmlDocument* factory);

  virtual void appendFlagElement(const ElementPtr& parent, const DocFileFormat::SinglePropertyModifier& sprm,
                                 const char* name, bool unique);
  void appendValueElement(const ElementPtr& parent, const char* name, const std::string& value, bool unique);
  static void appendValueAttribute(const ElementPtr& element, const char* name, const std::string& value);
  static void addOrSetBorder(const ElementPtr& parent, const ElementPtr& border);
  static void appendBorderAttributes(const DocFileFormat::BorderCode& brc, const ElementPtr& border, bool forceNone);
  void appendShading(const ElementPtr& parent, const DocFileFormat::ShadingDescriptor& shd);

  static std::string borderTypeName(Int32 brcType);
  static std::string shadingPatternName(Int32 ipat);
  static std::string icoToHex(Int32 ico);
  static std::string icoToColour(Int32 ico);
  static std::string icoToHighlight(Int32 ico);
  static std::string frameXAlignName(Int16 value);
  static std::string frameYAlignName(Int16 value);

  // A new detached element w:name in the mapping's document.
  ElementPtr NewElement(const char* name);

  // Removes the first child of parent named like name.
  static void RemoveFirstNamed(const ElementPtr& parent, const std::string& name);

protected:
  b2x_XmlDocument* Factory() const { return m_factory; }

private:
  b2x_XmlDocument* m_factory = nullptr;
};

// Six lower-case hex digits of a 0xRRGGBB value.
std::string HexColour(Int32 cv);

}  // namespace WordprocessingMLMapping
}  // namespace b2xtranslator
}  // namespace kyv
