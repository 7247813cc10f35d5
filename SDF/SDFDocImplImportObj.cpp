// Copying objects from another document into this one: the document-level
// entries over the cloners.
#include <memory>

#include "Common/Exception.h"
#include "Filters/Filter.h"
#include "Filters/FilterReader.h"
#include "SDF/Array.h"
#include "SDF/Dict.h"
#include "SDF/DocImpl.h"
#include "SDF/ImportObjCloners.h"
#include "SDF/Indirect.h"
#include "SDF/Null.h"
#include "SDF/SDFDoc.h"
#include "SDF/StreamDataWriter.h"

namespace kyv {
namespace SDF {

namespace {

// Adds a new value, releasing it when the document refuses it.
Indirect* AddNew(DocImpl& doc, Obj* value) {
  try {
    return doc.AddObj(value);
  } catch (...) {
    delete value;
    throw;
  }
}

Obj* NullFor(DocImpl& doc) {
  // Dropped references share the document's Null where there is one, instead of costing an object
  // each.
  Obj* null = doc.GetSharedNull();
  return null ? null : new Null();
}

// A copy of `obj` alone: references become null, direct containers are
// copied in turn. The nesting is that of one object, capped like the deep
// copy's.
Obj* ShallowCopy(DocImpl& doc, const Obj* obj, int depth) {
  // The outermost object has depth 0, so depths up to and including kMaxNesting are copied and the
  // next one throws. The unique_ptr of each unfinished level then releases its partial copy.
  if (depth > ImportObjClonerBase::kMaxNesting) {
    KYV_THROW("depth <= kMaxNesting", "Exceeds maximum nesting level");
  }
  if (obj->IsArray()) {
    const int size = obj->Size();
    // A negative size would become a huge capacity in the cast to unsigned.
    std::unique_ptr<Array> copy(new Array(static_cast<UInt32>(size > 0 ? size : 0)));
    for (int i = 0; i < size; ++i) {
      Obj* element = obj->GetAt(i);
      // Testing for a reference before recursing keeps the walk inside one object, so cycles
      // through references cannot trap it. For example, [1 [2 5 0 R]] becomes [1 [2 null]].
      copy->PushBack(element->IsIndirect() ? NullFor(doc) : ShallowCopy(doc, element, depth + 1));
    }
    return copy.release();
  }
  // A stream yields only a plain Dict of its entries here; ImportObj supplies the bytes.
  if (obj->IsDict() || obj->IsStream()) {
    std::unique_ptr<Dict> copy(new Dict());
    for (DictConstIterator it = obj->DictBegin(); it != obj->DictEnd(); ++it) {
      Obj* value = it->second;
      copy->Put(*it->first, value->IsIndirect() ? NullFor(doc) : ShallowCopy(doc, value, depth + 1));
    }
    return copy.release();
  }
  return obj->Clone();
}

// The object a list element stands for: the value of an indirect element
// (the source's null for a free one), else the element.
Obj* ValueOf(Obj* element) {
  if (!element->IsIndirect()) return element;
  if (element->IsFree()) {
    SDFDoc* doc = element->GetDoc();
    return doc ? static_cast<Obj*>(doc->GetImpl()->GetSharedNull()) : element;
  }
  return element->GetDirect(true);
}

}  // namespace

Indirect* DocImpl::ImportObj(Obj* obj, bool deep) {
  if (!obj) KYV_THROW("obj != NULL", "A NULL pointer can't be imported");
  Obj* value = obj->IsIndirect() ? obj->GetDirect(true) : obj;
  // An entry that yields no value is imported as a Null.
  if (!value) value = GetSharedNull();
  SDFDoc* source_doc = obj->GetDoc();
  // Scalars hold no references, and an object without a document has no source entries to look up,
  // so a clone is enough and deep makes no difference.
  if (!source_doc || !value->IsContainer()) return AddNew(*this, value->Clone());

  if (deep) {
    ImportObjClonerSet cloner(this);
    Obj* result = nullptr;
    if (value->IsStream()) {
      // A stream is imported through its source entry, looked up by number, even when the caller
      // passed the stream value itself.
      result = cloner.Import(nullptr, source_doc->GetObj(value->GetIndirect()->GetObjNum()));
    } else if (obj->IsIndirect()) {
      result = cloner.Import(nullptr, obj);
    } else {
      // A direct container has no source entry, so its copy comes back without one and gets it
      // here; GetIndirect below relies on that.
      result = AddNew(*this, cloner.Import(nullptr, value));
    }
    cloner.Drain();
    return result->GetIndirect();
  }

  std::unique_ptr<Obj> copy(ShallowCopy(*this, value, 0));
  if (value->IsStream()) {
    // The bytes stay encoded so that they still match a direct Filter entry copied into the
    // dictionary.
    std::unique_ptr<Filters::Filter> raw = value->GetRawStream(true);
    Filters::FilterReader reader(raw.get());
    return StreamDataWriter::CreateIndirect(*m_owner, reader, static_cast<Dict*>(copy.release()));
  }
  // The unique_ptr keeps the copy until AddObj has accepted it, so a throw releases it exactly
  // once.
  Indirect* result = AddObj(copy.get());
  copy.release();
  return result;
}

std::vector<Indirect*> DocImpl::ImportObjs(const std::vector<Obj*>& objs,
                                           const std::set<Obj*>* skip) {
  SDFDoc* source_doc = nullptr;
  if (!objs.empty()) {
    if (!objs.back()) {
      KYV_THROW("obj_list.back() != NULL", "A NULL pointer encountered in the object import list");
    }
    // The last element sets the source document, and ImportObjHelper holds every element to it. An
    // empty list leaves it null, which does no harm because the helper's loop then never runs.
    source_doc = objs.back()->GetDoc();
    if (!source_doc) KYV_THROW("src_doc != NULL", "An import object does not belong to a document");
  }
  ImportObjClonerSet cloner(this);
  cloner.mp_skip = skip;
  return ImportObjHelper(objs, cloner, source_doc);
}

std::vector<Indirect*> DocImpl::ImportObjHelper(const std::vector<Obj*>& objs,
                                                ImportObjClonerBase& cloner, SDFDoc* source_doc) {
  std::vector<Indirect*> result;
  result.reserve(objs.size());
  for (Obj* element : objs) {
    if (!element) KYV_THROW("*itr != NULL", "A NULL pointer encountered in the object import list");
    if (element->GetDoc() != source_doc) {
      KYV_THROW("src_doc == (*itr)->GetDoc()",
                "All import objects must belong to the same source document");
    }
    Obj* value = ValueOf(element);
    if (!value->IsContainer()) {
      // Each scalar element gets an entry of its own, even when the same one is listed twice. A
      // free element arrives as the source's Null and takes this path too, so the result keeps one
      // entry per element, in list order.
      result.push_back(AddNew(*this, value->Clone()));
      continue;
    }
    Obj* copy = nullptr;
    if (value->IsStream()) {
      copy = cloner.Import(nullptr, source_doc->GetObj(value->GetIndirect()->GetObjNum()));
    } else if (element->IsIndirect()) {
      copy = cloner.Import(nullptr, element);
    } else {
      Obj* direct = cloner.Import(nullptr, element);
      // Import gives null for an object in the skip set; the test keeps that null from AddNew and
      // leaves it to the check below.
      if (direct) copy = AddNew(*this, direct);
    }
    if (!copy) {
      KYV_THROW("copy_root_obj", "Obj is in both Import list and Skip list - cannot proceed.");
    }
    // Drained per element, so that what this import left waiting is worked off before the next
    // element starts.
    cloner.Drain();
    result.push_back(copy->GetIndirect());
  }
  return result;
}

}  // namespace SDF
}  // namespace kyv
