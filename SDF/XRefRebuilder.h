#pragma once
// The repair scanner: rebuilds a document's object table by reading the
// whole file from its header to its end when its cross-reference data cannot
// be read. It records where each object starts, measures streams, expands
// object streams, chooses one trailer and turns every number it did not find
// into a free entry. Damage in one object costs that object only: the scan
// goes on after its "endobj".
#include <memory>
#include <string>
#include <vector>

#include "Common/Types.h"
#include "SDF/Parser.h"

namespace kyv {
namespace Filters {
class Filter;
}
namespace SDF {

class FileStream;
class Indirect;
class ObjParser;
struct XRefFileInfo;

class XRefRebuilderImpl : public Parser {
public:
  // The header must lie in this many bytes at the start of the file.
  static constexpr UInt32 kHeaderSearch = 4096;

  // Scans `input` (or, when null, the document's input) through a cursor of
  // its own.
  explicit XRefRebuilderImpl(DocImpl* doc, Filters::Filter* input = nullptr);
  ~XRefRebuilderImpl() override;

  // Empties the document's table and rebuilds it. Throws only when the input
  // cannot seek or has no header.
  void Rebuild();

  const std::string& GetHeader() const noexcept { return m_header; }
  // A cross-reference stream was taken as the trailer.
  bool FoundXRefStream() const noexcept { return m_xref_stream; }

  // Makes `candidate` (null: the top operand) the trailer unless a trailer
  // is known and the candidate has a Prev, after expanding the object
  // streams found so far. A given candidate is owned by the table when
  // accepted; otherwise it stays with the caller.
  bool FoundTrailer(Obj* candidate);
  // Grows the table to hold object number `obj_num` (at most
  // XRefTable::kMaxObjNum, else "Bad obj num").
  void XRefResize(UInt32 obj_num);
  // A reference "n g R" becomes the table's entry n, made when missing.
  bool ContainerOperator(const char* token) override;

private:
  // Positions the reader after the header and stores it.
  void SkipHeader();
  // Reads tokens until "obj", "xref", "trailer", "startxref" or the end of
  // the data (empty token). Answers the position of the object number
  // before "obj", or of the keyword; -1 when there is none.
  Int64 ScanToKeyword();
  void SkipLiteralString();
  void SkipHexString();
  void SkipNameChars();
  // Moves past the next "endobj" that follows white space or a delimiter,
  // or to the end of the data.
  void SkipToEndobj();
  void SkipXRefTable();
  // Handles "n g obj" with the numbers on the stack. May leave a pending
  // position when the object runs straight into the next header.
  void HandleObject(Int64 obj_start, bool& pending, Int64& pending_pos);
  void HandleStream(UInt32 num, UInt16 gen, Int64 obj_start);
  void StoreObject(UInt32 num, UInt16 gen, Int64 obj_start, Obj* value);
  // A stream the end of the file cut: its data runs to the end, `length`
  // bytes, and it is marked so that its readers can tell.
  void StoreCutStream(UInt32 num, UInt16 gen, Int64 obj_start, std::unique_ptr<FileStream> stream,
                      Int64 length);
  void RemovePending(const Obj* stream);
  void ExpandPendingStreams();
  void Finish();

  std::unique_ptr<Filters::Filter> m_stream_owner;
  Filters::Filter* mp_source;
  // Object streams found and not yet expanded, in file order.
  std::vector<Obj*> m_pending;
  std::unique_ptr<ObjParser> m_loader;
  std::string m_header;
  bool m_xref_stream = false;
};

// Rebuilds the document's table from `input` by scanning; fills `info`
// (header, cross-reference stream found) when given. Throws when the input
// cannot seek or has no header.
void FixXRef(DocImpl& doc, Filters::Filter& input, XRefFileInfo* info = nullptr);

}  // namespace SDF
}  // namespace kyv
