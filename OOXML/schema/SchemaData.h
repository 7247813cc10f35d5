#pragma once
// The generated tables behind the parser root and the lookups; only the
// schema's own sources include this.
#include "XMLParserGen/SchemaTables.h"

namespace kyv {
namespace OOXML {
namespace Generated {

struct AttributeTableRef {
  const XML::AttributeInfo* rows;
  UInt32 count;
};

struct UriEntry {
  const char* uri;
  UInt8 ns;
};

struct ClassNameEntry {
  const char* prefix;
  const char* name;
  UInt16 type_id;
};

extern const char* const kElementNames[];
extern const char* const kTokens[];
extern const UInt16 kTokensByText[];
extern const XML::Namespace kNamespaceTable[];
extern const UriEntry kUris[];
extern const XML::ElementFactory kFactories[];
extern const AttributeTableRef kAttributeTables[];
extern const UInt8 kOrdered[];
extern const XML::ContentModel* const kContentModels[];
extern const ClassNameEntry kClassNames[];

}  // namespace Generated
}  // namespace OOXML
}  // namespace kyv
