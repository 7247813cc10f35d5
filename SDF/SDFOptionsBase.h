#pragma once
// An option set kept in a PDF dictionary, so that options can be stored in a
// document and read back as ordinary objects. Reads give the same key/value
// records as the JSON option sets.
#include <string>
#include <vector>

#include "Common/Options/OptionsBase.h"

namespace kyv {
namespace SDF {

class Obj;
class Dict;

class SDFOptionsBase : public OptionsBase {
public:
  // Over `base` (not owned; it must be a dictionary), or over a new empty
  // dictionary of its own when null.
  explicit SDFOptionsBase(Obj* base = nullptr);
  ~SDFOptionsBase() override;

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
  // Closes the innermost open dictionary or array; nothing when none is open.
  OptionsBase& EndSubOptions() override;
  OptionsBase& EndSubArray() override;

  void GetEntry(UInt32 index, StringRef key, KeyValuePair& out) override;

  // A set over `dict`, or over a new dictionary of its own when null.
  TaggedOwnerPtr<OptionsBase> CreateSubOptions(Obj* dict);

  // The dictionary the set writes into and reads from.
  Obj* GetBaseDict() const noexcept { return mp_base; }

  // The record of one object: null, bool, number, string (as UTF-8 text kept
  // in `text` until its next use), dictionary or array. Names and streams
  // are no option values and read as absent.
  static void ToKeyValue(const Obj* obj, KeyValuePair& out, std::string& text);

private:
  struct ContainerTag {};
  // A read set over an array or dictionary inside another set's tree.
  SDFOptionsBase(Obj* container, ContainerTag);
  Obj* Current() const;
  // Stores `value` under `key` in a dictionary, or appends it to an array.
  void Store(StringRef key, Obj* value);

  std::string m_key_buffer;
  std::string m_text;
  Obj* mp_owned = nullptr;
  Obj* mp_base = nullptr;
  std::vector<Obj*> m_open;
};

}  // namespace SDF
}  // namespace kyv
