#pragma once
// The parser root of every XML part of an Office package: the generic
// data-binding root bound to the generated Office schema. Elements become
// objects of the generated classes (kyv::OOXML::<prefix>::CT::<Name>), which
// the per-namespace headers OOXML/schema/Schema_<prefix>.h declare; the ids
// are named in OOXML/schema/SchemaIds.h.
#include <memory>
#include <string>

#include "Common/SlabAllocator.h"
#include "OOXML/Base/EnumValueTable.h"
#include "OOXML/schema/SchemaClass.h"

namespace kyv {
namespace OOXML {

// Elements nested deeper fail as an XML parse error.
constexpr Int32 kMaxSchemaDepth = 1024;

class ParserRoot : public XML::ParserRootBase, public ParserID {
public:
  ParserRoot(std::unique_ptr<Filters::Filter> input, StringRef name,
             std::shared_ptr<SlabAllocator> strings = nullptr, UInt32 slab = 4096);

  // Math elements a paragraph does not take are read as WordprocessingML;
  // graphic data in a foreign namespace is read in the one its uri names.
  UInt8 AlternateNamespace(XML::ParserBranchBase* parent, UInt16 element_id, UInt8 ns_id) override;
};

const XML::SchemaTables& SchemaDescriptor();

// Element-name id of a local name, 0 when the dictionary lacks it.
UInt32 LookupElementName(const char* name, UInt32 length);
UInt16 ElementNameId(const char* name, UInt32 length);
// Namespace-table index of a URI (transitional or strict), 0 when unknown.
UInt8 LookupNamespace(const char* uri, UInt32 length);
inline UInt16 GetEnumValue(const XML::ST::EnumBase& member) { return member.m_value; }

// For tests and tools: the id of a class by prefix ("" for the classes of no
// namespace) and name without "CT_", 0 when unknown; and the qualified name
// of an id ("x::CT::Cell"), empty when unknown.
UInt16 SchemaClassTypeId(StringRef prefix, StringRef class_name);
std::string SchemaClassName(UInt16 type_id);

// ---- Value setters for converters that build elements themselves ----
inline void SetInt64(XML::ST::NumberBase<Int64>& member, Int64 value) { member = XML::ST::NumberBase<Int64>(value); }
inline void SetByte(UInt8& member, UInt8 value) { member = value; }
void BinaryFromBytes(XML::ST::BinaryBase& member, const UInt8* data, UInt32 size, bool base64);

}  // namespace OOXML
}  // namespace kyv
