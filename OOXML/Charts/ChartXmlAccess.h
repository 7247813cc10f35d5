#pragma once
// Small readers over a parsed chart part: children by local name and the
// `val` of the chart schema's one-attribute elements, as text, number or
// boolean. Absent elements and attributes give nothing.
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "Common/Types.h"

namespace kyv {
namespace XML {
class ParserBranchBase;
}
namespace OOXML {
namespace ChartXml {

using Node = XML::ParserBranchBase;

const Node* Child(const Node* e, const char* name);
std::vector<const Node*> Children(const Node* e, const char* name);
bool Is(const Node* e, const char* name);
std::optional<std::string> Attr(const Node* e, const char* name);
std::optional<double> AttrDouble(const Node* e, const char* name);
std::optional<UInt32> AttrUInt(const Node* e, const char* name);
std::optional<Int64> AttrInt(const Node* e, const char* name);
std::optional<bool> AttrBool(const Node* e, const char* name);
// An axis id as its 32 bits: writers put the same ids down signed
// (-1125255920) or unsigned, and both must name one axis.
std::optional<UInt32> AttrAxisId(const Node* e, const char* name);
// The `val` of child `name`.
std::optional<std::string> Val(const Node* e, const char* name);
std::optional<double> ValDouble(const Node* e, const char* name);
std::optional<UInt32> ValUInt(const Node* e, const char* name);
std::optional<UInt32> ValAxisId(const Node* e, const char* name);
std::optional<Int64> ValInt(const Node* e, const char* name);
std::optional<bool> ValBool(const Node* e, const char* name);
std::string Text(const Node* e);
std::optional<bool> ParseBool(const std::string& text);
std::optional<double> ParseDouble(const std::string& text);

// Child `name` of `e`, read by `collect` into `into`. An absent child leaves
// `into` as it was; the result says whether the child was there.
template <class T>
bool CollectChild(std::optional<T>& into, const Node* e, const char* name, void (T::*collect)(const Node*)) {
  const Node* n = Child(e, name);
  if (n == nullptr) return false;
  T value;
  (value.*collect)(n);
  into = std::move(value);
  return true;
}

}  // namespace ChartXml
}  // namespace OOXML
}  // namespace kyv
