// Writing the cross-reference section of a save: classic tables with their
// trailer, cross-reference streams, and the startxref line.
#include <cstring>
#include <memory>
#include <utility>
#include <vector>

#include "Common/Exception.h"
#include "Filters/FilterWriter.h"
#include "Filters/FlateEncode.h"
#include "SDF/Dict.h"
#include "SDF/DocImpl.h"
#include "SDF/Indirect.h"
#include "SDF/SDFDoc.h"
#include "SDF/StreamDataWriter.h"
#include "SDF/WriteIndirectObject.h"
#include "SDF/XRefTable.h"

namespace kyv {
namespace SDF {

namespace {

// Buffered bytes are flushed first, because the filter's own position does not count what the
// writer still holds.
Int64 Position(Filters::FilterWriter& out) {
  out.Flush();
  return out.GetFilter()->Tell();
}

// Bytes needed for a big-endian field holding `value`.
int ByteCount(UInt64 value) {
  // Each limit sits one below the largest value of its width, so 254 takes one byte and 255
  // already takes two. Four bytes is the ceiling, so callers must keep the value within 32 bits.
  if (value < 255) return 1;
  if (value < 65535) return 2;
  if (value < 16777215) return 3;
  return 4;
}

// Appends the most significant byte first: 70000 at width 3 becomes 01 11 70 in hex. Bytes above
// `width` are dropped silently, so the width must come from the largest value of the column.
void PutBigEndian(std::vector<UInt8>& row, UInt64 value, int width) {
  for (int i = width - 1; i >= 0; --i) row.push_back(static_cast<UInt8>(value >> (8 * i)));
}

// The trailer keys that describe a cross-reference stream, not the document.
constexpr const char* kStreamOnlyKeys[] = {"Type", "Length", "W", "Index", "Filter", "DecodeParms"};

}  // namespace

// The clean count goes back to zero together with the set, since it counts that set's records.
void XRefTable::ClearChanges() {
  for (Indirect* entry : m_entries) {
    if (entry && entry->IsDirty()) entry->SetDirty(false);
  }
  m_modified.Clear();
  m_clean_count = 0;
}

void XRefTable::WriteEntry(const Indirect& entry, Filters::FilterWriter& out,
                           UInt64 header_offset) {
  // Digits overwrite this template from right to left, so leading zeros are already in place:
  // offset 1234 ends up as 0000001234. Columns 0 to 9 hold the offset, 11 to 15 the generation and
  // 17 the kind.
  char line[21] = "0000000000 00000 f\r\n";
  UInt64 offset = entry.GetOffset();
  const UInt8 kind = entry.GetField1();
  // With 10 bytes before the header, offset 1010 is written as 1000. An offset below the header
  // becomes 0 instead of wrapping around.
  if (kind == Indirect::kEntryInUse) offset = offset >= header_offset ? offset - header_offset : 0;
  // A free entry's link to the next free number may be unknown in a damaged
  // file; 0 ends the list there.
  if (kind == Indirect::kEntryFree && offset > 9999999999ULL) offset = 0;
  if (offset > 9999999999ULL) {
    KYV_THROW("offset <= 9999999999",
              "Object %u lies at offset %llu, which a classic cross-reference table cannot hold",
              entry.GetObjNum(), static_cast<unsigned long long>(offset));
  }
  for (int i = 9; i >= 0 && offset != 0; --i, offset /= 10) line[i] = char('0' + offset % 10);
  UInt32 gen = entry.GetGenField();
  for (int i = 15; i >= 11 && gen != 0; --i, gen /= 10) line[i] = char('0' + gen % 10);
  line[17] = kind == Indirect::kEntryFree ? 'f' : 'n';
  out.WriteBuffer(line, 20);
}

// Collects one row per listed object, applies the predictor, compresses the result into `stream`
// and writes that object. An incremental save lists only the dirty entries and names their runs in
// Index.
void WriteCompressedXRefImpl(XRefTable& table, Filters::FilterWriter& out, bool incremental,
                             UInt32 first, UInt32 last, UInt64 max_offset, UInt32 max_field3,
                             UInt64 position, UInt64 prev_override, Indirect& stream) {
  if (max_offset > 0xffffffffULL) {
    KYV_THROW("max_offset <= 0xffffffff || field2_bytecount > 4",
              "The 32-bit Brenvik SDK does not support PDF files larger than 4GB");
  }
  const int w2 = ByteCount(max_offset);
  // Width 0 drops the third column altogether, and readers then take the field as 0. A largest
  // offset of 70000 with no third field gives widths 1, 3 and 0, so four bytes per row.
  const int w3 = max_field3 == 0 ? 0 : ByteCount(max_field3);
  const UInt64 header_offset = table.m_header_offset;
  const size_t columns = static_cast<size_t>(1 + w2 + w3);

  std::vector<UInt8> rows;
  std::vector<std::pair<UInt32, UInt32>> index;
  // A number without an entry still gets a row, free with zero fields, because a row's place
  // determines its object number.
  auto add_row = [&](const Indirect* entry, UInt32 num) {
    UInt8 kind = Indirect::kEntryFree;
    UInt64 field2 = 0;
    UInt32 field3 = 0;
    if (entry) {
      kind = entry->GetField1();
      field2 = entry->GetOffset();
      if (incremental && kind == Indirect::kEntryInUse && field2 >= header_offset) {
        field2 -= header_offset;
      }
      field3 = (num == 0) ? 0 : entry->GetGenField();
      if (kind == Indirect::kEntryFree && field2 > 0xffffffffULL) field2 = 0;
    }
    // PutBigEndian would cut a larger offset without notice, so it has to be refused here.
    if (kind == Indirect::kEntryInUse && field2 > 0xffffffffULL) {
      KYV_THROW("field2 <= 0xffffffff", "An offset does not fit the cross-reference stream");
    }
    // Written straight into the table: a vector per row cost an allocation
    // per object.
    rows.push_back(kind);
    PutBigEndian(rows, field2, w2);
    if (w3) PutBigEndian(rows, field3, w3);
  };
  if (!incremental && last >= first) rows.reserve(static_cast<size_t>(last - first + 1) * columns);

  if (incremental) {
    // `position` counts from the header while entries keep offsets from the start of the file, so
    // the header offset is added back. This must precede the rows, as the stream lists itself and
    // add_row reads this offset.
    stream.SetOffset(position + header_offset);
    UInt32 n = first;
    while (n <= last) {
      const Indirect* entry = table.Find(n);
      if (!entry || !entry->IsDirty()) {
        ++n;
        continue;
      }
      // Neighbouring dirty entries share one Index pair: dirty numbers 3, 4 and 7 give the pairs 3
      // 2 and 7 1, in the same order as their rows.
      const UInt32 run_start = n;
      while (n <= last && table.Find(n) && table.Find(n)->IsDirty()) {
        add_row(table.Find(n), n);
        ++n;
      }
      index.emplace_back(run_start, n - run_start);
    }
  } else {
    stream.SetOffset(position);
    for (UInt32 n = first; n <= last; ++n) add_row(table.Find(n), n);
    // Index may be left out when the rows cover the whole table, since its default is 0 up to
    // Size.
    if (first != 0 || last + 1 != table.Size()) index.emplace_back(first, last - first + 1);
  }

  // PNG Up predictor: every row is stored as its difference from the row
  // above, which turns the mostly equal high bytes of offsets into zeros.
  const size_t count = columns ? rows.size() / columns : 0;
  std::vector<UInt8> predicted;
  predicted.reserve(count * (columns + 1));
  for (size_t r = 0; r < count; ++r) {
    // Every predicted row starts with the PNG filter type, 2 for Up, which makes it one byte
    // longer than `columns`.
    predicted.push_back(2);
    for (size_t c = 0; c < columns; ++c) {
      const UInt8 above = r ? rows[(r - 1) * columns + c] : 0;
      // The difference wraps modulo 256 and the reader's addition wraps back: 01 below FF is
      // stored as 02. The first row is compared with zeros.
      predicted.push_back(static_cast<UInt8>(rows[r * columns + c] - above));
    }
  }

  SDFDoc* doc = stream.GetDoc();
  StreamDataWriter::CreateIndirectHelper(
      *doc, nullptr, reinterpret_cast<const char*>(predicted.data()),
      static_cast<UInt32>(predicted.size()),
      std::make_unique<Filters::FlateEncode>(nullptr, -1, 4096, false, false), nullptr, &stream);

  Obj* parms = stream.PutDict("DecodeParms");
  // Columns counts the row without its filter type byte; another value would make readers split
  // the data at the wrong places.
  parms->PutNumber("Columns", static_cast<double>(columns));
  parms->PutNumber("Predictor", 12);
  stream.PutNumber("Size", prev_override ? table.Size() : last - first + 1);
  stream.PutName("Type", "XRef");
  if (Obj* trailer = table.Find(0) ? table.Find(0)->GetValue() : nullptr) {
    for (const char* key : {"Info", "ID", "Root", "Encrypt"}) {
      if (Obj* value = trailer->FindObj(key)) stream.Put(key, value->Clone());
    }
  }
  if (!index.empty()) {
    Obj* arr = stream.PutArray("Index");
    for (const auto& [start, length] : index) {
      arr->PushBackNumber(start);
      arr->PushBackNumber(length);
    }
  }
  Obj* w = stream.PutArray("W");
  w->PushBackNumber(1);
  w->PushBackNumber(w2);
  w->PushBackNumber(w3);
  if (incremental) {
    stream.PutNumber("Prev", static_cast<double>(table.m_last_startxref));
  } else if (prev_override) {
    stream.PutNumber("Prev", static_cast<double>(prev_override));
  }
  WriteIndirectObject(out, stream, nullptr);
}

Indirect* XRefTable::WriteXRef(DocImpl& doc, Filters::FilterWriter& out, bool without_table,
                               UInt64 start, bool as_stream, UInt32 max_field3,
                               UInt64 max_offset) {
  Indirect* trailer_entry = Find(0);
  Obj* trailer = trailer_entry ? trailer_entry->GetValue() : nullptr;
  const bool incremental = start != 0;
  const UInt64 p = static_cast<UInt64>(Position(out));
  // The stream's own row holds its position, which can lie beyond every other offset, so the field
  // width has to cover it too.
  const UInt64 m = max_offset > p ? max_offset : p;
  const UInt64 s = incremental ? p - m_header_offset : p;
  Indirect* result = nullptr;

  if (as_stream) {
    const UInt64 next_free = Find(0) ? Find(0)->GetOffset() : 0;
    // Entry 0's offset is the number of the next free object. If it names a free entry, the new
    // stream needs no new number and even a full table can be saved.
    const bool reusable = next_free != 0 && next_free < Size() && Find(static_cast<UInt32>(next_free)) &&
                          Find(static_cast<UInt32>(next_free))->IsFree();
    if (!reusable && Size() > kMaxObjNum) {
      KYV_THROW("Size() <= kMaxObjNum",
                "The document uses every object number up to %u: there is none left for the "
                "cross-reference stream; save with e_classic_xref",
                kMaxObjNum);
    }
    Indirect* stream = StreamDataWriter::CreateIndirect(*doc.GetOwner(), "", 0, nullptr);
    result = stream;
    // The stream's own generation may exceed the largest one the caller saw, and its row must fit
    // as well.
    const UInt32 field3 = max_field3 > stream->GetGenField() ? max_field3 : stream->GetGenField();
    // Size() is read after the stream was created, so a number appended for it is included.
    WriteCompressedXRefImpl(*this, out, incremental, 0, Size() - 1, m, field3, s, 0, *stream);
    Indirect* head = Find(0);
    const UInt64 head_offset = head ? head->GetOffset() : 0;
    doc.FreeObject(*stream);
    // Entry 0 keeps the link that the section was written from, whatever freeing the stream did to
    // it.
    if (head) head->SetOffset(head_offset);
  } else {
    const UInt32 n = Size();
    if (!without_table) {
      out.WriteString("xref\r");
      if (incremental) {
        UInt32 i = 0;
        while (i < n) {
          if (!Find(i) || !Find(i)->IsDirty()) {
            ++i;
            continue;
          }
          // Each run of dirty entries becomes a subsection headed by its first number and its
          // length, such as "3 2" for objects 3 and 4.
          UInt32 end = i;
          while (end < n && Find(end) && Find(end)->IsDirty()) ++end;
          out.WriteInt(i);
          out.WriteUChar(' ');
          out.WriteInt(end - i);
          out.WriteUChar('\r');
          for (UInt32 k = i; k < end; ++k) WriteEntry(*Find(k), out, m_header_offset);
          i = end;
        }
      } else {
        out.WriteString("0 ");
        out.WriteInt(n);
        out.WriteUChar('\r');
        for (UInt32 i = 0; i < n; ++i) {
          if (const Indirect* entry = Find(i)) {
            WriteEntry(*entry, out, 0);
          } else {
            // An empty slot is written as a free entry, since leaving it out would shift every
            // later object to a wrong number.
            out.WriteBuffer("0000000000 00000 f\r\n", 20);
          }
        }
      }
    }
    out.WriteString("trailer\r");
    if (trailer) {
      trailer->PutNumber("Size", n);
      if (incremental) {
        trailer->PutNumber("Prev", static_cast<double>(m_last_startxref));
      } else {
        // A full save has no earlier section in its file, so a Prev kept from loading would point
        // at unrelated bytes.
        trailer->Erase("Prev");
      }
      if (trailer->IsStream()) {
        Obj* dict = trailer;
        for (const char* key : kStreamOnlyKeys) dict->Erase(key);
        // Only the dictionary of a stream trailer is written.
        std::unique_ptr<Obj> copy(new Dict());
        for (auto it = trailer->DictBegin(); it != trailer->DictEnd(); ++it) {
          copy->Put(*it->first, it->second->Clone());
        }
        copy->Write(out, nullptr);
      } else {
        // This key holds the position of a cross-reference stream in the file that was read, and
        // no such stream is written here.
        trailer->Erase("XRefStm");
        trailer->Write(out, nullptr);
      }
    } else {
      out.WriteString("<<>>");
    }
    out.WriteUChar('\r');
  }

  if (!without_table) {
    out.WriteString("startxref\r");
    out.WriteInt(s);
    out.WriteUChar('\r');
  }
  // The dirty flags select what an increment lists, so they may be cleared only after the section
  // is written.
  ClearChanges();
  if (trailer_entry) trailer_entry->SetModified(false);
  // The next increment writes this position as its Prev.
  m_last_startxref = s;
  return result;
}

}  // namespace SDF
}  // namespace kyv
