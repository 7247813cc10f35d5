/*
 * Reads children, attributes and numbers from parsed chart XML without throwing on bad values
 * itself. The Val readers find a child and hand it to the matching Attr reader, which takes the
 * text and parses it strictly. A missing child, a missing attribute and an unreadable value all
 * end as an empty optional, so callers cannot tell them apart.
 */
#include "OOXML/Charts/ChartXmlAccess.h"

#include <cerrno>
#include <cmath>
#include <cstdlib>

#include "OOXML/DrawingML/DrawingMLShapes.h"
#include "XMLParserGen/ParserBranchBase.h"

namespace kyv {
namespace OOXML {
namespace ChartXml {

const Node* Child(const Node* e, const char* name) { return FindChild(e, name); }

std::vector<const Node*> Children(const Node* e, const char* name) {
  std::vector<const Node*> out;
  if (e == nullptr) return out;
  const StringRef wanted(name);
  for (const Node* c : e->GetChildren())
    if (c != nullptr && c->GetLocalName() == wanted) out.push_back(c);
  return out;
}

bool Is(const Node* e, const char* name) { return e != nullptr && e->GetLocalName() == StringRef(name); }

std::optional<std::string> Attr(const Node* e, const char* name) { return AttributeText(e, name); }

std::optional<double> ParseDouble(const std::string& text) {
  // Texts of 512 bytes or more are never numbers.
  if (text.empty() || text.size() >= 512) return std::nullopt;
  const char* begin = text.c_str();
  char* end = nullptr;
  errno = 0;
  const double v = std::strtod(begin, &end);
  // The whole text must be a number: "12px" stops at the p and gives nothing.
  if (end == begin || *end != '\0') return std::nullopt;
  // "1e999" overflows to infinity and "nan" parses too, so both are dropped here.
  if (!std::isfinite(v)) return std::nullopt;
  return v;
}

std::optional<bool> ParseBool(const std::string& text) {
  if (text == "1" || text == "true" || text == "on") return true;
  if (text == "0" || text == "false" || text == "off") return false;
  return std::nullopt;
}

std::optional<double> AttrDouble(const Node* e, const char* name) {
  const auto t = Attr(e, name);
  return t ? ParseDouble(*t) : std::nullopt;
}

std::optional<Int64> AttrInt(const Node* e, const char* name) {
  const auto t = Attr(e, name);
  // An empty text has to be refused here: strtoll would stop at its terminator and the check below
  // would let it pass as 0.
  if (!t || t->empty() || t->size() > 32) return std::nullopt;
  char* end = nullptr;
  errno = 0;
  const long long v = std::strtoll(t->c_str(), &end, 10);
  // A value outside long long is clamped by strtoll and shows only in errno, which is why errno is
  // cleared first.
  if (*end != '\0' || errno == ERANGE) return std::nullopt;
  return static_cast<Int64>(v);
}

std::optional<UInt32> AttrUInt(const Node* e, const char* name) {
  const auto v = AttrInt(e, name);
  if (!v || *v < 0 || *v > 0xFFFFFFFFll) return std::nullopt;
  return static_cast<UInt32>(*v);
}

std::optional<UInt32> AttrAxisId(const Node* e, const char* name) {
  const auto v = AttrInt(e, name);
  // The range spans signed and unsigned 32-bit ids; the cast then wraps negatives, so -1125255920
  // and 3169711376 give the same id.
  if (!v || *v < -0x80000000ll || *v > 0xFFFFFFFFll) return std::nullopt;
  return static_cast<UInt32>(*v);
}

std::optional<bool> AttrBool(const Node* e, const char* name) {
  const auto t = Attr(e, name);
  return t ? ParseBool(*t) : std::nullopt;
}

std::optional<std::string> Val(const Node* e, const char* name) { return Attr(Child(e, name), "val"); }
std::optional<double> ValDouble(const Node* e, const char* name) { return AttrDouble(Child(e, name), "val"); }
std::optional<UInt32> ValUInt(const Node* e, const char* name) { return AttrUInt(Child(e, name), "val"); }
std::optional<UInt32> ValAxisId(const Node* e, const char* name) { return AttrAxisId(Child(e, name), "val"); }
std::optional<Int64> ValInt(const Node* e, const char* name) { return AttrInt(Child(e, name), "val"); }
std::optional<bool> ValBool(const Node* e, const char* name) { return AttrBool(Child(e, name), "val"); }

std::string Text(const Node* e) { return ElementText(e); }

}  // namespace ChartXml
}  // namespace OOXML
}  // namespace kyv
