#pragma once
// Small readers over parsed WordprocessingML elements shared by the Word
// routines: children by element name, the on/off rule and measure values.
#include <optional>
#include <string>

#include "OOXML/Base/OfficeMeasures.h"
#include "OOXML/schema/SchemaIds.h"
#include "OOXML/schema/Schema_w.h"
#include "Filters/FilterWriter.h"
#include "Filters/MemoryFilter.h"
#include "XMLParserGen/ParserBranchBase.h"
#include "XMLParserGen/SchemaTables.h"

namespace kyv {
namespace OOXML {
namespace WordAccess {

using Element = XML::ParserBranchBase;

// The first child with the element-name id, or null.
inline Element* FirstChild(const Element* e, UInt16 name) {
  if (e == nullptr) return nullptr;
  for (Element* c : e->GetChildren())
    if (c->m_element_id == name) return c;
  return nullptr;
}
// The last child with the element-name id, or null.
inline Element* LastChild(const Element* e, UInt16 name) {
  if (e == nullptr) return nullptr;
  auto children = e->GetChildren();
  for (UInt32 i = children.Size(); i-- > 0;)
    if (children[i]->m_element_id == name) return children[i];
  return nullptr;
}
// The first child with this local name, bound or not (markup-compatibility
// branches keep their elements unbound).
inline Element* ChildNamed(const Element* e, const char* local_name) {
  if (e == nullptr) return nullptr;
  for (Element* c : e->GetChildren())
    if (c->GetLocalName() == StringRef(local_name)) return c;
  return nullptr;
}

template <typename T>
T* FirstChildAs(const Element* e, UInt16 name) {
  return dynamic_cast<T*>(FirstChild(e, name));
}

// An on/off element is on when present without a value or with a true one.
inline bool IsOn(const Element* e) {
  if (e == nullptr) return false;
  const auto* onoff = dynamic_cast<const w::CT::OnOff*>(e);
  return onoff == nullptr || !onoff->m_val.IsSet() || onoff->m_val.IsTrue();
}
// Present and on, present and off, or absent.
inline std::optional<bool> OnOffValue(const Element* e) {
  if (e == nullptr) return std::nullopt;
  return IsOn(e);
}

template <typename U>
std::optional<Int32> TwipsOf(const U& measure) {
  if (!measure.IsSet()) return std::nullopt;
  if constexpr (requires { measure.m_uint; }) {
    if (measure.m_uint.IsSet()) {
      const UInt32 v = measure.m_uint.Get();
      return v > 0x7FFFFFFFu ? 0x7FFFFFFF : static_cast<Int32>(v);
    }
  } else {
    if (measure.m_int.IsSet()) return measure.m_int.Get();
  }
  return GetMeasureTwips(std::nullopt, measure.m_text.Get());
}

inline std::optional<Int32> DecimalValue(const Element* e) {
  const auto* d = dynamic_cast<const w::CT::DecimalNumber*>(e);
  if (d == nullptr || !d->m_val.IsSet()) return std::nullopt;
  return d->m_val.Get();
}

// The token of an element's enumeration `val`, 0 when absent.
template <typename T>
UInt16 TokenVal(const Element* e) {
  const auto* t = dynamic_cast<const T*>(e);
  return t != nullptr ? t->m_val.Get() : 0;
}

// The simple content of a leaf element as text, whatever its value type
// (wp:posOffset holds a number, wp:align a token); empty when unset.
// The writer's escapes of element text (&lt; &gt; &amp;) undone, for values
// read back through it.
inline std::string UnescapeWrittenText(std::string text) {
  if (text.find('&') == std::string::npos) return text;
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '&') {
      if (text.compare(i, 4, "&lt;") == 0) out += '<', i += 3;
      else if (text.compare(i, 4, "&gt;") == 0) out += '>', i += 3;
      else if (text.compare(i, 5, "&amp;") == 0) out += '&', i += 4;
      else out += '&';
    } else {
      out += text[i];
    }
  }
  return out;
}

inline std::string LeafValueText(const Element* e) {
  if (e == nullptr) return std::string();
  const XML::ValueInfo* vd = e->GetValueDescriptor();
  if (vd == nullptr) return e->GetText().ToStdString();
  void* holder = vd->member(const_cast<Element*>(e));
  if (holder == nullptr || !XML::IsSet(vd->type, holder)) return std::string();
  Filters::MemoryFilter sink(64, false);
  {
    Filters::FilterWriter out(sink);
    XML::WriteValue(vd->type, holder, out, false);
    out.Flush();
  }
  return UnescapeWrittenText(std::string(reinterpret_cast<const char*>(sink.GetBuffer()), sink.GetWrittenSize()));
}

}  // namespace WordAccess
}  // namespace OOXML
}  // namespace kyv
