/*
 * Checks an adaptor that presents several filters as one continuous stream. Pieces are appended at
 * the back, and positions, sizes and stream lengths are then given in terms of the joined stream,
 * with the adaptor finding the piece concerned. The tests read and seek across piece borders,
 * write into a sink at the back, and shorten or remove pieces. Expected bytes come from the
 * fixture's own vectors.
 */
#include "Filters/MultipleFilterAdaptor.h"

#include <gtest/gtest.h>

#include "Filters/ExtBufInputFilter.h"
#include "Filters/FilterWriter.h"
#include "Filters/MemoryFilter.h"
#include "StreamTestSupport.h"

namespace kyv::Filters {
namespace {

using namespace streamtest;

// The pieces hold 100, 0 and 50 bytes, and different seeds make a read from the wrong piece show
// up. The vectors belong to the fixture, so they outlive the adaptors that the tests create as
// locals.
class MultipleFilterAdaptorTest : public ::testing::Test {
protected:
  static std::unique_ptr<Filter> Piece(const Bytes& b) {
    return std::make_unique<ExtBufInputFilter>(b.data(), static_cast<UInt32>(b.size()));
  }
  // Leaves out m_b, which is empty and adds nothing to the stream.
  Bytes All() const {
    Bytes all = m_a;
    all.insert(all.end(), m_c.begin(), m_c.end());
    return all;
  }
  Bytes m_a = Pattern(100, 1), m_b, m_c = Pattern(50, 3);
};

TEST_F(MultipleFilterAdaptorTest, ReadsAcrossPiecesPassingOverEmptyOnes) {
  MultipleFilterAdaptor a(Piece(m_a));
  a.PushBackFilter(Piece(m_b));
  a.PushBackFilter(Piece(m_c));
  EXPECT_EQ(a.TotalSize(), 150);
  EXPECT_EQ(a.PieceSize(1), 0);
  // An index past the last piece gives 0, the same answer as for the empty piece 1.
  EXPECT_EQ(a.PieceSize(7), 0);
  std::vector<UInt32> windows;
  // A size of 0 ends this loop, so the adaptor has to step over the empty middle piece itself;
  // reporting its 0 would hide the last 50 bytes.
  while (UInt32 n = a.Size()) {
    windows.push_back(n);
    a.Consume(n);
  }
  EXPECT_EQ(windows, (std::vector<UInt32>{100, 50}));
  EXPECT_EQ(a.Count(), 150u);
  a.Seek(0, e_begin);
  EXPECT_EQ(ReadRest(a), All());
}

TEST_F(MultipleFilterAdaptorTest, SeeksFindTheirPiece) {
  MultipleFilterAdaptor a(Piece(m_a));
  a.PushBackFilter(Piece(m_b));
  a.PushBackFilter(Piece(m_c));
  a.Seek(120, e_begin);
  EXPECT_EQ(a.Tell(), 120);
  // 120 less the 100 and 0 bytes before the last piece is offset 20 in m_c.
  EXPECT_EQ(*a.Begin(), m_c[20]);
  a.Seek(-10, e_cur);
  EXPECT_EQ(a.Tell(), 110);
  EXPECT_EQ(*a.Begin(), m_c[10]);
  a.Seek(0, e_begin);
  EXPECT_EQ(*a.Begin(), m_a[0]);
  // The end is a valid position with an empty window; one byte further is refused.
  a.Seek(0, e_end);
  EXPECT_EQ(a.Tell(), 150);
  EXPECT_EQ(a.Size(), 0u);
  EXPECT_EQ(MessageOf([&] { a.Seek(151, e_begin); }), "invalid seek");
  EXPECT_EQ(MessageOf([&] { a.Seek(-1, e_begin); }), "invalid seek");
}

TEST_F(MultipleFilterAdaptorTest, AStreamLengthHoldsAcrossPieces) {
  MultipleFilterAdaptor a(Piece(m_a));
  a.PushBackFilter(Piece(m_c));
  a.Seek(98, e_begin);
  a.SetStreamLength(5);
  EXPECT_EQ(ReadRest(a), Bytes({m_a[98], m_a[99], m_c[0], m_c[1], m_c[2]}));
  // Set twice to show that the count is replaced and not added up.
  a.SetCount(100);
  a.SetCount(100);
  EXPECT_EQ(a.Count(), 100u);
}

TEST_F(MultipleFilterAdaptorTest, WritingIntoASinkExtendsTheStream) {
  MultipleFilterAdaptor a(Piece(m_a));
  a.PushBackSinkFilter(std::make_unique<MemoryFilter>(16, false));
  EXPECT_FALSE(a.IsInputFilter());
  {
    // No seek comes first: after the sink is pushed, writing starts in it and leaves m_a
    // untouched.
    FilterWriter w(a);
    w.WriteString("0123456789");
    w.Flush();
  }
  EXPECT_EQ(a.TotalSize(), 110);
  Bytes expect = m_a;
  for (char c : std::string("0123456789")) expect.push_back(static_cast<UChar>(c));
  EXPECT_EQ(ReadRest(*a.CreateInputIterator()), expect);
  // The caller now owns the sink, and its 10 bytes leave the total. With a single piece left, the
  // next pop returns null.
  std::unique_ptr<Filter> sink = a.PopBackFilter();
  ASSERT_NE(sink, nullptr);
  EXPECT_EQ(a.TotalSize(), 100);
  EXPECT_EQ(a.PopBackFilter(), nullptr);
  EXPECT_EQ(MessageOf([&] { a.PushBackSinkFilter(nullptr); }), "Expected an output filter");
}

TEST_F(MultipleFilterAdaptorTest, PiecesAreResizedRemovedAndCutOff) {
  MultipleFilterAdaptor a(Piece(m_a));
  a.PushBackFilter(Piece(m_b));
  a.PushBackFilter(Piece(m_c));
  a.UpdatePieceSize(0, 60);
  EXPECT_EQ(a.TotalSize(), 110);
  a.UpdatePieceSize(0, 1000);  // capped by the piece's real size
  EXPECT_EQ(a.TotalSize(), 150);
  // A length beyond the 150 bytes is returned as asked and removes no piece.
  EXPECT_EQ(a.Truncate(200), 200);
  EXPECT_EQ(a.PieceCount(), 3u);
  // To the start of the last piece: the pieces wholly beyond go.
  EXPECT_EQ(a.Truncate(100), 100);
  EXPECT_EQ(a.TotalSize(), 100);
  EXPECT_EQ(a.FilterAt(2), nullptr);
  // Inside a piece: the piece is shortened and the position kept inside.
  a.Seek(90, e_begin);
  EXPECT_EQ(a.Truncate(40), 40);
  EXPECT_EQ(a.TotalSize(), 40);
  EXPECT_LE(a.Tell(), 40);
  a.Seek(0, e_begin);
  EXPECT_EQ(ReadRest(a), Bytes(m_a.begin(), m_a.begin() + 40));
}

TEST_F(MultipleFilterAdaptorTest, MakeAdaptorWrapsOnlyWhatIsNotAlreadyAnAdaptor) {
  auto adaptor = MakeMultipleFilterAdaptor(Piece(m_a));
  Filter* raw = adaptor.get();
  EXPECT_STREQ(raw->GetName(), "MultipleFilterAdaptor");
  // raw may only be compared here: the returned pointer is a temporary, and the adaptor is
  // destroyed with it at the end of this statement.
  EXPECT_EQ(MakeMultipleFilterAdaptor(std::move(adaptor)).get(), raw);
  auto empty = MakeMultipleFilterAdaptor(nullptr);
  EXPECT_EQ(static_cast<MultipleFilterAdaptor*>(empty.get())->TotalSize(), 0);
  EXPECT_EQ(empty->Size(), 0u);
}

}  // namespace
}  // namespace kyv::Filters
