#pragma once
// The in-memory document: its cross-reference table with the trailer and
// every indirect object, the input the objects are read from, the object
// parser that loads them on first use, the security handlers, the page
// cache, the render-cache invalidator, the locks and the change registry.
// Created and destroyed only by its handle, SDFDoc.
#include <atomic>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "Common/RecursiveLock.h"
#include "Common/Types.h"
#include "Common/UString.h"
#include "SDF/CacheInvalidator.h"
#include "SDF/ComplianceErrorSet.h"
#include "SDF/LinearizeSupport.h"
#include "SDF/ObjChangeRegistry.h"
#include "SDF/PageTreeWalker.h"
#include "SDF/XRefTable.h"

namespace kyv {
namespace Common {
class RecursiveSharedMutex;
}
namespace Filters {
class Filter;
}
namespace Filters {
class MultipleFilterAdaptor;
}
class ProgressMonitor;
namespace SDF {

class DeferredDeflate;
class Dict;
class Indirect;
struct LinearizationPlan;
class Null;
class Obj;
class ObjVisitor;
class SDFDoc;
class SecurityHandler;
class SignatureManager;
class SnapshotList;
struct ChangeRecord;
class SkipPagesCacheIdentifier;
class FileStream;
class ImportObjClonerBase;
class JBIG2SymbolEncoder;
class iFontFinisher;
struct WriteOptions;
class iObjLoader;
class iResourceCache;
class TempFile;

// Values waiting for form fields, by fully qualified field name.
using XFAValueTable = std::map<UString, std::unique_ptr<Obj>>;

class DocImpl {
public:
  // A new empty document: object 0, the trailer, and object 1, the document
  // information dictionary, which the trailer's Info refers to.
  explicit DocImpl(SDFDoc* owner);
  // Opens the document held by `input`, which this document takes over. A
  // file whose cross-reference data cannot be read, or whose catalog or page
  // tree is broken, is rebuilt by the repair scan (HasRepairedXRef then
  // answers true); when that fails too the constructor throws. An encrypted
  // file that needs a password opens unreadable (IsSecurityInitialised
  // false) instead of throwing.
  DocImpl(SDFDoc* owner, std::unique_ptr<Filters::Filter> input, bool check_page_tree,
          Int32 conformance_level);
  DocImpl(const DocImpl&) = delete;
  DocImpl& operator=(const DocImpl&) = delete;
  ~DocImpl();

  // The handle; objects answer GetDoc with it.
  SDFDoc* GetOwner() const noexcept { return m_owner; }

  // ---- Object table ----
  // The entry numbered num; the placeholder object for a number without an
  // entry; throws "Corrupt PDF" while the table is empty.
  Indirect* GetObj(UInt32 num);
  // The trailer, the value of entry 0 (loaded when needed); null without it.
  Obj* GetTrailer();
  // The trailer's Root; throws "Doc root not found".
  Obj* GetRoot();
  // Adds `value` (may be null) as a new indirect object of this document,
  // reusing the head of the free list when there is one. An Indirect of this
  // document is returned unchanged, and a direct object already inside one
  // of its trees gives that tree's Indirect; an object of another document
  // throws. Object numbers stop at XRefTable::kMaxObjNum.
  Indirect* AddObj(Obj* value);
  // Exchanges the values (or, for one not loaded, the place in the file) of
  // two in-use entries; numbers and generations stay. Throws "Swap operation
  // failed." for a missing or free entry.
  void Swap(UInt32 first, UInt32 second);
  // Moves the entries made beyond the end of the table into it; creates the
  // table's own cache identifier once its root is known.
  void MergePendingEntries();
  // Loads every in-use entry from 1 on and lets its value accept `visitor`.
  void VisitAll(ObjVisitor& visitor);

  // Parses the entry's value through the object parser, under the document
  // lock. A free entry loads as the shared Null.
  Obj* LoadObj(Indirect& entry);

