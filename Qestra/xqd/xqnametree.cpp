/*
 * Keeps name texts in a std::set, so that equal texts share one node and the node's address stands
 * for the name.
 */
#include "Qestra/xqd/xqnametree.h"

#include <cstring>
#include <new>
#include <set>
#include <string>

#include "Qestra/global/ErrorRecord.h"

namespace kyv::Qestra {

// A set keeps its strings at stable addresses: the node is the string.
struct XQNameTable {
  std::set<std::string> names;
};

XQNameTable* xqNameTableCreate() { return new (std::nothrow) XQNameTable; }

void xqNameTableFree(XQNameTable* table) { delete table; }

const XQName* xqNameIntern(const char* text) {
  if (!text) return nullptr;
  XQNameTable* table = xqdGetNameTable();
  if (!table) return nullptr;
  if (std::strlen(text) > size_t(kXQNameMax)) {
    YZV_REPORT(28, "Name too long");
    return nullptr;
  }
  // For a text already present, insert gives back the existing node, so repeated calls return the
  // same address.
  const std::string& node = *table->names.insert(text).first;
  return reinterpret_cast<const XQName*>(&node);
}

const char* xqNameText(const XQName* name) {
  if (!name) return "<NULL>";
  return reinterpret_cast<const std::string*>(name)->c_str();
}

}  // namespace kyv::Qestra
