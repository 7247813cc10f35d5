#pragma once

// Look-ups in the PDF name trees of a document.
namespace kyv::SDF {
class Obj;
}

namespace kyv::Qestra {

struct XQDoc;

// 0 with the key's value; -1 or 1 when the key sorts before or after the
// node's "Limits"; -2 when the tree does not hold it or is malformed. The
// walk goes down at most a bounded number of levels and never enters a node
// twice: a cycle reports code 12 and stops.
int xqNameTreeFind(SDF::Obj* node, const char* key, SDF::Obj** value);
SDF::Obj* xqNameTreeGet(SDF::Obj* root, const char* key);
// The key's value in the named tree of the catalog's "Names" dictionary.
SDF::Obj* xqDocGetNameTreeEntry(XQDoc* doc, const char* tree, const char* key);

}  // namespace kyv::Qestra
