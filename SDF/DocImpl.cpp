#include "SDF/DocImpl.h"

#include <cstdio>
#include <ctime>

#include "Common/Exception.h"
#include "Filters/Filter.h"
#include "SDF/Dict.h"
#include "SDF/Indirect.h"
#include "SDF/Name.h"
#include "SDF/Null.h"
#include "SDF/SDFDoc.h"
#include "SDF/SecurityHandler.h"
#include "SDF/Str.h"
#include "SDF/iObjLoader.h"
#include "SDF/iResourceCache.h"

namespace kyv {
namespace SDF {

namespace {

constexpr char kProducer[] = "Tovalis Korvane, V11.9086";

// The current local time in PDF date form: D:YYYYMMDDHHmmSS followed by the
// offset from universal time (Z, or +HH'mm' / -HH'mm').
std::string CurrentPDFDate() {
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  char text[64];
  const long offset_minutes = local.tm_gmtoff / 60;
  int n = std::snprintf(text, sizeof text, "D:%04d%02d%02d%02d%02d%02d", local.tm_year + 1900,
                        local.tm_mon + 1, local.tm_mday, local.tm_hour, local.tm_min,
                        local.tm_sec);
  if (offset_minutes == 0) {
    std::snprintf(text + n, sizeof text - static_cast<size_t>(n), "Z");
  } else {
    const long magnitude = offset_minutes < 0 ? -offset_minutes : offset_minutes;
    std::snprintf(text + n, sizeof text - static_cast<size_t>(n), "%c%02ld'%02ld'",
                  offset_minutes < 0 ? '-' : '+', magnitude / 60, magnitude % 60);
  }
  return text;
}

}  // namespace

DocImpl::DocImpl(SDFDoc* owner) : m_owner(owner) {
  m_shared_null.reset(new Null(true));
  // The placeholder holds the shared Null without becoming its owner.
  m_null_indirect.reset(new Indirect(this, nullptr, 0, 0, 0, Indirect::kEntryInUse, false));
  m_null_indirect->SetRefObj(m_shared_null.get(), false);
  if (m_owner) m_owner->m_impl = this;
  CreateNewDocument();
}

DocImpl::~DocImpl() {
  m_closing = true;
  if (m_resource_cache) m_resource_cache->Clear();
  m_resource_cache.reset();
  m_obj_parser.reset();
  m_xref.Clear();
}

void DocImpl::CreateNewDocument() {
  m_xref.Reserve(256);
  Indirect* trailer = AddObj(new Dict());
  Indirect* info = AddObj(new Dict());
  trailer->Put(NameId::Info, info);

  // Entry 0 heads the free list of the classic table.
  trailer->SetField1(Indirect::kEntryFree);
  trailer->SetGenNum(65535);
  trailer->SetOffset(0);

  info->PutString(NameId::Producer, kProducer);
  const std::string date = CurrentPDFDate();
  Obj* mod_date = info->PutString(NameId::ModDate, date.c_str());
  info->PutClone(NameId::CreationDate, mod_date);
}

// ---- Object table ----

Indirect* DocImpl::GetObj(UInt32 num) {
  if (Indirect* entry = m_xref.Find(num)) return entry;
  if (m_xref.Empty()) KYV_THROW("!m_xref.empty()", "Corrupt PDF");
  return m_null_indirect.get();
}

Obj* DocImpl::GetTrailer() {
  Indirect* entry = m_xref.Find(0);
  return entry ? entry->GetRefObj() : nullptr;
}

Obj* DocImpl::GetRoot() {
  Obj* trailer = GetTrailer();
  Obj* root = trailer ? trailer->FindObj(NameId::Root) : nullptr;
  if (!root) KYV_THROW("root", "Doc root not found");
  return root;
}

Indirect* DocImpl::AddObj(Obj* value) {
  if (value && value != m_shared_null.get()) {
    SDFDoc* doc = value->GetDoc();
    if (doc == m_owner && doc) {
      // Already part of this document: nothing new is made.
      return value->GetIndirect();
    }
    if (doc) KYV_THROW("is_doc_null || d == NULL", "The object belongs to a different document");
  }

  // Reuse the head of the free list.
  if (!m_xref.Empty()) {
    Indirect* head = m_xref[0];
    const UInt64 s = head ? head->GetOffset() : 0;
    if (s != 0 && s < m_xref.Size()) {
      const UInt32 num = static_cast<UInt32>(s);
      Indirect*& slot = m_xref[num];
      if (!slot || slot->IsFree()) {
        if (!slot) {
          slot = new Indirect(this, nullptr, 0, num, 0, Indirect::kEntryInUse, true);
        } else {
          slot->SetObjNum(num);
        }
        Indirect* entry = slot;
        head->SetOffset(entry->GetOffset());
        entry->SetRefObj(value, true);
        entry->SetGenNum(static_cast<UInt16>(entry->GetGenField() + 1));
        entry->SetField1(Indirect::kEntryInUse);
        entry->SetDirty(true, nullptr);
        entry->SetOffset(0);
        return entry;
      }
    }
  }

  const UInt32 num = m_xref.Size();
  if (num > XRefTable::kMaxObjNum) KYV_THROW("num <= XRefTable::kMaxObjNum", "Bad obj num");
  Indirect* entry = new Indirect(this, value, 0, num, 0, Indirect::kEntryInUse, false);
  try {
    m_xref.PushBack(entry);
  } catch (...) {
    entry->SetRefObj(nullptr, false);
    delete entry;
    throw;
  }
  entry->SetDirty(true, nullptr);
  return entry;
}

Obj* DocImpl::LoadObj(Indirect& entry) {
  Common::RecursiveLockGuard guard(m_lock);
  if (Obj* value = entry.GetValue()) return value;
  // Loading a free object is tolerated and reported nowhere.
  if (entry.IsFree()) {
    entry.SetRefObj(m_shared_null.get(), false);
    return m_shared_null.get();
  }
  if (!m_obj_parser) {
    KYV_THROW("m_obj_parser.get() != NULL", "Document is not attached to a file");
  }
  {
    Common::RecursiveLockGuard resource_guard(m_resource_lock);
    m_obj_parser->GetObj(entry);
  }
  Obj* value = entry.GetValue();
  if (!value) KYV_THROW("obj.IsLoaded()", "The object parser stored no value");
  return value;
}

// ---- Members set from outside ----

void DocImpl::SetResourceCache(std::unique_ptr<iResourceCache> cache) {
  m_resource_cache = std::move(cache);
}

void DocImpl::SetInputFilter(std::unique_ptr<Filters::Filter> input) {
  m_input = std::move(input);
  m_new_doc = m_new_doc && !m_input;
}

void DocImpl::SetObjParser(std::unique_ptr<iObjLoader> parser) { m_obj_parser = std::move(parser); }

void DocImpl::SetInputSecurityHandler(std::unique_ptr<SecurityHandler> handler) {
  m_input_security_handler = std::move(handler);
}

void DocImpl::SetSecurityHandler(std::unique_ptr<SecurityHandler> handler) {
  m_security_handler = std::move(handler);
}

}  // namespace SDF
}  // namespace kyv
