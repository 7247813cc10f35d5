/*
 * Turns PDF dictionaries into XML elements and XML elements back into dictionary entries. On the
 * way out dictToXml and ValueToXml call each other with a growing depth, arrays become repeated
 * elements, and destinations under "D" are looked up in the catalog. On the way in xmlToDict
 * groups siblings by name, makes arrays of repeated names, and leaves it to PutText and PushText
 * to tell a value's type from its text. writeSubstitutes reports the font replacements kept in the
 * catalog. A nonzero code ends the work at once, and what was written before it stays.
 */
#include "Qestra/pelmorserver/DictXml.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "Common/TextEncoding.h"
#include "Common/UString.h"
#include "Qestra/global/ErrorRecord.h"
#include "Qestra/global/NumberFormat.h"
#include "Qestra/pelmorserver/CommandParams.h"
#include "Qestra/pelmorserver/ObjectDump.h"
#include "Qestra/pelmorserver/ServerDocument.h"
#include "Qestra/xqd/xqdoc.h"
#include "Qestra/xqd/xqobj-tovalis.h"

namespace kyv::Qestra {
namespace {

// An empty text or a lone sign is no integer, so PutText stores either as a string.
bool IsIntegerText(const char* t) {
  if (*t == '+' || *t == '-') ++t;
  if (!*t) return false;
  for (; *t; ++t) {
    if (*t < '0' || *t > '9') return false;
  }
  return true;
}

// Without an exponent the text needs a digit and exactly one dot: "5." and ".5" pass, "." and
// "1.2.3" do not. Plain "5" is left to IsIntegerText.
bool IsRealText(const char* t) {
  if (*t == '+' || *t == '-') ++t;
  int digits = 0, dots = 0;
  const char* p = t;
  for (; *p; ++p) {
    if (*p >= '0' && *p <= '9') ++digits;
    else if (*p == '.') ++dots;
    else break;
  }
  if (!*p) return digits > 0 && dots == 1;
  if ((*p == 'E' || *p == 'e') && dots <= 1 && digits > 0 && p[1]) return IsIntegerText(p + 2) || IsIntegerText(p + 1);
  return false;
}

// Escapes bytes that are not printable ASCII, and the characters that have a meaning in PDF
// syntax, as # and two hex digits: the name "A B" becomes "/A#20B".
std::string EscapedName(const char* name) {
  std::string out = "/";
  for (const unsigned char* p = reinterpret_cast<const unsigned char*>(name); *p; ++p) {
    if (*p < 33 || *p > 126 || std::strchr("#%()/<>[]{}", *p)) {
      char hex[4];
      std::snprintf(hex, sizeof hex, "#%02x", *p);
      out += hex;
    } else {
      out += char(*p);
    }
  }
  // Without its slash such a name is not taken for a name by PushText, which then leaves it out of
  // the array.
  if (out.find("YZVPN") != std::string::npos) out.erase(0, 1);
  return out;
}

// A string's value as the client reads it: UTF-8, decoded from
// PDFDocEncoding or UTF-16 with its mark. The control characters XML 1.0
// cannot hold become U+FFFD: written raw, as were the bytes of a UTF-16
// string, they left the whole results file unreadable.
std::string StringText(SDF::Obj* value) {
  const std::string text = xqObjGetText(value);
  std::string out;
  out.reserve(text.size());
  for (const char c : text) {
    const unsigned char u = static_cast<unsigned char>(c);
    // The byte is compared as unsigned, so the bytes of a longer UTF-8 character, all 0x80 or
    // above, pass unchanged. As a signed char they would count as below 0x20 and be replaced.
    if (u < 0x20 && u != '\t' && u != '\n' && u != '\r') {
      out += "\xEF\xBF\xBD";
    } else {
      out += c;
    }
  }
  return out;
}

// The bytes of a PDF text string for text from the client (UTF-8): as
// they stand when they are ASCII, else UTF-16 with its mark, so that what
// the client read from a string comes back as the same string.
std::string PdfTextBytes(const char* text) {
  bool ascii = true;
  for (const unsigned char* p = reinterpret_cast<const unsigned char*>(text); *p && ascii; ++p) ascii = *p < 0x80;
  if (ascii) return text;
  const UString wide(std::string(text), TextEncoding::kUTF8);
  std::string out = "\xFE\xFF";
  for (UInt32 i = 0; i < wide.GetLength(); ++i) {
    // The high byte goes first, as the mark FE FF announces: U+00E9 becomes 00 E9. The result can
    // hold zero bytes, so callers must pass its size along and not treat it as a C string.
    out += char(wide.GetBuffer()[i] >> 8);
    out += char(wide.GetBuffer()[i] & 0xFF);
  }
  return out;
}

// Stores one text value: number, name, boolean, null or string.
int32_t PutText(SDF::Obj* dict, const char* key, const char* text) {
  // The element carries no type, so the look of the text decides, numbers first: "12" is stored as
  // a number, "/Off" as the name Off, "true" as a boolean, and what fits none of the tests as a
  // string.
  if (IsIntegerText(text) || IsRealText(text)) {
    xqDictPutNumber(dict, key, std::strtod(text, nullptr));
  } else if (text[0] == '/') {
    if (!text[1]) {
      YZV_REPORT(12, "Missing name");
      return 12;
    }
    xqDictPutName(dict, key, text + 1);
  } else if (!std::strcmp(text, "true") || !std::strcmp(text, "false")) {
    xqDictPutBool(dict, key, text[0] == 't');
  } else if (!std::strcmp(text, "null")) {
    xqDictPutNull(dict, key);
  } else {
    const std::string bytes = PdfTextBytes(text);
    xqDictPutString(dict, key, bytes.data(), bytes.size());
  }
  return 0;
}

// Follows the same tests as PutText, but a text with "YZVPN" in it that reaches the last test is
// skipped with code 0, so the array can end up shorter than the list of elements.
int32_t PushText(SDF::Obj* array, const char* text) {
  if (IsIntegerText(text) || IsRealText(text)) {
    xqArrayAppendNumber(array, std::strtod(text, nullptr));
  } else if (text[0] == '/') {
    if (!text[1]) {
      YZV_REPORT(12, "Missing name");
      return 12;
    }
    xqArrayAppendName(array, text + 1);
  } else if (!std::strcmp(text, "true") || !std::strcmp(text, "false")) {
    xqArrayAppendBool(array, text[0] == 't');
  } else if (!std::strcmp(text, "null")) {
    xqArrayAppendNull(array);
  } else if (!std::strstr(text, "YZVPN")) {
    const std::string bytes = PdfTextBytes(text);
    xqArrayAppendString(array, bytes.data(), bytes.size());
  }
  return 0;
}

// Declared ahead because WriteDestination and ValueToXml call each other. inside_d says that a
// destination is already being written, so names and strings under "D" are written as they stand
// and not looked up.
int32_t ValueToXml(ServerState* state, const char* key, SDF::Obj* value, ezxml_t element, bool skip_parent,
                   int depth, int mode, bool inside_d = false);

// A string destination name in the catalog's "Names" "Dests" name tree,
// or null. The walk is bounded: a tree that loops or nests without end
// finds nothing.
SDF::Obj* NameTreeFind(SDF::Obj* node, const std::string& name, int depth) {
  node = node ? xqObjDirect(node) : nullptr;
  if (!node || !xqObjIsKind(node, 1) || depth > 32) return nullptr;
  if (SDF::Obj* names = xqDictFind(node, "Names")) {
    names = xqObjDirect(names);
    // Keys and values alternate: the key at index 2 has its value at index 3. A last key without a
    // value is never reached.
    for (int i = 0; names && xqObjIsKind(names, 7) && i + 1 < xqObjSize(names); i += 2) {
      SDF::Obj* k = xqArrayGet(names, i);
      if (k && xqObjIsKind(k, 3) &&
          std::string(reinterpret_cast<const char*>(xqObjGetStringBytes(k, nullptr)), size_t(xqObjSize(k))) == name) {
        return xqArrayGet(names, i + 1);
      }
    }
  }
  SDF::Obj* kids = xqDictFind(node, "Kids");
  kids = kids ? xqObjDirect(kids) : nullptr;
  // Kids are tried in order and their "Limits" are not read, so a badly sorted tree is searched as
  // well, at the cost of a full walk when the name is not there.
  for (int i = 0; kids && xqObjIsKind(kids, 7) && i < xqObjSize(kids) && i < 100000; ++i) {
    if (SDF::Obj* found = NameTreeFind(xqArrayGet(kids, i), name, depth + 1)) return found;
  }
  return nullptr;
}

// Gives null when the catalog lacks the key; the kind of the entry is not checked, so callers test
// it before use.
SDF::Obj* CatalogEntry(ServerState* state, const char* key) {
  SDF::Obj* root = xqDocGetRoot(serverEngineDocument(state));
  SDF::Obj* v = root && xqObjIsKind(root, 1) ? xqDictFind(root, key) : nullptr;
  return v ? xqObjDirect(v) : nullptr;
}

// A named destination written as its destination array under "D"; the
// name itself when it names nothing.
int32_t WriteDestination(ServerState* state, SDF::Obj* name, SDF::Obj* dest, ezxml_t element, bool skip_parent,
                         int depth, int mode) {
  dest = dest ? xqObjDirect(dest) : nullptr;
  // A destination may be the array itself or a dictionary that holds the array under "D".
  if (dest && xqObjIsKind(dest, 1)) dest = xqDictFind(dest, "D") ? xqObjDirect(xqDictFind(dest, "D")) : nullptr;
  if (dest && xqObjIsKind(dest, 7)) {
    for (int i = 0; i < xqObjSize(dest); ++i) {
      if (int32_t rc = ValueToXml(state, "D", xqArrayGet(dest, i), element, skip_parent, depth + 1, mode, true)) return rc;
    }
    return 0;
  }
  // The depth is not raised here, so the true passed for inside_d is what stops ValueToXml from
  // looking up the same name again without end.
  return ValueToXml(state, "D", name, element, skip_parent, depth, mode, true);
}

int32_t ValueToXml(ServerState* state, const char* key, SDF::Obj* value, ezxml_t element, bool skip_parent,
                   int depth, int mode, bool inside_d) {
  // Depth 10 is still written and 11 is refused. Objects in a PDF can refer back to one another,
  // and without this bound such a loop would recurse until the stack ran out.
  if (depth > kDictXmlMaxDepth) {
    YZV_REPORT(20, "dictToEzxmlFunc has gone too recursive");
    return 20;
  }
  if (!value) return xmlAddTextChild(state, element, key, "null");
  // The kinds tested here are 1 for a dictionary, 2 a name, 3 a string, 4 a boolean, 5 a number
  // and 7 an array.
  if (xqObjIsKind(value, 1)) {
    SDF::Obj* type = xqDictFind(value, "Type");
    // A page gets a fixed text instead of its entries, which lead on to its parent, its resources
    // and its other annotations.
    if (type && xqObjIsKind(type, 2) && !std::strcmp(xqObjGetName(type), "Page")) {
      return xmlAddTextChild(state, element, key, noLinkIdText());
    }
    ezxml_t child = nullptr;
    if (int32_t rc = xmlAddTextChild(state, element, key, "", &child)) return rc;
    return dictToXml(state, value, child, skip_parent, depth + 1, mode);
  }
  if (xqObjIsKind(value, 7)) {
    // Mode 3 leaves out an array named "Fields", and mode 2, further down, a string named "DA".
    // Both return 0, so the entries after them are still written.
    if (mode == 3 && !std::strcmp(key, "Fields")) return 0;
    if (!std::strcmp(key, "Rect") && xqObjSize(value) == 4) {
      ezxml_t rect = nullptr;
      if (int32_t rc = xmlAddTextChild(state, element, "Rect", "", &rect)) return rc;
      double v[4];
      // An item that is not a number counts as 0. For [100 700 50 650] the result is top 700, left
      // 50, bottom 650, right 100.
      for (int i = 0; i < 4; ++i) v[i] = xqArrayGet(value, i) && xqObjIsKind(xqArrayGet(value, i), 5) ? xqObjGetDouble(xqArrayGet(value, i)) : 0;
      // Corners in either order name one rectangle; written as the file
      // orders them, a box with its top below its bottom was handed to a
      // client that put it back inverted.
      return xmlAddRectChildren(YzvRect{float(std::max(v[1], v[3])), float(std::min(v[0], v[2])),
                                        float(std::min(v[1], v[3])), float(std::max(v[0], v[2]))},
                                rect, state);
    }
    // The destination array of an action: its names are not looked up.
    const bool action_d = inside_d || (!std::strcmp(key, "D") && element && element->name &&
                                       !std::strcmp(element->name, "A"));
    // An array has no element of its own: [1 0 0] under "C" becomes three "C" elements, which
    // xmlToDict gathers again. An empty array writes nothing.
    for (int i = 0; i < xqObjSize(value); ++i) {
      if (int32_t rc = ValueToXml(state, key, xqArrayGet(value, i), element, skip_parent, depth + 1, mode, action_d)) {
        return rc;
      }
    }
    return 0;
  }
  // Names are looked up in the catalog's "Dests" dictionary, and its absence is an error; a name
  // it does not list is written as itself. Strings are looked up in the "Names" tree instead,
  // where a missing tree is no error.
  if (xqObjIsKind(value, 2) && !inside_d && !std::strcmp(key, "D")) {
    SDF::Obj* dests = CatalogEntry(state, "Dests");
    if (!dests || !xqObjIsKind(dests, 1)) {
      YZV_REPORT(3, "Dests dictionary not found in document");
      return 3;
    }
    return WriteDestination(state, value, xqDictFind(dests, xqObjGetName(value)), element, skip_parent, depth, mode);
  }
  if (xqObjIsKind(value, 2)) return xmlAddTextChild(state, element, key, EscapedName(xqObjGetName(value)));
  if (xqObjIsKind(value, 5)) {
    const double n = xqObjGetDouble(value);
    char text[64];
    // A whole number is written without a decimal point: 3.0 becomes "3".
    if (n == double(int64_t(n))) std::snprintf(text, sizeof text, "%lld", static_cast<long long>(n));
    else std::snprintf(text, sizeof text, "%s", yzvFormatReal(n, "%.3f"));
    return xmlAddTextChild(state, element, key, text);
  }
  if (xqObjIsKind(value, 4)) return xmlAddTextChild(state, element, key, xqObjGetBool(value) ? "true" : "false");
  if (xqObjIsKind(value, 3)) {
    if (mode == 2 && !std::strcmp(key, "DA")) return 0;
    // The raw bytes are taken with their length, since a PDF string may hold zero bytes and the
    // keys of the name tree are compared byte for byte. The decoded text is used only for output.
    const std::string text(reinterpret_cast<const char*>(xqObjGetStringBytes(value, nullptr)), xqObjSize(value));
    if (!inside_d && !std::strcmp(key, "D")) {
      SDF::Obj* names = CatalogEntry(state, "Names");
      SDF::Obj* tree = names && xqObjIsKind(names, 1) ? xqDictFind(names, "Dests") : nullptr;
      return WriteDestination(state, value, NameTreeFind(tree, text.substr(0, 127), 0), element, skip_parent, depth,
                              mode);
    }
    return xmlAddTextChild(state, element, key, StringText(value));
  }
  if (xqObjIsNull(value)) return xmlAddTextChild(state, element, key, "null");
  // A value of another kind is left out without an error.
  return 0;
}

}  // namespace

int32_t dictToXml(ServerState* state, SDF::Obj* dict, ezxml_t element, bool skip_parent, int depth, int mode) {
  if (!dict || !xqObjIsKind(dict, 1)) return 0;
  if (depth > kDictXmlMaxDepth) {
    YZV_REPORT(20, "dictToEzxmlFunc has gone too recursive");
    return 20;
  }
  for (const auto& pair : xqDictEntries(dict)) {
    const char* key = pair.first.c_str();
    // In an annotation or field "Parent" points back up, so following it would write the
    // surrounding objects again inside this one.
    if (skip_parent && !std::strcmp(key, "Parent")) continue;
    if (int32_t rc = ValueToXml(state, key, pair.second, element, skip_parent, depth, mode)) return rc;
  }
  return 0;
}

// The dictionary is changed as the walk goes, so a nonzero code can leave it partly filled.
// Entries that the XML does not name are kept.
int32_t xmlToDict(ServerState* state, SDF::Obj* dict, ezxml_t first, int depth) {
  // Without a bound a hostile tree would recurse as deep as it nests.
  if (depth > kDictXmlMaxDepth) {
    YZV_REPORT(20, "Ezxml to dict has gone too recursive");
    return 20;
  }
  std::map<std::string, std::vector<ezxml_t>> by_name;
  std::vector<std::string> order;
  // Names are handled in the order of their first appearance, not the map's sorted order. This
  // matters for "C" below, which reads "Subtype" from the dictionary and sees a value from the XML
  // only if that element came earlier.
  for (ezxml_t e = first; e; e = e->ordered) {
    auto& list = by_name[e->name];
    if (list.empty()) order.push_back(e->name);
    list.push_back(e);
  }
  for (const std::string& name : order) {
    const std::vector<ezxml_t>& list = by_name[name];
    const char* key = name.c_str();
    if (list.size() == 1) {
      ezxml_t e = list[0];
      if (e->child) {
        if (name == "Rect") {
          YzvRect r{};
          if (int32_t rc = xmlGetRect(state, e, &r, "Ezxml to dict", true)) return rc;
          SDF::Obj* array = xqDictPutArray(dict, "Rect");
          // PDF order is left, bottom, right, top, unlike the field order of YzvRect.
          xqArrayAppendNumber(array, r.left);
          xqArrayAppendNumber(array, r.bottom);
          xqArrayAppendNumber(array, r.right);
          xqArrayAppendNumber(array, r.top);
        } else {
          // A dictionary already there is added to, so its unnamed entries survive; a value of
          // another kind gives way to a new dictionary.
          SDF::Obj* sub = xqDictFind(dict, key);
          if (!sub || !xqObjIsKind(sub, 1)) sub = xqDictPutDict(dict, key);
          if (int32_t rc = xmlToDict(state, sub, e->child, depth + 1)) return rc;
        }
      } else if (int32_t rc = PutText(dict, key, e->txt)) {
        return rc;
      }
      continue;
    }
    // Repeated names make an array.
    if (list.size() == 3 && name == "C") {
      // For a "FreeText" annotation three "C" values are passed over, and the dictionary's own "C"
      // stays as it was.
      SDF::Obj* subtype = xqDictFind(dict, "Subtype");
      if (subtype && xqObjIsKind(subtype, 2) && !std::strcmp(xqObjGetName(subtype), "FreeText")) continue;
    }
    // A first component of -1 takes the colour away: -1, 0, 0 removes the "IC" entry instead of
    // storing an array.
    if (list.size() == 3 && name == "IC" && IsIntegerText(list[0]->txt) && std::atoi(list[0]->txt) == -1) {
      xqDictRemove(dict, key);
      continue;
    }
    SDF::Obj* array = xqDictPutArray(dict, key);
    for (ezxml_t e : list) {
      if (e->child) {
        SDF::Obj* sub = xqArrayAppendDict(array);
        if (int32_t rc = xmlToDict(state, sub, e->child, depth + 1)) return rc;
      } else if (int32_t rc = PushText(array, e->txt)) {
        return rc;
      }
    }
  }
  return 0;
}

}  // namespace kyv::Qestra

