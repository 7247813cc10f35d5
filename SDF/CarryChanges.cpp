/*
 * Brings the changes of one document into another that shares its first entries.
 * CarryChangedObjects merges pending entries, checks every changed shared entry and lists the
 * containers to refill. It then imports the new entries in order, and refills the listed
 * containers last. One CarryCloner serves both copying steps, so references are resolved by the
 * same rule throughout.
 */
#include "SDF/CarryChanges.h"

#include <cstring>
#include <memory>
#include <utility>
#include <vector>

#include "Common/Exception.h"
#include "Common/RecursiveLock.h"
#include "SDF/DocImpl.h"
#include "SDF/FileStream.h"
#include "SDF/ImportObjCloners.h"
#include "SDF/Indirect.h"
#include "SDF/Name.h"
#include "SDF/SDFDoc.h"
#include "SDF/StreamDataWriter.h"

namespace kyv {
namespace SDF {

namespace {

// Copies whose references to the file's own objects name the destination's
// entries of the same numbers.
class CarryCloner : public ImportObjClonerBase {
public:
  CarryCloner(DocImpl* destination, UInt32 shared_size)
      : ImportObjClonerBase(destination), m_shared_size(shared_size) {}

protected:
  bool ShouldSkip(const Obj*, const Obj*) const override { return false; }
  Obj* StandIn(const Indirect& source) const override {
    const UInt32 num = source.GetObjNum();
    return num < m_shared_size ? GetDestination()->GetObj(num) : nullptr;
  }

private:
  UInt32 m_shared_size;
};

// Returns false so that a check can store its reason and leave in one statement.
bool Refuse(std::string* why, std::string text) {
  if (why) *why = std::move(text);
  return false;
}

bool Changed(const Indirect* entry) { return entry && (entry->IsModified() || entry->IsDirty()); }

// What AddObj would take before growing the table.
bool FreeListEmpty(DocImpl& doc) {
  // Entry 0 heads the free list and its offset is the next free number; zero, or a number outside
  // the table, means nothing is free.
  const Indirect* head = doc.m_xref.Find(0);
  const UInt64 next = head ? head->GetOffset() : 0;
  return next == 0 || next >= doc.m_xref.Size();
}

// The value of a changed shared entry and of its counterpart, when both
// are dictionaries or both arrays (no streams); else null.
Obj* ContainerOf(Indirect* entry) {
  Obj* value = entry->GetRefObj();
  if (!value || value->IsStream()) return nullptr;
  return value->IsDict() || value->IsArray() ? value : nullptr;
}

// Whether two direct values read alike, their references naming the same
// shared entries; anything deeper than `depth` allows reads as unlike.
bool SameValue(const Obj* a, const Obj* b, UInt32 shared_size, int depth) {
  if (!a || !b || depth > ImportObjClonerBase::kMaxNesting) return false;
  if (a->IsIndirect() || b->IsIndirect()) {
    // Numbers from the shared size on are given by each document for itself, so equal numbers
    // there do not mean the same object.
    return a->IsIndirect() && b->IsIndirect() && a->GetObjNum() == b->GetObjNum() && a->GetObjNum() < shared_size;
  }
  if (a->GetType() != b->GetType() || a->IsStream() || b->IsStream()) return false;
  if (a->IsDict()) {
    // With equal sizes, finding each key of one dictionary in the other is enough, and no second
    // pass is needed.
    if (a->Size() != b->Size()) return false;
    for (DictConstIterator it = a->DictBegin(); it != a->DictEnd(); ++it) {
      const Obj* other = const_cast<Obj*>(b)->FindObj(*it->first);
      if (!SameValue(it->second, other, shared_size, depth + 1)) return false;
    }
    return true;
  }
  if (a->IsArray()) {
    if (a->Size() != b->Size()) return false;
    for (int i = 0; i < a->Size(); ++i) {
      if (!SameValue(a->GetAt(i), b->GetAt(i), shared_size, depth + 1)) return false;
    }
    return true;
  }
  if (a->IsNull()) return true;
  if (a->IsBool()) return a->GetBool() == b->GetBool();
  if (a->IsNumber()) return a->GetNumber() == b->GetNumber();
  if (a->IsName()) return std::strcmp(a->GetName(), b->GetName()) == 0;
  if (a->IsString()) {
    // Empty strings match without their buffers being handed to memcmp.
    return a->Size() == b->Size() && (a->Size() == 0 || std::memcmp(a->GetBuffer(), b->GetBuffer(), size_t(a->Size())) == 0);
  }
  return false;
}

// A stream waiting for its deflated bytes gets them, so that it travels as
// the file would hold it.
void SettleStream(Indirect* entry) {
  Obj* value = entry->GetRefObj();
  if (!value || !value->IsStream()) return;
  if (auto* stream = dynamic_cast<FileStream*>(value); stream && stream->GetDeferredDeflate()) {
    StreamDataWriter::SettleDeflate(*stream);
  }
}

}  // namespace

bool CarryChangedObjects(SDFDoc& into, SDFDoc& from, UInt32 shared_size, std::string* why,
                         const std::set<UInt32>* left, const std::vector<UInt32>* order) {
  if (&into == &from) return Refuse(why, "A document cannot take its own changes");
  DocImpl& to = *into.GetImpl();
  DocImpl& source = *from.GetImpl();
  // Both merges come before the sizes are read, because those sizes decide which numbers the
  // carried objects must get.
  to.MergePendingEntries();
  source.MergePendingEntries();
  const UInt32 to_size = to.m_xref.Size();
  const UInt32 from_size = source.m_xref.Size();
  if (shared_size == 0 || to_size < shared_size || from_size < shared_size) {
    return Refuse(why, "The documents do not hold the shared table");
  }
  if (Changed(source.m_xref.Find(0))) return Refuse(why, "The trailer was changed");
  // Checked only when there are new entries, since refilling existing containers needs no new
  // numbers at the top level.
  if (from_size > shared_size && !FreeListEmpty(to)) {
    return Refuse(why, "New objects would take free numbers out of order");
  }
  if (order) {
    std::vector<bool> listed(from_size - shared_size, false);
    // The right length and no repeats together prove that each new entry is listed. With a shared
    // size of 100 and a source size of 103, the order 102, 100, 101 passes, while 101, 101, 102 is
    // refused at the second 101.
    if (order->size() != listed.size()) return Refuse(why, "The order does not list every new object");
    for (const UInt32 n : *order) {
      if (n < shared_size || n >= from_size || listed[n - shared_size]) {
        return Refuse(why, "The order does not list every new object once");
      }
      listed[n - shared_size] = true;
    }
  }

  // Every refusal is found before anything is changed.
  struct Replaced {
    Obj* target;
    Obj* value;
  };
  std::vector<Replaced> replaced;
  // Starts at 1 because entry 0 was already checked as the trailer.
  for (UInt32 n = 1; n < shared_size; ++n) {
    Indirect* changed = source.m_xref.Find(n);
    if (!Changed(changed) || (left && left->count(n))) continue;
    Indirect* own = to.m_xref.Find(n);
    const std::string named = "Object " + std::to_string(n);
    if (!own) return Refuse(why, named + " is missing");
    if (Changed(own)) {
      // Both sides must be in use before their values are compared; equal values leave nothing to
      // carry.
      if (!changed->IsFree() && !own->IsFree() &&
          SameValue(changed->GetRefObj(), own->GetRefObj(), shared_size, 0)) {
        continue;
      }
      return Refuse(why, named + " was changed by both documents");
    }
    if (changed->IsFree() || own->IsFree() || changed->GetGenNum() != own->GetGenNum()) {
      return Refuse(why, named + " was freed or made again");
    }
    Obj* value = ContainerOf(changed);
    Obj* target = ContainerOf(own);
    // ContainerOf gives null for streams and simple values, so a changed shared stream is refused
    // even when both sides are streams.
    if (!value || !target || value->IsDict() != target->IsDict()) {
      return Refuse(why, named + " changed in a way that cannot travel");
    }
    replaced.push_back({target, value});
  }

  CarryCloner cloner(&to, shared_size);
  for (UInt32 k = 0; k < from_size - shared_size; ++k) {
    const UInt32 n = order ? (*order)[k] : shared_size + k;
    Indirect* made = source.m_xref.Find(n);
    Obj* copy = nullptr;
    if (!made || made->IsFree()) {
      copy = into.CreateIndirectNull();
    } else {
      SettleStream(made);
      copy = cloner.Import(nullptr, made);
    }
    // With a destination size of 110 and the order 102, 100, 101, object 102 must become 110, 100
    // become 111 and 101 become 112. Anything else would break the numbering promised to the
    // caller, so it throws, and copies already made remain.
    if (!copy || copy->GetObjNum() != to_size + k) {
      KYV_THROW("number in order", "A carried object took a number out of order");
    }
  }
  // Refilling waits until the new entries have their numbers, so nothing imported here can take
  // one of them.
  for (const Replaced& r : replaced) {
    if (r.target->IsDict()) {
      std::vector<Name> keys;
      // The keys are copied out first, because erasing while iterating would change the dictionary
      // under the iterator.
      for (DictIterator it = r.target->DictBegin(); it != r.target->DictEnd(); ++it) keys.push_back(*it->first);
      for (const Name& key : keys) r.target->Erase(key);
      for (DictIterator it = r.value->DictBegin(); it != r.value->DictEnd(); ++it) {
        // The source container is passed as the parent, and a null import leaves its key out.
        if (Obj* copy = cloner.Import(r.value, it->second)) r.target->Put(*it->first, copy);
      }
    } else {
      // Erasing from the end keeps the remaining indices valid: three elements go as 2, 1, 0.
      for (int i = r.target->Size(); i > 0; --i) r.target->EraseAt(i - 1);
      for (int i = 0; i < r.value->Size(); ++i) {
        if (Obj* copy = cloner.Import(r.value, r.value->GetAt(i))) r.target->PushBack(copy);
      }
    }
  }
  cloner.Drain();
  return true;
}

}  // namespace SDF
}  // namespace kyv
