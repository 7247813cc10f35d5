#pragma once

// Interned names: one node per text in the context, so that names compare
// by address.
namespace kyv::Qestra {

struct XQName;
struct XQNameTable;

// The longest name text; longer ones are refused with code 28.
constexpr int kXQNameMax = 255;

XQNameTable* xqNameTableCreate();
void xqNameTableFree(XQNameTable* table);
// The context's table, or null before initialisation.
XQNameTable* xqdGetNameTable();
// The node of the text, made when new; null for no text or no context, and
// null after a code 28 report for a text of 256 characters or more.
const XQName* xqNameIntern(const char* text);
// The node's text; "<NULL>" for no node.
const char* xqNameText(const XQName* name);

}  // namespace kyv::Qestra