  // The Null handed out for every null of the document; never deleted by
  // containers.
  Null* GetSharedNull() const noexcept { return m_shared_null.get(); }
  // The placeholder for numbers without an entry: object 0, in use, holding
  // the shared Null.
  Indirect* GetNullIndirect() const noexcept { return m_null_indirect.get(); }

  // ---- Copying objects from another document (SDF/SDFDocImplImportObj.cpp) ----
  // A new indirect object of this document copied from `obj`. A deep copy
  // follows every reference (each object copied once, cycles closed); a
  // shallow one copies `obj` alone, its references becoming null. A scalar or
  // an object of no document gives a new indirect object holding its clone.
  Indirect* ImportObj(Obj* obj, bool deep);
  // One new indirect object per element, in order, all of one source
  // document; an object reached from several elements is copied once. The
  // objects of `skip` are left out wherever they are referenced.
  std::vector<Indirect*> ImportObjs(const std::vector<Obj*>& objs,
                                    const std::set<Obj*>* skip);
  // The worker of ImportObjs with the caller's cloner, which may be kept
  // for later calls so that their copies are shared too.
  std::vector<Indirect*> ImportObjHelper(const std::vector<Obj*>& objs,
                                         ImportObjClonerBase& cloner, SDFDoc* source_doc);

  // ---- Locks and change tracking ----
  // Taken by loading, storing and releasing values.
  Common::RecursiveLock& GetLock() noexcept { return m_lock; }
  // Guards the shared-resource cache and links; taken inside the document
  // lock when both are needed.
  Common::RecursiveLock& GetResourceLock() noexcept { return m_resource_lock; }
  // The reader/writer lock; render-cache checks hold it shared.
  Common::RecursiveSharedMutex& GetSharedMutex();
  ObjChangeRegistry& GetChangeRegistry() noexcept { return m_change_registry; }
  CacheInvalidator& GetCacheInvalidator() noexcept { return *m_cache_invalidator; }
  iResourceCache* GetResourceCache() const noexcept { return m_resource_cache.get(); }
  // The renderer's display-list cache: it refers to this document's objects,
  // so it goes first when the document closes. Guarded by its own mutex.
  // `on_close` empties the cache when the document closes, even while a
  // renderer still holds it.
  // The document's default font (Type 1 Helvetica, WinAnsiEncoding), for
  // content that selects a font its resources lack: the table's dummy
  // object, given its dictionary when empty. Neither changes the object's
  // changed state.
  Indirect* GetFallbackFont();
  // The name the renderer's code knew it by.
  Indirect* GetHelveticaFont() { return GetFallbackFont(); }
  // True when `obj` is that object or its dictionary. The object is free,
  // so a reference to it reads as null once written anywhere: code that
  // copies objects into new content copies its dictionary instead.
  bool IsHelveticaFont(const Obj* obj);
  std::shared_ptr<void> GetDisplayCache();
  void SetDisplayCache(std::shared_ptr<void> cache, void (*on_close)(void*));
  void SetResourceCache(std::unique_ptr<iResourceCache> cache);
  // True while the document is being destroyed: dying entries then skip the
  // change bookkeeping.
  bool IsClosing() const noexcept { return m_closing; }

  // ---- Input ----
  // The filter of the opened file; null for a document made in memory.
  Filters::Filter* GetInputFilter() const noexcept { return m_input.get(); }
  void SetInputFilter(std::unique_ptr<Filters::Filter> input);
  // Null while the document is not attached to a file.
  iObjLoader* GetObjParser() const noexcept { return m_obj_parser.get(); }
  void SetObjParser(std::unique_ptr<iObjLoader> parser);
  // Reads from `stream` from now on (after a save). A null stream only
  // detaches the parser. A stream that cannot seek or is not an input throws
  // "The filter can't read or seek." and changes nothing.
  void ReOpen(std::unique_ptr<Filters::Filter> stream);
  // ReOpen over a file a save has just written: the repaired flag and the
  // stated page count are cleared as well.
  void ReOpenSaved(std::unique_ptr<Filters::Filter> stream);
  // The path of the file read or last saved to; empty for memory input.
  const UString& GetFilePath() const noexcept { return m_file_path; }
  const UString& GetPreviousFilePath() const noexcept { return m_prev_file_path; }
  void SetFilePath(const UString& path);
  // False while the input is a progressive download still under way.
  bool IsInputComplete() const noexcept { return m_complete_input; }
  bool IsNewDocument() const noexcept { return m_new_doc; }

