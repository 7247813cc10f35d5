#pragma once
// The static tables of a generated schema package and the element tables the
// runtime matches against. Identifier conventions: namespace index 0 none,
// 1 unknown, 2 markup compatibility, schema namespaces from 3, declared
// ones after the schema's; element id 0 unknown, 1 any, names from 2; type
// id 1 any, 2 inner text, 3 foreign element, 4 document node, generated
// types from 5.
#include <cstring>

#include "Common/ConstArrayRef.h"
#include "Common/StringRef.h"
#include "Common/Types.h"

namespace kyv {
namespace XML {
class ParserBranchBase;
class ParserRootBase;
struct SimpleTypeInfo;

constexpr UInt8 kNoNamespace = 0;
constexpr UInt8 kUnknownNamespace = 1;
constexpr UInt8 kCompatibilityNamespace = 2;
constexpr UInt16 kUnknownElement = 0;
constexpr UInt16 kAnyElement = 1;
constexpr UInt16 kAnyType = 1;
constexpr UInt16 kInnerTextType = 2;
constexpr UInt16 kForeignType = 3;
constexpr UInt16 kDocumentType = 4;

constexpr char kXmlNamespaceUri[] = "http://www.w3.org/XML/1998/namespace";

struct Namespace {
  StringRef prefix;
  StringRef uri;
  UInt8 ignorable;  // its prefix goes into mc:Ignorable when used
};

struct ChildRule {
  UInt16 element_id;
  UInt16 type_id;
  UInt8 ns_id;
  UInt8 order;  // the child's group position in the parent's sequence; 0 none
};

struct ContentModel;

struct ContentModelLink {
  const ContentModel* model;
  UInt8 order_offset;
};

struct ContentModel {
  const ChildRule* rules;
  UInt32 rule_count;
  const ContentModelLink* links;
  UInt32 link_count;
};

struct ChildQuery {
  UInt16 element_id;
  UInt16 type_id;  // 1: any
  UInt8 ns_id;     // 0: any
  UInt8 order;     // result
};

// Whether the n bytes at a and at b are the same, reading no byte past
// them. Names, attribute names and tokens are matched once per start tag or
// attribute and are a few bytes long, where the call to memcmp costs more
// than the compare.
inline bool SameBytes(const char* a, const char* b, UInt32 n) {
  if (n > 16) return std::memcmp(a, b, n) == 0;
  if (n >= 8) {
    UInt64 a0, b0, a1, b1;
    std::memcpy(&a0, a, 8);
    std::memcpy(&b0, b, 8);
    std::memcpy(&a1, a + n - 8, 8);
    std::memcpy(&b1, b + n - 8, 8);
    return ((a0 ^ b0) | (a1 ^ b1)) == 0;
  }
  if (n >= 4) {
    UInt32 a0, b0, a1, b1;
    std::memcpy(&a0, a, 4);
    std::memcpy(&b0, b, 4);
    std::memcpy(&a1, a + n - 4, 4);
    std::memcpy(&b1, b + n - 4, 4);
    return ((a0 ^ b0) | (a1 ^ b1)) == 0;
  }
  for (UInt32 i = 0; i < n; ++i) {
    if (a[i] != b[i]) return false;
  }
  return true;
}

// First matching rule of the model or of its links, copied into the query.
bool MatchChild(const ContentModel* model, ChildQuery& query);

using ElementFactory = ParserBranchBase* (*)(ParserRootBase* root);

struct SchemaTables {
  UInt8 (*LookupNamespace)(const char* uri, UInt32 length);   // 0: unknown
  UInt16 (*LookupElement)(const char* name, UInt32 length);   // 0: unknown
  const char* const* names;
  UInt32 name_count;
  const Namespace* namespaces;
  UInt32 namespace_count;
  const ElementFactory* factories;
  UInt32 factory_count;
  const ContentModel* const* content_models;
  UInt32 content_model_count;
};

// Where an attribute or value lives inside an element object.
using MemberAccessor = void* (*)(ParserBranchBase* element);

template <typename Class, auto Member>
void* MemberOf(ParserBranchBase* element) {
  return &(static_cast<Class*>(element)->*Member);
}

struct AttributeInfo {
  StringRef name;
  const SimpleTypeInfo* type;
  MemberAccessor member;
  UInt8 ns_id;      // for an unqualified attribute: the element's namespace
  UInt8 qualified;  // written with a prefix
};

struct ValueInfo {
  const SimpleTypeInfo* type;
  MemberAccessor member;
};

}  // namespace XML
}  // namespace kyv
