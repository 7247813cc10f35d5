#pragma once
// Reads the cross-reference data of a PDF file into the document's object
// table: the header, the last startxref, classic tables, cross-reference
// streams and hybrid files along the Prev chain. Entries are created with
// their offsets only; objects load on demand later. Any failure throws, and
// the caller then rebuilds the table with the repair scanner.
#include <memory>
#include <string>

#include "Common/Types.h"
#include "SDF/Parser.h"

namespace kyv {
namespace Filters {
class Filter;
class FilterReader;
}  // namespace Filters
namespace SDF {

class Indirect;
class Obj;

// What reading learned about the file beside the object table.
struct XRefFileInfo {
  // The header line as found ("%PDF-1.7"); empty when there was none.
  std::string m_header;
  // The number that follows the header line (normally the first object's).
  UInt32 m_first_obj_num = 0;
  // File position of the header's '%'; every stored offset is relative to it.
  UInt64 m_header_offset = 0;
  // The value of the last startxref.
  UInt64 m_last_startxref = 0;
  // A cross-reference stream was read.
  bool m_xref_stream = false;
};

// One section read. The first section's trailer belongs to object 0; the
// trailers of older sections belong to the record.
struct XRefSectionInfo {
  UInt32 m_first_obj_num = 0;
  UInt64 m_offset = 0;
  Obj* m_obj = nullptr;

  // Owner of the trailer of an older section and of the stand-in indirect
  // object a cross-reference stream is associated with while it is read.
  std::unique_ptr<Indirect> m_temp_owner;
  std::unique_ptr<Obj> m_owned;

  XRefSectionInfo();
  XRefSectionInfo(XRefSectionInfo&&) noexcept;
  XRefSectionInfo& operator=(XRefSectionInfo&&) noexcept;
  ~XRefSectionInfo();
};

class XRefParser : public Parser {
public:
  // startxref is searched for in chunks of this size from the end.
  static constexpr UInt32 kChunkSize = 16384;
  // The header must lie in this many bytes at the start of the file.
  static constexpr UInt32 kHeaderSearch = 1024;

  // Reads through its own cursor over `input` when the input can make one,
  // so that objects loaded meanwhile (a /Length reference) do not disturb it.
  XRefParser(DocImpl* doc, Filters::Filter* input);
  ~XRefParser() override;

  // Reads the whole chain into the document's table. `first_obj_num` and
  // `offset` are the renumbering hint: the section at `offset` has its
  // object numbers moved down by `first_obj_num` (0, 0 when opening).
  void ParseImpl(UInt32 hint_first_obj_num = 0, UInt64 hint_offset = 0);
  // Reads the newest section at `offset` (relative to the header) in place
  // of the one the file's startxref names: where the opening found the
  // section a wrong startxref missed.
  void UseXRefOffset(UInt64 offset) noexcept {
    m_xref_offset = offset;
    m_use_xref_offset = true;
  }

  const XRefFileInfo& GetFileInfo() const noexcept { return m_info; }

  // The header's position; 0 when there is none. Fills the header text and
  // the first object number.
  UInt32 FindHeaderOffset();
  // The value of the last startxref of the file.
  UInt64 FindXRefOffset();
  // Reads the classic table or cross-reference stream at file position
  // `pos`.
  XRefSectionInfo ParseXRef(UInt64 pos, UInt64 header_offset, bool first_section,
                            UInt32 hint_first_obj_num, UInt64 hint_offset);
  // Reads `count` entries of w1 + w2 + w3 bytes for the numbers from
  // `first`. Stops where the data ends.
  void ReadXRefStream(Reader& data, UInt32 w1, UInt32 w2, UInt32 w3, UInt32 first, UInt32 count,
                      UInt64 header_offset);

  // Every keyword inside a trailer or stream dictionary is a reference.
  bool ContainerOperator(const char* token) override;

private:
  void ReadClassicSection(XRefSectionInfo& info, UInt64 pos, UInt64 header_offset,
                          bool first_section, UInt32 shift);
  void ReadStreamSection(XRefSectionInfo& info, UInt64 header_offset, bool first_section);
  // Reads a classic entry laid out as written by the format, "oooooooooo
  // ggggg n" (ten and five digits, the keyword ended by white space), straight
  // from the window; false, with nothing consumed, for anything else.
  bool ReadLaidOutEntry(double& offset, double& gen, bool& free_kw);
  // One classic entry: `offset` is as read (relative to the header).
  void ApplyClassicEntry(UInt32 num, double offset, double gen, bool free_kw,
                         UInt64 header_offset);
  // True when entry n's header really starts with the number n.
  bool ObjectNumberAt(UInt32 n);
  void CheckTrailerConformance(Obj* newest, Obj* oldest, bool several, bool newest_is_stream);
  bool LevelIn(Int32 low, Int32 high) const;

  std::unique_ptr<Filters::Filter> m_input_owner;
  Filters::Filter* mp_input;
  XRefFileInfo m_info;
  UInt64 m_xref_offset = 0;
  bool m_use_xref_offset = false;
};

}  // namespace SDF
}  // namespace kyv