  // ---- Repair ----
  // True once the cross-reference table was rebuilt by the repair scan.
  bool HasRepairedXRef() const noexcept { return m_repaired; }
  // The Count of the page-tree root of a repaired file as found, before
  // anything replaced the tree: how many pages the file says it has; -1
  // when the file is not repaired or states no count.
  Int32 GetStatedPageCount() const noexcept { return m_stated_page_count; }
  // Takes the stated count from the current catalog (after a lost catalog
  // was found among the objects); nothing for a file not repaired.
  void NoteStatedPageCount();

  // ---- Reading the cross-reference data ----
  // SDF/DocImplReaders.cpp forwards these to the reader of cross-reference
  // sections (XRefParser) and to the repair scanner (FixXRef).
  //
  // Fills m_xref, the trailer (entry 0), the header and the header offset
  // from the cross-reference sections of `input`. Throws Common::Exception
  // when they cannot be read; the caller then repairs.
  void ReadXRef(Filters::Filter& input);
  // Rebuilds m_xref by scanning the whole of `input`; throws when nothing
  // usable is found.
  void RepairXRef(Filters::Filter& input);
  // As ReadXRef, with the newest section read at `xref_offset` (relative to
  // the header) in place of the one startxref names.
  void ReadXRefAt(Filters::Filter& input, UInt64 xref_offset);

  // ---- Security ----
  // True when the document can be read without further credentials. In
  // standard-only mode only the built-in handlers are tried, and failed
  // authorisation answers false instead of throwing.
  bool InitSecurityHandler(void* custom_data, bool standard_only);
  // With the standard handler and a password, as text or as bytes (length
  // below 1: up to a zero byte). True when the document can be read.
  bool InitStdSecurityHandler(const UString& password);
  bool InitStdSecurityHandler(const char* password, Int32 length);
  bool IsSecurityInitialised() const noexcept { return m_security_initialised; }
  void SetSecurityInitialised(bool done) noexcept { m_security_initialised = done; }
  // Decrypts what is read; absent for documents that are not encrypted.
  SecurityHandler* GetInputSecurityHandler() const noexcept { return m_input_security_handler.get(); }
  // Whether object `num` is the one the trailer's /Encrypt refers to.
  bool IsEncryptDictionaryObject(UInt32 num);
  void SetInputSecurityHandler(std::unique_ptr<SecurityHandler> handler);
  // Encrypts what is written.
  SecurityHandler* GetSecurityHandler() const noexcept { return m_security_handler.get(); }
  void SetSecurityHandler(std::unique_ptr<SecurityHandler> handler);
  // Loads the XFA data once, through the loader the form layer installs:
  // the datasets' values wait in the table of waiting values until a field
  // value is set. Documents still being downloaded read none; a failure
  // leaves what was bound before. Without a loader nothing is read, and a
  // later call (after the form layer installed it) still loads.
  void InitXFAData();
  using XFADataLoader = void (*)(DocImpl& doc, XFAValueTable& table);
  static void SetXFADataLoader(XFADataLoader loader) noexcept;
  // The waiting values, by fully qualified field name.
  XFAValueTable& GetXFAValues() noexcept { return m_xfa_values; }
  // State the form-script layer keeps for the document (its engine's lock,
  // flags and heap): made by `make` on the first call, the same on every
  // later one, and freed with the document.
  using ScriptStateMaker = std::shared_ptr<void> (*)();
  void* GetScriptState(ScriptStateMaker make);
  // What a linearised save of this document asks of the document layer.
  void SetLinearizeSupport(const LinearizeSupport& support) noexcept;

