/*
 * Joins several filters, the pieces, into one stream. Piece i covers the bytes from m_offsets[i]
 * up to m_offsets[i + 1], so m_offsets has one entry more than there are pieces and its last is
 * the total length. Reads and writes go to the piece m_current, and m_positions holds how far each
 * piece has been used. Size and Begin step on to the next piece through Process when the current
 * one runs out, while Seek finds the piece from the offsets. Whatever adds, removes or resizes a
 * piece must keep these arrays in step.
 */
#include "Filters/MultipleFilterAdaptor.h"

#include <algorithm>
#include <cstring>

#include "Filters/ExtBufInputFilter.h"
#include "Filters/detail/Throw.h"

namespace kyv {
namespace Filters {

namespace {

// The size of a piece: 0 when it cannot seek.
Int64 MeasurePiece(Filter& f) {
  // The size is found by seeking to the end, so the piece's position is saved first and put back
  // afterwards.
  if (!f.CanSeek()) return 0;
  Int64 saved = f.Tell();
  f.Seek(0, e_end);
  Int64 size = f.Tell();
  f.Seek(saved, e_begin);
  return size;
}

}  // namespace

MultipleFilterAdaptor::MultipleFilterAdaptor(std::unique_ptr<Filter> first) {
  InsertFilter(0, std::move(first));
}

MultipleFilterAdaptor::~MultipleFilterAdaptor() {
  // The adaptor owns its pieces through plain pointers; the last one goes first.
  for (auto it = m_filters.rbegin(); it != m_filters.rend(); ++it) delete *it;
}

void MultipleFilterAdaptor::InsertFilter(UInt32 index, std::unique_ptr<Filter> f) {
  if (!f) f = std::make_unique<ExtBufInputFilter>(nullptr, 0);
  index = std::min<UInt32>(index, PieceCount());
  const Int64 size = MeasurePiece(*f);
  // The new piece first gets an end equal to its start, then that end and all later ones move by
  // its size. With offsets 0, 100, 150, a 30-byte piece put at index 1 gives 0, 100, 100, 150 and
  // then 0, 100, 130, 180.
  m_offsets.insert(m_offsets.begin() + index + 1, m_offsets[index]);
  for (size_t i = index + 1; i < m_offsets.size(); ++i) m_offsets[i] += size;
  m_positions.insert(m_positions.begin() + index, 0);
  if (f->CanSeek()) f->Seek(0, e_begin);
  m_filters.insert(m_filters.begin() + index, f.release());
  if (index >= 1 && index <= m_current && m_filters.size() > 1) ++m_current;
}

void MultipleFilterAdaptor::PushBackFilter(std::unique_ptr<Filter> f) {
  InsertFilter(PieceCount(), std::move(f));
}

// Unlike InsertFilter, this neither measures nor rewinds the filter: it is recorded as empty, and
// Consume extends it as bytes are written. It becomes the current piece at once, and any stream
// length set earlier is dropped.
void MultipleFilterAdaptor::PushBackSinkFilter(std::unique_ptr<Filter> f) {
  if (!f)
    KYV_FILTER_THROW("kyv::Filters::MultipleFilterAdaptor::PushBackSinkFilter", "filt.get()",
                     "Expected an output filter");
  m_filters.push_back(f.release());
  m_offsets.push_back(m_offsets.back());
  m_positions.push_back(0);
  m_remaining = -1;
  m_current = PieceCount() - 1;
}

// Hands ownership to the caller, or returns null when only one piece is left. If the popped piece
// was current, the position moves to the end of what remains.
std::unique_ptr<Filter> MultipleFilterAdaptor::PopBackFilter() {
  if (m_filters.size() <= 1) return nullptr;
  std::unique_ptr<Filter> last(m_filters.back());
  const bool was_current = m_current == PieceCount() - 1;
  m_filters.pop_back();
  m_offsets.pop_back();
  m_positions.pop_back();
  if (was_current) {
    m_current = PieceCount() - 1;
    Seek(m_offsets.back(), e_begin);
  }
  return last;
}

Int64 MultipleFilterAdaptor::PieceSize(UInt32 index) const {
  if (index >= m_filters.size()) return 0;
  return m_offsets[index + 1] - m_offsets[index];
}

void MultipleFilterAdaptor::UpdatePieceSize(UInt32 index, Int64 size) {
  if (index >= m_filters.size()) return;
  const Int64 recorded = PieceSize(index);
  if (size == recorded) return;
  // A piece can't be recorded as longer than it measures: with 50 recorded and 80 present, asking
  // for 200 gives 80, and the later offsets move by 30. A smaller size is taken as given and hides
  // the piece's tail.
  if (size > recorded) size = std::min(size, MeasurePiece(*m_filters[index]));
  if (size < 0) size = 0;
  const Int64 diff = size - recorded;
  for (size_t i = index + 1; i < m_offsets.size(); ++i) m_offsets[i] += diff;
  if (index >= m_current) Seek(0, e_begin);
}

void MultipleFilterAdaptor::SetFilterSize(UInt32 index, Int64 size) {
  if (index >= m_filters.size()) return;
  UpdatePieceSize(index, size);
  // UpdatePieceSize rewinds for a change at or after the current piece; a change before it shifts
  // the current piece's start, so that case rewinds here.
  if (m_current >= index) Seek(0, e_begin);
}

void MultipleFilterAdaptor::RemovePiece(UInt32 index) {
  // The adaptor always keeps one piece.
  if (index >= m_filters.size() || m_filters.size() <= 1) return;
  // Read before the offsets change, to be compared with the new total below.
  const Int64 old_tell = Tell();
  const Int64 size = PieceSize(index);
  delete m_filters[index];
  m_filters.erase(m_filters.begin() + index);
  m_positions.erase(m_positions.begin() + index);
  // Drops the end of the removed piece and pulls the later ones back: 0, 100, 130, 180 without
  // piece 1 becomes 0, 100, 150.
  m_offsets.erase(m_offsets.begin() + index + 1);
  for (size_t i = index + 1; i < m_offsets.size(); ++i) m_offsets[i] -= size;
  // A piece before the current one leaves the current piece where it is.
  if (index < m_current) --m_current;
  // When the last piece was current, its index now lies past the end. With offsets 0, 100, 150 and
  // piece 1 removed, m_current falls back to 0 and the position becomes 100, the new end.
  if (m_current >= PieceCount() || old_tell > m_offsets.back()) {
    if (m_current > 0) --m_current;
    m_current = std::min<UInt32>(m_current, PieceCount() - 1);
    Seek(m_offsets[m_current + 1], e_begin);
  }
}

UInt32 MultipleFilterAdaptor::CurrentWindow() {
  Filter* piece = m_filters[m_current];
  if (!piece->IsInputFilter()) return piece->Size();
  // An input piece may hold more bytes than are recorded for it, so its window stops at the
  // recorded size: with 50 recorded and 40 used, at most 10 are shown. A sink shows all the room
  // it has.
  const Int64 left = PieceSize(m_current) - m_positions[m_current];
  if (left <= 0) return 0;
  return static_cast<UInt32>(std::min<Int64>(piece->Size(), left));
}

UInt32 MultipleFilterAdaptor::Process() {
  UInt32 n = CurrentWindow();
  // Empty pieces are passed over: the end of a piece is not the end of the data.
  while (n == 0 && m_current + 1 < PieceCount()) {
    ++m_current;
    Filter* piece = m_filters[m_current];
    // The piece may stand anywhere from earlier use, but its position is counted from 0.
    if (piece->CanSeek()) piece->Seek(0, e_begin);
    m_positions[m_current] = 0;
    n = CurrentWindow();
  }
  return n;
}

UInt32 MultipleFilterAdaptor::Size() {
  if (m_remaining == 0) return 0;
  UInt32 n = CurrentWindow();
  if (n == 0) n = Process();
  // A negative m_remaining means no limit, and 0 was dealt with above.
  if (m_remaining > 0) n = static_cast<UInt32>(std::min<Int64>(n, m_remaining));
  return n;
}

UChar* MultipleFilterAdaptor::Begin() {
  if (m_remaining == 0) return nullptr;
  // Called for its effect: it steps past used-up pieces, so that the pointer belongs to the piece
  // whose size the caller is told.
  Size();
  return m_filters[m_current]->Begin();
}

void MultipleFilterAdaptor::Consume(UInt64 num_bytes) {
  m_positions[m_current] += static_cast<Int64>(num_bytes);
  // Stops at 0, since a value below it would lift the limit.
  if (m_remaining > 0) m_remaining -= std::min<Int64>(m_remaining, static_cast<Int64>(num_bytes));
  Filter* piece = m_filters[m_current];
  // With a sink starting at 100, writing up to its position 20 makes the total 120; going back and
  // writing over its first 5 bytes leaves it at 120.
  if (!piece->IsInputFilter() && m_current == PieceCount() - 1) {
    // Writing into the sink extends the combined stream (overwriting does not).
    m_offsets.back() = std::max(m_offsets.back(), m_offsets[m_current] + m_positions[m_current]);
  }
  piece->Consume(num_bytes);
}

// Signed, because the adjustment made by SetCount can outweigh the pieces' counts once those drop,
// as they may on a seek. Count shows such a sum as 0.
Int64 MultipleFilterAdaptor::RawCount() const {
  Int64 sum = m_count_adjust;
  for (UInt32 i = 0; i <= m_current && i < m_filters.size(); ++i)
    sum += static_cast<Int64>(m_filters[i]->Count());
  return sum;
}

UInt64 MultipleFilterAdaptor::Count() const {
  Int64 c = RawCount();
  return c < 0 ? 0 : static_cast<UInt64>(c);
}

UInt64 MultipleFilterAdaptor::SetCount(UInt64 new_count) {
  UInt64 old = Count();
  // Works from the raw sum, not from the clamped Count, so the new value comes out exact: at a raw
  // 70, SetCount(20) moves the adjustment by -50.
  m_count_adjust += static_cast<Int64>(new_count) - RawCount();
  return old;
}

void MultipleFilterAdaptor::SetStreamLength(UInt64 len) {
  // Capped so that a huge length doesn't turn negative, which would mean no limit.
  m_remaining = static_cast<Int64>(std::min<UInt64>(len, INT64_MAX));
}

void MultipleFilterAdaptor::Flush() { m_filters[m_current]->Flush(); }

bool MultipleFilterAdaptor::IsInputFilter() const { return m_filters.back()->IsInputFilter(); }

Int64 MultipleFilterAdaptor::Tell() {
  Filter* piece = m_filters[m_current];
  Int64 in_piece = piece->CanSeek() ? piece->Tell() : m_positions[m_current];
  return m_offsets[m_current] + in_piece;
}

void MultipleFilterAdaptor::Seek(Int64 offset, SeekOrigin origin) {
  Int64 from_start;
  if (origin == e_end) {
    from_start = m_offsets.back() + offset;
    // Chosen directly so that an empty sink at the end is reached even though its start equals its
    // end.
    if (offset == 0) m_current = PieceCount() - 1;
  } else if (origin == e_cur) {
    from_start = Tell() + offset;
  } else {
    from_start = offset;
    if (offset == 0) {
      // Picks the first piece that holds any bytes, as empty ones before it also start at 0.
      m_current = 0;
      for (UInt32 i = 0; i < PieceCount(); ++i)
        if (m_offsets[i + 1] != 0) {
          m_current = i;
          break;
        }
    }
  }
  const bool last = m_current == PieceCount() - 1;
  // An end belongs to the next piece, except that the last piece also takes the position at the
  // very end.
  const bool inside = from_start >= m_offsets[m_current] &&
                      (from_start < m_offsets[m_current + 1] ||
                       (last && from_start == m_offsets.back()));
  if (!inside) {
    if (!(from_start >= 0 && from_start <= m_offsets.back()))
      KYV_FILTER_THROW("kyv::Filters::MultipleFilterAdaptor::Seek",
                       "from_start >= 0 && from_start <= (Int64)m_offsets.back()", "invalid seek");
    // The piece whose start is the largest offset not above the target.
    auto it = std::upper_bound(m_offsets.begin(), m_offsets.begin() + PieceCount(), from_start);
    // With offsets 0, 100, 130, 180 and target 110, the search over the starts stops at 130,
    // giving piece 1 and position 10. Of several pieces with the same start, the last is taken.
    size_t index = static_cast<size_t>(it - m_offsets.begin()) - 1;
    if (!(index < m_filters.size()))
      KYV_FILTER_THROW("kyv::Filters::MultipleFilterAdaptor::Seek", "index < m_filters.size()",
                       "invalid seek");
    m_current = static_cast<UInt32>(index);
  }
  m_positions[m_current] = from_start - m_offsets[m_current];
  Filter* piece = m_filters[m_current];
  if (piece->CanSeek()) piece->Seek(m_positions[m_current], e_begin);
}

std::unique_ptr<Filter> MultipleFilterAdaptor::CreateInputIterator() {
  std::unique_ptr<MultipleFilterAdaptor> copy(new MultipleFilterAdaptor());
  for (Filter* piece : m_filters) {
    std::unique_ptr<Filter> it = piece->CreateInputIterator();
    // Some iterators start where their source stands; the copy reads from 0.
    if (it->CanSeek()) it->Seek(0, e_begin);
    copy->m_filters.push_back(it.release());
    copy->m_positions.push_back(0);
  }
  // The recorded offsets are copied instead of measuring the new pieces, so sizes set by
  // SetFilterSize or Truncate hold for the copy too.
  copy->m_offsets = m_offsets;
  copy->m_remaining = m_remaining;
  return copy;
}

const UString& MultipleFilterAdaptor::GetFilePath() const {
  return m_filters.front()->GetFilePath();
}

Int64 MultipleFilterAdaptor::Truncate(Int64 new_size) {
  if (new_size < 0) new_size = 0;
  // Only shortens; a length at or beyond the end changes nothing.
  if (new_size >= m_offsets.back()) return new_size;
  const Int64 to_remove = m_offsets.back() - new_size;
  Int64 removed = 0;
  UInt32 first = 0;
  while (first < PieceCount() && m_offsets[first] < new_size) ++first;
  // Pieces that lie wholly beyond the new end go; the first piece always stays.
  if (first == 0) first = 1;
  // RemovePiece shifts the next piece into the same index, so `first` stays put. For offsets 0,
  // 100, 150, 180 and a new size of 120, piece 2 goes here and piece 1 is then cut to 20 bytes.
  while (first < PieceCount() && removed < to_remove) {
    removed += PieceSize(first);
    RemovePiece(first);
  }
  if (m_offsets.back() > new_size) {
    // The new end lies inside the last piece: shorten it.
    const UInt32 last = PieceCount() - 1;
    Filter* piece = m_filters[last];
    const Int64 keep = new_size - m_offsets[last];
    // Only a sink is really cut. An input piece keeps its bytes, and the lowered end offset hides
    // them from CurrentWindow.
    if (!piece->IsInputFilter()) {
      piece->Flush();
      piece->Truncate(keep);
    }
    m_offsets.back() = new_size;
  }
  if (Tell() > new_size) Seek(new_size, e_begin);
  return new_size;
}

std::unique_ptr<Filter> MakeMultipleFilterAdaptor(std::unique_ptr<Filter> f) {
  // An adaptor is recognised by its name and returned unwrapped, so this string must match what
  // its GetName returns.
  if (f && std::strcmp(f->GetName(), "MultipleFilterAdaptor") == 0) return f;
  if (!f) f = std::make_unique<ExtBufInputFilter>(nullptr, 0);
  return std::make_unique<MultipleFilterAdaptor>(std::move(f));
}

}  // namespace Filters
}  // namespace kyv
