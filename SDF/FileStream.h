#pragma once
#include <memory>
#include <vector>

#include "Common/Types.h"
#include "SDF/Stream.h"

namespace kyv {
namespace Filters {
class Filter;
}
namespace SDF {

class DeferredDeflate;
class Dict;
class iStreamBytes;

// The concrete stream: a dictionary and the place of its encoded bytes. The
// bytes lie in the document's input file (a stream read by the object
// parser), in the document's temporary store, or in memory.
//
// A /Length entry in a damaged file may be wrong. For filtered streams and
// streams without a usable /Length the data is checked to end where
// "endstream" (followed by "endobj") is found, and the length found is kept.
class FileStream : public Stream {
public:
  // A stream in the document's input: its data starts at `offset`, and is
  // decrypted with the numbers of the object that holds it.
  FileStream(Dict* dict, UInt64 offset, UInt32 obj_num, UInt16 gen_num);
  // A new stream whose encoded data is held in memory.
  FileStream(Dict* dict, std::vector<UInt8> data);
  // A new stream over bytes another owner keeps: held, not copied.
  FileStream(Dict* dict, std::shared_ptr<const iStreamBytes> bytes);
  ~FileStream() override;

  // Its own Indirect: a stream is never copied this way.
  Obj* Clone() const override;
  void Write(Filters::FilterWriter& out, const WriteOptions* options = nullptr) const override;

  bool IsNewStream() const override { return m_is_new; }
  bool IsInMemory() const noexcept { return m_in_memory; }
  UInt64 GetDataOffset() const noexcept { return m_offset; }
  // After a save wrote the data at `offset` of the document's new input,
  // for the object numbered obj_num and gen_num there.
  void RelocateData(UInt64 offset, UInt32 obj_num, UInt16 gen_num) noexcept {
    DropDeferredDeflate();
    m_offset = offset;
    m_obj_num = obj_num;
    m_gen_num = gen_num;
    // Data that was in the temporary store now lies in the document's input.
    m_is_new = false;
    m_store_length = 0;
  }
  // The length found by scanning for "endstream"; 0 when none was stored.
  UInt32 GetCalcLength() const noexcept { return m_calc_length; }
  // Whether the file ends inside the data (a file cut short): the data read
  // is what there is up to the end of the file.
  bool IsCutShort() const noexcept { return m_cut_short; }
  void MarkCutShort() noexcept { m_cut_short = true; }
  // New data in place of the old: holders of this stream and of its
  // dictionary stay valid. The data is `data` in memory, or `length` bytes
  // at `offset` of the document's temporary store.
  void SetMemoryData(std::vector<UInt8> data) noexcept;
  // The bytes a stream made over another owner's data holds; null otherwise.
  const std::shared_ptr<const iStreamBytes>& GetSharedData() const noexcept { return m_shared; }
  void SetStoreData(UInt64 offset, UInt32 length) noexcept;
  bool IsInStore() const noexcept { return m_is_new && !m_in_memory; }

  // The deflate of this stream's bytes running beside (see
  // StreamDataWriter::CreateIndirectDeflating): until it is settled the
  // stream holds the bytes as given. New data of any kind drops it.
  void DeferDeflate(std::shared_ptr<DeferredDeflate> job) noexcept;
  const std::shared_ptr<DeferredDeflate>& GetDeferredDeflate() const noexcept { return m_deferred; }

  // Replaces the data through the stream's Indirect; a stream without one
  // throws "Wrong object type".
  void SetStreamData(const char* data, UInt32 size,
                     std::unique_ptr<Filters::Filter> encoder) override;

  UInt32 GetRawStreamLength() const override;
  std::unique_ptr<Filters::Filter> GetRawStream(bool decrypt) const override;
  void GetDecodedStreamHlp(std::unique_ptr<Filters::Filter>& out, bool leave_last) const override;

private:
  // The data length found by scanning from the reader's position (the first
  // data byte); at the end of the data 0 when `tolerate_end`, else throws.
  UInt32 CalcStmLength(Filters::Filter& reader, bool tolerate_end) const;
  // Whether "endstream" follows the data when its length is `length`.
  bool IsEndstreamAt(Filters::Filter& reader, UInt32 length) const;
  // /Length as a number converted to 32 bits; false when it is no number.
  bool GetLengthEntry(UInt32& length) const;
  bool HasFilters() const;
  // The data held in memory: the shared bytes, else the stream's own.
  const UInt8* MemoryBytes() const noexcept;
  UInt32 MemorySize() const noexcept;
  // Cancels the deflate running beside, if any.
  void DropDeferredDeflate() noexcept;

  UInt64 m_offset = 0;
  UInt32 m_obj_num = 0;
  UInt16 m_gen_num = 0;
  bool m_is_new = false;
  mutable UInt32 m_calc_length = 0;
  bool m_cut_short = false;
  std::vector<UInt8> m_data;
  // In memory, in place of m_data when set.
  std::shared_ptr<const iStreamBytes> m_shared;
  bool m_in_memory = false;
  // The exact length of data in the temporary store.
  UInt32 m_store_length = 0;
  std::shared_ptr<DeferredDeflate> m_deferred;

  // The WorkerVar form reads and restores the fields above.
  friend struct FileStreamFormAccess;
};

}  // namespace SDF
}  // namespace kyv
