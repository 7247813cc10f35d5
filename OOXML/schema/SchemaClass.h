#pragma once
// The common base of the generated Office schema classes. A generated class
// adds only its type id and its attribute members; its attribute table and
// whether its children have a schema order come from tables indexed by that
// id, so 1,563 classes cost one small virtual function each.
#include "XMLParserGen/ParserRootBase.h"
#include "XMLParserGen/SimpleTypes.h"

namespace kyv {
namespace XML {
// Marks the classes of a generated schema binding.
struct ParserID {};
}  // namespace XML

namespace OOXML {

// Marks the classes of the Office schema.
struct ParserID {};

ConstArrayRef<XML::AttributeInfo> SchemaAttributeTable(UInt16 type_id);
bool SchemaIsOrdered(UInt16 type_id);

// Enumerated values: one token table for every enumeration.
extern const XML::EnumTypeInfo kEnumType;
// Text with the spreadsheet escapes _xHHHH_ decoded.
extern const XML::StringTypeInfo kXstringType;

template <typename B>
class ParserBranchFuncs : public B, public ParserID, public XML::ParserID {
public:
  using B::B;
  ConstArrayRef<XML::AttributeInfo> GetAttributeTable() const override {
    return SchemaAttributeTable(this->GetTypeID());
  }
  bool IsOrdered() const override { return SchemaIsOrdered(this->GetTypeID()); }
};

}  // namespace OOXML
}  // namespace kyv
