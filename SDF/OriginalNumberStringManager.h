#pragma once
// Finding the text a number had in the file, so that a save can write
// unchanged numbers back byte for byte (signed documents need that). Nothing
// is kept while loading: the number's indirect object is parsed a second time
// with parsers that keep the text of every number, and the number at the
// same place in that copy gives its text.
#include <memory>

#include "Common/StringRef.h"
#include "SDF/ObjParser.h"
#include "SDF/ObjStmParser.h"

namespace kyv {
namespace Filters {
class Filter;
}
namespace SDF {

class DocImpl;
class Indirect;
class Obj;

// An object-stream parser whose numbers are OriginalStringNumber objects.
class KeepOriginalStringObjStmParser : public ObjStmParser {
public:
  KeepOriginalStringObjStmParser(Obj* object_stream, DocImpl* doc);
  void PushNumber(double value) override;
};

// An object parser whose numbers are OriginalStringNumber objects; objects in
// object streams are read alone, without touching the document's table.
class KeepOriginalStringObjParser : public ObjParser {
public:
  KeepOriginalStringObjParser(DocImpl* doc, Filters::Filter* input);
  void PushNumber(double value) override;
  // Reads the one object of `indirect` from the stream; a listed object that
  // cannot be read leaves `indirect` free. Throws "Could not locate expected
  // object in object stream" when the stream does not list it.
  void LoadCompressedObject(Indirect& indirect, Obj* object_stream) override;
};

class OriginalNumberStringManager {
public:
  OriginalNumberStringManager();
  ~OriginalNumberStringManager();
  OriginalNumberStringManager(const OriginalNumberStringManager&) = delete;
  OriginalNumberStringManager& operator=(const OriginalNumberStringManager&) = delete;

  // True, with `text` viewing the characters the number had in the file,
  // when its indirect object was read from the file and the number still
  // has its value there (within 0.006). The view stays valid until the next
  // call for another object. Never throws.
  bool GetOriginalNumberString(const Obj* number, StringRef& text);

  // How many times an object was parsed again (for tests and statistics).
  UInt32 GetParseCount() const noexcept { return m_parse_count; }

private:
  void Forget() noexcept;

  const Indirect* mp_owner = nullptr;
  DocImpl* mp_doc = nullptr;
  Filters::Filter* mp_input = nullptr;
  std::unique_ptr<KeepOriginalStringObjParser> m_parser;
  Indirect* mp_copy = nullptr;
  UInt32 m_parse_count = 0;
};

// True when a signature field of the document's form holds a cryptographic
// signature (its /V is a dictionary with /Contents): the case in which an
// incremental save keeps the text of unchanged numbers, and the document's
// own signature question. A field that fails the question is reported as a
// soft check and passed over.
bool HasSignatureValues(DocImpl& doc);

}  // namespace SDF
}  // namespace kyv
