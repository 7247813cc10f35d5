#pragma once
#include "Common/RefCountedObject.h"
#include "Common/Types.h"

namespace kyv {
namespace SDF {

class DocImpl;
class Indirect;
class Obj;

// The public, reference-counted handle of a document. It owns exactly one
// DocImpl and is the document's identity: objects report their document as
// this handle.
class SDFDoc : public RefCountedObject {
public:
  // A handle over a new empty document.
  SDFDoc();
  ~SDFDoc() override;

  const char* GetTypeName() const override { return "SDFDoc"; }

  DocImpl* GetImpl() const noexcept { return m_impl; }

  // The trailer dictionary.
  Obj* GetTrailer();
  // The entry numbered num (the placeholder object when there is none).
  Indirect* GetObj(UInt32 num);
  UInt32 XRefSize() const;

  // New indirect objects of this document.
  Indirect* CreateIndirectArray();
  Indirect* CreateIndirectDict();
  Indirect* CreateIndirectName(const char* name);
  // Adds the document's shared Null as a new entry.
  Indirect* CreateIndirectNull();

private:
  friend class DocImpl;

  DocImpl* m_impl = nullptr;
};

}  // namespace SDF
}  // namespace kyv
