#pragma once
// The one interface through which option sets are written and read: typed
// puts, nested option objects and arrays, and lookups that return typed
// key/value pairs.
#include "Common/FlexVector.h"
#include "Common/Options/KeyValuePair.h"
#include "Common/Options/OptionsProvider.h"
#include "Common/Rect.h"
#include "Common/StringRef.h"
#include "Common/TaggedOwnerPtr.h"
#include "Common/Types.h"

namespace kyv {

class OptionsBase : public OptionsProvider {
public:
  OptionsBase() = default;
  OptionsBase(const OptionsBase&) = delete;
  OptionsBase& operator=(const OptionsBase&) = delete;

  OptionsBase& GetOptionsBase() override { return *this; }
  virtual ~OptionsBase();

  // Writing; each returns the set itself so that calls chain.
  virtual OptionsBase& PutNumber(StringRef key, double value) = 0;
  virtual OptionsBase& PutString(StringRef key, StringRef value) = 0;
  virtual OptionsBase& PutBool(StringRef key, bool value) = 0;
  // An array of the four numbers x1, y1, x2, y2.
  virtual OptionsBase& PutRect(StringRef key, const PDF::Rect& value) = 0;

  // Reading. Reads may change the set's state (a written set stops being
  // written on its first read), so they are not const.
  //
  // Fills the kind and value of `out`, not its key. In an array set the key
  // is read as an index.
  virtual void GetValue(StringRef key, KeyValuePair& out) = 0;
  // The element at `index` of an array set (or the member `key` of an object
  // set); its key is the decimal index, valid until the next GetValueAt or
  // FindValue.
  virtual KeyValuePair GetValueAt(UInt32 index) = 0;
  // As GetValue, with a copy of the key kept until the next GetValueAt or
  // FindValue.
  virtual KeyValuePair FindValue(StringRef key) = 0;
  virtual FlexVector<StringRef> GetKeys() = 0;
  virtual UInt32 GetSize() = 0;
  // A read-only set over a nested object or array returned by a read.
  virtual TaggedOwnerPtr<OptionsBase> OpenSubOptions(const KeyValuePair& value) = 0;

  virtual OptionsBase& StartSubOptions(StringRef key) = 0;
  virtual OptionsBase& StartSubArray(StringRef key) = 0;
  virtual OptionsBase& EndSubOptions() = 0;
  virtual OptionsBase& EndSubArray() = 0;

  // By `key` in an object set, by `index` in an array set.
  virtual void GetEntry(UInt32 index, StringRef key, KeyValuePair& out) = 0;

  // Writes every value of `source` into this set: the members of an object
  // set by key, the elements of an array set by position. Null values are
  // not written.
  void CopyFrom(OptionsBase& source);
};

}  // namespace kyv