  // ---- Pages ----
  // The page cache's lookup. With a page object given (`page` not null) it
  // answers the page's 1-based number in `number`; with a null `page` it
  // answers the page object numbered `number`. False when the page is not
  // in the tree. A broken tree (a cycle, a node that is not a dictionary)
  // ends the walk at the broken node instead of hanging.
  bool GetPageObj(Obj*& page, Int32& number);
  // Forgets the page cache; the next lookup walks the tree again.
  void ResetPageCache();
  // The page count the document layer found last, while the catalog and the
  // page tree's nodes are unchanged since; false when none is kept.
  bool GetKnownPageCount(Int32& count);
  // Keeps `count` until the page tree changes.
  void SetKnownPageCount(Int32 count);
  // The leaf count of a page-tree node whose /Count is missing or unusable,
  // as counted last, while the page tree is unchanged since; the node is
  // named by its direct dictionary.
  bool GetKnownSubtreeCount(const Obj* node, Int32& count);
  void SetKnownSubtreeCount(const Obj* node, Int32 count);
  // The blank page that stands for every broken page-tree entry: made on
  // first use, numbered one past the table so that it names no object of
  // this document, and released with the document.
  // The placeholder page, made by `make` at object number `number` (past
  // the cross-reference table) on first use and released with the document.
  using DummyPageMaker = std::unique_ptr<Indirect> (*)(DocImpl& doc, UInt32 number);
  Obj* GetDummyPage(DummyPageMaker make);

  // ---- Settings read by the parsers and writers ----
  // 0 none, 1 to 11 the PDF/A levels, 12 checking for one error.
  Int32 GetConformanceLevel() const noexcept { return m_conformance_level; }
  void SetConformanceLevel(Int32 level) noexcept { m_conformance_level = level; }
  PDF::ComplianceErrorSet& GetComplianceErrors() noexcept { return m_compliance_errors; }
  // Never written to a file: the font registry (Font) and private marks.
  Dict* GetPrivateDict() const noexcept { return m_private_dict.get(); }
  // The file's header line as found; written back by saves.
  const std::string& GetHeader() const noexcept { return m_header; }
  void SetHeader(std::string header) { m_header = std::move(header); }

