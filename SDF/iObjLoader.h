#pragma once

namespace kyv {
namespace SDF {

class Indirect;

// What a document asks of its object parser: parse the object of one
// cross-reference entry from the document's input and store it in the entry
// (Indirect::SetRefObj with association). Failures throw; the entry then
// stays unloaded.
class iObjLoader {
public:
  virtual ~iObjLoader() = default;
  virtual void GetObj(Indirect& entry) = 0;
  // Drops buffered input and parser state, for when the input is replaced.
  virtual void Reset() {}
};

}  // namespace SDF
}  // namespace kyv
