#include "SDF/SignatureManager.h"

#include <atomic>
#include <cstring>
#include <string>

#include "Common/Exception.h"
#include "Filters/Filter.h"
#include "Filters/FilterReader.h"
#include "Filters/FilterWriter.h"
#include "SDF/DocImpl.h"
#include "SDF/FieldTree.h"
#include "SDF/Indirect.h"
#include "SDF/Name.h"
#include "SDF/Obj.h"
#include "SDF/StdSignatureHandler.h"

namespace kyv {
namespace SDF {

namespace {

// Signed ranges are written as 32-bit numbers.
constexpr UInt64 kMaxSignedFileSize = 0xFFFFFFFFULL;
constexpr UInt32 kPiece = 4096;
const char kHexDigits[] = "0123456789ABCDEF";

Int64 PositionOf(Filters::FilterWriter& w) {
  w.Flush();
  return w.GetFilter()->Tell();
}

}  // namespace

namespace {
std::atomic<FieldLockApplier> g_field_lock_applier{nullptr};
}  // namespace

void SetFieldLockApplier(FieldLockApplier applier) noexcept { g_field_lock_applier = applier; }

void ApplyFieldLock(DocImpl& doc, Obj* acro_form, Obj* lock_dict) {
  if (!lock_dict || !lock_dict->IsDict()) return;
  Obj* action = lock_dict->FindObj("Action");
  if (!action || !action->IsName()) return;
  FieldLockApplier applier = g_field_lock_applier.load();
  if (!applier) {
    KYV_THROW("applier", "Field locks cannot be applied: the form layer is not initialised.");
  }
  applier(doc, acro_form, lock_dict);
}

SignatureManager::~SignatureManager() = default;

SignatureHandlerId SignatureManager::AddSignatureHandler(std::unique_ptr<SignatureHandler> handler) {
  if (!handler) KYV_THROW("handler", "A signature handler is required.");
  const SignatureHandlerId id = m_next_id++;
  m_handlers.emplace(id, std::move(handler));
  return id;
}

std::unique_ptr<SignatureHandler> SignatureManager::RemoveSignatureHandler(SignatureHandlerId id,
                                                                           bool destroy) {
  auto it = m_handlers.find(id);
  if (it == m_handlers.end()) return nullptr;
  std::unique_ptr<SignatureHandler> handler = std::move(it->second);
  m_handlers.erase(it);
  if (destroy) return nullptr;
  return handler;
}

SignatureHandler* SignatureManager::GetSignatureHandler(SignatureHandlerId id) const {
  auto it = m_handlers.find(id);
  return it == m_handlers.end() ? nullptr : it->second.get();
}

void SignatureManager::SetPendingSignature(SignatureHandlerId id, Obj* sig_dict, Obj* lock_dict) {
  if (!GetSignatureHandler(id)) {
    KYV_THROW("GetSignatureHandler(id)", "No signature handler is registered under ID %zu",
              static_cast<size_t>(id));
  }
  Indirect* entry = sig_dict ? sig_dict->GetIndirect() : nullptr;
  // A dictionary inside another object reports that object's entry.
  const bool top_level = entry && (static_cast<Obj*>(entry) == sig_dict || entry->GetValue() == sig_dict);
  if (!top_level || !sig_dict->IsDict()) {
    KYV_THROW("sig_dict && sig_dict->IsIndirect()",
              "The signature dictionary must be an indirect dictionary.");
  }
  if (!sig_dict->FindObj("Contents")) sig_dict->PutString("Contents", "", 0);
  PendingSignature p;
  p.m_id = id;
  p.mp_sig_dict = entry;
  p.mp_lock_dict = lock_dict;
  m_pending = p;
  m_signed_ranges.reset();
}

Obj* SignatureManager::GetPendingSignatureDict() const noexcept {
  return m_pending ? m_pending->mp_sig_dict : nullptr;
}

Obj* SignatureManager::GetPendingLockDict() const noexcept {
  return m_pending ? m_pending->mp_lock_dict : nullptr;
}

void SignatureManager::BeginSave() noexcept {
  if (m_pending) {
    m_pending->m_reserved = false;
    m_pending->m_reserved_bytes = 0;
    m_pending->m_byte_range = SavedRange();
    m_pending->m_contents = SavedRange();
  }
  m_signed_ranges.reset();
}

bool SignatureManager::IsReservationWritten() const noexcept {
  return m_pending && m_pending->m_reserved;
}

std::vector<UInt8> SignatureManager::MakeSignature(SignatureHandler& handler, Obj* seed_values) {
  if (auto* std_handler = dynamic_cast<StdSignatureHandler*>(&handler)) {
    return std_handler->CreateSignature(seed_values);
  }
  return handler.CreateSignature();
}

Obj* SignatureManager::GetSeedValueDict() {
  Obj* trailer = m_doc.GetTrailer();
  Obj* root = trailer ? trailer->FindObj("Root") : nullptr;
  if (!root || !root->IsDict()) {
    KYV_THROW("root", "%s: internal error: could not find document root.",
              "kyv::SDF::SignatureManager::GetSeedValueDict");
  }
  Obj* form = root->FindObj("AcroForm");
  Obj* curr_sig_field_ptr = nullptr;
  if (form && form->IsDict() && m_pending) {
    for (PDF::FieldIterator it(form->FindObj("Fields")); !it.AtEnd(); it.Next()) {
      Obj* node = it.GetCurrentNode();
      Obj* holder = node;
      Obj* value = PDF::acroforms::FindInheritableAttribute(holder, "V");
      if (value && value->GetIndirect() == m_pending->mp_sig_dict) {
        curr_sig_field_ptr = node;
        break;
      }
    }
  }
  if (!curr_sig_field_ptr) {
    KYV_THROW("curr_sig_field_ptr", "%s: internal error: could not find curr sig field.",
              "kyv::SDF::SignatureManager::GetSeedValueDict");
  }
  Obj* sv = curr_sig_field_ptr->FindObj("SV");
  return sv && sv->IsDict() ? sv : nullptr;
}

bool SignatureManager::WriteSignatureDictionaryWithReservedPadding(Filters::FilterWriter& w,
                                                                   Indirect& e,
                                                                   const WriteOptions* context) {
  if (!m_pending || m_pending->mp_sig_dict != &e) return false;
  SignatureHandler* handler = GetSignatureHandler(m_pending->m_id);
  if (!handler) return false;
  auto* std_sighandler_ptr = dynamic_cast<StdSignatureHandler*>(handler);
  if (std_sighandler_ptr && !std_sighandler_ptr->CanSign()) {
    KYV_THROW("!std_sighandler_ptr || std_sighandler_ptr->CanSign()",
              "Signature handler not capable of signing.");
  }
  Obj* dict = e.GetRefObj();
  if (!dict || !dict->IsDict()) return false;

  // The size of a signature, learnt from one over a few sample bytes; done
  // before anything of the object is written, once a save.
  const size_t id = static_cast<size_t>(m_pending->m_id);
  UInt64 reserved = m_pending->m_reserved_bytes;
  if (reserved == 0) {
    if (!handler->Reset()) KYV_THROW("sigHandler->Reset()", "Could not reset SignatureHandler with ID %zu", id);
    static const UInt8 kSample[8] = {0x04, 0x05, 0x06, 0x07, 0x08, 0x09, 0x0A, 0x0B};
    std::vector<UInt8> dummy;
    if (std_sighandler_ptr) {
      Obj* seed_values = GetSeedValueDict();
      std_sighandler_ptr->AppendData(kSample, sizeof kSample, seed_values);
      dummy = std_sighandler_ptr->CreateSignature(seed_values);
    } else {
      handler->AppendData(kSample, sizeof kSample);
      dummy = handler->CreateSignature();
    }
    if (!handler->Reset()) KYV_THROW("sigHandler->Reset()", "Could not reset SignatureHandler with ID %zu", id);
    reserved = static_cast<UInt64>(dummy.size()) + 64;
    if (reserved > 0x10000000ULL) KYV_THROW("reserved <= 0x10000000", "The signature reservation is too large.");
    m_pending->m_reserved_bytes = reserved;
  }

  // A fresh /ByteRange of four placeholders: numbers of an earlier
  // signature would only lengthen it.
  Obj* ranges = dict->FindObj("ByteRange");
  if (!ranges || !ranges->IsArray()) ranges = dict->PutArray("ByteRange");
  while (ranges->Size() > 0) ranges->EraseAt(ranges->Size() - 1);
  for (int i = 0; i < 4; ++i) ranges->PushBackNumber(4294967295.0);

  const Int64 p = PositionOf(w);
  w.WriteInt(e.GetObjNum());
  w.WriteUChar(' ');
  w.WriteInt(static_cast<UInt32>(e.GetGenField()));
  w.WriteBuffer(" obj\r<<", 7);
  bool have_contents = false;
  for (DictIterator it = dict->DictBegin(); it != dict->DictEnd(); ++it) {
    it->first->Write(w, context);
    w.WriteUChar(' ');
    const Int64 s = PositionOf(w);
    const char* key = it->first->GetName();
    if (std::strcmp(key, "Contents") == 0) {
      w.WriteUChar('<');
      const std::string zeros(static_cast<size_t>(reserved * 2), '0');
      w.WriteBuffer(zeros.data(), static_cast<UInt32>(zeros.size()));
      w.WriteUChar('>');
    } else {
      it->second->Write(w, context);
    }
    const Int64 end = PositionOf(w);
    if (std::strcmp(key, "ByteRange") == 0) {
      m_pending->m_byte_range = {static_cast<UInt64>(s), static_cast<UInt32>(end - s)};
    } else if (std::strcmp(key, "Contents") == 0) {
      m_pending->m_contents = {static_cast<UInt64>(s), static_cast<UInt32>(end - s)};
      have_contents = true;
    }
  }
  w.WriteBuffer(">>\rendobj\r", 10);
  w.Flush();
  e.SetOffset(static_cast<UInt64>(p));
  // Only a reservation of both entries, written in this save, is signed.
  m_pending->m_reserved = have_contents && m_pending->m_byte_range.m_size > 0;
  return true;
}

void SignatureManager::WriteByteRange(Filters::Filter& output) {
  if (!IsReservationWritten()) return;
  output.Flush();
  output.Seek(0, Filters::e_end);
  const Int64 end = output.Tell();
  if (end < 0 || static_cast<UInt64>(end) > kMaxSignedFileSize) {
    KYV_THROW("file_size <= 0xFFFFFFFF", "Files of 4 GiB or more cannot be signed.");
  }
  const SavedRange c = m_pending->m_contents;
  const SavedRange br = m_pending->m_byte_range;
  const UInt64 size = static_cast<UInt64>(end);
  if (c.m_start == 0 || c.End() > size || br.m_start == 0 || br.End() > size) {
    KYV_THROW("reservation inside the file", "The signature reservation is not in the saved file.");
  }
  const SavedRange first{0, static_cast<UInt32>(c.m_start)};
  const SavedRange second{c.End(), static_cast<UInt32>(size - c.End())};
  m_signed_ranges = std::make_pair(first, second);

  std::string text = "[0 " + std::to_string(first.m_size) + " " + std::to_string(second.m_start) +
                     " " + std::to_string(second.m_size) + "]";
  if (text.size() > br.m_size) {
    KYV_THROW("text.size() <= reserved", "The /ByteRange reservation is too small.");
  }
  text.append(br.m_size - text.size(), ' ');
  output.Seek(static_cast<Int64>(br.m_start), Filters::e_begin);
  Filters::FilterWriter w(output);
  w.WriteBuffer(text.data(), static_cast<UInt32>(text.size()));
  w.Flush();
  output.Flush();
}

void AppendByteRangeToHandler(Filters::Filter& input, SignatureHandler& handler,
                              const iByteRange& range, Obj* seed_values) {
  input.Seek(static_cast<Int64>(range.GetStart()), Filters::e_begin);
  Filters::FilterReader reader(input);
  auto* std_handler = dynamic_cast<StdSignatureHandler*>(&handler);
  UInt8 buf[kPiece];
  UInt64 left = range.GetSize();
  while (left > 0) {
    const UInt32 want = left < kPiece ? static_cast<UInt32>(left) : kPiece;
    const UInt32 got = reader.Read(buf, want);
    // Signing fewer bytes than the /ByteRange names would make a signature
    // that never verifies.
    if (got == 0) KYV_THROW("got == want", "The signed byte range could not be read in full.");
    if (std_handler) {
      std_handler->AppendData(buf, got, seed_values);
    } else {
      handler.AppendData(buf, got);
    }
    left -= got;
  }
}

void SignatureManager::SignDoc(Filters::Filter& input, Filters::Filter& output) {
  if (!m_pending) return;
  Filters::FlushAll(output);
  SignatureHandler* sigHandler = GetSignatureHandler(m_pending->m_id);
  // Without its handler, or without a reservation written by this save, the
  // save is not signed: fail it and keep the signature pending.
  if (!sigHandler) {
    KYV_THROW("sigHandler", "No signature handler is registered under ID %zu; the document was not signed.",
              static_cast<size_t>(m_pending->m_id));
  }
  if (!m_pending->m_reserved || !m_signed_ranges) {
    KYV_THROW("reserved", "The signature dictionary was not written by this save; the document was not signed.");
  }
  const size_t id = static_cast<size_t>(m_pending->m_id);
  if (!sigHandler->Reset()) KYV_THROW("sigHandler->Reset()", "Could not reset SignatureHandler with ID %zu", id);
  Obj* seed_values = GetSeedValueDict();
  const ByteRange first(m_signed_ranges->first.m_start, m_signed_ranges->first.m_size);
  const ByteRange second(m_signed_ranges->second.m_start, m_signed_ranges->second.m_size);
  AppendByteRangeToHandler(input, *sigHandler, first, seed_values);
  AppendByteRangeToHandler(input, *sigHandler, second, seed_values);
  const std::vector<UInt8> signature = MakeSignature(*sigHandler, seed_values);
  if (!sigHandler->Reset()) KYV_THROW("sigHandler->Reset()", "Could not reset SignatureHandler with ID %zu", id);

  const SavedRange c = m_pending->m_contents;
  const UInt64 available = c.m_size >= 2 ? (c.m_size - 2) / 2 : 0;
  const UInt64 required_space = signature.size();
  if (available == 0 || available < required_space) {
    KYV_THROW("available_contents_space > 0 && ((UInt64) available_contents_space >= required_space)",
              "Insufficient space reserved for signature within DigitalSignatureField digital signature "
              "dictionary's Contents string. To fix, clear this signature if editing an existing "
              "signature, then create a new signature dictionary with more space, then attempt to "
              "sign again. Required space (bytes): %llu, available space (bytes): %llu",
              static_cast<unsigned long long>(required_space),
              static_cast<unsigned long long>(available));
  }
  std::string text;
  text.reserve(c.m_size);
  text.push_back('<');
  for (UInt8 b : signature) {
    text.push_back(kHexDigits[b >> 4]);
    text.push_back(kHexDigits[b & 15]);
  }
  text.append(c.m_size - 1 - text.size(), '0');
  text.push_back('>');
  output.Seek(static_cast<Int64>(c.m_start), Filters::e_begin);
  Filters::FilterWriter w(output);
  w.WriteBuffer(text.data(), static_cast<UInt32>(text.size()));
  w.Flush();
  Filters::FlushAll(output);

  mp_signed_entry = m_pending->mp_sig_dict;
  const bool dummy = dynamic_cast<DummySignatureHandler*>(sigHandler) != nullptr;
  const SignatureHandlerId handler_id = m_pending->m_id;
  m_pending.reset();
  m_signed_ranges.reset();
  if (dummy) RemoveSignatureHandler(handler_id, true);
}

}  // namespace SDF
}  // namespace kyv
