#pragma once
#include <memory>
#include <vector>

#include "Filters/Filter.h"

namespace kyv {
namespace Filters {

// Presents a sequence of filters, its pieces, as one seekable stream whose
// offsets run on from piece to piece. Incremental saving reads the document's
// file as the first piece and writes the increment into a sink piece appended
// at the end, reading on across both as if the file were already extended.
// Its window is always the current piece's window. It holds at least one piece.
class MultipleFilterAdaptor : public Filter {
public:
  explicit MultipleFilterAdaptor(std::unique_ptr<Filter> first);
  ~MultipleFilterAdaptor() override;

  // Inserts f before piece `index` (appends when index is past the end).
  void InsertFilter(UInt32 index, std::unique_ptr<Filter> f);
  void PushBackFilter(std::unique_ptr<Filter> f);
  // Appends an output piece of size 0 and makes it current.
  void PushBackSinkFilter(std::unique_ptr<Filter> f);
  // Removes and returns the last piece; null when only one is left.
  std::unique_ptr<Filter> PopBackFilter();
  // Changes the recorded size of a piece (growth is capped by its real size).
  void UpdatePieceSize(UInt32 index, Int64 size);
  void RemovePiece(UInt32 index);
  // Sets how many bytes piece `index` contributes (at most its real size);
  // the later pieces move with it, and a position in or after that piece
  // goes back to 0.
  void SetFilterSize(UInt32 index, Int64 size);

  Filter* FirstFilter() const { return m_filters.front(); }
  Filter* LastFilter() const { return m_filters.back(); }
  Filter* FilterAt(UInt32 index) const {
    return index < m_filters.size() ? m_filters[index] : nullptr;
  }
  UInt32 PieceCount() const { return static_cast<UInt32>(m_filters.size()); }
  Int64 TotalSize() const { return m_offsets.back(); }
  Int64 PieceSize(UInt32 index) const;

  const char* GetName() const override { return "MultipleFilterAdaptor"; }
  UChar* Begin() override;
  UInt32 Size() override;
  void Consume(UInt64 num_bytes) override;
  UInt64 Count() const override;
  UInt64 SetCount(UInt64 new_count) override;
  void SetStreamLength(UInt64 len) override;
  void Flush() override;
  bool IsInputFilter() const override;
  bool CanSeek() const override { return true; }
  void Seek(Int64 offset, SeekOrigin origin) override;
  Int64 Tell() override;
  std::unique_ptr<Filter> CreateInputIterator() override;
  const UString& GetFilePath() const override;
  Int64 Truncate(Int64 new_size) override;
  UInt32 Process() override;

private:
  MultipleFilterAdaptor() = default;

  // The current piece's window, cut to what is left of an input piece.
  UInt32 CurrentWindow();
  Int64 RawCount() const;

  std::vector<Filter*> m_filters;
  std::vector<Int64> m_offsets{0};
  std::vector<Int64> m_positions;
  UInt32 m_current = 0;
  Int64 m_remaining = -1;  // negative: no limit
  Int64 m_count_adjust = 0;
};

// f itself when it is an adaptor; otherwise an adaptor with f as its only
// piece (an empty piece for a null f).
std::unique_ptr<Filter> MakeMultipleFilterAdaptor(std::unique_ptr<Filter> f);

}  // namespace Filters
}  // namespace kyv
