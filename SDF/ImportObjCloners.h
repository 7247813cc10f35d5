#pragma once
// Copies object graphs from one document into another. A cloner copies each
// source indirect object once, however often it is reached, so shared
// objects stay shared and reference cycles close on themselves; references
// inside a copy point at the copies of their targets. Objects named in the
// skip collections are left out.
//
// Indirect objects are first made as empty placeholders and filled later
// from a pending list, so the depth of the source graph never becomes depth
// of the call stack; only the nesting of direct containers inside one object
// recurses, and that is capped.
#include <map>
#include <set>
#include <vector>

#include "Common/Types.h"

namespace kyv {
namespace SDF {

class DocImpl;
class Indirect;
class Obj;
class SDFDoc;

class ImportObjClonerBase {
public:
  // Direct containers nested deeper than this inside one object are refused.
  static constexpr int kMaxNesting = 1000;

  explicit ImportObjClonerBase(DocImpl* destination);
  ImportObjClonerBase(const ImportObjClonerBase&) = delete;
  ImportObjClonerBase& operator=(const ImportObjClonerBase&) = delete;
  virtual ~ImportObjClonerBase();

  // The destination object standing for `obj`, reached from the container
  // `parent` (null for a root), or null when `obj` is left out. An indirect
  // source object gives its copy, which may still wait in the pending list
  // for its value: call Drain before the copy is read.
  Obj* Import(Obj* parent, Obj* obj);
  // Fills every pending placeholder, including those discovered meanwhile.
  void Drain();

  // The copy made of an indirect source object, or null (also for a direct
  // object, which has no identity of its own to look up).
  Obj* GetCopy(const Obj* obj) const;
  // The source object a destination copy was made from, or null.
  Obj* GetSource(const Obj* copy) const;
  DocImpl* GetDestination() const noexcept { return m_destination; }
  // The document the copies were made from (null before the first copy).
  // Copies are keyed by object number, so a cloner handed objects of a
  // second source document starts over: numbers of two documents must never
  // share a copy.
  SDFDoc* GetSourceDoc() const noexcept { return m_source_doc; }
  // The copies made so far, by source object number.
  const std::map<UInt32, Obj*>& GetCopies() const noexcept { return m_copies; }

protected:
  // True when `obj`, reached from `parent` (null at the top), is left out.
  virtual bool ShouldSkip(const Obj* parent, const Obj* obj) const = 0;
  // A destination object that stands for the indirect source object
  // instead of a copy of it, or null to copy it.
  virtual Obj* StandIn(const Indirect& source) const { return nullptr; }

private:
  Obj* ImportIndirect(Indirect& source);
  Obj* ImportStreamValue(Obj* stream);
  // A new destination indirect object holding the destination's null.
  Indirect* AddNullCopy();
  void NoteSourceDoc(SDFDoc* doc);

  DocImpl* m_destination;
  SDFDoc* m_source_doc = nullptr;
  // Placeholders waiting for their value, last made first.
  std::vector<Indirect*> m_pending;
  std::map<UInt32, Obj*> m_copies;
  std::map<const Obj*, Obj*> m_sources;
  int m_depth = 0;
};

// Skips the objects of one set, wherever they are reached from.
class ImportObjClonerSet : public ImportObjClonerBase {
public:
  using ImportObjClonerBase::ImportObjClonerBase;
  // Not owned; may be null.
  const std::set<Obj*>* mp_skip = nullptr;

protected:
  bool ShouldSkip(const Obj* parent, const Obj* obj) const override;
};

// Skips objects by the container they are reached from, and the objects of
// one set wherever they are reached from. The page layer fills these to
// leave out a page's parent link or annotations that must not travel.
class ImportObjClonerMap : public ImportObjClonerBase {
public:
  using ImportObjClonerBase::ImportObjClonerBase;
  // Neither is owned; either may be null.
  const std::map<Obj*, std::set<Obj*>>* mp_skip_by_parent = nullptr;
  const std::set<Obj*>* mp_skip = nullptr;

protected:
  bool ShouldSkip(const Obj* parent, const Obj* obj) const override;
};

}  // namespace SDF
}  // namespace kyv