  // ---- Saving (SDF/SDFDocImplSave.cpp) ----
  // The save flags of SDFDoc (e_incremental ... e_incremental_data_only).
  // Writes into memory: the bytes stay owned by the document, which reads
  // from them afterwards, until the next save or its end.
  void SaveToBuffer(const char*& out_buffer, UInt32& out_size, UInt32 flags,
                    ProgressMonitor* progress, const char* header);
  // Writes into the caller's filter, seekable or not.
  void SaveToFilter(Filters::Filter& output, UInt32 flags, ProgressMonitor* progress,
                    const char* header);
  // Writes a file; a full save replaces the target only once the new file is
  // complete, an incremental save onto the document's own file appends.
  void SaveToPath(const UString& path, UInt32 flags, ProgressMonitor* progress,
                  const char* header);
  // Validates and adjusts a flag word; throws when the save cannot be made.
  void ConfirmIncremental(UInt32& flags);
  // True when the writing handler changed, encryption was removed, or the
  // document was redacted.
  bool IsFullSaveRequired();
  // The save core: header, objects, cross-reference section, "%%EOF".
  void SaveToStreamImpl(Filters::Filter& output, UInt32 flags, ProgressMonitor* progress,
                        const char* header, const WriteOptions* context);
  // Kept bytes of the current file then the increment into `output`, or
  // only the increment with e_incremental_data_only.
  // Writes the document linearised (SDF/LinearizedSave.cpp): renumbered
  // with the first page first, with hint tables.
  void LinearizedSaveImpl(Filters::Filter& output, UInt32 flags, ProgressMonitor* progress,
                          const char* header);
  // The object ordering of the linearised save, into `plan`.
  void LinearizeObjects(LinearizationPlan& plan, bool use_streams, Indirect* encrypt_entry,
                        Indirect* pending_sig_entry);
  void IncrementalSaveImpl(Filters::Filter& output, UInt32 flags, ProgressMonitor* progress,
                           const char* header);
  void SwapObjNums(UInt32 a, UInt32 b);
  // Makes the entry the head of the free list.
  void FreeObject(Indirect& entry);
  // Work done before the first byte of a full save; returns the encryption
  // dictionary, which is written unencrypted, or null. With
  // `keep_replaced_fonts` and `held_back`, as FinalizeCreatedFonts.
  Obj* PrepareForSave(ProgressMonitor* progress, bool keep_replaced_fonts = false,
                      std::vector<Indirect*>* held_back = nullptr, bool from_changes = false);
  Obj* PrepareUnencryptedMetadata();
  // Completes the created fonts. With `keep_replaced_fonts`, a font that a
  // subset replaces is not freed but kept, under a number of its own and
  // registered again: holders of its dictionary (an editor's fonts) go on
  // writing with the whole font, and the next save subsets it anew.
  // With `held_back` (a save asked as incremental, after which the document
  // lives on), a font the file does not reference waits for a later save, and
  // `held_back` receives the changed objects that only such fonts and the
  // kept fonts reach: the file never references them, so the increment
  // need not carry them (a kept font's whole program above all).
  // With `from_changes` (an increment) the file's references are found from
  // the trailer and the changed entries, without reading the unchanged ones;
  // only entries no file holds yet are ever held back.
  void FinalizeCreatedFonts(bool keep_replaced_fonts = false, std::vector<Indirect*>* held_back = nullptr,
                            bool from_changes = false);
  void EncodePendingJBIG2Images();
  // Packs objects into object streams for a full save.
  void CompressObjects();
  Indirect* BuildObjectStream(Indirect* const* members, UInt32 count, Obj* extension,
                              UInt32 target_num);
  // The document's signature handlers and pending signature (made on first
  // use).
  SignatureManager& GetSignatureManager();
  SignatureManager* FindSignatureManager() const noexcept { return m_signature_manager.get(); }
  // The undo snapshot list, made on the first call.
  SnapshotList& EnableUndo();
  SnapshotList* FindSnapshotList() const noexcept { return m_snapshot_list.get(); }
  // Records the unsaved changes as a new state of `list`: the changed
  // objects are written into a memory segment appended to the stitched
  // input. False when nothing had changed.
  bool SaveUndoIncrement(SnapshotList& list);
  std::vector<ChangeRecord> InternalUndoIncrementSave(Filters::MultipleFilterAdaptor& stitched);
  // Before a save (flags as confirmed): a full save collapses the snapshot
  // list, an incremental one records unsaved changes as a provisional state.
  void PrepareSnapshotsForSave(UInt32 flags);
  // After a save: the snapshot list learns what the file now holds.
  void RecordSaveForUndo(bool incremental, UInt64 end);
  // Before a save that signs: /SigFlags 3 and the lock dictionary's fields
  // made read-only. Throws when there is no form.
  void UpdateAcroFormForSigs();
  // After the file is written: the byte ranges, then the signature over the
  // bytes read back from `output`.
  void FinishPendingSignature(Filters::Filter& output);
  // Writes a signature made elsewhere into the reserved /Contents of the
  // field's signature dictionary, in a copy of the current file held in
  // memory (valid until the next save); the document then reads it. The
  // file keeps its length; nothing else changes. `field` is the signature
  // field's dictionary.
  void SaveCustomSignatureToBuffer(const UInt8* signature, size_t size, Obj* field,
                                   const char*& out_buffer, UInt32& out_size);
  // The same into a file: a copy beside the target replaces it once
  // complete (the document's own file too); the document then reads it. A
  // refused signature leaves the target and the document as they were.
  void SaveCustomSignatureToPath(const UInt8* signature, size_t size, Obj* field, const UString& path);
  // The same copied into `output`, which is flushed; the document reads
  // the signed copy kept in memory.
  void SaveCustomSignatureToFilter(const UInt8* signature, size_t size, Obj* field,
                                   Filters::Filter& output);
  // Patches `output`, a copy of the current file.
  void CustomSigSaveImpl(Filters::Filter& output, const UInt8* signature, size_t size, Obj* field);
  // The file position of the first hexadecimal digit of the signature
  // dictionary's /Contents, found inside that object only.
  UInt64 FindDigSigContents(Obj* field);
  // The input as a MultipleFilterAdaptor (made on first use).
  Filters::MultipleFilterAdaptor& GetStitchedFilter();
  // Leading bytes of the input that belong to the current file.
  UInt64 GetKeptSize();
  // 2 refuses incremental saves ("admin-undo-own").
  Int32 m_collaboration_mode = 3;
  // Images queued for JBIG2 encoding with a shared dictionary, their
  // alternative encodings (image number to alternative number), the batch
  // size and the classification threshold.
  std::vector<Indirect*> m_jbig2_queue;
  std::map<UInt32, UInt32> m_jbig2_alternatives;
  Int32 m_jbig2_batch_size = 1;
  double m_jbig2_threshold = 0.85;
  // Made by the image code's encoder factory; without one queued images keep
  // their data.
  JBIG2SymbolEncoder* mp_jbig2_encoder = nullptr;
  // Finishes fonts the library created; without one registry fonts are only
  // cleaned of their private keys.
  iFontFinisher* mp_font_finisher = nullptr;
  // The document's glyph boxes (kept by the font code, which knows the type).
  std::shared_ptr<void> m_glyph_box_cache;
  // New streams whose bytes are deflated beside the document's own work
  // (StreamDataWriter::CreateIndirectDeflating), in the order made.
  void NoteDeferredDeflate(std::shared_ptr<DeferredDeflate> job);
  // Gives each such stream its deflated bytes, before a save writes
  // anything; throws what a failed deflate throws, the streams not yet
  // settled keeping their bytes as given.
  void SettleDeferredDeflates();
  std::vector<std::shared_ptr<DeferredDeflate>> m_deferred_deflates;
  // Streams whose data a save wrote, to point at their new place once the
  // document reads from what was written.
  struct SavedStreamData {
    Indirect* m_entry;
    UInt64 m_start;
    UInt64 m_length;
  };
  std::vector<SavedStreamData> m_saved_stream_data;

