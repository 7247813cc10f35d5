#pragma once
// An option set kept as JSON text: values are written with a JSON writer and,
// on the first read, the text is parsed once and read through a JsonReader.
// Inside a sub-array values are appended by position and their keys ignored.
#include <memory>

#include "Common/JsonReader.h"
#include "Common/Options/OptionsBase.h"
#include "Common/StackBackedString.h"

namespace kyv {

class JSONOptionsBase : public OptionsBase {
public:
  // A writable set whose root object is open.
  JSONOptionsBase();
  // A read-only set over the JSON text (an object or an array); text that
  // does not parse reads as an empty set.
  explicit JSONOptionsBase(StringRef json);
  // A read-only set over a nested object or array of a document that outlives
  // the set.
  explicit JSONOptionsBase(const JsonNode* value);
  ~JSONOptionsBase() override;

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

  // The JSON text of a written set, its root closed (which ends the writing
  // phase); empty for a read-only set.
  StringRef GetJSONText();

  bool IsReadOnly() const noexcept { return m_writer == nullptr; }

private:
  struct Writer;

  // Ends the writing phase and parses the text once.
  const JsonReader& OpenReader();
  // Throws for a read-only set; false when the root is already closed and the
  // value would never be read.
  bool CanWrite(int line, const char* function) const;

  StackBackedString<128, char> m_keyScratch;
  std::unique_ptr<Writer> m_writer;
  std::unique_ptr<JsonReader> m_reader;
  bool m_closed = false;
};

}  // namespace kyv
