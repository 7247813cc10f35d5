#pragma once
// The document's signature handlers and its one pending signature. During a
// save it writes the pending signature dictionary itself, with /ByteRange
// and /Contents reserved; once the file is complete it writes the real
// byte ranges, digests them through the handler and fills /Contents.
#include <map>
#include <memory>
#include <optional>
#include <vector>

#include "Common/ByteRange.h"
#include "SDF/SignatureHandler.h"

namespace kyv {
namespace Filters {
class Filter;
class FilterWriter;
}  // namespace Filters
namespace SDF {

class DocImpl;
class Indirect;
class Obj;
struct WriteOptions;

// A file range as recorded during a save: start and size.
struct SavedRange {
  UInt64 m_start = 0;
  UInt32 m_size = 0;
  UInt64 End() const noexcept { return m_start + m_size; }
};

class SignatureManager {
public:
  explicit SignatureManager(DocImpl& doc) : m_doc(doc) {}
  ~SignatureManager();
  SignatureManager(const SignatureManager&) = delete;
  SignatureManager& operator=(const SignatureManager&) = delete;

  // Registers a handler; IDs count from 1 and are never reused.
  SignatureHandlerId AddSignatureHandler(std::unique_ptr<SignatureHandler> handler);
  // Takes the handler out; null when the ID is unknown or `destroy` is set.
  std::unique_ptr<SignatureHandler> RemoveSignatureHandler(SignatureHandlerId id, bool destroy);
  SignatureHandler* GetSignatureHandler(SignatureHandlerId id) const;

  // Makes the signature dictionary (an indirect dictionary, the /V of a
  // signature field) pending for handler `id`, with the field-lock
  // dictionary or null. Refuses an unknown ID or a direct dictionary. An
  // empty /Contents is added where none is.
  void SetPendingSignature(SignatureHandlerId id, Obj* sig_dict, Obj* lock_dict);
  bool HasPendingSignature() const noexcept { return m_pending.has_value(); }
  void ClearPendingSignature() noexcept { m_pending.reset(); }
  Obj* GetPendingSignatureDict() const noexcept;
  Obj* GetPendingLockDict() const noexcept;

  // Called when a save starts: forgets the reservation of an earlier save.
  void BeginSave() noexcept;
  // True when this save wrote the reservation.
  bool IsReservationWritten() const noexcept;

  // Writes the pending signature dictionary with its reservation when `e`
  // is it and its handler is registered; false when the saver must write
  // the object itself.
  bool WriteSignatureDictionaryWithReservedPadding(Filters::FilterWriter& w, Indirect& e,
                                                   const WriteOptions* context);
  // Writes [0 a b c] into the reserved /ByteRange of the complete output.
  void WriteByteRange(Filters::Filter& output);
  // Digests the signed ranges of `input` and writes the signature into the
  // reserved /Contents of `output`.
  void SignDoc(Filters::Filter& input, Filters::Filter& output);

  // /SV of the signature field whose value is the pending dictionary.
  Obj* GetSeedValueDict();

  // The signed ranges of the last WriteByteRange (until SignDoc ends).
  const std::optional<std::pair<SavedRange, SavedRange>>& GetSignedRanges() const noexcept {
    return m_signed_ranges;
  }
  // The dictionary a signing save wrote, to be read again from the file once
  // the document reads what was written; null when none.
  Indirect* TakeSignedEntry() noexcept {
    Indirect* e = mp_signed_entry;
    mp_signed_entry = nullptr;
    return e;
  }

private:
  struct PendingSignature {
    SignatureHandlerId m_id = 0;
    SavedRange m_byte_range;
    Indirect* mp_sig_dict = nullptr;
    Obj* mp_lock_dict = nullptr;
    SavedRange m_contents;
    bool m_reserved = false;
    // Bytes reserved for the signature in this save, fixed by the first
    // writing of the dictionary (a save that measures before it writes
    // gets the same width twice); 0 until then.
    UInt64 m_reserved_bytes = 0;
  };

  std::vector<UInt8> MakeSignature(SignatureHandler& handler, Obj* seed_values);

  DocImpl& m_doc;
  std::map<SignatureHandlerId, std::unique_ptr<SignatureHandler>> m_handlers;
  SignatureHandlerId m_next_id = 1;
  std::optional<PendingSignature> m_pending;
  std::optional<std::pair<SavedRange, SavedRange>> m_signed_ranges;
  Indirect* mp_signed_entry = nullptr;
};

// Makes the form fields a field-lock dictionary names read-only. Field names
// and flags belong to the form layer, which installs the routine.
using FieldLockApplier = void (*)(DocImpl& doc, Obj* acro_form, Obj* lock_dict);
void SetFieldLockApplier(FieldLockApplier applier) noexcept;
// Throws when a lock is to be applied and no routine is installed.
void ApplyFieldLock(DocImpl& doc, Obj* acro_form, Obj* lock_dict);

// Reads one range of `input` in 4096-byte pieces into the handler; a range
// the input cannot deliver in full fails.
void AppendByteRangeToHandler(Filters::Filter& input, SignatureHandler& handler,
                              const iByteRange& range, Obj* seed_values);

}  // namespace SDF
}  // namespace kyv
