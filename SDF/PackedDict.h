#pragma once
// A dictionary kept in a compact form of its own until something reads or
// changes it as a dictionary. Documents that make hundreds of thousands of
// small dictionaries of one shape (structure elements of a converted sheet)
// hold them this way: saving writes the compact form straight into the file
// and walks its references without ever building the entries.
//
// Every dictionary operation first expands the compact form into the
// ordinary entries, once; from then on the object is a plain Dict. Expanding
// is a read: it leaves the entry's dirty state as it was and tells no change
// listener. Code that reads the map without a virtual call (Dict::GetMap)
// sees no entries before that, so it must check IsExpanded and take the
// references through AcceptReferences (as the cache identifier's walk does)
// or call Expand. Walkers that go through Accept meet the compact form in
// ObjVisitor::VisitPackedDict, and ContainerVisitor there takes the
// references without expanding.
#include <atomic>

#include "SDF/Dict.h"

namespace kyv {
namespace SDF {

class PackedDict : public Dict {
public:
  bool IsExpanded() const noexcept { return m_expanded.load(std::memory_order_acquire); }
  // Builds the ordinary entries from the compact form (once), under the
  // document's lock, so that readers on other threads wait for all of them.
  void Expand() const;
  // Lets `visitor` accept each reference the compact form holds, in the
  // order of the entries it stands for.
  virtual void AcceptReferences(ObjVisitor& visitor) = 0;

  void Accept(ObjVisitor& visitor) override;
  Obj* Clone() const override;
  void Write(Filters::FilterWriter& out, const WriteOptions* options = nullptr) const override;
  int Size() const override;
  DictIterator DictBegin() override;
  DictConstIterator DictBegin() const override;
  DictIterator DictEnd() override;
  DictConstIterator DictEnd() const override;
  DictIterator Find(const Name& key) override;
  Obj* FindObj(const Name& key) override;
  DictIterator Get(const Name& key) override;
  DictIterator Put(const Name& key, Obj* value) override;
  void Erase(DictIterator pos) override;
  void Erase(const Name& key) override;
  void Replace(DictIterator pos, Obj* value) override;
  using Dict::Replace;
  DictIterator Rename(StringRef old_key, StringRef new_key) override;
  DictIterator Rename(DictIterator pos, StringRef new_key) override;

protected:
  // Writes exactly what Dict::Write would write after Expand.
  virtual void WritePacked(Filters::FilterWriter& out) const = 0;
  // Puts the entries through Dict's own Put and may drop the compact form.
  virtual void ExpandEntries() = 0;

private:
  mutable std::atomic<bool> m_expanded{false};
  // Set while the entries go in: their own Put must not expand again.
  mutable bool m_expanding = false;
};

}  // namespace SDF
}  // namespace kyv
