/*
 * Describes XFDF to the generic XML runtime through constant tables. The lookup functions turn
 * names, namespace URIs and literals into small numbers, with 0 for no match. Child rules lead
 * from an element name to a type number, and that number selects both the factory that creates the
 * element and the content model for its own children. Element classes with attributes list them in
 * static tables, which SetAttribute searches too. kSchemaTables bundles the lookups, names,
 * factories and models, and ParserRoot hands it to its base, so positions and counts must stay in
 * step across the tables.
 */
#include "XMLParserGen/XFDF/XFDFSchema.h"

#include <algorithm>
#include <cstring>

#include "Filters/Filter.h"

namespace kyv {
namespace XFDF {

namespace {

constexpr char kXfdfUri[] = "http://ns.adobe.com/xfdf/";
constexpr char kMcUri[] = "http://schemas.openxmlformats.org/markup-compatibility/2006";

// An element's id is its position here: "annots" is 2 and "xfdf" is 36. The two leading empty
// entries keep 0 free as the "not found" answer and are never searched. New names have to go in at
// their byte-order position, which shifts the id of every later name, and the count 37 in
// kSchemaTables has to grow with them.
const char* const kNames[] = {"", "", "annots", "appearance", "caret", "circle", "contents", "contents-richtext", "data", "defaultappearance", "defaultstyle", "f", "field", "fields", "fileattachment", "freetext", "gesture", "highlight", "ids", "ink", "inklist", "line", "polygon", "polyline", "popup", "resource", "sound", "square", "squiggly", "stamp", "strikeout", "text", "underline", "value", "value-richtext", "vertices", "xfdf"};

// A literal's position is the number an enumerated attribute stores: "no" is 1, "hex" is 6 and
// "SBNotForPublicRelease" is 88. Position 0 stays empty because EnumBase uses 0 for absent. Within
// one length, capitals sort before small letters, so "None" (12) and "none" (19) are separate
// values. Adding a literal shifts all later numbers and also affects the bound 88 in LiteralText
// and, if it is shorter or longer than the present ones, the length limits in LookupLiteral.
const char* const kLiterals[] = {"", "no", "Ear", "Key", "Mic", "Tag", "hex", "raw", "yes", "AsIs", "Butt", "Help", "None", "Note", "Sold", "Star", "alaw", "dash", "left", "none", "Check", "Cross", "Draft", "Final", "Graph", "ascii", "inset", "mulaw", "right", "solid", "Circle", "Insert", "Marked", "Review", "SBVoid", "Square", "cloudy", "signed", "Comment", "Diamond", "Expired", "PushPin", "SBDraft", "SBFinal", "Speaker", "UpArrow", "Accepted", "Approved", "Rejected", "Unmarked", "bevelled", "centered", "filtered", "Cancelled", "Completed", "OpenArrow", "Paperclip", "Paragraph", "SHWitness", "TopSecret", "paragraph", "underline", "ForComment", "ROpenArrow", "RightArrow", "SBApproved", "SBRejected", "SHAccepted", "SHSignHere", "ClosedArrow", "NotApproved", "SBCompleted", "UpLeftArrow", "Confidential", "Departmental", "Experimental", "NewParagraph", "RClosedArrow", "RightPointer", "SBForComment", "SBNotApproved", "SHInitialHere", "SBConfidential", "ForPublicRelease", "SBInformationOnly", "SBForPublicRelease", "NotForPublicRelease", "SBPreliminaryResults", "SBNotForPublicRelease"};

// The last two rows carry the same two URIs that LookupNamespace recognises, with the prefixes mc
// at position 2 and xfdf at position 3. The count 4 in kSchemaTables includes the two empty rows.
const XML::Namespace kNamespaces[] = {
    {"", "", 0}, {"", "", 0}, {"mc", kMcUri, 0}, {"xfdf", kXfdfUri, 0}};

// Gives the literal search the form that EnumTypeInfo::parse asks for. The 0 of a failed search
// has the meaning required there: not a value.
UInt16 ParseLiteral(const char* text, UInt32 length) { return LookupLiteral(text, length); }

}  // namespace

// One descriptor serves all enumerated attributes in the tables below. Parsing looks only at the
// text, so a literal is accepted by its spelling whatever attribute carries it; "raw" becomes 7
// both as the mode of data and as the encoding of sound. value_count keeps its default 0, "not
// known", so the length of kLiterals cannot be learned from this descriptor.
const XML::EnumTypeInfo kLiteralType{{XML::kKindEnum}, &ParseLiteral, kLiterals};

// Returns the position in kNames, or 0 when the name is not there. The match is exact and
// sensitive to case: "line" gives 21, "Line" gives 0. The text need not end in a zero byte, as the
// length travels with it.
UInt16 LookupElementName(const char* name, UInt32 length) {
  const StringRef key(name, length);
  // The names are in byte order, so a binary search finds them.
  const char* const* begin = kNames + 2;
  // Computed from the array itself, so the search range follows the table when names are added,
  // unlike the count written out in kSchemaTables.
  const char* const* end = kNames + sizeof kNames / sizeof kNames[0];
  // The comparator takes a table entry on the left and the key on the right, which is the only
  // argument order lower_bound uses.
  const char* const* it = std::lower_bound(begin, end, key, [](const char* a, const StringRef& b) {
    return StringRef(a) < b;
  });
  // lower_bound yields the first name not less than the key, which need not be equal to it:
  // "circl" stops at "circle" and is rejected by the second test. A key after "xfdf" yields end,
  // which must be tested first because it cannot be dereferenced.
  if (it == end || StringRef(*it) != key) return 0;
  // Subtracting kNames and not begin keeps the two skipped entries in the count, so the first
  // searched name, "annots", gets 2 and a match can never be mistaken for 0.
  return UInt16(it - kNames);
}

// Recognises two URIs by exact comparison, without normalising: a different case or a missing
// final slash in the XFDF URI gives 0. With only two candidates a plain chain of tests is enough.
// A namespace added here also needs its row in kNamespaces.
UInt8 LookupNamespace(const char* uri, UInt32 length) {
  const StringRef key(uri, length);
  if (key == StringRef(kXfdfUri)) return NS_XFDF;
  if (key == StringRef(kMcUri)) return NS_MC;
  return 0;
}

// Returns the literal's position in kLiterals, or 0 for text that is no literal. LiteralText is
// the inverse for every number from 1 to 88: "solid" gives 29, and 29 gives "solid" back.
UInt16 LookupLiteral(const char* text, UInt32 length) {
  // The shortest literal, "no", has 2 characters and the longest, "SBNotForPublicRelease", has 21,
  // so other lengths can be refused without a search. This also keeps empty text away from the
  // table. A literal outside these limits would never be found, even if it stood in the table.
  if (!text || length < 2 || length > 21) return 0;
  // The literals are ordered by length, then bytes: a binary search on that
  // order finds them.
  const char* const* begin = kLiterals + 1;
  // The end also comes from the array's size, while the start is one past the empty entry, so
  // position 0 can never be the result.
  const char* const* end = kLiterals + sizeof kLiterals / sizeof kLiterals[0];
  // The searched value is only the length; the text itself comes in through the capture. Lengths
  // are compared first, and memcmp runs only when they agree, so it never reads past the end of
  // the literal or of the text. This order must be the one kLiterals is sorted by. If a literal
  // were added out of place, the search could miss it and some of its neighbours.
  const char* const* it = std::lower_bound(begin, end, length, [text](const char* a, UInt32 n) {
    const size_t an = std::strlen(a);
    if (an != n) return an < n;
    return std::memcmp(a, text, n) < 0;
  });
  // Confirms the hit, as the search may stop at a neighbour. For "draft" it passes "ascii" and
  // stops at "inset", which has the same length but other bytes, so the result is 0. The length
  // test must come before memcmp, since the entry found may be shorter than the text.
  if (it == end || std::strlen(*it) != length || std::memcmp(*it, text, length) != 0) return 0;
  return UInt16(it - kLiterals);
}

// Gives the empty string for 0, the absent state, and for numbers past the table, so the result is
// never null. The bound 88 is the last position in kLiterals and is written by hand: when a
// literal is added it must be raised, or the last one would be written as empty text.
const char* LiteralText(UInt16 id) { return id >= 1 && id <= 88 ? kLiterals[id] : ""; }

namespace xfdf {
namespace CT {

// Each row ties an attribute name to the descriptor of its value type and to an accessor generated
// from the member pointer, which finds the holder inside a given caret_elem. Parsing code can
// therefore fill the typed members without knowing the class. The first ten rows, color to
// subject, recur in the same order in most annotation classes here. Both fringe and symbol are
// plain strings, so their text is not checked against the literals.
ConstArrayRef<XML::AttributeInfo> caret_elem::GetAttributeTable() const {
  // Built once, on first use; static initialisation is thread-safe.
  static const XML::AttributeInfo kRows[] = {
      {"color", &XML::kStringType, &XML::MemberOf<caret_elem, &caret_elem::m_color>, NS_XFDF, 0},
      {"date", &XML::kStringType, &XML::MemberOf<caret_elem, &caret_elem::m_date>, NS_XFDF, 0},
      {"flags", &XML::kStringType, &XML::MemberOf<caret_elem, &caret_elem::m_flags>, NS_XFDF, 0},
      {"name", &XML::kStringType, &XML::MemberOf<caret_elem, &caret_elem::m_name>, NS_XFDF, 0},
      {"page", &XML::kInt32Type, &XML::MemberOf<caret_elem, &caret_elem::m_page>, NS_XFDF, 0},
      {"rect", &XML::kStringType, &XML::MemberOf<caret_elem, &caret_elem::m_rect>, NS_XFDF, 0},
      {"title", &XML::kStringType, &XML::MemberOf<caret_elem, &caret_elem::m_title>, NS_XFDF, 0},
      {"creationdate", &XML::kStringType, &XML::MemberOf<caret_elem, &caret_elem::m_creationdate>, NS_XFDF, 0},
      {"opacity", &XML::kDoubleType, &XML::MemberOf<caret_elem, &caret_elem::m_opacity>, NS_XFDF, 0},
      {"subject", &XML::kStringType, &XML::MemberOf<caret_elem, &caret_elem::m_subject>, NS_XFDF, 0},
      {"fringe", &XML::kStringType, &XML::MemberOf<caret_elem, &caret_elem::m_fringe>, NS_XFDF, 0},
      {"symbol", &XML::kStringType, &XML::MemberOf<caret_elem, &caret_elem::m_symbol>, NS_XFDF, 0}};
  // The returned view refers to the static array, so it stays valid after the call. The count is
  // written by hand and must equal the number of rows: a smaller one hides the last attributes, a
  // larger one reads beyond the array.
  return {kRows, 12};
}

// Adds border and fill attributes to the ten common rows. The style attribute goes through the
// literal table: "dash" is stored as 17, while an unlisted word such as "wavy" leaves the holder
// absent. The name "interior-color" differs from its member m_interior_color because a C++
// identifier cannot contain a hyphen; the string in the row is what must match the document.
ConstArrayRef<XML::AttributeInfo> circle_elem::GetAttributeTable() const {
  // Built once, on first use; static initialisation is thread-safe.
  static const XML::AttributeInfo kRows[] = {
      {"color", &XML::kStringType, &XML::MemberOf<circle_elem, &circle_elem::m_color>, NS_XFDF, 0},
      {"date", &XML::kStringType, &XML::MemberOf<circle_elem, &circle_elem::m_date>, NS_XFDF, 0},
      {"flags", &XML::kStringType, &XML::MemberOf<circle_elem, &circle_elem::m_flags>, NS_XFDF, 0},
      {"name", &XML::kStringType, &XML::MemberOf<circle_elem, &circle_elem::m_name>, NS_XFDF, 0},
      {"page", &XML::kInt32Type, &XML::MemberOf<circle_elem, &circle_elem::m_page>, NS_XFDF, 0},
      {"rect", &XML::kStringType, &XML::MemberOf<circle_elem, &circle_elem::m_rect>, NS_XFDF, 0},
      {"title", &XML::kStringType, &XML::MemberOf<circle_elem, &circle_elem::m_title>, NS_XFDF, 0},
      {"creationdate", &XML::kStringType, &XML::MemberOf<circle_elem, &circle_elem::m_creationdate>, NS_XFDF, 0},
      {"opacity", &XML::kDoubleType, &XML::MemberOf<circle_elem, &circle_elem::m_opacity>, NS_XFDF, 0},
      {"subject", &XML::kStringType, &XML::MemberOf<circle_elem, &circle_elem::m_subject>, NS_XFDF, 0},
      {"width", &XML::kDoubleType, &XML::MemberOf<circle_elem, &circle_elem::m_width>, NS_XFDF, 0},
      {"dashes", &XML::kStringType, &XML::MemberOf<circle_elem, &circle_elem::m_dashes>, NS_XFDF, 0},
      {"style", &kLiteralType, &XML::MemberOf<circle_elem, &circle_elem::m_style>, NS_XFDF, 0},
      {"intensity", &XML::kUInt32Type, &XML::MemberOf<circle_elem, &circle_elem::m_intensity>, NS_XFDF, 0},
      {"fringe", &XML::kStringType, &XML::MemberOf<circle_elem, &circle_elem::m_fringe>, NS_XFDF, 0},
      {"interior-color", &XML::kStringType, &XML::MemberOf<circle_elem, &circle_elem::m_interior_color>, NS_XFDF, 0}};
  return {kRows, 16};
}

// Both mode and encoding are literals: "raw" is stored as 7, "filtered" as 52, "hex" as 6 and
// "ascii" as 25. The filter attribute is a free string. The length attribute is held as its own
// number next to the content; nothing in this table relates the two.
ConstArrayRef<XML::AttributeInfo> data_elem::GetAttributeTable() const {
  // Built once, on first use; static initialisation is thread-safe.
  static const XML::AttributeInfo kRows[] = {
      {"mode", &kLiteralType, &XML::MemberOf<data_elem, &data_elem::m_mode>, NS_XFDF, 0},
      {"encoding", &kLiteralType, &XML::MemberOf<data_elem, &data_elem::m_encoding>, NS_XFDF, 0},
      {"length", &XML::kUInt32Type, &XML::MemberOf<data_elem, &data_elem::m_length>, NS_XFDF, 0},
      {"filter", &XML::kStringType, &XML::MemberOf<data_elem, &data_elem::m_filter>, NS_XFDF, 0}};
  return {kRows, 4};
}

// A single row. The reference is kept as text and is not split or resolved here.
ConstArrayRef<XML::AttributeInfo> f_elem::GetAttributeTable() const {
  // Built once, on first use; static initialisation is thread-safe.
  static const XML::AttributeInfo kRows[] = {
      {"href", &XML::kStringType, &XML::MemberOf<f_elem, &f_elem::m_href>, NS_XFDF, 0}};
  return {kRows, 1};
}

// Holds the name of this one level only. Fields can be nested, as kfield_elemRules allows, so a
// full field name has to be put together from the enclosing elements.
ConstArrayRef<XML::AttributeInfo> field_elem::GetAttributeTable() const {
  // Built once, on first use; static initialisation is thread-safe.
  static const XML::AttributeInfo kRows[] = {
      {"name", &XML::kStringType, &XML::MemberOf<field_elem, &field_elem::m_name>, NS_XFDF, 0}};
  return {kRows, 1};
}

// Adds the details of the attached file to the ten common rows. The creation and modification
// values are strings, so a date in any form survives unchanged. The checksum row gets its
// descriptor from a call to PlainType and not from the address of a constant; because the array is
// local to the function, that call happens on first use and not during program start.
ConstArrayRef<XML::AttributeInfo> fileattachment_elem::GetAttributeTable() const {
  // Built once, on first use; static initialisation is thread-safe.
  static const XML::AttributeInfo kRows[] = {
      {"color", &XML::kStringType, &XML::MemberOf<fileattachment_elem, &fileattachment_elem::m_color>, NS_XFDF, 0},
      {"date", &XML::kStringType, &XML::MemberOf<fileattachment_elem, &fileattachment_elem::m_date>, NS_XFDF, 0},
      {"flags", &XML::kStringType, &XML::MemberOf<fileattachment_elem, &fileattachment_elem::m_flags>, NS_XFDF, 0},
      {"name", &XML::kStringType, &XML::MemberOf<fileattachment_elem, &fileattachment_elem::m_name>, NS_XFDF, 0},
      {"page", &XML::kInt32Type, &XML::MemberOf<fileattachment_elem, &fileattachment_elem::m_page>, NS_XFDF, 0},
      {"rect", &XML::kStringType, &XML::MemberOf<fileattachment_elem, &fileattachment_elem::m_rect>, NS_XFDF, 0},
      {"title", &XML::kStringType, &XML::MemberOf<fileattachment_elem, &fileattachment_elem::m_title>, NS_XFDF, 0},
      {"creationdate", &XML::kStringType, &XML::MemberOf<fileattachment_elem, &fileattachment_elem::m_creationdate>, NS_XFDF, 0},
      {"opacity", &XML::kDoubleType, &XML::MemberOf<fileattachment_elem, &fileattachment_elem::m_opacity>, NS_XFDF, 0},
      {"subject", &XML::kStringType, &XML::MemberOf<fileattachment_elem, &fileattachment_elem::m_subject>, NS_XFDF, 0},
      {"icon", &XML::kStringType, &XML::MemberOf<fileattachment_elem, &fileattachment_elem::m_icon>, NS_XFDF, 0},
      {"file", &XML::kStringType, &XML::MemberOf<fileattachment_elem, &fileattachment_elem::m_file>, NS_XFDF, 0},
      {"mimetype", &XML::kStringType, &XML::MemberOf<fileattachment_elem, &fileattachment_elem::m_mimetype>, NS_XFDF, 0},
      {"size", &XML::kUInt32Type, &XML::MemberOf<fileattachment_elem, &fileattachment_elem::m_size>, NS_XFDF, 0},
      {"modification", &XML::kStringType, &XML::MemberOf<fileattachment_elem, &fileattachment_elem::m_modification>, NS_XFDF, 0},
      {"creation", &XML::kStringType, &XML::MemberOf<fileattachment_elem, &fileattachment_elem::m_creation>, NS_XFDF, 0},
      {"checksum", XML::PlainType(XML::kKindHexBinary), &XML::MemberOf<fileattachment_elem, &fileattachment_elem::m_checksum>, NS_XFDF, 0}};
  return {kRows, 17};
}

// Adds border, rotation and justification to the common rows. The rotation is a signed integer, so
// a negative angle can be held. The justification is a literal: "left" is stored as 18, "right" as
// 28 and "centered" as 51; a spelling outside the table, such as "center", leaves it absent.
ConstArrayRef<XML::AttributeInfo> freetext_elem::GetAttributeTable() const {
  // Built once, on first use; static initialisation is thread-safe.
  static const XML::AttributeInfo kRows[] = {
      {"color", &XML::kStringType, &XML::MemberOf<freetext_elem, &freetext_elem::m_color>, NS_XFDF, 0},
      {"date", &XML::kStringType, &XML::MemberOf<freetext_elem, &freetext_elem::m_date>, NS_XFDF, 0},
      {"flags", &XML::kStringType, &XML::MemberOf<freetext_elem, &freetext_elem::m_flags>, NS_XFDF, 0},
      {"name", &XML::kStringType, &XML::MemberOf<freetext_elem, &freetext_elem::m_name>, NS_XFDF, 0},
      {"page", &XML::kInt32Type, &XML::MemberOf<freetext_elem, &freetext_elem::m_page>, NS_XFDF, 0},
      {"rect", &XML::kStringType, &XML::MemberOf<freetext_elem, &freetext_elem::m_rect>, NS_XFDF, 0},
      {"title", &XML::kStringType, &XML::MemberOf<freetext_elem, &freetext_elem::m_title>, NS_XFDF, 0},
      {"creationdate", &XML::kStringType, &XML::MemberOf<freetext_elem, &freetext_elem::m_creationdate>, NS_XFDF, 0},
      {"opacity", &XML::kDoubleType, &XML::MemberOf<freetext_elem, &freetext_elem::m_opacity>, NS_XFDF, 0},
      {"subject", &XML::kStringType, &XML::MemberOf<freetext_elem, &freetext_elem::m_subject>, NS_XFDF, 0},
      {"width", &XML::kDoubleType, &XML::MemberOf<freetext_elem, &freetext_elem::m_width>, NS_XFDF, 0},
      {"dashes", &XML::kStringType, &XML::MemberOf<freetext_elem, &freetext_elem::m_dashes>, NS_XFDF, 0},
      {"style", &kLiteralType, &XML::MemberOf<freetext_elem, &freetext_elem::m_style>, NS_XFDF, 0},
      {"rotation", &XML::kInt32Type, &XML::MemberOf<freetext_elem, &freetext_elem::m_rotation>, NS_XFDF, 0},
      {"justification", &kLiteralType, &XML::MemberOf<freetext_elem, &freetext_elem::m_justification>, NS_XFDF, 0}};
  return {kRows, 15};
}

// Adds coords, a string that is not broken into numbers at this level. The table serves squiggly
// elements as well, because kannots_elemRules maps both names to type 22; a row added here
// therefore applies to both.
ConstArrayRef<XML::AttributeInfo> highlight_elem::GetAttributeTable() const {
  // Built once, on first use; static initialisation is thread-safe.
  static const XML::AttributeInfo kRows[] = {
      {"color", &XML::kStringType, &XML::MemberOf<highlight_elem, &highlight_elem::m_color>, NS_XFDF, 0},
      {"date", &XML::kStringType, &XML::MemberOf<highlight_elem, &highlight_elem::m_date>, NS_XFDF, 0},
      {"flags", &XML::kStringType, &XML::MemberOf<highlight_elem, &highlight_elem::m_flags>, NS_XFDF, 0},
      {"name", &XML::kStringType, &XML::MemberOf<highlight_elem, &highlight_elem::m_name>, NS_XFDF, 0},
      {"page", &XML::kInt32Type, &XML::MemberOf<highlight_elem, &highlight_elem::m_page>, NS_XFDF, 0},
      {"rect", &XML::kStringType, &XML::MemberOf<highlight_elem, &highlight_elem::m_rect>, NS_XFDF, 0},
      {"title", &XML::kStringType, &XML::MemberOf<highlight_elem, &highlight_elem::m_title>, NS_XFDF, 0},
      {"creationdate", &XML::kStringType, &XML::MemberOf<highlight_elem, &highlight_elem::m_creationdate>, NS_XFDF, 0},
      {"opacity", &XML::kDoubleType, &XML::MemberOf<highlight_elem, &highlight_elem::m_opacity>, NS_XFDF, 0},
      {"subject", &XML::kStringType, &XML::MemberOf<highlight_elem, &highlight_elem::m_subject>, NS_XFDF, 0},
      {"coords", &XML::kStringType, &XML::MemberOf<highlight_elem, &highlight_elem::m_coords>, NS_XFDF, 0}};
  return {kRows, 11};
}

// Both values are hexBinary, so they are held as bytes in a BinaryBase and not as text. Its
// separate presence flag keeps an absent id apart from one without bytes.
ConstArrayRef<XML::AttributeInfo> ids_elem::GetAttributeTable() const {
  // Built once, on first use; static initialisation is thread-safe.
  static const XML::AttributeInfo kRows[] = {
      {"original", XML::PlainType(XML::kKindHexBinary), &XML::MemberOf<ids_elem, &ids_elem::m_original>, NS_XFDF, 0},
      {"modified", XML::PlainType(XML::kKindHexBinary), &XML::MemberOf<ids_elem, &ids_elem::m_modified>, NS_XFDF, 0}};
  return {kRows, 2};
}

// Adds only width, dashes and style to the common rows. The strokes are not attributes; they
// arrive as gesture elements below inklist.
ConstArrayRef<XML::AttributeInfo> ink_elem::GetAttributeTable() const {
  // Built once, on first use; static initialisation is thread-safe.
  static const XML::AttributeInfo kRows[] = {
      {"color", &XML::kStringType, &XML::MemberOf<ink_elem, &ink_elem::m_color>, NS_XFDF, 0},
      {"date", &XML::kStringType, &XML::MemberOf<ink_elem, &ink_elem::m_date>, NS_XFDF, 0},
      {"flags", &XML::kStringType, &XML::MemberOf<ink_elem, &ink_elem::m_flags>, NS_XFDF, 0},
      {"name", &XML::kStringType, &XML::MemberOf<ink_elem, &ink_elem::m_name>, NS_XFDF, 0},
      {"page", &XML::kInt32Type, &XML::MemberOf<ink_elem, &ink_elem::m_page>, NS_XFDF, 0},
      {"rect", &XML::kStringType, &XML::MemberOf<ink_elem, &ink_elem::m_rect>, NS_XFDF, 0},
      {"title", &XML::kStringType, &XML::MemberOf<ink_elem, &ink_elem::m_title>, NS_XFDF, 0},
      {"creationdate", &XML::kStringType, &XML::MemberOf<ink_elem, &ink_elem::m_creationdate>, NS_XFDF, 0},
      {"opacity", &XML::kDoubleType, &XML::MemberOf<ink_elem, &ink_elem::m_opacity>, NS_XFDF, 0},
      {"subject", &XML::kStringType, &XML::MemberOf<ink_elem, &ink_elem::m_subject>, NS_XFDF, 0},
      {"width", &XML::kDoubleType, &XML::MemberOf<ink_elem, &ink_elem::m_width>, NS_XFDF, 0},
      {"dashes", &XML::kStringType, &XML::MemberOf<ink_elem, &ink_elem::m_dashes>, NS_XFDF, 0},
      {"style", &kLiteralType, &XML::MemberOf<ink_elem, &ink_elem::m_style>, NS_XFDF, 0}};
  return {kRows, 13};
}

// The end points start and end are strings, while head and tail are literals for the line endings:
// "OpenArrow" is stored as 55 and "None" as 12. Case matters here, since "none" is the different
// literal 19 and is written back in that form.
ConstArrayRef<XML::AttributeInfo> line_elem::GetAttributeTable() const {
  // Built once, on first use; static initialisation is thread-safe.
  static const XML::AttributeInfo kRows[] = {
      {"color", &XML::kStringType, &XML::MemberOf<line_elem, &line_elem::m_color>, NS_XFDF, 0},
      {"date", &XML::kStringType, &XML::MemberOf<line_elem, &line_elem::m_date>, NS_XFDF, 0},
      {"flags", &XML::kStringType, &XML::MemberOf<line_elem, &line_elem::m_flags>, NS_XFDF, 0},
      {"name", &XML::kStringType, &XML::MemberOf<line_elem, &line_elem::m_name>, NS_XFDF, 0},
      {"page", &XML::kInt32Type, &XML::MemberOf<line_elem, &line_elem::m_page>, NS_XFDF, 0},
      {"rect", &XML::kStringType, &XML::MemberOf<line_elem, &line_elem::m_rect>, NS_XFDF, 0},
      {"title", &XML::kStringType, &XML::MemberOf<line_elem, &line_elem::m_title>, NS_XFDF, 0},
      {"creationdate", &XML::kStringType, &XML::MemberOf<line_elem, &line_elem::m_creationdate>, NS_XFDF, 0},
      {"opacity", &XML::kDoubleType, &XML::MemberOf<line_elem, &line_elem::m_opacity>, NS_XFDF, 0},
      {"subject", &XML::kStringType, &XML::MemberOf<line_elem, &line_elem::m_subject>, NS_XFDF, 0},
      {"start", &XML::kStringType, &XML::MemberOf<line_elem, &line_elem::m_start>, NS_XFDF, 0},
      {"end", &XML::kStringType, &XML::MemberOf<line_elem, &line_elem::m_end>, NS_XFDF, 0},
      {"head", &kLiteralType, &XML::MemberOf<line_elem, &line_elem::m_head>, NS_XFDF, 0},
      {"tail", &kLiteralType, &XML::MemberOf<line_elem, &line_elem::m_tail>, NS_XFDF, 0},
      {"width", &XML::kDoubleType, &XML::MemberOf<line_elem, &line_elem::m_width>, NS_XFDF, 0},
      {"dashes", &XML::kStringType, &XML::MemberOf<line_elem, &line_elem::m_dashes>, NS_XFDF, 0},
      {"style", &kLiteralType, &XML::MemberOf<line_elem, &line_elem::m_style>, NS_XFDF, 0},
      {"interior-color", &XML::kStringType, &XML::MemberOf<line_elem, &line_elem::m_interior_color>, NS_XFDF, 0}};
  return {kRows, 18};
}

// Has the border and fill attributes of circle_elem apart from fringe. The corner points are not
// listed, because they come in the child element vertices.
ConstArrayRef<XML::AttributeInfo> polygon_elem::GetAttributeTable() const {
  // Built once, on first use; static initialisation is thread-safe.
  static const XML::AttributeInfo kRows[] = {
      {"color", &XML::kStringType, &XML::MemberOf<polygon_elem, &polygon_elem::m_color>, NS_XFDF, 0},
      {"date", &XML::kStringType, &XML::MemberOf<polygon_elem, &polygon_elem::m_date>, NS_XFDF, 0},
      {"flags", &XML::kStringType, &XML::MemberOf<polygon_elem, &polygon_elem::m_flags>, NS_XFDF, 0},
      {"name", &XML::kStringType, &XML::MemberOf<polygon_elem, &polygon_elem::m_name>, NS_XFDF, 0},
      {"page", &XML::kInt32Type, &XML::MemberOf<polygon_elem, &polygon_elem::m_page>, NS_XFDF, 0},
      {"rect", &XML::kStringType, &XML::MemberOf<polygon_elem, &polygon_elem::m_rect>, NS_XFDF, 0},
      {"title", &XML::kStringType, &XML::MemberOf<polygon_elem, &polygon_elem::m_title>, NS_XFDF, 0},
      {"creationdate", &XML::kStringType, &XML::MemberOf<polygon_elem, &polygon_elem::m_creationdate>, NS_XFDF, 0},
      {"opacity", &XML::kDoubleType, &XML::MemberOf<polygon_elem, &polygon_elem::m_opacity>, NS_XFDF, 0},
      {"subject", &XML::kStringType, &XML::MemberOf<polygon_elem, &polygon_elem::m_subject>, NS_XFDF, 0},
      {"interior-color", &XML::kStringType, &XML::MemberOf<polygon_elem, &polygon_elem::m_interior_color>, NS_XFDF, 0},
      {"width", &XML::kDoubleType, &XML::MemberOf<polygon_elem, &polygon_elem::m_width>, NS_XFDF, 0},
      {"dashes", &XML::kStringType, &XML::MemberOf<polygon_elem, &polygon_elem::m_dashes>, NS_XFDF, 0},
      {"style", &kLiteralType, &XML::MemberOf<polygon_elem, &polygon_elem::m_style>, NS_XFDF, 0},
      {"intensity", &XML::kUInt32Type, &XML::MemberOf<polygon_elem, &polygon_elem::m_intensity>, NS_XFDF, 0}};
  return {kRows, 15};
}

// Differs from polygon_elem in having head and tail for its two open ends and no intensity. As
// there, the points are in the child element vertices.
ConstArrayRef<XML::AttributeInfo> polyline_elem::GetAttributeTable() const {
  // Built once, on first use; static initialisation is thread-safe.
  static const XML::AttributeInfo kRows[] = {
      {"color", &XML::kStringType, &XML::MemberOf<polyline_elem, &polyline_elem::m_color>, NS_XFDF, 0},
      {"date", &XML::kStringType, &XML::MemberOf<polyline_elem, &polyline_elem::m_date>, NS_XFDF, 0},
      {"flags", &XML::kStringType, &XML::MemberOf<polyline_elem, &polyline_elem::m_flags>, NS_XFDF, 0},
      {"name", &XML::kStringType, &XML::MemberOf<polyline_elem, &polyline_elem::m_name>, NS_XFDF, 0},
      {"page", &XML::kInt32Type, &XML::MemberOf<polyline_elem, &polyline_elem::m_page>, NS_XFDF, 0},
      {"rect", &XML::kStringType, &XML::MemberOf<polyline_elem, &polyline_elem::m_rect>, NS_XFDF, 0},
      {"title", &XML::kStringType, &XML::MemberOf<polyline_elem, &polyline_elem::m_title>, NS_XFDF, 0},
      {"creationdate", &XML::kStringType, &XML::MemberOf<polyline_elem, &polyline_elem::m_creationdate>, NS_XFDF, 0},
      {"opacity", &XML::kDoubleType, &XML::MemberOf<polyline_elem, &polyline_elem::m_opacity>, NS_XFDF, 0},
      {"subject", &XML::kStringType, &XML::MemberOf<polyline_elem, &polyline_elem::m_subject>, NS_XFDF, 0},
      {"interior-color", &XML::kStringType, &XML::MemberOf<polyline_elem, &polyline_elem::m_interior_color>, NS_XFDF, 0},
      {"width", &XML::kDoubleType, &XML::MemberOf<polyline_elem, &polyline_elem::m_width>, NS_XFDF, 0},
      {"dashes", &XML::kStringType, &XML::MemberOf<polyline_elem, &polyline_elem::m_dashes>, NS_XFDF, 0},
      {"style", &kLiteralType, &XML::MemberOf<polyline_elem, &polyline_elem::m_style>, NS_XFDF, 0},
      {"head", &kLiteralType, &XML::MemberOf<polyline_elem, &polyline_elem::m_head>, NS_XFDF, 0},
      {"tail", &kLiteralType, &XML::MemberOf<polyline_elem, &polyline_elem::m_tail>, NS_XFDF, 0}};
  return {kRows, 16};
}

// Has only the first seven common rows; creationdate, opacity and subject are not known on a
// popup. The open attribute is a literal and not a Boolean: "yes" is stored as 8 and "no" as 1, so
// 0 still tells an absent value from "no". The text "true" is no literal and leaves the holder
// absent.
ConstArrayRef<XML::AttributeInfo> popup_elem::GetAttributeTable() const {
  // Built once, on first use; static initialisation is thread-safe.
  static const XML::AttributeInfo kRows[] = {
      {"color", &XML::kStringType, &XML::MemberOf<popup_elem, &popup_elem::m_color>, NS_XFDF, 0},
      {"date", &XML::kStringType, &XML::MemberOf<popup_elem, &popup_elem::m_date>, NS_XFDF, 0},
      {"flags", &XML::kStringType, &XML::MemberOf<popup_elem, &popup_elem::m_flags>, NS_XFDF, 0},
      {"name", &XML::kStringType, &XML::MemberOf<popup_elem, &popup_elem::m_name>, NS_XFDF, 0},
      {"page", &XML::kInt32Type, &XML::MemberOf<popup_elem, &popup_elem::m_page>, NS_XFDF, 0},
      {"rect", &XML::kStringType, &XML::MemberOf<popup_elem, &popup_elem::m_rect>, NS_XFDF, 0},
      {"title", &XML::kStringType, &XML::MemberOf<popup_elem, &popup_elem::m_title>, NS_XFDF, 0},
      {"open", &kLiteralType, &XML::MemberOf<popup_elem, &popup_elem::m_open>, NS_XFDF, 0}};
  return {kRows, 8};
}

// The first four rows agree with data_elem in name, type and order; creator and subtype are added
// as free strings. The accessors are bound to resource_elem, so the rows cannot be shared between
// the two classes.
ConstArrayRef<XML::AttributeInfo> resource_elem::GetAttributeTable() const {
  // Built once, on first use; static initialisation is thread-safe.
  static const XML::AttributeInfo kRows[] = {
      {"mode", &kLiteralType, &XML::MemberOf<resource_elem, &resource_elem::m_mode>, NS_XFDF, 0},
      {"encoding", &kLiteralType, &XML::MemberOf<resource_elem, &resource_elem::m_encoding>, NS_XFDF, 0},
      {"length", &XML::kUInt32Type, &XML::MemberOf<resource_elem, &resource_elem::m_length>, NS_XFDF, 0},
      {"filter", &XML::kStringType, &XML::MemberOf<resource_elem, &resource_elem::m_filter>, NS_XFDF, 0},
      {"creator", &XML::kStringType, &XML::MemberOf<resource_elem, &resource_elem::m_creator>, NS_XFDF, 0},
      {"subtype", &XML::kStringType, &XML::MemberOf<resource_elem, &resource_elem::m_subtype>, NS_XFDF, 0}};
  return {kRows, 6};
}

// Adds the description of the samples. The rate is a double, while bits and channels are unsigned
// integers. The encoding uses the shared literals, for example "signed" as 37, "mulaw" as 27 and
// "alaw" as 16.
ConstArrayRef<XML::AttributeInfo> sound_elem::GetAttributeTable() const {
  // Built once, on first use; static initialisation is thread-safe.
  static const XML::AttributeInfo kRows[] = {
      {"color", &XML::kStringType, &XML::MemberOf<sound_elem, &sound_elem::m_color>, NS_XFDF, 0},
      {"date", &XML::kStringType, &XML::MemberOf<sound_elem, &sound_elem::m_date>, NS_XFDF, 0},
      {"flags", &XML::kStringType, &XML::MemberOf<sound_elem, &sound_elem::m_flags>, NS_XFDF, 0},
      {"name", &XML::kStringType, &XML::MemberOf<sound_elem, &sound_elem::m_name>, NS_XFDF, 0},
      {"page", &XML::kInt32Type, &XML::MemberOf<sound_elem, &sound_elem::m_page>, NS_XFDF, 0},
      {"rect", &XML::kStringType, &XML::MemberOf<sound_elem, &sound_elem::m_rect>, NS_XFDF, 0},
      {"title", &XML::kStringType, &XML::MemberOf<sound_elem, &sound_elem::m_title>, NS_XFDF, 0},
      {"creationdate", &XML::kStringType, &XML::MemberOf<sound_elem, &sound_elem::m_creationdate>, NS_XFDF, 0},
      {"opacity", &XML::kDoubleType, &XML::MemberOf<sound_elem, &sound_elem::m_opacity>, NS_XFDF, 0},
      {"subject", &XML::kStringType, &XML::MemberOf<sound_elem, &sound_elem::m_subject>, NS_XFDF, 0},
      {"icon", &XML::kStringType, &XML::MemberOf<sound_elem, &sound_elem::m_icon>, NS_XFDF, 0},
      {"rate", &XML::kDoubleType, &XML::MemberOf<sound_elem, &sound_elem::m_rate>, NS_XFDF, 0},
      {"bits", &XML::kUInt32Type, &XML::MemberOf<sound_elem, &sound_elem::m_bits>, NS_XFDF, 0},
      {"channels", &XML::kUInt32Type, &XML::MemberOf<sound_elem, &sound_elem::m_channels>, NS_XFDF, 0},
      {"encoding", &kLiteralType, &XML::MemberOf<sound_elem, &sound_elem::m_encoding>, NS_XFDF, 0}};
  return {kRows, 15};
}

// Lists the same sixteen names and types as circle_elem, bound to this class's own members. A
// change to one of the two tables is not carried over to the other.
ConstArrayRef<XML::AttributeInfo> square_elem::GetAttributeTable() const {
  // Built once, on first use; static initialisation is thread-safe.
  static const XML::AttributeInfo kRows[] = {
      {"color", &XML::kStringType, &XML::MemberOf<square_elem, &square_elem::m_color>, NS_XFDF, 0},
      {"date", &XML::kStringType, &XML::MemberOf<square_elem, &square_elem::m_date>, NS_XFDF, 0},
      {"flags", &XML::kStringType, &XML::MemberOf<square_elem, &square_elem::m_flags>, NS_XFDF, 0},
      {"name", &XML::kStringType, &XML::MemberOf<square_elem, &square_elem::m_name>, NS_XFDF, 0},
      {"page", &XML::kInt32Type, &XML::MemberOf<square_elem, &square_elem::m_page>, NS_XFDF, 0},
      {"rect", &XML::kStringType, &XML::MemberOf<square_elem, &square_elem::m_rect>, NS_XFDF, 0},
      {"title", &XML::kStringType, &XML::MemberOf<square_elem, &square_elem::m_title>, NS_XFDF, 0},
      {"creationdate", &XML::kStringType, &XML::MemberOf<square_elem, &square_elem::m_creationdate>, NS_XFDF, 0},
      {"opacity", &XML::kDoubleType, &XML::MemberOf<square_elem, &square_elem::m_opacity>, NS_XFDF, 0},
      {"subject", &XML::kStringType, &XML::MemberOf<square_elem, &square_elem::m_subject>, NS_XFDF, 0},
      {"width", &XML::kDoubleType, &XML::MemberOf<square_elem, &square_elem::m_width>, NS_XFDF, 0},
      {"dashes", &XML::kStringType, &XML::MemberOf<square_elem, &square_elem::m_dashes>, NS_XFDF, 0},
      {"style", &kLiteralType, &XML::MemberOf<square_elem, &square_elem::m_style>, NS_XFDF, 0},
      {"intensity", &XML::kUInt32Type, &XML::MemberOf<square_elem, &square_elem::m_intensity>, NS_XFDF, 0},
      {"fringe", &XML::kStringType, &XML::MemberOf<square_elem, &square_elem::m_fringe>, NS_XFDF, 0},
      {"interior-color", &XML::kStringType, &XML::MemberOf<square_elem, &square_elem::m_interior_color>, NS_XFDF, 0}};
  return {kRows, 16};
}

// Adds rotation and icon. The icon is a plain string, so a custom stamp name is kept as it stands
// although many stamp names are also in kLiterals.
ConstArrayRef<XML::AttributeInfo> stamp_elem::GetAttributeTable() const {
  // Built once, on first use; static initialisation is thread-safe.
  static const XML::AttributeInfo kRows[] = {
      {"color", &XML::kStringType, &XML::MemberOf<stamp_elem, &stamp_elem::m_color>, NS_XFDF, 0},
      {"date", &XML::kStringType, &XML::MemberOf<stamp_elem, &stamp_elem::m_date>, NS_XFDF, 0},
      {"flags", &XML::kStringType, &XML::MemberOf<stamp_elem, &stamp_elem::m_flags>, NS_XFDF, 0},
      {"name", &XML::kStringType, &XML::MemberOf<stamp_elem, &stamp_elem::m_name>, NS_XFDF, 0},
      {"page", &XML::kInt32Type, &XML::MemberOf<stamp_elem, &stamp_elem::m_page>, NS_XFDF, 0},
      {"rect", &XML::kStringType, &XML::MemberOf<stamp_elem, &stamp_elem::m_rect>, NS_XFDF, 0},
      {"title", &XML::kStringType, &XML::MemberOf<stamp_elem, &stamp_elem::m_title>, NS_XFDF, 0},
      {"creationdate", &XML::kStringType, &XML::MemberOf<stamp_elem, &stamp_elem::m_creationdate>, NS_XFDF, 0},
      {"opacity", &XML::kDoubleType, &XML::MemberOf<stamp_elem, &stamp_elem::m_opacity>, NS_XFDF, 0},
      {"subject", &XML::kStringType, &XML::MemberOf<stamp_elem, &stamp_elem::m_subject>, NS_XFDF, 0},
      {"rotation", &XML::kInt32Type, &XML::MemberOf<stamp_elem, &stamp_elem::m_rotation>, NS_XFDF, 0},
      {"icon", &XML::kStringType, &XML::MemberOf<stamp_elem, &stamp_elem::m_icon>, NS_XFDF, 0}};
  return {kRows, 12};
}

// Matches highlight_elem row for row, but with accessors for its own class, as strikeout has a
// type number of its own.
ConstArrayRef<XML::AttributeInfo> strikeout_elem::GetAttributeTable() const {
  // Built once, on first use; static initialisation is thread-safe.
  static const XML::AttributeInfo kRows[] = {
      {"color", &XML::kStringType, &XML::MemberOf<strikeout_elem, &strikeout_elem::m_color>, NS_XFDF, 0},
      {"date", &XML::kStringType, &XML::MemberOf<strikeout_elem, &strikeout_elem::m_date>, NS_XFDF, 0},
      {"flags", &XML::kStringType, &XML::MemberOf<strikeout_elem, &strikeout_elem::m_flags>, NS_XFDF, 0},
      {"name", &XML::kStringType, &XML::MemberOf<strikeout_elem, &strikeout_elem::m_name>, NS_XFDF, 0},
      {"page", &XML::kInt32Type, &XML::MemberOf<strikeout_elem, &strikeout_elem::m_page>, NS_XFDF, 0},
      {"rect", &XML::kStringType, &XML::MemberOf<strikeout_elem, &strikeout_elem::m_rect>, NS_XFDF, 0},
      {"title", &XML::kStringType, &XML::MemberOf<strikeout_elem, &strikeout_elem::m_title>, NS_XFDF, 0},
      {"creationdate", &XML::kStringType, &XML::MemberOf<strikeout_elem, &strikeout_elem::m_creationdate>, NS_XFDF, 0},
      {"opacity", &XML::kDoubleType, &XML::MemberOf<strikeout_elem, &strikeout_elem::m_opacity>, NS_XFDF, 0},
      {"subject", &XML::kStringType, &XML::MemberOf<strikeout_elem, &strikeout_elem::m_subject>, NS_XFDF, 0},
      {"coords", &XML::kStringType, &XML::MemberOf<strikeout_elem, &strikeout_elem::m_coords>, NS_XFDF, 0}};
  return {kRows, 11};
}

// Adds the icon and what a reply needs: inreplyto, state and statemodel. All four are strings, so
// neither a state name nor the annotation referred to is checked while reading. A state of
// "Accepted" is kept as text here, not as literal number 46.
ConstArrayRef<XML::AttributeInfo> text_elem::GetAttributeTable() const {
  // Built once, on first use; static initialisation is thread-safe.
  static const XML::AttributeInfo kRows[] = {
      {"color", &XML::kStringType, &XML::MemberOf<text_elem, &text_elem::m_color>, NS_XFDF, 0},
      {"date", &XML::kStringType, &XML::MemberOf<text_elem, &text_elem::m_date>, NS_XFDF, 0},
      {"flags", &XML::kStringType, &XML::MemberOf<text_elem, &text_elem::m_flags>, NS_XFDF, 0},
      {"name", &XML::kStringType, &XML::MemberOf<text_elem, &text_elem::m_name>, NS_XFDF, 0},
      {"page", &XML::kInt32Type, &XML::MemberOf<text_elem, &text_elem::m_page>, NS_XFDF, 0},
      {"rect", &XML::kStringType, &XML::MemberOf<text_elem, &text_elem::m_rect>, NS_XFDF, 0},
      {"title", &XML::kStringType, &XML::MemberOf<text_elem, &text_elem::m_title>, NS_XFDF, 0},
      {"creationdate", &XML::kStringType, &XML::MemberOf<text_elem, &text_elem::m_creationdate>, NS_XFDF, 0},
      {"opacity", &XML::kDoubleType, &XML::MemberOf<text_elem, &text_elem::m_opacity>, NS_XFDF, 0},
      {"subject", &XML::kStringType, &XML::MemberOf<text_elem, &text_elem::m_subject>, NS_XFDF, 0},
      {"icon", &XML::kStringType, &XML::MemberOf<text_elem, &text_elem::m_icon>, NS_XFDF, 0},
      {"inreplyto", &XML::kStringType, &XML::MemberOf<text_elem, &text_elem::m_inreplyto>, NS_XFDF, 0},
      {"state", &XML::kStringType, &XML::MemberOf<text_elem, &text_elem::m_state>, NS_XFDF, 0},
      {"statemodel", &XML::kStringType, &XML::MemberOf<text_elem, &text_elem::m_statemodel>, NS_XFDF, 0}};
  return {kRows, 14};
}

// Another table in the shape of highlight_elem, with coords after the common rows and accessors
// bound to this class.
ConstArrayRef<XML::AttributeInfo> underline_elem::GetAttributeTable() const {
  // Built once, on first use; static initialisation is thread-safe.
  static const XML::AttributeInfo kRows[] = {
      {"color", &XML::kStringType, &XML::MemberOf<underline_elem, &underline_elem::m_color>, NS_XFDF, 0},
      {"date", &XML::kStringType, &XML::MemberOf<underline_elem, &underline_elem::m_date>, NS_XFDF, 0},
      {"flags", &XML::kStringType, &XML::MemberOf<underline_elem, &underline_elem::m_flags>, NS_XFDF, 0},
      {"name", &XML::kStringType, &XML::MemberOf<underline_elem, &underline_elem::m_name>, NS_XFDF, 0},
      {"page", &XML::kInt32Type, &XML::MemberOf<underline_elem, &underline_elem::m_page>, NS_XFDF, 0},
      {"rect", &XML::kStringType, &XML::MemberOf<underline_elem, &underline_elem::m_rect>, NS_XFDF, 0},
      {"title", &XML::kStringType, &XML::MemberOf<underline_elem, &underline_elem::m_title>, NS_XFDF, 0},
      {"creationdate", &XML::kStringType, &XML::MemberOf<underline_elem, &underline_elem::m_creationdate>, NS_XFDF, 0},
      {"opacity", &XML::kDoubleType, &XML::MemberOf<underline_elem, &underline_elem::m_opacity>, NS_XFDF, 0},
      {"subject", &XML::kStringType, &XML::MemberOf<underline_elem, &underline_elem::m_subject>, NS_XFDF, 0},
      {"coords", &XML::kStringType, &XML::MemberOf<underline_elem, &underline_elem::m_coords>, NS_XFDF, 0}};
  return {kRows, 11};
}

}  // namespace CT
}  // namespace xfdf

namespace {

using namespace xfdf::CT;
using XFDF::CT::SimpleXSDstring;
using XFDF::CT::tSchemaRoot;
// In each rule the second value is the child's type number, the position used in both kFactories
// and kModels. Here 38 leads to txfdf and to ktxfdfModel. These numbers are written out, so
// inserting a factory in the middle would make every rule with a higher number create the wrong
// class.
const XML::ChildRule ktSchemaRootRules[] = {{E_XFDF, 38, NS_XFDF, 0}};
// The count after the rules is also written by hand, here and in the models below, and must equal
// the length of the array before it.
const XML::ContentModel ktSchemaRootModel{ktSchemaRootRules, 1, nullptr, 0};
// The four parts of a document. Type 17 (f) and type 23 (ids) have the empty model and carry their
// data in attributes, while 13 and 19 open the annotation and field trees.
const XML::ChildRule ktxfdfRules[] = {{E_ANNOTS, 13, NS_XFDF, 0}, {E_FIELDS, 19, NS_XFDF, 0}, {E_F, 17, NS_XFDF, 0}, {E_IDS, 23, NS_XFDF, 0}};
const XML::ContentModel ktxfdfModel{ktxfdfRules, 4, nullptr, 0};
// Sixteen names but fifteen types: squiggly has no class of its own and shares 22 with highlight,
// so the type number alone does not tell the two apart. A popup is not listed, because it belongs
// inside the annotation it is shown for.
const XML::ChildRule kannots_elemRules[] = {{E_CARET, 14, NS_XFDF, 0}, {E_CIRCLE, 15, NS_XFDF, 0}, {E_FILEATTACHMENT, 20, NS_XFDF, 0}, {E_FREETEXT, 21, NS_XFDF, 0}, {E_HIGHLIGHT, 22, NS_XFDF, 0}, {E_INK, 24, NS_XFDF, 0}, {E_LINE, 26, NS_XFDF, 0}, {E_POLYGON, 27, NS_XFDF, 0}, {E_POLYLINE, 28, NS_XFDF, 0}, {E_SOUND, 32, NS_XFDF, 0}, {E_SQUARE, 33, NS_XFDF, 0}, {E_STAMP, 34, NS_XFDF, 0}, {E_STRIKEOUT, 35, NS_XFDF, 0}, {E_TEXT, 37, NS_XFDF, 0}, {E_UNDERLINE, 39, NS_XFDF, 0}, {E_SQUIGGLY, 22, NS_XFDF, 0}};
const XML::ContentModel kannots_elemModel{kannots_elemRules, 16, nullptr, 0};
const XML::ChildRule kfields_elemRules[] = {{E_FIELD, 18, NS_XFDF, 0}};
const XML::ContentModel kfields_elemModel{kfields_elemRules, 1, nullptr, 0};
// The rule for field leads back to type 18, so fields nest to any depth with this one model. The
// rich value uses type 31, the same class that holds the rich contents of annotations.
const XML::ChildRule kfield_elemRules[] = {{E_FIELD, 18, NS_XFDF, 0}, {E_VALUE, 11, NS_XFDF, 0}, {E_VALUE_RICHTEXT, 31, NS_XFDF, 0}};
const XML::ContentModel kfield_elemModel{kfield_elemRules, 3, nullptr, 0};
// The first three rules, contents, contents-richtext and popup, recur at the head of every
// annotation model below. Ink adds inklist, whose own model in turn holds the gestures.
const XML::ChildRule kink_elemRules[] = {{E_CONTENTS, 7, NS_XFDF, 0}, {E_CONTENTS_RICHTEXT, 31, NS_XFDF, 0}, {E_POPUP, 29, NS_XFDF, 0}, {E_INKLIST, 25, NS_XFDF, 0}};
const XML::ContentModel kink_elemModel{kink_elemRules, 4, nullptr, 0};
// Each gesture is of type 10, a simple type with the empty model.
const XML::ChildRule kinklist_elemRules[] = {{E_GESTURE, 10, NS_XFDF, 0}};
const XML::ContentModel kinklist_elemModel{kinklist_elemRules, 1, nullptr, 0};
// Adds vertices to the three common children. It is a simple text type (12), so the points stay
// one text and do not become elements.
const XML::ChildRule kpolygon_elemRules[] = {{E_CONTENTS, 7, NS_XFDF, 0}, {E_CONTENTS_RICHTEXT, 31, NS_XFDF, 0}, {E_POPUP, 29, NS_XFDF, 0}, {E_VERTICES, 12, NS_XFDF, 0}};
const XML::ContentModel kpolygon_elemModel{kpolygon_elemRules, 4, nullptr, 0};
const XML::ChildRule kpolyline_elemRules[] = {{E_CONTENTS, 7, NS_XFDF, 0}, {E_CONTENTS_RICHTEXT, 31, NS_XFDF, 0}, {E_POPUP, 29, NS_XFDF, 0}, {E_VERTICES, 12, NS_XFDF, 0}};
const XML::ContentModel kpolyline_elemModel{kpolyline_elemRules, 4, nullptr, 0};
// Adds data, type 16, for the embedded file. The sound model has the same four rules, so both
// share the class data_elem and its mode, encoding, length and filter attributes.
const XML::ChildRule kfileattachment_elemRules[] = {{E_CONTENTS, 7, NS_XFDF, 0}, {E_CONTENTS_RICHTEXT, 31, NS_XFDF, 0}, {E_POPUP, 29, NS_XFDF, 0}, {E_DATA, 16, NS_XFDF, 0}};
const XML::ContentModel kfileattachment_elemModel{kfileattachment_elemRules, 4, nullptr, 0};
const XML::ChildRule ksound_elemRules[] = {{E_CONTENTS, 7, NS_XFDF, 0}, {E_CONTENTS_RICHTEXT, 31, NS_XFDF, 0}, {E_POPUP, 29, NS_XFDF, 0}, {E_DATA, 16, NS_XFDF, 0}};
const XML::ContentModel ksound_elemModel{ksound_elemRules, 4, nullptr, 0};
// Adds the default appearance and the default style, types 8 and 9. Each is a simple type whose
// text is kept in its own class, apart from the contents.
const XML::ChildRule kfreetext_elemRules[] = {{E_CONTENTS, 7, NS_XFDF, 0}, {E_CONTENTS_RICHTEXT, 31, NS_XFDF, 0}, {E_POPUP, 29, NS_XFDF, 0}, {E_DEFAULTAPPEARANCE, 8, NS_XFDF, 0}, {E_DEFAULTSTYLE, 9, NS_XFDF, 0}};
const XML::ContentModel kfreetext_elemModel{kfreetext_elemRules, 5, nullptr, 0};
const XML::ChildRule kline_elemRules[] = {{E_CONTENTS, 7, NS_XFDF, 0}, {E_CONTENTS_RICHTEXT, 31, NS_XFDF, 0}, {E_POPUP, 29, NS_XFDF, 0}};
const XML::ContentModel kline_elemModel{kline_elemRules, 3, nullptr, 0};
// Adds appearance, type 6, again a simple type with text as its content.
const XML::ChildRule kstamp_elemRules[] = {{E_CONTENTS, 7, NS_XFDF, 0}, {E_CONTENTS_RICHTEXT, 31, NS_XFDF, 0}, {E_POPUP, 29, NS_XFDF, 0}, {E_APPEARANCE, 6, NS_XFDF, 0}};
const XML::ContentModel kstamp_elemModel{kstamp_elemRules, 4, nullptr, 0};
// This model and those of line, circle, highlight, square, strikeout, text and underline hold the
// same three rules. Each type has its own copy, so a child can be added to one of them without
// affecting the others.
const XML::ChildRule kcaret_elemRules[] = {{E_CONTENTS, 7, NS_XFDF, 0}, {E_CONTENTS_RICHTEXT, 31, NS_XFDF, 0}, {E_POPUP, 29, NS_XFDF, 0}};
const XML::ContentModel kcaret_elemModel{kcaret_elemRules, 3, nullptr, 0};
const XML::ChildRule kcircle_elemRules[] = {{E_CONTENTS, 7, NS_XFDF, 0}, {E_CONTENTS_RICHTEXT, 31, NS_XFDF, 0}, {E_POPUP, 29, NS_XFDF, 0}};
const XML::ContentModel kcircle_elemModel{kcircle_elemRules, 3, nullptr, 0};
const XML::ChildRule khighlight_elemRules[] = {{E_CONTENTS, 7, NS_XFDF, 0}, {E_CONTENTS_RICHTEXT, 31, NS_XFDF, 0}, {E_POPUP, 29, NS_XFDF, 0}};
const XML::ContentModel khighlight_elemModel{khighlight_elemRules, 3, nullptr, 0};
const XML::ChildRule ksquare_elemRules[] = {{E_CONTENTS, 7, NS_XFDF, 0}, {E_CONTENTS_RICHTEXT, 31, NS_XFDF, 0}, {E_POPUP, 29, NS_XFDF, 0}};
const XML::ContentModel ksquare_elemModel{ksquare_elemRules, 3, nullptr, 0};
const XML::ChildRule kstrikeout_elemRules[] = {{E_CONTENTS, 7, NS_XFDF, 0}, {E_CONTENTS_RICHTEXT, 31, NS_XFDF, 0}, {E_POPUP, 29, NS_XFDF, 0}};
const XML::ContentModel kstrikeout_elemModel{kstrikeout_elemRules, 3, nullptr, 0};
const XML::ChildRule ktext_elemRules[] = {{E_CONTENTS, 7, NS_XFDF, 0}, {E_CONTENTS_RICHTEXT, 31, NS_XFDF, 0}, {E_POPUP, 29, NS_XFDF, 0}};
const XML::ContentModel ktext_elemModel{ktext_elemRules, 3, nullptr, 0};
const XML::ChildRule kunderline_elemRules[] = {{E_CONTENTS, 7, NS_XFDF, 0}, {E_CONTENTS_RICHTEXT, 31, NS_XFDF, 0}, {E_POPUP, 29, NS_XFDF, 0}};
const XML::ContentModel kunderline_elemModel{kunderline_elemRules, 3, nullptr, 0};
// Stands for "no child elements" and is shared by the simple types, by attribute-only types such
// as ids and popup, and by the type numbers without a factory. Thanks to it, no entry of kModels
// is null.
const XML::ContentModel kEmptyModel{nullptr, 0, nullptr, 0};

// Indexed by type number, in step with kFactories: entry 13 is the model of annots and entry 39
// that of underline. An entry inserted in only one of the two arrays would pair later classes with
// the wrong children. Types 4 and 36 both have the schema root's model, matching the two factory
// entries for tSchemaRoot.
const XML::ContentModel* const kModels[] = {&kEmptyModel, &kEmptyModel, &kEmptyModel, &kEmptyModel, &ktSchemaRootModel, &kEmptyModel, &kEmptyModel, &kEmptyModel, &kEmptyModel, &kEmptyModel, &kEmptyModel, &kEmptyModel, &kEmptyModel, &kannots_elemModel, &kcaret_elemModel, &kcircle_elemModel, &kEmptyModel, &kEmptyModel, &kfield_elemModel, &kfields_elemModel, &kfileattachment_elemModel, &kfreetext_elemModel, &khighlight_elemModel, &kEmptyModel, &kink_elemModel, &kinklist_elemModel, &kline_elemModel, &kpolygon_elemModel, &kpolyline_elemModel, &kEmptyModel, &kEmptyModel, &kEmptyModel, &ksound_elemModel, &ksquare_elemModel, &kstamp_elemModel, &kstrikeout_elemModel, &ktSchemaRootModel, &ktext_elemModel, &ktxfdfModel, &kunderline_elemModel};

// Indexed by type number. Entries 0, 1 and 3 are null, so those types cannot be created through
// this table, and 2 is the runtime's own InnerText. Numbers 5 to 12 create the simple text types,
// and from 13 on come mainly the element classes. The position is the only link between a number
// in a child rule and a class: a rule with 18 creates a field_elem because that factory is the
// nineteenth entry.
const XML::ElementFactory kFactories[] = {nullptr,
    nullptr,
    &XML::CreateElementOf<XML::InnerText>,
    nullptr,
    &XML::CreateElementOf<tSchemaRoot>,
    &XML::CreateElementOf<XFDF::CT::SimpleXSDstring>,
    &XML::CreateElementOf<XFDF::CT::Simpleappearance_elem>,
    &XML::CreateElementOf<XFDF::CT::Simplecontents_elem>,
    &XML::CreateElementOf<XFDF::CT::Simpledefaultappearance_elem>,
    &XML::CreateElementOf<XFDF::CT::Simpledefaultstyle_elem>,
    &XML::CreateElementOf<XFDF::CT::Simplegesture_elem>,
    &XML::CreateElementOf<XFDF::CT::Simplevalue_elem>,
    &XML::CreateElementOf<XFDF::CT::Simplevertices_elem>,
    &XML::CreateElementOf<annots_elem>,
    &XML::CreateElementOf<caret_elem>,
    &XML::CreateElementOf<circle_elem>,
    &XML::CreateElementOf<data_elem>,
    &XML::CreateElementOf<f_elem>,
    &XML::CreateElementOf<field_elem>,
    &XML::CreateElementOf<fields_elem>,
    &XML::CreateElementOf<fileattachment_elem>,
    &XML::CreateElementOf<freetext_elem>,
    &XML::CreateElementOf<highlight_elem>,
    &XML::CreateElementOf<ids_elem>,
    &XML::CreateElementOf<ink_elem>,
    &XML::CreateElementOf<inklist_elem>,
    &XML::CreateElementOf<line_elem>,
    &XML::CreateElementOf<polygon_elem>,
    &XML::CreateElementOf<polyline_elem>,
    &XML::CreateElementOf<popup_elem>,
    &XML::CreateElementOf<resource_elem>,
    &XML::CreateElementOf<richtext_elem>,
    &XML::CreateElementOf<sound_elem>,
    &XML::CreateElementOf<square_elem>,
    &XML::CreateElementOf<stamp_elem>,
    &XML::CreateElementOf<strikeout_elem>,
    &XML::CreateElementOf<XFDF::CT::tSchemaRoot>,
    &XML::CreateElementOf<text_elem>,
    &XML::CreateElementOf<txfdf>,
    &XML::CreateElementOf<underline_elem>};

}  // namespace

// The arrays are passed as bare pointers, so each needs its length beside it: 37 names, 4
// namespaces, 40 factories and 40 models. These lengths are not derived from the arrays and must
// be changed together with them. The last two have to stay equal, as one type number indexes both.
const XML::SchemaTables kSchemaTables{&LookupNamespace, &LookupElementName, kNames, 37, kNamespaces, 4,
                                      kFactories, 40, kModels, 40};

// Takes over the input filter, so the caller's pointer is empty afterwards; the string allocator
// is held through a shared pointer and may serve other owners too. The schema tables are passed by
// address, which is sound for any lifetime of the parser because they are a global constant.
ParserRoot::ParserRoot(std::unique_ptr<Filters::Filter> input, std::shared_ptr<SlabAllocator> strings,
                       UInt32 slab_size)
    : ParserRootBase(std::move(input), "xfdf", &kSchemaTables, std::move(strings), slab_size) {}

// Sets an attribute from text, with the same table and value parser for every element class. Names
// are matched exactly and without a namespace. On a circle, "style" with "dash" is found in the
// thirteenth row and stored as 17; on a highlight the same call returns false, as its table has no
// such row.
bool ParserRoot::SetAttribute(ParserBranchBase* element, const char* name, const char* value) {
  for (const XML::AttributeInfo& row : element->GetAttributeTable()) {
    if (row.name == StringRef(name)) {
      // The row comes from the element's own virtual table, so its accessor is applied to the
      // class it was made for. The result of parsing is not reported: Parse leaves the holder
      // absent for bad text, and true therefore means that the attribute exists, not that the
      // value was accepted. A caller who needs to know must test the holder.
      XML::Parse(row.type, row.member(element), StringRef(value), element->Root());
      return true;
    }
  }
  // Reached when no row has the name, including for an element whose table is empty. Nothing has
  // been changed then.
  return false;
}

}  // namespace XFDF
}  // namespace kyv
