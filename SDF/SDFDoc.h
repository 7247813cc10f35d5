#pragma once
#include <cstddef>
#include <memory>
#include <set>
#include <vector>

#include "Common/RefCountedObject.h"
#include "Common/Types.h"
#include "Common/UString.h"

namespace kyv {
class ProgressMonitor;
namespace Filters {
class Filter;
class FilterReader;
}  // namespace Filters
namespace SDF {

class DocImpl;
class Indirect;
class Obj;

// The public, reference-counted handle of a document. It owns exactly one
// DocImpl and is the document's identity: objects report their document as
// this handle.
class SDFDoc : public RefCountedObject {
public:
  // Save flags; bits not listed are ignored.
  enum SaveOptions : UInt32 {
    // Keep the file's bytes and append what changed.
    e_incremental = 0x0001,
    // Free the objects nothing refers to; always a full save.
    e_remove_unreferenced = 0x0002,
    e_strings_as_hex = 0x0004,
    // Leave out the classic "xref" table and "startxref"; the trailer stays.
    e_skip_xref_table = 0x0008,
    // A linearised file: the first page first, with hint tables.
    e_linearize = 0x0010,
    // No object streams, and a classic cross-reference table.
    e_classic_xref = 0x0020,
    // With e_remove_unreferenced: the objects nothing refers to are left out
    // of the file, but those in memory stay there, for holders that still
    // point at them (an editor's undo states); a later save is a full one.
    e_keep_unreferenced_in_memory = 0x0040,
    // Only the increment; implies e_incremental.
    e_incremental_data_only = 0x8000,
  };

  // A handle over a new empty document.
  SDFDoc();
  // Opens a document from a copy of `size` bytes; the caller's block is not
  // used after the constructor returns.
  SDFDoc(const void* bytes, UInt32 size, bool check_page_tree = true, Int32 conformance_level = 0);
  // Opens a document from `input`, which the document takes over. A broken
  // file is repaired when it can be; otherwise the constructor throws.
  explicit SDFDoc(std::unique_ptr<Filters::Filter> input, bool check_page_tree = true,
                  Int32 conformance_level = 0);
  ~SDFDoc() override;

  const char* GetTypeName() const override { return "SDFDoc"; }

  DocImpl* GetImpl() const noexcept { return m_impl; }

  // The trailer dictionary.
  Obj* GetTrailer();
  // The entry numbered num (the placeholder object when there is none).
  Indirect* GetObj(UInt32 num);
  // The object numbered `num`, or null when the table is not that large.
  Indirect* GetObjOrNull(UInt32 num);
  UInt32 XRefSize() const;
  // True when the file was rebuilt by the repair scan on opening.
  bool HasRepairedXRef() const;
  // How many pages a repaired file says it has (the Count of its page-tree
  // root as found); -1 when it is not repaired or states no count.
  Int32 GetStatedPageCount() const;

  // New indirect objects of this document.
  Indirect* CreateIndirectArray();
  Indirect* CreateIndirectDict();
  // A new entry holding `value`, a fresh object no entry or container owns
  // yet, which the document takes over (and releases when it refuses it).
  // An object that has an owner is refused and left as it is.
  Indirect* CreateIndirect(Obj* value);
  Indirect* CreateIndirectName(const char* name);
  // Adds the document's shared Null as a new entry.
  Indirect* CreateIndirectNull();
  // A new stream of `size` bytes of `data`, or of everything `source`
  // delivers, encoded through `encoder` when one is given (the chain is
  // taken over and released).
  Indirect* CreateIndirectStream(const char* data, size_t size,
                                 std::unique_ptr<Filters::Filter> encoder = nullptr);
  Indirect* CreateIndirectStream(Filters::FilterReader& source,
                                 std::unique_ptr<Filters::Filter> encoder = nullptr);
  // A Type 2 function from 0 to the colour: C0 all 0, C1 `colour`, Range
  // [0 1] per component.
  Indirect* CreateExponentialFunction(const double* colour, int count);
  // [/Separation /name /DeviceCMYK function] with the CMYK colour at full
  // tint.
  Indirect* CreateSeparationColorSpace(const char* colorant, const double cmyk[4]);

  // ---- Copying objects from another document ----
  // See DocImpl::ImportObj and DocImpl::ImportObjs.
  Indirect* ImportObj(Obj* obj, bool deep);
  std::vector<Indirect*> ImportObjs(const std::vector<Obj*>& objs,
                                    const std::set<Obj*>* skip = nullptr);

  // ---- Saving ----
  // Writes the document into `out` (through the buffer slot, so that a
  // subclass's save is used).
  virtual void Save(Filters::Filter& out, UInt32 flags, ProgressMonitor* progress,
                    const char* header);
  // Writes into memory owned by the document, valid until the next save or
  // the document's end; the document reads from it afterwards.
  virtual void Save(const char*& out_buffer, UInt32& out_size, UInt32 flags,
                    ProgressMonitor* progress, const char* header);
  // Writes a file; the document then reads from it.
  virtual void Save(const UString& path, UInt32 flags, ProgressMonitor* progress,
                    const char* header);
  // Completes the signature prepared for this save over the bytes written
  // to `output`: the byte ranges, then the signature into /Contents.
  virtual void FinishPendingSignature(Filters::Filter& output);

  // Saves with a signature made outside the library: `signature` goes into
  // the reserved /Contents of the signature dictionary of `field` (the
  // signature field's dictionary) in a copy of the file as last saved,
  // which keeps its length; the document then reads that copy. Into `out`
  // (flushed), into memory owned by the document, or into a file (a copy
  // beside the target replaces it once complete).
  virtual void SaveCustomSignature(const UInt8* signature, size_t size, Obj* field,
                                   Filters::Filter& out);
  virtual void SaveCustomSignature(const UInt8* signature, size_t size, Obj* field,
                                   const char*& out_buffer, UInt32& out_size);
  virtual void SaveCustomSignature(const UInt8* signature, size_t size, Obj* field,
                                   const UString& path);

  // Puts a Helvetica font dictionary (made once per handle) under
  // `font_name` in the resource dictionary's Font; null when an argument is
  // null.
  Obj* CreateAndAddReplacementFontDictToResourceDict(Obj* resource_dict, const char* font_name);

  // ---- Fonts the library created ----
  // The registry lives in the document's private dictionary (under "Font")
  // and is never written; keys are byte-exact names.
  // The registered font dictionary for `key`, or null.
  Obj* FindCreatedFont(const char* key);
  // Registers `font_dict` under `key`, replacing an older entry.
  void RegisterCreatedFont(const char* key, Obj* font_dict);
  // Drops the entry of `key` (a creation that failed part-way).
  void UnregisterCreatedFont(const char* key);

private:
  friend class DocImpl;

  DocImpl* m_impl = nullptr;
  Obj* mp_replacement_font = nullptr;
};

}  // namespace SDF
}  // namespace kyv
