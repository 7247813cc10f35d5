#pragma once
#include "SDF/Container.h"

namespace kyv {
namespace SDF {

// A PDF dictionary: unique name keys in unsigned byte order. The dictionary
// owns its keys and its direct values; entries whose value is a Null, a
// reference to a free object or a reference to a Null read as absent for
// Find and FindObj.
class Dict : public Container {
public:
  Dict() = default;
  ~Dict() override;

  // The entries without the absent-value rule, for readers that walk the map.
  const DictMap& GetMap() const noexcept { return m_map; }

  int GetType() const override { return kDict; }
  void Accept(ObjVisitor& visitor) override;
  // A free-standing copy: direct values are deep copies, references shared.
  Obj* Clone() const override;
  void Write(Filters::FilterWriter& out, const WriteOptions* options = nullptr) const override;

  bool IsDict() const override { return true; }
  int Size() const override { return static_cast<int>(m_map.size()); }
  DictIterator DictBegin() override { return m_map.begin(); }
  DictConstIterator DictBegin() const override { return m_map.begin(); }
  DictIterator DictEnd() override { return m_map.end(); }
  DictConstIterator DictEnd() const override { return m_map.end(); }
  DictIterator Find(const Name& key) override;
  Obj* FindObj(const Name& key) override;
  DictIterator Get(const Name& key) override;
  DictIterator Put(const Name& key, Obj* value) override;
  void Erase(DictIterator pos) override;
  void Erase(const Name& key) override;
  void Replace(DictIterator pos, Obj* value) override;
  using Obj::Replace;
  DictIterator Rename(StringRef old_key, StringRef new_key) override;
  DictIterator Rename(DictIterator pos, StringRef new_key) override;

private:
  // Deletes the entry's key and releases its value; does not mark.
  void EraseEntry(DictIterator pos) noexcept;

  DictMap m_map;
};

}  // namespace SDF
}  // namespace kyv
