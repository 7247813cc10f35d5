/*
 * Pulls script source and plain text values out of PDF objects for the script engine.
 * Document-level scripts come from the catalog's JavaScript name tree, while trigger actions are
 * found by climbing a field node's Parent chain. Both kinds of source are decoded by
 * GetJavaScriptText. Nothing is kept between calls, and absent or unsuitable objects mostly give
 * empty text or null instead of an error.
 */
#include "JS/JSUtils.h"

#include <memory>
#include <set>
#include <sstream>

#include "Common/Exception.h"
#include "Common/TextEncoding.h"
#include "Common/Warn.h"
#include "Filters/Filter.h"
#include "Filters/FilterReader.h"
#include "PDF/PDFDoc.h"
#include "SDF/FieldTree.h"
#include "SDF/Name.h"
#include "SDF/NameTree.h"
#include "SDF/NNTreeIterator.h"
#include "SDF/Obj.h"

namespace kyv {
namespace js {

// A reference whose target has been freed counts as absent, just like null, so callers test this
// before asking for an object's type.
bool IsAbsentObj(const SDF::Obj* obj) { return !obj || (obj->IsIndirect() && obj->IsFree()); }

// There is no check here: the caller must pass a non-null string object.
std::string PdfTextUtf8(const SDF::Obj* str) {
  UString text;
  str->GetAsPDFText(text);
  return text.ConvertToUtf8();
}

UString GetJavaScriptText(const SDF::Obj* js) {
  if (IsAbsentObj(js)) return UString();
  if (js->IsString()) {
    UString text;
    js->GetAsPDFText(text);
    return text;
  }
  if (js->IsStream()) {
    std::unique_ptr<Filters::Filter> decoded = js->GetDecodedStream();
    if (!decoded) return UString();
    std::vector<UInt8> bytes;
    bytes.reserve(4096);
    Filters::FilterReader(decoded.get()).ReadAll(bytes, 4096);
    if (bytes.empty()) return UString();
    return UString(reinterpret_cast<const char*>(bytes.data()), static_cast<Int32>(bytes.size()),
                   TextEncoding::kPDFText);
  }
  return UString();
}

std::string GetActionJavaScript(const SDF::Obj* action) {
  if (IsAbsentObj(action) || !action->IsDict()) return std::string();
  const SDF::Obj* js = const_cast<SDF::Obj*>(action)->FindObj("JS");
  if (!js) return std::string();
  return GetJavaScriptText(js).ConvertToUtf8();
}

namespace {

bool IsJavaScriptAction(SDF::Obj* action) {
  if (IsAbsentObj(action) || !action->IsDict()) return false;
  SDF::Obj* s = action->FindObj("S");
  return !IsAbsentObj(s) && s->IsName() && std::string(s->GetName()) == "JavaScript";
}

}  // namespace

std::vector<UString> ExtractJavaScriptNameTreeActions(const PDF::PDFDoc& doc) {
  std::vector<UString> scripts;
  // An exception during the walk becomes a warning, and the scripts gathered before it are still
  // returned.
  try {
    SDF::Obj* trailer = doc.GetSDFDoc() ? doc.GetSDFDoc()->GetTrailer() : nullptr;
    SDF::Obj* root = trailer ? trailer->FindObj("Root") : nullptr;
    if (IsAbsentObj(root) || !root->IsDict()) return scripts;
    SDF::Obj* names = root->FindObj("Names");
    if (IsAbsentObj(names) || !names->IsDict()) return scripts;
    SDF::Obj* tree_root = names->FindObj("JavaScript");
    if (IsAbsentObj(tree_root) || !tree_root->IsDict()) return scripts;
    SDF::NameTree tree(tree_root);
    const SDF::NTreeNode end = SDF::NTreeNode::MakeEnd();
    for (SDF::NTreeNode it = tree.GetIterator(); it != end; ++it) {
      SDF::Obj* action = it.Value();
      if (!IsJavaScriptAction(action)) continue;
      SDF::Obj* js = action->FindObj("JS");
      // A JS entry that is neither string nor stream still adds an empty script.
      if (js) scripts.push_back(GetJavaScriptText(js));
    }
  } catch (const Common::Exception& e) {
    KYV_WARN("false", e.GetMessage());
  }
  return scripts;
}

std::string ValueToJsonText(const SDF::Obj* value) {
  if (IsAbsentObj(value)) return std::string();
  if (value->IsString()) return PdfTextUtf8(value);
  if (value->IsNumber()) {
    // Default stream formatting drops trailing zeros, so 2.50 becomes "2.5".
    std::ostringstream out;
    out << value->GetNumber();
    return out.str();
  }
  if (value->IsName()) return value->GetName();
  if (value->IsBool()) return value->GetBool() ? "true" : "false";
  // Arrays, dictionaries and other types give the same empty text as an absent value.
  return std::string();
}

SDF::Obj* FindNamedFieldNode(SDF::Obj* node) {
  std::set<const SDF::Obj*> seen;
  // The set ends the climb when a damaged Parent chain loops back to a visited node.
  while (!IsAbsentObj(node) && node->IsDict() && seen.insert(node->GetDirect(true)).second) {
    SDF::Obj* holder = node;
    if (PDF::acroforms::HasPartialName(node) && PDF::acroforms::FindInheritableAttribute(holder, "FT")) {
      return node;
    }
    node = node->FindObj("Parent");
  }
  return nullptr;
}

// The nearest action wins. An AA dictionary without the key does not stop the climb: if a node's
// AA has only F and its parent's has K, asking for K returns the parent's action.
SDF::Obj* FindTriggerAction(SDF::Obj* node, const char* key) {
  std::set<const SDF::Obj*> seen;
  while (!IsAbsentObj(node) && node->IsDict() && seen.insert(node->GetDirect(true)).second) {
    SDF::Obj* aa = node->FindObj("AA");
    if (!IsAbsentObj(aa) && aa->IsDict()) {
      if (SDF::Obj* action = aa->FindObj(key)) return action;
    }
    node = node->FindObj("Parent");
  }
  return nullptr;
}

}  // namespace js
}  // namespace kyv
