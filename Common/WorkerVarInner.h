#pragma once
// The shared payload behind the string, dictionary, array and byte-array
// kinds of WorkerVar.
#include <cstddef>
#include <map>
#include <string>

#include "Common/FlexVector.h"
#include "Common/RefCountedObject.h"
#include "Common/StringRef.h"

namespace kyv {

class WorkerVar;

// The order of dictionary keys (see WorkerVar's operator<). Transparent, so
// that text keys are looked up without building a string value.
struct WorkerVarLess {
  using is_transparent = void;
  bool operator()(const WorkerVar& a, const WorkerVar& b) const noexcept;
  bool operator()(const WorkerVar& a, StringRef b) const noexcept;
  bool operator()(StringRef a, const WorkerVar& b) const noexcept;
};

using WorkerVarDict = std::map<WorkerVar, WorkerVar, WorkerVarLess>;
using WorkerVarArray = FlexVector<WorkerVar>;

// Bytes known by address and size, owned by whoever made the payload.
struct WorkerVarByteRange {
  const void* address = nullptr;
  size_t size = 0;
};

class WorkerVarInner : public RefCountedObject {
public:
  const char* GetTypeName() const override { return "WorkerVarInner"; }

  // Each view is null for payloads of another kind.
  virtual const WorkerVarDict* GetDictionary() const { return nullptr; }
  virtual WorkerVarDict* GetDictionary() { return nullptr; }
  virtual const WorkerVarArray* GetArray() const { return nullptr; }
  virtual WorkerVarArray* GetArray() { return nullptr; }
  // Only byte-array payloads report bytes; the others an empty range.
  virtual void GetByteRange(WorkerVarByteRange& out) const { out = WorkerVarByteRange(); }
  virtual const std::string* GetString() const { return nullptr; }
};

}  // namespace kyv
