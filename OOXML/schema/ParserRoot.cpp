#include "OOXML/schema/ParserRoot.h"

#include <algorithm>
#include <cstring>

#include "Common/StringStream.h"
#include "Filters/Filter.h"
#include "OOXML/Base/EnumValueTable.h"
#include "OOXML/schema/SchemaData.h"
#include "OOXML/schema/SchemaIds.h"
#include "OOXML/schema/SchemaInternal.h"

namespace kyv {
namespace OOXML {

namespace {

constexpr UInt32 kMaxNameLength = 35;
constexpr UInt32 kMinUriLength = 29;
constexpr UInt32 kMaxUriLength = 73;
constexpr UInt32 kUriCount = 67;

bool IsAscii(const char* text, UInt32 length) {
  for (UInt32 i = 0; i < length; ++i) {
    if (static_cast<unsigned char>(text[i]) > 127) return false;
  }
  return true;
}

int Compare(const char* a, const char* b, UInt32 b_length) {
  const size_t a_length = std::strlen(a);
  const int c = std::memcmp(a, b, std::min<size_t>(a_length, b_length));
  if (c != 0) return c;
  return a_length < b_length ? -1 : (a_length > b_length ? 1 : 0);
}

// Element names are matched once per start tag: an open-addressed table over
// the dictionary, built on first use, answers with one hash and one compare.
struct NameIndex {
  static constexpr UInt32 kSlots = 8192;  // four times the names, so probes stay short
  static constexpr UInt32 kMask = kSlots - 1;
  UInt16 ids[kSlots] = {};
  UInt8 lengths[Name::kCount] = {};
};

UInt32 NameHash(const char* text, UInt32 length) {
  UInt32 h = 2166136261u;
  for (UInt32 i = 0; i < length; ++i) h = (h ^ static_cast<unsigned char>(text[i])) * 16777619u;
  return h ^ (h >> 15);
}

const NameIndex& Names() {
  static const NameIndex* const kIndex = [] {
    static NameIndex index;
    static_assert(Name::kCount < NameIndex::kSlots / 2, "the name table must stay sparse");
    for (UInt16 id = 2; id < Name::kCount; ++id) {
      const char* text = Generated::kElementNames[id];
      const UInt32 length = static_cast<UInt32>(std::strlen(text));
      index.lengths[id] = static_cast<UInt8>(length);
      UInt32 slot = NameHash(text, length) & NameIndex::kMask;
      while (index.ids[slot] != 0) slot = (slot + 1) & NameIndex::kMask;
      index.ids[slot] = id;
    }
    return &index;
  }();
  return *kIndex;
}

UInt8 LookupNamespaceEntry(const char* uri, UInt32 length) { return LookupNamespace(uri, length); }
UInt16 LookupElementEntry(const char* name, UInt32 length) { return ElementNameId(name, length); }

int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

void AppendUtf8(iStringStream& out, UInt32 cp) {
  char buf[4];
  UInt32 n = 0;
  if (cp < 0x80) {
    buf[n++] = static_cast<char>(cp);
  } else if (cp < 0x800) {
    buf[n++] = static_cast<char>(0xC0 | (cp >> 6));
    buf[n++] = static_cast<char>(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    buf[n++] = static_cast<char>(0xE0 | (cp >> 12));
    buf[n++] = static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    buf[n++] = static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    buf[n++] = static_cast<char>(0xF0 | (cp >> 18));
    buf[n++] = static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    buf[n++] = static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    buf[n++] = static_cast<char>(0x80 | (cp & 0x3F));
  }
  out.Write(StringRef(buf, n));
}

// The code unit of an escape _xHHHH_ at i, or -1.
Int32 EscapeAt(StringRef text, UInt32 i) {
  if (i + 7 > text.Size() || text[i] != '_' || text[i + 1] != 'x' || text[i + 6] != '_') return -1;
  Int32 v = 0;
  for (UInt32 k = 2; k < 6; ++k) {
    const int d = HexValue(text[i + k]);
    if (d < 0) return -1;
    v = v * 16 + d;
  }
  return v;
}

StringRef DecodeXstring(StringRef text, iStringStream& scratch) {
  if (text.Find(StringRef("_x")) == StringRef::npos) return text;
  UInt32 run = 0;
  UInt32 i = 0;
  while (i < text.Size()) {
    Int32 unit = EscapeAt(text, i);
    if (unit < 0) {
      ++i;
      continue;
    }
    if (i > run) scratch.Write(text.SubStr(run, i - run));
    UInt32 cp = static_cast<UInt32>(unit);
    UInt32 used = 7;
    if (cp >= 0xD800 && cp < 0xDC00) {
      const Int32 low = EscapeAt(text, i + 7);
      if (low >= 0xDC00 && low < 0xE000) {
        cp = 0x10000 + ((cp - 0xD800) << 10) + (static_cast<UInt32>(low) - 0xDC00);
        used = 14;
      } else {
        cp = 0xFFFD;
      }
    } else if (cp >= 0xDC00 && cp < 0xE000) {
      cp = 0xFFFD;
    }
    i += used;
    run = i;
    // A carriage return reads as a line feed, and as nothing before one.
    if (cp == 0x0D) {
      if (i >= text.Size() || text[i] != '\n') scratch.Write(StringRef("\n", 1));
      continue;
    }
    AppendUtf8(scratch, cp);
  }
  if (text.Size() > run) scratch.Write(text.SubStr(run));
  return scratch.GetString();
}

// Written back, a decoded value escapes again what XML cannot hold (control
// characters) and what would read as an escape (a literal _xHHHH_ gets its
// underscore escaped), so that reading the output gives the same value.
StringRef EncodeXstring(StringRef text, iStringStream& scratch) {
  auto needs = [&](UInt32 i) {
    const unsigned char c = static_cast<unsigned char>(text[i]);
    return (c < 0x20 && c != '\t' && c != '\n') || EscapeAt(text, i) >= 0;
  };
  UInt32 i = 0;
  while (i < text.Size() && !needs(i)) ++i;
  if (i == text.Size()) return text;
  static const char kHex[] = "0123456789ABCDEF";
  UInt32 run = 0;
  for (; i < text.Size(); ++i) {
    if (!needs(i)) continue;
    if (i > run) scratch.Write(text.SubStr(run, i - run));
    const unsigned char c = text[i] == '_' ? '_' : static_cast<unsigned char>(text[i]);
    const char escape[7] = {'_', 'x', '0', '0', kHex[c >> 4], kHex[c & 15], '_'};
    scratch.Write(StringRef(escape, 7));
    run = i + 1;
  }
  if (text.Size() > run) scratch.Write(text.SubStr(run));
  return scratch.GetString();
}

const XML::SchemaTables kDescriptor{
    &LookupNamespaceEntry,         &LookupElementEntry,   Generated::kElementNames, Name::kCount,
    Generated::kNamespaceTable,    Ns::kCount,            Generated::kFactories,    TypeId::kFactorySlots,
    Generated::kContentModels,     TypeId::kFactorySlots};

}  // namespace

const XML::EnumTypeInfo kEnumType{{XML::kKindEnum}, &EnumFromToken, Generated::kTokens, Tok::kCount};
// Every escape starts with an underscore.
const XML::StringTypeInfo kXstringType{{XML::kKindString}, &DecodeXstring, &EncodeXstring, '_'};

const XML::SchemaTables& SchemaDescriptor() { return kDescriptor; }

XML::ParserBranchBase* Generated::CreateInnerText(XML::ParserRootBase* root) {
  return XML::CreateElementOf<XML::InnerText>(root);
}

ConstArrayRef<XML::AttributeInfo> SchemaAttributeTable(UInt16 type_id) {
  if (type_id >= TypeId::kFactorySlots) return {};
  const Generated::AttributeTableRef& t = Generated::kAttributeTables[type_id];
  return {t.rows, t.count};
}

bool SchemaIsOrdered(UInt16 type_id) {
  return type_id < TypeId::kFactorySlots && Generated::kOrdered[type_id] != 0;
}

ParserRoot::ParserRoot(std::unique_ptr<Filters::Filter> input, StringRef name,
                       std::shared_ptr<SlabAllocator> strings, UInt32 slab)
    : XML::ParserRootBase(std::move(input), name, &kDescriptor, std::move(strings), slab) {
  SetMaxDepth(kMaxSchemaDepth);
}

UInt8 ParserRoot::AlternateNamespace(XML::ParserBranchBase* parent, UInt16 element_id, UInt8 ns_id) {
  if (!parent) return 0;
  const UInt16 type = parent->GetTypeID();
  if (type == TypeId::w_P && ns_id == Ns::m) return Ns::w;
  if (type == TypeId::a_GraphicalObjectData) {
    for (const XML::AttributeInfo& row : parent->GetAttributeTable()) {
      if (row.name != StringRef("uri") || row.type->kind != XML::kKindString) continue;
      const StringRef uri = static_cast<const XML::ST::StringBase*>(row.member(parent))->Get();
      if (uri.IsEmpty()) return 0;
      const UInt8 ns = LookupNamespace(uri.Data(), uri.Size());
      return ns ? ns : XML::kUnknownNamespace;
    }
  }
  return 0;
}

UInt32 LookupElementName(const char* name, UInt32 length) { return ElementNameId(name, length); }

UInt16 ElementNameId(const char* name, UInt32 length) {
  if (!name || length < 1 || length > kMaxNameLength) return 0;
  const NameIndex& index = Names();
  for (UInt32 slot = NameHash(name, length) & NameIndex::kMask;; slot = (slot + 1) & NameIndex::kMask) {
    const UInt16 id = index.ids[slot];
    // A name with a byte above 127 matches no entry and ends on an empty slot.
    if (id == 0) return 0;
    if (index.lengths[id] == length && XML::SameBytes(Generated::kElementNames[id], name, length)) return id;
  }
}

UInt8 LookupNamespace(const char* uri, UInt32 length) {
  if (!uri || length < kMinUriLength || length > kMaxUriLength || !IsAscii(uri, length)) return 0;
  const Generated::UriEntry* begin = Generated::kUris;
  const Generated::UriEntry* end = Generated::kUris + kUriCount;
  const Generated::UriEntry* it = std::lower_bound(
      begin, end, 0, [&](const Generated::UriEntry& e, int) { return Compare(e.uri, uri, length) < 0; });
  if (it == end || Compare(it->uri, uri, length) != 0) return 0;
  return it->ns;
}

UInt16 SchemaClassTypeId(StringRef prefix, StringRef class_name) {
  const UInt32 count = TypeId::CT_tSchemaRoot - 4;
  const Generated::ClassNameEntry* begin = Generated::kClassNames;
  const Generated::ClassNameEntry* end = Generated::kClassNames + count;
  auto less = [&](const Generated::ClassNameEntry& e) {
    const int c = Compare(e.prefix, prefix.Data(), prefix.Size());
    return c < 0 || (c == 0 && Compare(e.name, class_name.Data(), class_name.Size()) < 0);
  };
  const Generated::ClassNameEntry* it =
      std::lower_bound(begin, end, 0, [&](const Generated::ClassNameEntry& e, int) { return less(e); });
  if (it == end || Compare(it->prefix, prefix.Data(), prefix.Size()) != 0 ||
      Compare(it->name, class_name.Data(), class_name.Size()) != 0) {
    return 0;
  }
  return it->type_id;
}

std::string SchemaClassName(UInt16 type_id) {
  const UInt32 count = TypeId::CT_tSchemaRoot - 4;
  for (UInt32 i = 0; i < count; ++i) {
    const Generated::ClassNameEntry& e = Generated::kClassNames[i];
    if (e.type_id != type_id) continue;
    std::string out = e.prefix;
    if (!out.empty()) out += "::";
    return out + "CT::" + e.name;
  }
  return std::string();
}

void BinaryFromBytes(XML::ST::BinaryBase& member, const UInt8* data, UInt32 size, bool base64) {
  member.m_bytes.Clear();
  if (size) member.m_bytes.Append(data, data + size);
  member.m_present = 1;
  member.m_base64 = base64 ? 1 : 0;
}

}  // namespace OOXML
}  // namespace kyv
