#pragma once

namespace kyv {
namespace SDF {

class Obj;

// Where the parsers report PDF/A conformance faults while a document is being
// validated: the document's set of error codes. Recording never changes what
// is parsed.
class iConformanceRecorder {
public:
  virtual ~iConformanceRecorder() = default;
  virtual void Add(int code) = 0;
  // Also remembers the object the fault was found in.
  virtual void AddForObj(int code, Obj* obj) = 0;
};

}  // namespace SDF
}  // namespace kyv
