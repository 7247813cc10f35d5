#pragma once
// A structure record with an identifier and an alias that the Office
// converters attach to flow content.
#include <string>

#include "Layout/FlowDocument/iSettableProperties.h"

namespace kyv {
namespace Layout {

class ElementStructureProps : public iSettableProperties {
public:
  enum : UInt16 { kIdProperty = 122, kAliasProperty = 123 };

  ElementStructureProps() = default;
  ElementStructureProps(UInt32 id, StringRef alias) : Id(id), Alias(alias.ToStdString()) {}

  // 122 takes a number as the identifier (anything else gives 0), 123 a
  // text as the alias (anything else gives ""); other numbers are refused.
  bool SetProperty(UInt16 property, const PropertyValue& value) override;

  // The identifier for any double: NaN and negative values give 0, values
  // past the 32-bit range give the largest identifier, others truncate.
  static UInt32 IdFromNumber(double v);

  UInt32 Id = 0;
  std::string Alias;
};

}  // namespace Layout
}  // namespace kyv