namespace kyv::Qestra {

// Each entry maps a font name to an array: the substitute's name, its uid as a string and,
// optionally, an array of character codes. An entry that lacks either of the first two ends the
// report with 14.
int32_t writeSubstitutes(ServerState* state, ezxml_t parent) {
  // Read without creating: a document that never had substitutions gets
  // no private dictionary from a report.
  SDF::Obj* engine = CatalogEntry(state, "Pelmor");
  SDF::Obj* dict = engine && xqObjIsKind(engine, 1) ? xqDictFind(engine, "ReplaceFonts") : nullptr;
  dict = dict ? xqObjDirect(dict) : nullptr;
  if (!dict || !xqObjIsKind(dict, 1)) {
    // Having no substitutions is a normal result, so no error may remain on record for it.
    yzvErrorClear();
    return 0;
  }
  ezxml_t list = nullptr;
  if (xmlAddTextChild(state, parent, "Substitutes", "", &list) || !list) {
    YZV_REPORT(22, "Unable to write xml file, error writing <%s> tag", "Substitutes");
    return 22;
  }
  for (const auto& pair : xqDictEntries(dict)) {
    SDF::Obj* value = pair.second ? xqObjDirect(pair.second) : nullptr;
    SDF::Obj* name = value && xqObjIsKind(value, 7) && xqObjSize(value) > 0 ? xqArrayGet(value, 0) : nullptr;
    SDF::Obj* uid = value && xqObjIsKind(value, 7) && xqObjSize(value) > 1 ? xqArrayGet(value, 1) : nullptr;
    if (!name || !xqObjIsKind(name, 2)) {
      YZV_REPORT(14, "Expected name for array[0]\n");
      return 14;
    }
    if (!uid || !xqObjIsKind(uid, 3)) {
      YZV_REPORT(14, "Expected string for array[1]\n");
      return 14;
    }
    const std::string uid_text(reinterpret_cast<const char*>(xqObjGetStringBytes(uid, nullptr)),
                               std::min<size_t>(size_t(xqObjSize(uid)), 349));
    // A uid of one byte or none counts as no uid and its entry is skipped, so "Substitutes" can be
    // written with nothing in it.
    if (uid_text.size() <= 1) continue;
    ezxml_t entry = nullptr;
    // The first call that fails stops the chain. substr(1) drops the slash that EscapedName puts
    // in front, so the font "My Font" is reported as "My#20Font".
    if (xmlAddTextChild(state, list, "Substitute", "", &entry) || !entry ||
        xmlAddTextChild(state, entry, "FontName", EscapedName(pair.first.c_str()).substr(1)) ||
        xmlAddTextChild(state, entry, "uid", uid_text) ||
        xmlAddTextChild(state, entry, "SubFont", EscapedName(xqObjGetName(name)).substr(1))) {
      YZV_REPORT(22, "Unable to write xml file, error writing <%s> tag", "Substitute");
      return 22;
    }
    SDF::Obj* mapped = xqObjSize(value) > 2 ? xqArrayGet(value, 2) : nullptr;
    mapped = mapped ? xqObjDirect(mapped) : nullptr;
    if (mapped && xqObjIsKind(mapped, 7) && xqObjSize(mapped) > 0) {
      std::u16string units;
      for (int i = 0; i < xqObjSize(mapped) && i < 65536; ++i) {
        SDF::Obj* u = xqArrayGet(mapped, i);
        // Items that are not numbers are skipped, and a number is cut to 16 bits: 65601 becomes
        // 65.
        if (u && xqObjIsKind(u, 5)) units += char16_t(int(xqObjGetDouble(u)) & 0xFFFF);
      }
      if (xmlAddWideChild(state, entry, "MappedChars", units)) {
        YZV_REPORT(22, "Unable to write xml file, error writing <%s> tag", "Substitute");
        return 22;
      }
    }
  }
  return 0;
}

}  // namespace kyv::Qestra
