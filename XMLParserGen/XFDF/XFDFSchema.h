#pragma once
// The XFDF schema binding: one element class per XFDF element type over the
// XML data-binding runtime, so that an XFDF document can be built in memory
// as a typed tree and written out (the flow engine's comment export builds
// its comments this way). Enumerated attributes share one table of 88
// literals; attributes that take a literal or any other text are kept as
// text.
#include <memory>

#include "Common/SlabAllocator.h"
#include "XMLParserGen/ParserRootBase.h"
#include "XMLParserGen/SimpleTypes.h"

namespace kyv {
namespace Filters {
class Filter;
}
namespace XFDF {

using XML::ParserBranchBase;
namespace ST = XML::ST;

// Namespace indexes of the binding.
enum : UInt8 { NS_MC = 2, NS_XFDF = 3 };

// Element name identifiers (alphabetical), 2 to 36.
enum ElementName : UInt16 {
  E_ANNOTS = 2,
  E_APPEARANCE = 3,
  E_CARET = 4,
  E_CIRCLE = 5,
  E_CONTENTS = 6,
  E_CONTENTS_RICHTEXT = 7,
  E_DATA = 8,
  E_DEFAULTAPPEARANCE = 9,
  E_DEFAULTSTYLE = 10,
  E_F = 11,
  E_FIELD = 12,
  E_FIELDS = 13,
  E_FILEATTACHMENT = 14,
  E_FREETEXT = 15,
  E_GESTURE = 16,
  E_HIGHLIGHT = 17,
  E_IDS = 18,
  E_INK = 19,
  E_INKLIST = 20,
  E_LINE = 21,
  E_POLYGON = 22,
  E_POLYLINE = 23,
  E_POPUP = 24,
  E_RESOURCE = 25,
  E_SOUND = 26,
  E_SQUARE = 27,
  E_SQUIGGLY = 28,
  E_STAMP = 29,
  E_STRIKEOUT = 30,
  E_TEXT = 31,
  E_UNDERLINE = 32,
  E_VALUE = 33,
  E_VALUE_RICHTEXT = 34,
  E_VERTICES = 35,
  E_XFDF = 36,
};

// Type identifiers.
enum TypeId : UInt16 {
  T_SimpleXSDstring = 5,
  T_Simpleappearance_elem = 6,
  T_Simplecontents_elem = 7,
  T_Simpledefaultappearance_elem = 8,
  T_Simpledefaultstyle_elem = 9,
  T_Simplegesture_elem = 10,
  T_Simplevalue_elem = 11,
  T_Simplevertices_elem = 12,
  T_annots_elem = 13,
  T_caret_elem = 14,
  T_circle_elem = 15,
  T_data_elem = 16,
  T_f_elem = 17,
  T_field_elem = 18,
  T_fields_elem = 19,
  T_fileattachment_elem = 20,
  T_freetext_elem = 21,
  T_highlight_elem = 22,
  T_ids_elem = 23,
  T_ink_elem = 24,
  T_inklist_elem = 25,
  T_line_elem = 26,
  T_polygon_elem = 27,
  T_polyline_elem = 28,
  T_popup_elem = 29,
  T_resource_elem = 30,
  T_richtext_elem = 31,
  T_sound_elem = 32,
  T_square_elem = 33,
  T_stamp_elem = 34,
  T_strikeout_elem = 35,
  T_tSchemaRoot = 36,
  T_text_elem = 37,
  T_txfdf = 38,
  T_underline_elem = 39,
};

// Lookups of the binding (0 for a miss).
UInt16 LookupElementName(const char* name, UInt32 length);
UInt8 LookupNamespace(const char* uri, UInt32 length);
// The literal's identifier, 1 to 88.
UInt16 LookupLiteral(const char* text, UInt32 length);
const char* LiteralText(UInt16 id);
extern const XML::EnumTypeInfo kLiteralType;

// Marks the binding's classes.
struct ParserID {
  static const char* SchemaName() { return "xfdf"; }
};

template <typename Base>
class ParserBranchFuncs : public Base, public ParserID {
public:
  using Base::Base;
};

namespace xfdf {
namespace AG {
// Attribute groups, as members shared by the element classes.
struct annots_common_attgroup {
  ST::StringBase m_color, m_date, m_flags, m_name;
  ST::NumberBase<Int32> m_page;
  ST::StringBase m_rect, m_title;
};
struct annots_markup_attgroup {
  ST::StringBase m_creationdate;
  ST::NumberBase<double> m_opacity;
  ST::StringBase m_subject;
};
}  // namespace AG
namespace EG {
// The value part of a field: a value or value-richtext child.
struct value_group {
  ParserBranchBase* m_value = nullptr;
};
}  // namespace EG
}  // namespace xfdf

namespace CT {
// The text-only elements differ only in their type number.
template <UInt16 kTypeID>
class SimpleStringLeaf : public ParserBranchFuncs<XML::LeafParserBranch<ST::StringBase, &XML::kStringType>> {
public:
  using ParserBranchFuncs::ParserBranchFuncs;
  UInt16 GetTypeID() const override { return kTypeID; }
};
using SimpleXSDstring = SimpleStringLeaf<T_SimpleXSDstring>;
using Simpleappearance_elem = SimpleStringLeaf<T_Simpleappearance_elem>;
using Simplecontents_elem = SimpleStringLeaf<T_Simplecontents_elem>;
using Simpledefaultappearance_elem = SimpleStringLeaf<T_Simpledefaultappearance_elem>;
using Simpledefaultstyle_elem = SimpleStringLeaf<T_Simpledefaultstyle_elem>;
using Simplegesture_elem = SimpleStringLeaf<T_Simplegesture_elem>;
using Simplevalue_elem = SimpleStringLeaf<T_Simplevalue_elem>;
using Simplevertices_elem = SimpleStringLeaf<T_Simplevertices_elem>;
class tSchemaRoot : public ParserBranchFuncs<ParserBranchBase> {
public:
  using ParserBranchFuncs::ParserBranchFuncs;
  UInt16 GetTypeID() const override { return XML::kDocumentType; }
};
}  // namespace CT

namespace xfdf {
namespace CT {
class annots_elem : public ParserBranchFuncs<ParserBranchBase> {
public:
  using ParserBranchFuncs::ParserBranchFuncs;
  UInt16 GetTypeID() const override { return T_annots_elem; }
};
class caret_elem : public ParserBranchFuncs<ParserBranchBase>, public AG::annots_common_attgroup, public AG::annots_markup_attgroup {
public:
  using ParserBranchFuncs::ParserBranchFuncs;
  UInt16 GetTypeID() const override { return T_caret_elem; }
  ConstArrayRef<XML::AttributeInfo> GetAttributeTable() const override;
  ST::StringBase m_fringe;
  ST::StringBase m_symbol;
};
class circle_elem : public ParserBranchFuncs<ParserBranchBase>, public AG::annots_common_attgroup, public AG::annots_markup_attgroup {
public:
  using ParserBranchFuncs::ParserBranchFuncs;
  UInt16 GetTypeID() const override { return T_circle_elem; }
  ConstArrayRef<XML::AttributeInfo> GetAttributeTable() const override;
  ST::NumberBase<double> m_width;
  ST::StringBase m_dashes;
  ST::EnumBase m_style;
  ST::NumberBase<UInt32> m_intensity;
  ST::StringBase m_fringe;
  ST::StringBase m_interior_color;
};
class data_elem : public XFDF::CT::SimpleXSDstring {
public:
  using SimpleStringLeaf::SimpleStringLeaf;
  UInt16 GetTypeID() const override { return T_data_elem; }
  ConstArrayRef<XML::AttributeInfo> GetAttributeTable() const override;
  ST::EnumBase m_mode;
  ST::EnumBase m_encoding;
  ST::NumberBase<UInt32> m_length;
  ST::StringBase m_filter;
};
class f_elem : public ParserBranchFuncs<ParserBranchBase> {
public:
  using ParserBranchFuncs::ParserBranchFuncs;
  UInt16 GetTypeID() const override { return T_f_elem; }
  ConstArrayRef<XML::AttributeInfo> GetAttributeTable() const override;
  ST::StringBase m_href;
};
class field_elem : public ParserBranchFuncs<ParserBranchBase> {
public:
  using ParserBranchFuncs::ParserBranchFuncs;
  UInt16 GetTypeID() const override { return T_field_elem; }
  ConstArrayRef<XML::AttributeInfo> GetAttributeTable() const override;
  ST::StringBase m_name;
  EG::value_group m_value_group;
};
class fields_elem : public ParserBranchFuncs<ParserBranchBase> {
public:
  using ParserBranchFuncs::ParserBranchFuncs;
  UInt16 GetTypeID() const override { return T_fields_elem; }
};
class fileattachment_elem : public ParserBranchFuncs<ParserBranchBase>, public AG::annots_common_attgroup, public AG::annots_markup_attgroup {
public:
  using ParserBranchFuncs::ParserBranchFuncs;
  UInt16 GetTypeID() const override { return T_fileattachment_elem; }
  ConstArrayRef<XML::AttributeInfo> GetAttributeTable() const override;
  ST::StringBase m_icon;
  ST::StringBase m_file;
  ST::StringBase m_mimetype;
  ST::NumberBase<UInt32> m_size;
  ST::StringBase m_modification;
  ST::StringBase m_creation;
  ST::BinaryBase m_checksum;
};
class freetext_elem : public ParserBranchFuncs<ParserBranchBase>, public AG::annots_common_attgroup, public AG::annots_markup_attgroup {
public:
  using ParserBranchFuncs::ParserBranchFuncs;
  UInt16 GetTypeID() const override { return T_freetext_elem; }
  ConstArrayRef<XML::AttributeInfo> GetAttributeTable() const override;
  ST::NumberBase<double> m_width;
  ST::StringBase m_dashes;
  ST::EnumBase m_style;
  ST::NumberBase<Int32> m_rotation;
  ST::EnumBase m_justification;
};
class highlight_elem : public ParserBranchFuncs<ParserBranchBase>, public AG::annots_common_attgroup, public AG::annots_markup_attgroup {
public:
  using ParserBranchFuncs::ParserBranchFuncs;
  UInt16 GetTypeID() const override { return T_highlight_elem; }
  ConstArrayRef<XML::AttributeInfo> GetAttributeTable() const override;
  ST::StringBase m_coords;
};
class ids_elem : public ParserBranchFuncs<ParserBranchBase> {
public:
  using ParserBranchFuncs::ParserBranchFuncs;
  UInt16 GetTypeID() const override { return T_ids_elem; }
  ConstArrayRef<XML::AttributeInfo> GetAttributeTable() const override;
  ST::BinaryBase m_original;
  ST::BinaryBase m_modified;
};
class ink_elem : public ParserBranchFuncs<ParserBranchBase>, public AG::annots_common_attgroup, public AG::annots_markup_attgroup {
public:
  using ParserBranchFuncs::ParserBranchFuncs;
  UInt16 GetTypeID() const override { return T_ink_elem; }
  ConstArrayRef<XML::AttributeInfo> GetAttributeTable() const override;
  ST::NumberBase<double> m_width;
  ST::StringBase m_dashes;
  ST::EnumBase m_style;
};
class inklist_elem : public ParserBranchFuncs<ParserBranchBase> {
public:
  using ParserBranchFuncs::ParserBranchFuncs;
  UInt16 GetTypeID() const override { return T_inklist_elem; }
};
class line_elem : public ParserBranchFuncs<ParserBranchBase>, public AG::annots_common_attgroup, public AG::annots_markup_attgroup {
public:
  using ParserBranchFuncs::ParserBranchFuncs;
  UInt16 GetTypeID() const override { return T_line_elem; }
  ConstArrayRef<XML::AttributeInfo> GetAttributeTable() const override;
  ST::StringBase m_start;
  ST::StringBase m_end;
  ST::EnumBase m_head;
  ST::EnumBase m_tail;
  ST::NumberBase<double> m_width;
  ST::StringBase m_dashes;
  ST::EnumBase m_style;
  ST::StringBase m_interior_color;
};
class polygon_elem : public ParserBranchFuncs<ParserBranchBase>, public AG::annots_common_attgroup, public AG::annots_markup_attgroup {
public:
  using ParserBranchFuncs::ParserBranchFuncs;
  UInt16 GetTypeID() const override { return T_polygon_elem; }
  ConstArrayRef<XML::AttributeInfo> GetAttributeTable() const override;
  ST::StringBase m_interior_color;
  ST::NumberBase<double> m_width;
  ST::StringBase m_dashes;
  ST::EnumBase m_style;
  ST::NumberBase<UInt32> m_intensity;
};
class polyline_elem : public ParserBranchFuncs<ParserBranchBase>, public AG::annots_common_attgroup, public AG::annots_markup_attgroup {
public:
  using ParserBranchFuncs::ParserBranchFuncs;
  UInt16 GetTypeID() const override { return T_polyline_elem; }
  ConstArrayRef<XML::AttributeInfo> GetAttributeTable() const override;
  ST::StringBase m_interior_color;
  ST::NumberBase<double> m_width;
  ST::StringBase m_dashes;
  ST::EnumBase m_style;
  ST::EnumBase m_head;
  ST::EnumBase m_tail;
};
class popup_elem : public ParserBranchFuncs<ParserBranchBase>, public AG::annots_common_attgroup {
public:
  using ParserBranchFuncs::ParserBranchFuncs;
  UInt16 GetTypeID() const override { return T_popup_elem; }
  ConstArrayRef<XML::AttributeInfo> GetAttributeTable() const override;
  ST::EnumBase m_open;
};
class resource_elem : public XFDF::CT::SimpleXSDstring {
public:
  using SimpleStringLeaf::SimpleStringLeaf;
  UInt16 GetTypeID() const override { return T_resource_elem; }
  ConstArrayRef<XML::AttributeInfo> GetAttributeTable() const override;
  ST::EnumBase m_mode;
  ST::EnumBase m_encoding;
  ST::NumberBase<UInt32> m_length;
  ST::StringBase m_filter;
  ST::StringBase m_creator;
  ST::StringBase m_subtype;
};
class richtext_elem : public ParserBranchFuncs<XML::MixedParserBranch> {
public:
  using ParserBranchFuncs::ParserBranchFuncs;
  UInt16 GetTypeID() const override { return T_richtext_elem; }
};
class sound_elem : public ParserBranchFuncs<ParserBranchBase>, public AG::annots_common_attgroup, public AG::annots_markup_attgroup {
public:
  using ParserBranchFuncs::ParserBranchFuncs;
  UInt16 GetTypeID() const override { return T_sound_elem; }
  ConstArrayRef<XML::AttributeInfo> GetAttributeTable() const override;
  ST::StringBase m_icon;
  ST::NumberBase<double> m_rate;
  ST::NumberBase<UInt32> m_bits;
  ST::NumberBase<UInt32> m_channels;
  ST::EnumBase m_encoding;
};
class square_elem : public ParserBranchFuncs<ParserBranchBase>, public AG::annots_common_attgroup, public AG::annots_markup_attgroup {
public:
  using ParserBranchFuncs::ParserBranchFuncs;
  UInt16 GetTypeID() const override { return T_square_elem; }
  ConstArrayRef<XML::AttributeInfo> GetAttributeTable() const override;
  ST::NumberBase<double> m_width;
  ST::StringBase m_dashes;
  ST::EnumBase m_style;
  ST::NumberBase<UInt32> m_intensity;
  ST::StringBase m_fringe;
  ST::StringBase m_interior_color;
};
class stamp_elem : public ParserBranchFuncs<ParserBranchBase>, public AG::annots_common_attgroup, public AG::annots_markup_attgroup {
public:
  using ParserBranchFuncs::ParserBranchFuncs;
  UInt16 GetTypeID() const override { return T_stamp_elem; }
  ConstArrayRef<XML::AttributeInfo> GetAttributeTable() const override;
  ST::NumberBase<Int32> m_rotation;
  ST::StringBase m_icon;
};
class strikeout_elem : public ParserBranchFuncs<ParserBranchBase>, public AG::annots_common_attgroup, public AG::annots_markup_attgroup {
public:
  using ParserBranchFuncs::ParserBranchFuncs;
  UInt16 GetTypeID() const override { return T_strikeout_elem; }
  ConstArrayRef<XML::AttributeInfo> GetAttributeTable() const override;
  ST::StringBase m_coords;
};
class text_elem : public ParserBranchFuncs<ParserBranchBase>, public AG::annots_common_attgroup, public AG::annots_markup_attgroup {
public:
  using ParserBranchFuncs::ParserBranchFuncs;
  UInt16 GetTypeID() const override { return T_text_elem; }
  ConstArrayRef<XML::AttributeInfo> GetAttributeTable() const override;
  ST::StringBase m_icon;
  ST::StringBase m_inreplyto;
  ST::StringBase m_state;
  ST::StringBase m_statemodel;
};
class txfdf : public ParserBranchFuncs<ParserBranchBase> {
public:
  using ParserBranchFuncs::ParserBranchFuncs;
  UInt16 GetTypeID() const override { return T_txfdf; }
};
class underline_elem : public ParserBranchFuncs<ParserBranchBase>, public AG::annots_common_attgroup, public AG::annots_markup_attgroup {
public:
  using ParserBranchFuncs::ParserBranchFuncs;
  UInt16 GetTypeID() const override { return T_underline_elem; }
  ConstArrayRef<XML::AttributeInfo> GetAttributeTable() const override;
  ST::StringBase m_coords;
};
}  // namespace CT
}  // namespace xfdf

extern const XML::SchemaTables kSchemaTables;

class ParserRoot : public XML::ParserRootBase, public ParserID {
public:
  explicit ParserRoot(std::unique_ptr<Filters::Filter> input = nullptr,
                      std::shared_ptr<SlabAllocator> strings = nullptr, UInt32 slab_size = 4096);
  // Sets an attribute by its local name; false when the element has none so named.
  static bool SetAttribute(ParserBranchBase* element, const char* name, const char* value);
};

}  // namespace XFDF
}  // namespace kyv