  // The cross-reference table; readers fill it, savers walk it.
  XRefTable m_xref;
  // Strings are written encrypted while this is set and a handler exists.
  bool m_encrypt_strings_on_write = true;
  // The save's choice of hexadecimal strings.
  bool m_hex_strings = false;
  // While set, names that are not valid UTF-8 parse as the name null.
  UInt8 m_conformance_repair = 0;
  // New stream data goes to the temporary store when set, to memory when
  // clear.
  bool m_spool_stream_data = false;
  // The temporary store of new stream data, made on first use; null before.
  // Throws the runtime error of a store that cannot be opened.
  TempFile& GetStreamStore();
  TempFile* FindStreamStore() const noexcept { return m_stream_store.get(); }
  // The number that follows the header line in the file.
  UInt32 m_first_obj_num = 0;
  // Set when a cross-reference stream was read.
  bool m_xref_streams = false;
  // The save flags recorded with the current file.
  UInt32 m_recorded_save_flags = 0;
  // Object numbers placed in object streams by the saves.
  std::set<UInt32> m_obj_stream_numbers;
  // Outline items whose children (child cut) or following siblings (next
  // cut) walks must ignore, because the outline loops there. Rebuilt by the
  // loop check each time the first bookmark is asked for.
  std::set<const Obj*> m_outline_child_cut;
  std::set<const Obj*> m_outline_next_cut;

private:
  void InitMembers();
  void CreateNewDocument();
  void Open(std::unique_ptr<Filters::Filter> input, bool check_page_tree);
  // What the opening reads after the cross-reference data: the first-page
  // section of a linearised file, security, the page tree. Throws as the
  // reading does; answers whether the document is readable.
  bool CheckOpened(bool check_page_tree);
  void ReadXRefFrom(Filters::Filter& input, const UInt64* xref_offset);
  // A startxref that misses its section by a few bytes (a file edited by
  // hand, its line ends changed before the end): the section found within
  // a short distance of where it points is read instead, and kept when
  // every object it lists starts where it says and the rest of the opening
  // succeeds. False, with the table empty, when there is no such section;
  // the file then goes to the repair scan.
  bool ReadXRefNearStartXRef(bool check_page_tree, bool& readable);
  // Throws "Invalid Page Tree" or "Bad Root" for a tree the repair must fix.
  void CheckPageTree();
  // Releases everything in teardown order; safe on a half-built document.
  void Teardown() noexcept;
  bool PageCacheIsValid();
  // Whether a page cache's identifier still holds, for the same catalog.
  bool IdentifierHolds(SkipPagesCacheIdentifier* id);

