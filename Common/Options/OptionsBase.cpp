#include "Common/Options/OptionsBase.h"

#include <vector>

namespace kyv {

namespace {

// One nested set being copied. Keys (object) or indices (array) are walked
// one at a time so that nesting depth costs heap, not call stack.
struct CopyFrame {
  TaggedOwnerPtr<OptionsBase> owned;  // holds sets opened by OpenSubOptions
  OptionsBase* source = nullptr;
  FlexVector<StringRef> keys;
  UInt32 next = 0;
  UInt32 count = 0;
  bool by_index = false;  // GetValueAt instead of FindValue
  bool is_array = false;  // closes with EndSubArray
};

}  // namespace

OptionsBase::~OptionsBase() = default;

void OptionsBase::CopyFrom(OptionsBase& source) {
  std::vector<CopyFrame> stack;

  CopyFrame top;
  top.source = &source;
  top.keys = source.GetKeys();
  if (!top.keys.IsEmpty()) {
    top.count = top.keys.Size();
  } else {
    top.count = source.GetSize();
    top.by_index = true;
  }
  stack.push_back(std::move(top));

  while (!stack.empty()) {
    CopyFrame& frame = stack.back();
    if (frame.next >= frame.count) {
      const bool nested = stack.size() > 1;
      const bool is_array = frame.is_array;
      stack.pop_back();  // releases an owned sub-set
      if (nested) {
        if (is_array) {
          EndSubArray();
        } else {
          EndSubOptions();
        }
      }
      continue;
    }
    const UInt32 i = frame.next++;
    const KeyValuePair pair =
        frame.by_index ? frame.source->GetValueAt(i) : frame.source->FindValue(frame.keys.Data()[i]);
    switch (pair.m_val_type) {
      case kJsonBool: PutBool(pair.key, pair.GetBool()); break;
      case kJsonNumber: PutNumber(pair.key, pair.GetDouble()); break;
      case kJsonString: PutString(pair.key, pair.GetString()); break;
      case kJsonObject:
      case kJsonArray: {
        CopyFrame sub;
        sub.owned = frame.source->OpenSubOptions(pair);
        sub.source = sub.owned.Get();
        if (sub.source == nullptr) break;
        if (pair.m_val_type == kJsonObject) {
          StartSubOptions(pair.key);
          sub.keys = sub.source->GetKeys();
          sub.count = sub.keys.Size();
        } else {
          StartSubArray(pair.key);
          sub.is_array = true;
          sub.by_index = true;
          sub.count = sub.source->GetSize();
        }
        stack.push_back(std::move(sub));  // `frame` is not used after this
        break;
      }
      default: break;  // null: nothing is written
    }
  }
}

}  // namespace kyv
