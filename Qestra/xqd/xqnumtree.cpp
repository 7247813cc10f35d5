/*
 * Looks a key up in a PDF name tree, with a binary search over "Kids" and a linear scan of the
 * pairs in "Names". Each level answers 0, -1, 1 or -2, and the level above uses -1 and 1 to choose
 * the half to go on with. One Walk travels through the whole recursion with the key and the nodes
 * already entered.
 */
#include "Qestra/xqd/xqnumtree.h"

#include <algorithm>
#include <cstring>
#include <set>
#include <string>

#include "Qestra/global/ErrorRecord.h"
#include "Qestra/xqd/xqdoc.h"
#include "Qestra/xqd/xqobj-tovalis.h"

namespace kyv::Qestra {
namespace {

// Real name trees are a few levels deep.
constexpr int kMaxTreeDepth = 64;
// Limits are compared on their first 256 bytes.
constexpr size_t kMaxLimit = 256;

struct Walk {
  const char* key;
  std::set<const SDF::Obj*> seen;
  bool stopped = false;
};

// False for a missing element; otherwise the string's text, cut.
bool LimitText(SDF::Obj* limits, int index, std::string& out) {
  SDF::Obj* element = xqArrayGet(limits, index);
  if (!element) return false;
  size_t length = 0;
  const unsigned char* bytes = xqObjGetStringBytes(element, &length);
  if (bytes) {
    out.assign(reinterpret_cast<const char*>(bytes), std::min(length, kMaxLimit));
  } else {
    // A limit that is present but is no string reads as empty: as the low limit it shuts nothing
    // out, as the high one it shuts out every non-empty key.
    out.clear();
  }
  return true;
}

int Find(SDF::Obj* node, Walk& walk, SDF::Obj** value, int depth) {
  if (!node || !xqObjIsKind(node, 1)) {
    YZV_REPORT(3, "Incorrect format for names tree");
    return -2;
  }
  // The set holds resolved objects, so two references to one node count as the same node.
  if (depth > kMaxTreeDepth || !walk.seen.insert(xqObjDirect(node)).second) {
    YZV_REPORT(12, "Syntax error");
    walk.stopped = true;
    return -2;
  }
  const std::string key = walk.key;
  if (SDF::Obj* limits = xqDictGetArray(node, "Limits")) {
    std::string low, high;
    if (!LimitText(limits, 0, low) || !LimitText(limits, 1, high)) return -2;
    // With limits "b" and "f", the key "a" gives -1, "g" gives 1, and "f" itself goes on into the
    // node.
    if (key < low) return -1;
    if (key > high) return 1;
  }
  if (SDF::Obj* names = xqDictGetArray(node, "Names")) {
    const int size = xqArraySize(names);
    // "Names" alternates keys and values: the key at i has its value at i + 1.
    for (int i = 0; i < size; i += 2) {
      size_t length = 0;
      const unsigned char* bytes = xqObjGetStringBytes(xqArrayGet(names, i), &length);
      if (!bytes && length == 0) continue;
      if (length == key.size() && std::memcmp(bytes, key.data(), length) == 0) {
        SDF::Obj* found = xqArrayGet(names, i + 1);
        if (!found) {
          YZV_REPORT(3, "Missing array element in names tree");
          return -2;
        }
        if (value) *value = found;
        return 0;
      }
    }
  } else {
    SDF::Obj* kids = xqDictGetArray(node, "Kids");
    if (!kids) {
      YZV_REPORT(3, "Incorrect format for names tree");
      return -2;
    }
    int low = 0;
    int high = xqArraySize(kids) - 1;
    while (low <= high) {
      const int middle = (low + high) / 2;
      SDF::Obj* kid = xqArrayGet(kids, middle);
      if (!kid) {
        YZV_REPORT(3, "Missing array element in names tree");
        return -2;
      }
      const int result = Find(kid, walk, value, depth + 1);
      if (result == -1) {
        high = middle - 1;
      } else if (result == 1) {
        low = middle + 1;
      } else {
        // Both 0 and -2 end the search here; only -1 and 1 move on to another kid.
        return result;
      }
    }
  }
  if (!walk.stopped) YZV_REPORT(3, "Name '%s' missing from Names tree", walk.key);
  return -2;
}

}  // namespace

int xqNameTreeFind(SDF::Obj* node, const char* key, SDF::Obj** value) {
  if (!node || !key) return -2;
  Walk walk;
  walk.key = key;
  return Find(node, walk, value, 0);
}

SDF::Obj* xqNameTreeGet(SDF::Obj* root, const char* key) {
  SDF::Obj* value = nullptr;
  return xqNameTreeFind(root, key, &value) == 0 ? value : nullptr;
}

SDF::Obj* xqDocGetNameTreeEntry(XQDoc* doc, const char* tree, const char* key) {
  SDF::Obj* names = xqDictGetDict(xqDocGetRoot(doc), "Names");
  // The look-ups accept a null dictionary, so a missing catalog, "Names" entry or tree all end in
  // the one test below.
  SDF::Obj* root = xqDictGetDict(names, tree);
  if (!root) {
    YZV_REPORT(3, "No '%s' name tree", tree ? tree : "");
    return nullptr;
  }
  return xqNameTreeGet(root, key);
}

}  // namespace kyv::Qestra
