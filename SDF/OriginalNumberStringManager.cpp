/*
 * Recovers a number's source characters by parsing its indirect object again and following the
 * number's own path through the copy. GetOriginalNumberString keeps the last copy and its parser,
 * so that questions about numbers of one object in a row cost one parse; it works under the
 * document's lock, and Forget drops the copy. The two parser classes replace PushNumber, so the
 * copy's numbers are OriginalStringNumber objects. HasSignatureValues stands apart from this: it
 * walks the form's fields and stops at the first one that holds a signature.
 */
#include "SDF/OriginalNumberStringManager.h"

#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "Common/DiagnosticHooks.h"
#include "Common/Exception.h"
#include "Common/RecursiveLock.h"
#include "SDF/DirectPath.h"
#include "SDF/DocImpl.h"
#include "SDF/FieldTree.h"
#include "SDF/Indirect.h"
#include "SDF/Name.h"
#include "SDF/NameId.h"
#include "SDF/Obj.h"
#include "SDF/ObjEquality.h"
#include "SDF/OriginalStringNumber.h"

namespace kyv {
namespace SDF {

KeepOriginalStringObjStmParser::KeepOriginalStringObjStmParser(Obj* object_stream, DocImpl* doc)
    : ObjStmParser(object_stream, doc, false) {}

// Pushes a whole object in place of the stack's compact number, which has room for the value but
// not for the text. m_token must still hold the number's characters here.
void KeepOriginalStringObjStmParser::PushNumber(double value) {
  m_operand_stack.PushObj(
      new OriginalStringNumber(value, m_token.c_str(), static_cast<UInt32>(m_token.size())));
}

KeepOriginalStringObjParser::KeepOriginalStringObjParser(DocImpl* doc, Filters::Filter* input)
    : ObjParser(doc, input) {}

void KeepOriginalStringObjParser::PushNumber(double value) {
  m_operand_stack.PushObj(
      new OriginalStringNumber(value, m_token.c_str(), static_cast<UInt32>(m_token.size())));
}

void KeepOriginalStringObjParser::LoadCompressedObject(Indirect& indirect, Obj* object_stream) {
  KeepOriginalStringObjStmParser parser(object_stream, mp_doc);
  while (!parser.AtEnd()) {
    // The stream's objects are passed over unparsed until the number fits. If a number is listed
    // twice, the first entry is taken.
    if (static_cast<UInt32>(parser.GetCurrentObjNum()) != indirect.GetObjNum()) {
      parser.SkipPair();
      continue;
    }
    if (Obj* object = parser.GetNextObj()) {
      indirect.SetRefObj(object, true);
    } else {
      indirect.SetField1(Indirect::kEntryFree);
    }
    return;
  }
  KYV_THROW("false", "Could not locate expected object in object stream");
}

OriginalNumberStringManager::OriginalNumberStringManager() = default;

OriginalNumberStringManager::~OriginalNumberStringManager() { Forget(); }

// Keeps m_parser, mp_doc and mp_input, so that the next object of the same document needs no new
// parser. Views handed out by GetOriginalNumberString end here, since they point into the copy.
void OriginalNumberStringManager::Forget() noexcept {
  if (mp_copy) {
    // The copy is in no table: its value goes with it.
    try {
      // Unload may throw, and an exception leaving a noexcept function would end the process.
      mp_copy->Unload();
    } catch (...) {
    }
    delete mp_copy;
    mp_copy = nullptr;
  }
  mp_owner = nullptr;
}

namespace {

// The object at `path` below `root`; null when a step does not fit.
const Obj* Follow(const Obj* root, const std::vector<DirectPathStep>& path) {
  const Obj* node = root;
  for (const DirectPathStep& step : path) {
    // A path runs inside one indirect object, so a reference met on the way means that the copy
    // has another shape than the object in memory.
    if (!node || node->IsIndirect()) return nullptr;
    if (step.kind == kArray) {
      if (!node->IsArray() || step.index < 0 || step.index >= node->Size()) return nullptr;
      node = node->GetAt(step.index);
    } else {
      if (!node->IsDict() && !node->IsStream()) return nullptr;
      node = const_cast<Obj*>(node)->FindObj(Name(step.key.c_str()));
    }
  }
  return node;
}

}  // namespace

bool OriginalNumberStringManager::GetOriginalNumberString(const Obj* number, StringRef& text) {
  try {
    if (!number) return false;
    const Indirect* owner = number->GetIndirect();
    // Without an owner at a known file offset there is nothing to parse again.
    if (!owner || !owner->IsIndirect() || owner->GetOffset() == 0) return false;
    DocImpl* doc = owner->GetDocImpl();
    if (!doc) return false;
    Common::RecursiveLockGuard lock(doc->GetLock());

    if (owner != mp_owner || !m_parser || !mp_copy) {
      Forget();
      // Takes over the owner's place, numbers and kind bits; its other state bits are masked off.
      mp_copy = new Indirect(doc, nullptr, owner->GetOffset(), owner->GetObjNum(),
                             owner->GetGenField(),
                             static_cast<UInt8>(owner->GetState() & Indirect::kKindMask), false);
      mp_owner = owner;
      Filters::Filter* input = doc->GetInputFilter();
      if (!m_parser || doc != mp_doc || input != mp_input) {
        // The old parser goes before the new one is built, because its destructor still commits
        // its stream.
        m_parser.reset();
        m_parser = std::make_unique<KeepOriginalStringObjParser>(doc, input);
        mp_doc = doc;
        mp_input = input;
      }
      ++m_parse_count;
      // If this throws, the handler below calls Forget, so a half-read copy is not taken for a
      // finished one by the next call.
      m_parser->GetObj(*mp_copy);
    }

    if (mp_copy->IsFree()) return false;
    std::vector<DirectPathStep> path;
    // For the third number of the array [0 0 612.0 792] the path ends in index 2, and the copy's
    // element 2 supplies "612.0".
    FindDirectPath(*number, path);
    const Obj* found = Follow(mp_copy->GetValue(), path);
    const OriginalStringNumber* original = dynamic_cast<const OriginalStringNumber*>(found);
    if (!original) return false;
    // A number changed since loading must not get its old text: with 500 now in place of 612.0 the
    // answer is false.
    if (!number->IsEqual(original, true, nullptr)) return false;
    text = original->GetOriginalText();
    return true;
  } catch (...) {
    // Whatever fails, the writer falls back on the number's own form.
    Forget();
    return false;
  }
}

bool HasSignatureValues(DocImpl& doc) {
  Obj* fields = nullptr;
  try {
    Obj* root = doc.GetRoot();
    Obj* form = root ? root->FindObj(NameId::AcroForm) : nullptr;
    fields = Obj::IsDict(form) ? form->FindObj(NameId::Fields) : nullptr;
  } catch (const Common::Exception&) {
    return false;
  }
  for (PDF::FieldIterator it(fields); !it.AtEnd(); it.Next()) {
    // One broken field must not hide a signed one after it, nor fail the
    // save that asks.
    try {
      Obj* leaf = it.GetCurrentNode();
      Obj* holder = leaf;
      Obj* type = PDF::acroforms::FindInheritableAttribute(holder, "FT");
      if (!Obj::IsName(type) || std::strcmp(type->GetName(), "Sig") != 0) continue;
      Obj* field = leaf;
      // A leaf without a partial name of its own is judged through its parent, where the field is
      // then expected.
      if (!PDF::acroforms::HasPartialName(leaf)) {
        Obj* parent = leaf->FindObj("Parent");
        field = Obj::IsDict(parent) ? parent : nullptr;
      }
      // Caught below in the same pass, so it becomes a soft check and the loop goes on.
      if (!field) KYV_THROW("mp_field_dict_obj && mp_field_dict_obj->IsDict()", "Field dictionary is invalid");
      if (HoldsCryptographicSignature(field)) return true;
    } catch (const Common::Exception& e) {
      Common::OnSoftCheckFailed(e.GetCondition(), e.GetLineNumber(), e.GetFileName(),
                                e.GetFunction(), e.GetMessage());
    }
  }
  return false;
}

}  // namespace SDF
}  // namespace kyv
