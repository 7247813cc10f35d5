/*
 * Writes page content into an in-memory recording and keeps beside it the pen position, the
 * reference rectangles and the depth levels that go with it. Methods that read m_pos flush the
 * pending move first, so that it is counted. PushOffset and PopOffset cut the recording into
 * ranges, which CollectRanges hands out at the end. Box tests go through the float manager's flags
 * and rasters, and reference clips read the rectangles of its main buffer.
 */
#include "Layout/FlowDocument/impl/ContentStream/FloatFilteringBuffer.h"

#include <cstdlib>

#include "Layout/FlowDocument/LayoutException.h"
#include "Layout/FlowDocument/impl/iFloatManager.h"

namespace kyv {
namespace Layout {

namespace {
constexpr Int32 kVerticalOnly = 0x400;
constexpr Int32 kHorizontalOnly = 0x800;
constexpr char kTablePrefix[] = "<<Table::";

// Going through UInt32 keeps a negative lo from sign-extending into the upper half: Pack(-1, 0) is
// 0x00000000FFFFFFFF.
UInt64 Pack(Int32 lo, Int32 hi) {
  return static_cast<UInt64>(static_cast<UInt32>(lo)) | (static_cast<UInt64>(static_cast<UInt32>(hi)) << 32);
}

// Sums in 64 bits and keeps the low 32, so 2147483647 + 1 wraps to -2147483648 instead of being
// undefined.
Int32 Add(Int32 a, Int64 b) { return static_cast<Int32>(static_cast<UInt32>(static_cast<UInt64>(a + b))); }

// Reference kinds index a fixed table; anything else is a caller error.
void CheckRefKind(Int32 ref_type) {
  KYV_LAYOUT_ASSERT(ref_type >= 0 && ref_type < InternalRefPos::eNumValues);
}
}  // namespace

// The base gets a null target because m_recording is not constructed yet at that point; GetTarget
// supplies it later.
FloatFilteringBuffer::FloatFilteringBuffer(iFloatManager* manager, void* pagination)
    : PositionTrackingHandler(nullptr), m_float_manager(manager), m_pagination(pagination) {
  Reset();
}

FloatFilteringBuffer::~FloatFilteringBuffer() = default;

void FloatFilteringBuffer::Reset() {
  m_recording.SavedStream(false).Clear();
  m_pos[0] = m_pos[1] = 0;
  m_pending[0] = m_pending[1] = 0;
  m_pending_count = 0;
  m_transform_stack = std::make_unique<TransformStack>();
  m_levels.clear();
  m_ranges.clear();
  // Content recorded before the first PushOffset needs a range too, so one at depth 0 starts at
  // element 0.
  m_ranges.push_back(RangeStart{0, 0, 0});
  for (RefRect& r : m_ref_rects) r = RefRect{0, 0, 0, 0};
  m_table_records.clear();
}

const RefRect& FloatFilteringBuffer::RefRectAt(Int32 kind) const {
  CheckRefKind(kind);
  return m_ref_rects[kind];
}

// Stores rect shifted by the pen position, with a flagged axis collapsed: at pen (100, 200), {10,
// 20, 30, 40} with 0x400 set is kept as {100, 220, 0, 40}.
void FloatFilteringBuffer::SetFloatRect(Int32 kind_word, const RefRect& rect) {
  FlushPendingMove();
  const Int32 kind = kind_word & ~(kVerticalOnly | kHorizontalOnly);
  if (kind == 1) return;
  CheckRefKind(kind);
  RefRect& r = m_ref_rects[kind];
  r.x = Add(m_pos[0], (kind_word & kVerticalOnly) ? 0 : rect.x);
  r.y = Add(m_pos[1], (kind_word & kHorizontalOnly) ? 0 : rect.y);
  r.width = (kind_word & kVerticalOnly) ? 0 : rect.width;
  r.height = (kind_word & kHorizontalOnly) ? 0 : rect.height;
}

// Saves the table rectangle on entry, so a nested table may overwrite it and the matching
// EndStructure still brings the outer one back.
void FloatFilteringBuffer::BeginStructure(StringRef name) {
  if (name.StartsWith(StringRef(kTablePrefix))) m_table_records.push_back(m_ref_rects[InternalRefPos::eTableRect]);
  Fwd()->BeginStructure(name);
}

void FloatFilteringBuffer::EndStructure(StringRef name) {
  if (name.StartsWith(StringRef(kTablePrefix)) && !m_table_records.empty()) {
    m_ref_rects[InternalRefPos::eTableRect] = m_table_records.back();
    m_table_records.pop_back();
  }
  Fwd()->EndStructure(name);
}

void FloatFilteringBuffer::OnBoundingBox(Int32 x, Int32 y, Int32 width, Int32 height, Int32 kind) {
  iFloatManager& fm = *m_float_manager;
  if (!fm.FloatsActive()) {
    PositionTrackingHandler::OnBoundingBox(x, y, width, height, kind);
    return;
  }
  FlushPendingMove();
  const RefRect box{Add(m_pos[0], x), Add(m_pos[1], y), width, height};
  if (width < 1 || height < 1) return;
  if (fm.GetFlags() & iFloatManager::kRastersStale) fm.RefreshRasters();
  fm.AddContentBox(box);
  // The first collision sets the flag, which skips these tests for later boxes until something
  // clears it. The stale bit is read again in case adding the box set it.
  if (!(fm.GetFlags() & iFloatManager::kConflictMarked) && fm.NumChanges() > 0) {
    if (fm.GetFlags() & iFloatManager::kRastersStale) fm.RefreshRasters();
    if (fm.RasterOccupied(box) || fm.HasFloatRasterIntersection(box)) {
      KYV_LAYOUT_ASSERT(fm.NumChanges() > 0);
      fm.SetFlags(fm.GetFlags() | iFloatManager::kConflictMarked);
      OnLayoutRecord(MakeInternalData(1, Pack(1625261313, 1157604645), Pack(40, 0)));
      PositionTrackingHandler::OnBoundingBox(x, y, width, height, kind);
      OnLayoutRecord(MakeInternalData(1, Pack(1117110575, 287102149), Pack(40, 0)));
      return;
    }
  }
  PositionTrackingHandler::OnBoundingBox(x, y, width, height, kind);
}

// The four arguments are reference kinds, not coordinates: they select the rectangles that give x,
// y, width and height in turn. Subtracting the pen position makes the corner relative: a stored x
// of 140 with the pen at 100 gives 40.
void FloatFilteringBuffer::PushReferenceClippingPath(StringRef name, Int32 left, Int32 top, Int32 right,
                                                     Int32 bottom) {
  FlushPendingMove();
  CheckRefKind(left);
  CheckRefKind(top);
  CheckRefKind(right);
  CheckRefKind(bottom);
  FloatFilteringBuffer& main = m_float_manager->MainBuffer();
  uStreamContent path[3];
  path[0].m_op_and_int = OpAndInt{eRectangle, 0};
  path[1].m_i32[0] = Add(main.m_ref_rects[left].x, -static_cast<Int64>(m_pos[0]));
  path[1].m_i32[1] = Add(main.m_ref_rects[top].y, -static_cast<Int64>(m_pos[1]));
  path[2].m_i32[0] = std::abs(main.m_ref_rects[right].width);
  path[2].m_i32[1] = std::abs(main.m_ref_rects[bottom].height);
  BeginClipGroup(name, path, 3);
}

void FloatFilteringBuffer::BeginTransformGroup(StringRef name, const Common::Matrix2D& matrix) {
  FlushPendingMove();
  Fwd()->BeginTransformGroup(name, matrix);
  m_transform_stack->push_back(TransformRecord{name.ToStdString(), matrix, {m_pos[0], m_pos[1]}});
}

void FloatFilteringBuffer::EndTransformGroup(StringRef name) {
  FlushPendingMove();
  if (!m_transform_stack->empty()) m_transform_stack->pop_back();
  Fwd()->EndTransformGroup(name);
}

void FloatFilteringBuffer::AddCallbackElements(iObstruction* obstruction, const uStreamContent* els,
                                               UInt32 count) {
  iFloatManager& fm = *m_float_manager;
  fm.RaiseNesting();
  // The destructor lowers the nesting again even if Run throws.
  struct Lower {
    iFloatManager& fm;
    ~Lower() { fm.LowerNesting(); }
  } lower{fm};
  FlushPendingMove();
  if (obstruction != nullptr) {
    const Int32 id = obstruction->GetId();
    const bool ok = obstruction->Run(fm, els, count);
    if (id != -1 && ok) fm.AddPlacedObstruction(id);
  }
  FlushPendingMove();
}

void FloatFilteringBuffer::AppendRangeStart() {
  const double offset = m_levels.empty() ? 0.0 : m_levels.back().offset;
  const Int32 value = m_levels.empty() ? 0 : m_levels.back().below;
  m_ranges.push_back(RangeStart{offset, value, m_recording.GetElementCount()});
}

// A push to the depth already in force only adds a level with null transforms. Any other depth
// opens a new range: the position and transform stack are set aside, and the range begins at the
// origin with a DLT group holding the innermost matrix, followed by a move to the saved position.
// A relative 1 on a level at 2 gives 3.
void FloatFilteringBuffer::PushOffset(double offset, bool relative) {
  FlushPendingMove();
  if (m_float_manager->DepthLevelPassThrough()) {
    Fwd()->PushOffset(offset, relative);
    return;
  }
  const double current = m_levels.empty() ? 0.0 : m_levels.back().offset;
  if (relative) offset += current;
  if (offset == current) {
    m_levels.push_back(Level{offset, static_cast<Int32>(m_levels.size()) - 1, {m_pos[0], m_pos[1]}, nullptr});
    return;
  }
  const Int32 saved[2] = {m_pos[0], m_pos[1]};
  const Common::Matrix2D inner =
      m_transform_stack->empty() ? Common::Matrix2D() : m_transform_stack->back().matrix;
  m_levels.push_back(Level{offset, static_cast<Int32>(m_levels.size()), {saved[0], saved[1]},
                           std::move(m_transform_stack)});
  // The range has to start before the group opens, or the group's opening would be recorded in the
  // previous range.
  AppendRangeStart();
  m_pos[0] = m_pos[1] = 0;
  m_transform_stack = std::make_unique<TransformStack>();
  BeginTransformGroup(StringRef("DLT"), inner);
  MoveBy(saved[0], saved[1]);
}

// Expects the arguments of the matching PushOffset, because the depth is compared with the level
// beneath once more to tell whether a group was opened.
void FloatFilteringBuffer::PopOffset(double offset, bool relative) {
  FlushPendingMove();
  if (m_float_manager->DepthLevelPassThrough()) {
    Fwd()->PopOffset(offset, relative);
    return;
  }
  const size_t n = m_levels.size();
  if (relative && n >= 2) offset += m_levels[n - 2].offset;
  if (n != 0) {
    const bool simple = (n == 1 && offset == 0) || (n >= 2 && offset == m_levels[n - 2].offset);
    if (!simple) {
      Level& top = m_levels.back();
      // Undoes the push's move while still inside the group; the outer position and transforms
      // return only after the group is closed.
      MoveBy(Add(0, -static_cast<Int64>(top.pos[0])), Add(0, -static_cast<Int64>(top.pos[1])));
      EndTransformGroup(StringRef("DLT"));
      FlushPendingMove();
      m_pos[0] = top.pos[0];
      m_pos[1] = top.pos[1];
      m_transform_stack = top.transforms ? std::move(top.transforms) : std::make_unique<TransformStack>();
    }
    m_levels.pop_back();
  }
  // Comes after the pop so that the new range takes the outer depth.
  AppendRangeStart();
}

// A range ends where the next begins: starts 0, 5 and 9 with 12 elements give counts 5, 4 and 3.
// Results are appended to out.
void FloatFilteringBuffer::CollectRanges(std::vector<Range>& out) {
  FlushPendingMove();
  const UInt32 total = m_recording.GetElementCount();
  for (size_t i = 0; i < m_ranges.size(); ++i) {
    const UInt32 first = m_ranges[i].first_unit;
    const UInt32 end = i + 1 < m_ranges.size() ? m_ranges[i + 1].first_unit : total;
    out.push_back(Range{m_ranges[i].offset, m_ranges[i].value,
                        total != 0 ? m_recording.ElementAt(first) : nullptr, end - first});
  }
}

}  // namespace Layout
}  // namespace kyv
