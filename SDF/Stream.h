#pragma once
#include "SDF/Container.h"

namespace kyv {
namespace SDF {

class Dict;

// A PDF stream: a dictionary plus data. This class holds the dictionary and
// answers every dictionary operation with it; where the data lies and how it
// is read is the concrete stream's (FileStream).
class Stream : public Container {
public:
  // Takes the dictionary; a null one gives an empty dictionary.
  explicit Stream(Dict* dict);
  ~Stream() override;

  Dict* GetDict() noexcept { return m_dict; }
  const Dict* GetDict() const noexcept { return m_dict; }

  int GetType() const override { return kStream; }
  void Accept(ObjVisitor& visitor) override;
  bool IsStream() const override { return true; }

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
  using Obj::Replace;
  DictIterator Rename(StringRef old_key, StringRef new_key) override;
  DictIterator Rename(DictIterator pos, StringRef new_key) override;

  // Left to the concrete stream.
  Obj* Clone() const override = 0;
  void Write(Filters::FilterWriter& out, const WriteOptions* options = nullptr) const override = 0;
  UInt32 GetRawStreamLength() const override = 0;
  std::unique_ptr<Filters::Filter> GetRawStream(bool decrypt) const override = 0;
  void GetDecodedStreamHlp(std::unique_ptr<Filters::Filter>& out, bool leave_last) const override = 0;

protected:
  Dict* m_dict;
};

}  // namespace SDF
}  // namespace kyv