  SDFDoc* m_owner;
  Int32 m_conformance_level = 0;
  PDF::ComplianceErrorSet m_compliance_errors;
  UString m_file_path;
  UString m_prev_file_path;
  std::unique_ptr<Null> m_shared_null;
  std::unique_ptr<Indirect> m_null_indirect;
  bool m_complete_input = true;
  bool m_repaired = false;
  Int32 m_stated_page_count = -1;
  bool m_xfa_loaded = false;
  XFAValueTable m_xfa_values;
  std::mutex m_script_state_lock;
  std::shared_ptr<void> m_script_state;
  std::atomic<void*> m_script_state_ptr{nullptr};
  std::atomic<LinearizeSupport::PageTreeMender> m_page_tree_mender{nullptr};
  std::atomic<LinearizeSupport::PrimePagesWriter> m_prime_pages_writer{nullptr};
  Common::RecursiveLock m_resource_lock;
  Common::RecursiveLock m_lock;
  std::unique_ptr<Common::RecursiveSharedMutex> m_shared_mutex;
  ObjChangeRegistry m_change_registry;
  std::unique_ptr<CacheInvalidator> m_cache_invalidator;
  std::unique_ptr<iResourceCache> m_resource_cache;
  std::unique_ptr<Dict> m_private_dict;
  std::unique_ptr<Filters::Filter> m_input;
  std::unique_ptr<iObjLoader> m_obj_parser;
  std::unique_ptr<SecurityHandler> m_input_security_handler;
  std::unique_ptr<SecurityHandler> m_security_handler;
  bool m_security_initialised = true;
  std::string m_header;
  bool m_new_doc = true;
  // The save under way was asked as an incremental one: the document lives
  // on after it, even where a new document is written whole.
  bool m_save_lives_on = false;
  // Objects kept in memory were left out of the last file written, so it
  // cannot take an increment.
  bool m_kept_unwritten = false;
  bool m_closing = false;

  // ---- Page cache, all under m_page_cache_mutex ----
  std::mutex m_page_cache_mutex;
  std::map<Obj*, Int32> m_page_numbers;
  std::vector<Obj*> m_pages_by_number;
  std::unique_ptr<SkipPagesCacheIdentifier> m_page_cache_id;
  PageTreeWalker m_page_walker;
  Int32 m_page_count = -1;
  std::unique_ptr<SkipPagesCacheIdentifier> m_page_count_id;
  std::unique_ptr<Indirect> m_dummy_page;
  std::unique_ptr<TempFile> m_stream_store;
  std::unique_ptr<SignatureManager> m_signature_manager;
  std::unique_ptr<SnapshotList> m_snapshot_list;
  std::map<const Obj*, Int32> m_subtree_counts;
  std::unique_ptr<SkipPagesCacheIdentifier> m_subtree_count_id;
  std::mutex m_display_cache_mutex;
  std::shared_ptr<void> m_display_cache;
  void (*m_display_cache_close)(void*) = nullptr;
};

}  // namespace SDF
}  // namespace kyv
