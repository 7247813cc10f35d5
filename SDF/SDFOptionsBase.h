#pragma once
// Options kept in a PDF dictionary: the option-set interface over Dict and
// Array values, for option dictionaries stored in documents.
#include <memory>
#include <string>
#include <vector>

#include "Common/Options/OptionsBase.h"

namespace kyv {
namespace SDF {

class Obj;

class SDFOptionsBase : public OptionsBase {
public:
  // Options in `dict` (not owned); with null, in a new dictionary of their
  // own. Anything but a dictionary throws.
  explicit SDFOptionsBase(Obj* dict = nullptr);
  ~SDFOptionsBase() override;

  // New options with their own dictionary holding a copy of every option of
  // `source` (may be null).
  static TaggedOwnerPtr<OptionsBase> Create(Obj* source);

  OptionsBase& PutNumber(StringRef key, double value) override;
  OptionsBase& PutString(StringRef key, StringRef value) override;
  OptionsBase& PutBool(StringRef key, bool value) override;
  OptionsBase& PutRect(StringRef key, const PDF::Rect& value) override;
  void GetValue(StringRef key, KeyValuePair& out) override;
  KeyValuePair GetValueAt(UInt32 index) override;
  KeyValuePair FindValue(StringRef key) override;
  FlexVector<StringRef> GetKeys() override;
  UInt32 GetSize() override;
  TaggedOwnerPtr<OptionsBase> OpenSubOptions(const KeyValuePair& value) override;
  OptionsBase& StartSubOptions(StringRef key) override;
  OptionsBase& StartSubArray(StringRef key) override;
  OptionsBase& EndSubOptions() override;
  OptionsBase& EndSubArray() override;
  void GetEntry(UInt32 index, StringRef key, KeyValuePair& out) override;

  // Fills `out` from one object; names and streams leave it unchanged.
  void ObjToPair(Obj* obj, KeyValuePair& out);

  Obj* GetRoot() const noexcept { return mp_root; }

private:
  Obj* Current() const noexcept { return m_stack.empty() ? mp_root : m_stack.back(); }
  Obj* Put(StringRef key, Obj* value);

  std::unique_ptr<Obj> m_owned;
  Obj* mp_root = nullptr;
  std::vector<Obj*> m_stack;
  std::string m_key_scratch;
  std::string m_value_scratch;
  std::vector<std::string> m_key_list;
};

}  // namespace SDF
}  // namespace kyv
