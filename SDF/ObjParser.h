#pragma once
#include <vector>

#include "SDF/Parser.h"
#include "SDF/iObjLoader.h"

namespace kyv {
namespace SDF {

class Indirect;

// Loads the value of one indirect object from the document's input: seeks
// to the object's offset, reads the header "N G obj", the value and, for a
// stream, where its data starts, and stores the value in the Indirect.
// Objects inside object streams are loaded through the object-stream parser.
// Inside arrays and dictionaries it resolves the reference operator R, and
// it decrypts strings as they are read.
class ObjParser : public Parser, public iObjLoader {
public:
  // Object streams may depend on one another (a /Length inside another
  // object stream, say); at most this many are loaded inside each other.
  static constexpr UInt32 kMaxNestedObjectStreams = 32;

  ObjParser(DocImpl* doc, Filters::Filter* input);
  ~ObjParser() override;

  using Parser::GetObj;
  // Parses the entry's value and stores it in the entry.
  void GetObj(Indirect& indirect) override;
  // Empties the token and the stack and drops the reader's window.
  void Reset() override;

  bool ContainerOperator(const char* token) override;
  Obj* CreateNull() override;
  // Decrypts with the numbers of the object header just read.
  void OnString(std::vector<UInt8>& bytes) override;

  // Loads the object from the object stream that holds it; afterwards the
  // object must be loaded.
  virtual void LoadCompressedObject(Indirect& indirect, Obj* object_stream);
  // Loads every object of the stream that is not loaded yet and that the
  // cross-reference table places there. With `grow` the table is extended
  // for the numbers the stream names. Given `wanted`, an object of the
  // stream that cannot be read is left unloaded (to fail alone when asked
  // for) instead of failing the load of `wanted`; a failure of `wanted`
  // itself still throws.
  void LoadCompressedObjects(Obj* object_stream, bool grow, const Indirect* wanted = nullptr);

  Int32 GetObjNum() const noexcept { return m_obj_num; }
  UInt16 GetGenNum() const noexcept { return m_gen_num; }

protected:
  Int32 m_obj_num = 0;
  UInt16 m_gen_num = 0;

private:
  void LoadAtOffset(Indirect& indirect);
  void LoadFromObjectStream(Indirect& indirect);
  // Reads the header while checking conformance, recording layout faults.
  void ReadHeaderChecked(Indirect& indirect);
  // Skips the line end after "stream"; records a bad one when checking.
  void SkipStreamLineEnd(Indirect& indirect);

  // The object streams being loaded right now, innermost last.
  std::vector<const Obj*> m_loading_streams;
};

}  // namespace SDF
}  // namespace kyv
