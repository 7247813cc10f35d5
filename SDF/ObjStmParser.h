#pragma once
#include <memory>
#include <set>
#include <vector>

#include "SDF/Parser.h"

namespace kyv {
namespace Filters {
class Filter;
}
namespace SDF {

class XRefTable;

// Reads an object stream: a stream whose dictionary gives the number of
// objects N and the offset First of the first one, and whose decoded data
// begins with N pairs (object number, offset relative to First) followed by
// the objects themselves, written without headers.
class ObjStmParser : public Parser {
public:
  // A reference inside an object stream may extend the document's table only
  // below this number; the same cap holds for the numbers the stream's head
  // names.
  static constexpr UInt32 kMaxGrowObjNum = 1048576;
  // No table holds more objects than this, so no stream can list more.
  static constexpr Int32 kMaxCount = 8388608;
  // Objects out of offset order are read from a copy of the decoded data,
  // which may be at most this large.
  static constexpr UInt32 kMaxBufferedData = 256u * 1024u * 1024u;

  // Opens the stream and reads its head; the reader is left at First.
  ObjStmParser(Obj* object_stream, DocImpl* doc, bool grow);
  ~ObjStmParser() override;

  // The reference operator inside object streams.
  bool ContainerOperator(const char* token) override;

  // Reads the object of the current pair and moves to the next pair. Null,
  // and the pair stays current, when the object lies before the read
  // position. The caller owns the object.
  Obj* GetNextObj();
  // Back to the start of the decoded data, at First; the current pair stays.
  void Rewind();

  Int32 GetCount() const noexcept { return m_count; }
  UInt64 GetFirst() const noexcept { return m_first; }
  bool AtEnd() const noexcept { return m_cursor >= m_entries.size(); }
  Int32 GetCurrentObjNum() const { return m_entries[m_cursor]; }
  Int32 GetCurrentOffset() const { return m_entries[m_cursor + 1]; }
  void SkipPair() noexcept { m_cursor += 2; }
  // Where the next pair of the head is read.
  size_t GetCursor() const noexcept { return m_cursor; }
  const std::vector<Int32>& GetEntries() const noexcept { return m_entries; }

  // Extends the document's table to hold `num`; refuses numbers from
  // kMaxGrowObjNum on ("Bad obj num").
  static void GrowTable(XRefTable& xref, UInt32 num);

private:
  // Reads the N pairs of the head and moves to First.
  void ReadHead();
  // Reads a pair of unsigned integers of at most 9 digits each, each followed
  // by white space, when the reader's window holds them; answers how many
  // bytes it consumed, 0 (and nothing consumed) for any other form.
  size_t ReadPlainPair(Int32 pair[2]);
  // Bytes of decoded data consumed so far.
  UInt64 DataPosition();
  // Moves forward to `target`, or as far as the data goes.
  void SkipTo(UInt64 target);

  Obj* m_object_stream;
  bool m_grow;
  Int32 m_count = 0;
  UInt64 m_first = 0;
  std::vector<Int32> m_entries;
  size_t m_cursor = 0;
  std::unique_ptr<Filters::Filter> m_data;
  // The decoded data once a rewind needed it.
  std::vector<UInt8> m_buffer;
  bool m_buffered = false;
};

// Whether reading `obj` (N or First of an object stream) would need
// `compressed_obj`, the object stream, again. `visited` holds the object
// streams on the path being tested.
bool HasObjectStreamCycle(Obj* obj, Obj* compressed_obj, DocImpl* doc,
                          std::set<const Obj*>& visited);

}  // namespace SDF
}  // namespace kyv
