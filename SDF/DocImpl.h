#pragma once
// The in-memory document: its cross-reference table with the trailer and
// every indirect object, the input the objects are read from, the object
// parser that loads them on first use, the security handlers, the locks and
// the change registry. Created and destroyed only by its handle, SDFDoc.
#include <memory>

#include "Common/RecursiveLock.h"
#include "Common/Types.h"
#include "SDF/ObjChangeRegistry.h"
#include "SDF/XRefTable.h"

namespace kyv {
namespace Filters {
class Filter;
}
namespace SDF {

class Indirect;
class Null;
class Obj;
class SDFDoc;
class SecurityHandler;
class iObjLoader;
class iResourceCache;

class DocImpl {
public:
  // A new empty document: object 0, the trailer, and object 1, the document
  // information dictionary, which the trailer's Info refers to.
  explicit DocImpl(SDFDoc* owner);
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

  // Parses the entry's value through the object parser, under the document
  // lock. A free entry loads as the shared Null.
  Obj* LoadObj(Indirect& entry);

  // The Null handed out for every null of the document; never deleted by
  // containers.
  Null* GetSharedNull() const noexcept { return m_shared_null.get(); }
  // The placeholder for numbers without an entry: object 0, in use, holding
  // the shared Null.
  Indirect* GetNullIndirect() const noexcept { return m_null_indirect.get(); }

  // ---- Locks and change tracking ----
  // Taken by loading, storing and releasing values.
  Common::RecursiveLock& GetLock() noexcept { return m_lock; }
  // Guards the shared-resource cache and links; taken inside the document
  // lock when both are needed.
  Common::RecursiveLock& GetResourceLock() noexcept { return m_resource_lock; }
  ObjChangeRegistry& GetChangeRegistry() noexcept { return m_change_registry; }
  iResourceCache* GetResourceCache() const noexcept { return m_resource_cache.get(); }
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

  // ---- Security ----
  // Decrypts what is read; absent for documents that are not encrypted.
  SecurityHandler* GetInputSecurityHandler() const noexcept { return m_input_security_handler.get(); }
  void SetInputSecurityHandler(std::unique_ptr<SecurityHandler> handler);
  // Encrypts what is written.
  SecurityHandler* GetSecurityHandler() const noexcept { return m_security_handler.get(); }
  void SetSecurityHandler(std::unique_ptr<SecurityHandler> handler);

  // ---- Settings read by the parsers and writers ----
  // 0 none, 1 to 11 the PDF/A levels, 12 checking for one error.
  Int32 GetConformanceLevel() const noexcept { return m_conformance_level; }
  void SetConformanceLevel(Int32 level) noexcept { m_conformance_level = level; }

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

private:
  void CreateNewDocument();

  SDFDoc* m_owner;
  Int32 m_conformance_level = 0;
  std::unique_ptr<Null> m_shared_null;
  std::unique_ptr<Indirect> m_null_indirect;
  Common::RecursiveLock m_resource_lock;
  Common::RecursiveLock m_lock;
  ObjChangeRegistry m_change_registry;
  std::unique_ptr<iResourceCache> m_resource_cache;
  std::unique_ptr<Filters::Filter> m_input;
  std::unique_ptr<iObjLoader> m_obj_parser;
  std::unique_ptr<SecurityHandler> m_input_security_handler;
  std::unique_ptr<SecurityHandler> m_security_handler;
  bool m_new_doc = true;
  bool m_closing = false;
};

}  // namespace SDF
}  // namespace kyv
