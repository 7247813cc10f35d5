#pragma once
#include "SDF/Name.h"
#include "SDF/Obj.h"

namespace kyv {
namespace SDF {

class DocImpl;

// One entry of a document's cross-reference table: an indirect object. It
// knows its numbers, where the object lies and, once loaded, its value (the
// direct object tree parsed from the file), which it owns while loaded.
// Every value operation loads the value on first use and forwards to it, so
// most code does not care whether it holds a reference or a direct object.
//
// The document owns its indirect objects; containers only point at them.
class Indirect : public Obj {
public:
  // Entry kinds, the two low bits of the state.
  static constexpr UInt8 kEntryFree = 0;
  static constexpr UInt8 kEntryInUse = 1;
  static constexpr UInt8 kEntryCompressed = 2;

  static constexpr UInt8 kKindMask = 0x03;
  static constexpr UInt8 kDirtyBit = 0x04;
  static constexpr UInt8 kMarkBit = 0x08;
  // Set with the dirty bit; ClearDirty leaves it, only DirtyStateGuard and
  // the document's bookkeeping clear it.
  static constexpr UInt8 kModifiedBit = 0x10;

  // Made by the document. A value given here is re-parented to the new
  // object; `dirty` records it as changed without telling listeners.
  Indirect(DocImpl* doc, Obj* value, UInt64 offset, UInt32 obj_num, UInt16 gen_num, UInt8 state,
           bool dirty);
  // Leaves the value alone: the document releases values before it deletes
  // its indirect objects.
  ~Indirect() override;

  // ---- Value ----
  // The loaded value, loading it first when needed (under the document lock).
  Obj* GetRefObj();
  // The value as it is, null while not loaded; loads nothing.
  Obj* GetValue() const noexcept { return m_owner; }
  // Releases the loaded value; the next value operation parses it again.
  void Unload();
  // Stores a value under the document lock. With `associate` the old value is
  // released and the new tree re-parented; without it only the pointer is
  // stored. Neither marks the object changed.
  void SetRefObj(Obj* value, bool associate);

  // ---- Entry fields ----
  DocImpl* GetDocImpl() const noexcept { return m_doc; }
  UInt8 GetField1() const noexcept { return m_state & kKindMask; }
  void SetField1(UInt8 kind) noexcept {
    m_state = static_cast<UInt8>((m_state & ~kKindMask) | (kind & kKindMask));
  }
  UInt8 GetState() const noexcept { return m_state; }
  void SetOffset(UInt64 offset) noexcept { m_offset = offset; }
  void SetObjNum(UInt32 obj_num) noexcept { m_obj_num = obj_num; }
  // The stored generation field; for a compressed entry not yet loaded, the
  // object's index inside its object stream.
  UInt16 GetGenField() const noexcept { return m_gen_num; }
  void SetGenNum(UInt16 gen_num) noexcept { m_gen_num = gen_num; }
  bool IsModified() const noexcept { return (m_state & kModifiedBit) != 0; }
  void SetModified(bool modified) noexcept;

  // ---- Answered by the entry itself ----
  void Accept(ObjVisitor& visitor) override;
  SDFDoc* GetDoc() const override;
  Obj* Clone() const override;
  void Write(Filters::FilterWriter& out, const WriteOptions* options = nullptr) const override;
  using Obj::IsEqual;
  bool IsEqual(const Obj* other) const override;
  Obj* GetDirect(bool load) override;
  const Obj* GetDirect(bool load) const override;
  Indirect* GetIndirect() override { return this; }
  const Indirect* GetIndirect() const override { return this; }
  bool IsIndirect() const override { return true; }
  UInt32 GetObjNum() const override { return m_obj_num; }
  UInt16 GetGenNum() const override;
  UInt64 GetOffset() const override { return m_offset; }
  bool IsFree() const override { return GetField1() == kEntryFree; }
  void SetMark(bool mark) override;
  bool IsMarked() const override { return (m_state & kMarkBit) != 0; }
  bool IsLoaded() const override { return m_owner != nullptr; }
  void SetDirty(bool dirty, Obj* changed = nullptr) override;
  bool IsDirty() const override { return (m_state & kDirtyBit) != 0; }
  bool IsDummy() const override;

  // ---- Forwarded to the value ----
  int GetType() const override;
  bool IsBool() const override;
  bool GetBool() const override;
  void SetBool(bool value) override;
  bool IsNumber() const override;
  double GetNumber() const override;
  void SetNumber(double value) override;
  bool IsNull() const override;
  bool IsString() const override;
  const UChar* GetBuffer() const override;
  void GetAsPDFText(UString& out) const override;
  std::string GetAsPDFText() const override;
  void SetString(const UString& text) override;
  void SetString(const char* data, UInt32 size) override;
  bool IsName() const override;
  const char* GetName() const override;
  void SetName(const char* text) override;
  bool IsContainer() const override;
  int Size() const override;
  DictIterator DictBegin() override;
  DictConstIterator DictBegin() const override;
  DictIterator DictEnd() override;
  DictConstIterator DictEnd() const override;
  bool IsDict() const override;
  DictIterator Find(const Name& key) override;
  Obj* FindObj(const Name& key) override;
  DictIterator Get(const Name& key) override;
  DictIterator Put(const Name& key, Obj* value) override;
  void Erase(DictIterator pos) override;
  void Erase(const Name& key) override;
  void Replace(int index, Obj* value) override;
  void Replace(DictIterator pos, Obj* value) override;
  DictIterator Rename(StringRef old_key, StringRef new_key) override;
  DictIterator Rename(DictIterator pos, StringRef new_key) override;
  bool IsArray() const override;
  Obj* GetAt(int index) const override;
  Obj* Insert(int position, Obj* obj) override;
  Obj* PushBack(Obj* obj) override;
  void EraseAt(int position) override;
  bool IsStream() const override;
  bool IsNewStream() const override;
  UInt32 GetRawStreamLength() const override;
  std::unique_ptr<Filters::Filter> GetRawStream(bool decrypt) const override;
  void GetDecodedStreamHlp(std::unique_ptr<Filters::Filter>& out, bool leave_last) const override;
  std::unique_ptr<Filters::Filter> GetDecodedStream() const override;
  void SetStreamData(const char* data, UInt32 size,
                     std::unique_ptr<Filters::Filter> encoder) override;
  int GetObjIndex(const Obj* element) const override;

private:
  // The value for const forwarding; loading does not change what the entry
  // stands for.
  Obj* Value() const;

  DocImpl* m_doc;
  // Kind 1: the file offset of the object's header (0 for an object made in
  // memory); kind 2: the number of the object stream holding it; free: the
  // next free object number.
  UInt64 m_offset;
  UInt32 m_obj_num;
  UInt16 m_gen_num;
  UInt8 m_state;
};

}  // namespace SDF
}  // namespace kyv
