/*
 * Copies objects between documents in two phases: Import gives an indirect object a placeholder
 * and queues it, and Drain later loads the source value and fills the placeholder, which may queue
 * more. Direct values are rebuilt recursively on the spot. m_copies and m_sources link the two
 * sides; the first is keyed by object number alone, so both serve one source document at a time.
 * Sources that cannot be loaded become null and are reported, and the copying goes on.
 */
#include "SDF/ImportObjCloners.h"

#include <cstring>
#include <memory>
#include <string>

#include "Common/DiagnosticHooks.h"
#include "Common/Exception.h"
#include "Common/RecursiveLock.h"
#include "Filters/Filter.h"
#include "Filters/FilterReader.h"
#include "SDF/Array.h"
#include "SDF/Dict.h"
#include "SDF/DocImpl.h"
#include "SDF/Indirect.h"
#include "SDF/Name.h"
#include "SDF/Null.h"
#include "SDF/SDFDoc.h"
#include "SDF/StreamDataWriter.h"

namespace kyv {
namespace SDF {

namespace {

// Diagnostic code of a source object copied as null because it cannot be read.
constexpr Int32 kUnreadableImportCode = 2502;

void ReportUnreadable(UInt32 num, const char* what, const char* detail) {
  const std::string message = "Object " + std::to_string(num) + " " + what;
  Common::ReportToSink(kUnreadableImportCode, message.c_str(), detail);
}

// An object stream's dictionary whose /N or /First is gone no longer
// describes an object stream; its /Type would mislead readers of the copy.
bool IsStaleObjStmType(Obj* source_dict, Obj* type) {
  Obj* value = type ? type->GetDirect(true) : nullptr;
  if (!value || !value->IsName() || std::strcmp(value->GetName(), "ObjStm") != 0) return false;
  return !source_dict->FindObj(Name(NameId::N)) || !source_dict->FindObj(Name(NameId::First));
}

// Counts one level of direct nesting while it lives. The constructor takes its increment back
// before throwing, because no destructor runs for an object whose constructor threw. With
// kMaxNesting at 1000, level 1000 passes and level 1001 throws.
class DepthGuard {
public:
  explicit DepthGuard(int& depth) : m_depth(depth) {
    if (++m_depth > ImportObjClonerBase::kMaxNesting) {
      --m_depth;
      KYV_THROW("depth <= kMaxNesting", "Exceeds maximum nesting level");
    }
  }
  ~DepthGuard() { --m_depth; }

private:
  int& m_depth;
};

}  // namespace

ImportObjClonerBase::ImportObjClonerBase(DocImpl* destination) : m_destination(destination) {}

ImportObjClonerBase::~ImportObjClonerBase() = default;

void ImportObjClonerBase::NoteSourceDoc(SDFDoc* doc) {
  if (!doc || doc == m_source_doc) return;
  if (m_source_doc) {
    // Finish what the old source left pending before its numbers go.
    Drain();
    m_copies.clear();
    m_sources.clear();
  }
  // Set only after Drain: the imports it runs come back here with the old document and must still
  // find it current.
  m_source_doc = doc;
}

Indirect* ImportObjClonerBase::AddNullCopy() {
  Obj* null = m_destination->GetSharedNull();
  if (!null) null = new Null();
  return m_destination->AddObj(null);
}

Obj* ImportObjClonerBase::Import(Obj* parent, Obj* obj) {
  if (!obj) return nullptr;
  if (ShouldSkip(parent, obj)) {
    // A skipped object that already belongs to the destination is returned as itself. The second
    // GetDoc test keeps two null documents from counting as a match.
    return obj->GetDoc() == m_destination->GetOwner() && obj->GetDoc() ? obj : nullptr;
  }
  if (obj->IsIndirect()) return ImportIndirect(*static_cast<Indirect*>(obj));
  if (!obj->IsContainer()) return obj->Clone();

  DepthGuard guard(m_depth);
  if (obj->IsArray()) {
    const int size = obj->Size();
    std::unique_ptr<Array> copy(new Array(static_cast<UInt32>(size > 0 ? size : 0)));
    for (int i = 0; i < size; ++i) {
      Obj* element = Import(obj, obj->GetAt(i));
      // A left-out element leaves no gap: [a, skipped, c] becomes [a, c], so later indices shift
      // down.
      if (element) copy->PushBack(element);
    }
    return copy.release();
  }
  if (obj->IsDict()) {
    std::unique_ptr<Dict> copy(new Dict());
    for (DictIterator it = obj->DictBegin(); it != obj->DictEnd(); ++it) {
      Obj* value = Import(obj, it->second);
      if (value) copy->Put(*it->first, value);
    }
    return copy.release();
  }
  if (!obj->IsStream()) return nullptr;
  return ImportStreamValue(obj);
}

Obj* ImportObjClonerBase::ImportIndirect(Indirect& source) {
  // Must come before the lookup, or object 12 of a second document would find the copy made for
  // object 12 of the first.
  NoteSourceDoc(source.GetDoc());
  const UInt32 num = source.GetObjNum();
  auto known = m_copies.find(num);
  if (known != m_copies.end()) return known->second;
  if (Obj* stand_in = StandIn(source)) {
    m_copies[num] = stand_in;
    return stand_in;
  }

  Indirect* copy = nullptr;
  bool pending = true;
  if (source.IsFree()) {
    copy = AddNullCopy();
    pending = false;
  } else {
    bool is_stream = false;
    try {
      is_stream = source.IsStream();
    } catch (const std::exception&) {
      // An object that cannot be loaded is copied as null below, when its
      // value is asked for.
      is_stream = false;
    }
    if (is_stream) {
      try {
        // The data is copied now, decrypted but with its filters still applied, so the source's
        // /Filter entry still describes it. The new dictionary gets the source's entries later,
        // when Drain reaches ImportStreamValue.
        std::unique_ptr<Filters::Filter> raw = source.GetRawStream(true);
        Filters::FilterReader reader(raw.get());
        copy = StreamDataWriter::CreateIndirect(*m_destination->GetOwner(), reader, new Dict());
      } catch (const std::exception& e) {
        const auto* ke = dynamic_cast<const Common::Exception*>(&e);
        ReportUnreadable(num, "has stream data that cannot be read; copied as null",
                         ke ? ke->GetMessage() : e.what());
        copy = AddNullCopy();
        pending = false;
      }
    } else {
      copy = m_destination->AddObj(nullptr);
    }
  }
  if (pending) m_pending.push_back(copy);
  // Recorded before the value is imported, so an object that refers back to itself finds this copy
  // instead of starting another.
  m_copies[num] = copy;
  m_sources[copy] = &source;
  return copy;
}

// Finds the copy ImportIndirect made for the stream's owner and fills its dictionary from the
// source. The result is the stream the copy already holds, not a new one; null means that there is
// no owner, no known copy, or a copy without a stream.
Obj* ImportObjClonerBase::ImportStreamValue(Obj* stream) {
  Indirect* owner = stream->GetIndirect();
  auto known = owner ? m_copies.find(owner->GetObjNum()) : m_copies.end();
  if (known == m_copies.end()) return nullptr;
  Obj* target = known->second->GetDirect(false);
  if (!target || !target->IsStream()) return nullptr;
  for (DictIterator it = stream->DictBegin(); it != stream->DictEnd(); ++it) {
    const char* key = it->first->GetName();
    // The writer computes /Length for the data it writes.
    if (std::strcmp(key, "Length") == 0) continue;
    if (std::strcmp(key, "Type") == 0 && IsStaleObjStmType(stream, it->second)) continue;
    Obj* value = Import(stream, it->second);
    if (value) target->Put(*it->first, value);
  }
  return target;
}

void ImportObjClonerBase::Drain() {
  while (!m_pending.empty()) {
    Indirect* placeholder = m_pending.back();
    m_pending.pop_back();
    auto source_it = m_sources.find(placeholder);
    if (source_it == m_sources.end()) continue;
    // Import may push more placeholders during this pass, so the loop ends only when nothing new
    // turns up.
    Obj* source = const_cast<Obj*>(source_it->second);
    Obj* value = nullptr;
    try {
      value = source->GetDirect(true);
    } catch (const std::exception& e) {
      const auto* ke = dynamic_cast<const Common::Exception*>(&e);
      ReportUnreadable(source->GetObjNum(), "cannot be read; copied as null",
                       ke ? ke->GetMessage() : e.what());
      value = nullptr;
    }
    if (!value) {
      placeholder->SetRefObj(m_destination->GetSharedNull(), true);
      continue;
    }
    Obj* copy = Import(nullptr, value);
    if (!copy) {
      // Left out by the skip collections: an empty value must not stay.
      if (!placeholder->GetValue()) placeholder->SetRefObj(m_destination->GetSharedNull(), true);
      continue;
    }
    {
      Common::RecursiveLockGuard lock(m_destination->GetLock());
      // The stream copy is both the current and the new value: detach it
      // without releasing it, then set it again with its tree associated.
      placeholder->SetRefObj(nullptr, false);
      placeholder->SetRefObj(copy, true);
    }
    placeholder->SetOffset(0);
  }
}

Obj* ImportObjClonerBase::GetCopy(const Obj* obj) const {
  if (!obj || !obj->IsIndirect()) return nullptr;
  // Numbers repeat between documents, so an object of another document must not be looked up by
  // number.
  if (m_source_doc && obj->GetDoc() != m_source_doc) return nullptr;
  auto it = m_copies.find(obj->GetObjNum());
  return it == m_copies.end() ? nullptr : it->second;
}

Obj* ImportObjClonerBase::GetSource(const Obj* copy) const {
  auto it = m_sources.find(copy);
  return it == m_sources.end() ? nullptr : const_cast<Obj*>(it->second);
}

bool ImportObjClonerSet::ShouldSkip(const Obj*, const Obj* obj) const {
  return mp_skip && mp_skip->count(const_cast<Obj*>(obj)) != 0;
}

bool ImportObjClonerMap::ShouldSkip(const Obj* parent, const Obj* obj) const {
  if (mp_skip_by_parent) {
    // The parent is the direct container itself, as Import passes it on, not the indirect object
    // holding it, so the keys must be such pointers. An object listed only under container A is
    // left out when reached from A but copied when reached from B.
    auto it = mp_skip_by_parent->find(const_cast<Obj*>(parent));
    if (it != mp_skip_by_parent->end() && it->second.count(const_cast<Obj*>(obj)) != 0) return true;
  }
  return mp_skip && mp_skip->count(const_cast<Obj*>(obj)) != 0;
}

}  // namespace SDF
}  // namespace kyv
