#include "Common/AppendingByteStream.h"

#include <gtest/gtest.h>

#include <cstring>

#include "Common/AlignedBufferStorage.h"
#include "Common/FlexVector.h"

namespace kyv {
namespace {

// An 8-byte cell like those of the flow engine's content buffers.
union Cell {
  UInt64 u64;
  Int32 i32[2];
  double d;
  char bytes[8];
};
static_assert(sizeof(Cell) == 8);

using CellVector = FlexVector<Cell, 0>;
using ByteVector = FlexVector<UInt8, 128>;

CellVector MakeCells(UInt32 count, UInt64 fill) {
  CellVector cells;
  for (UInt32 i = 0; i < count; ++i) cells.PushBack(Cell{fill});
  return cells;
}

const UInt8* CellBytes(const CellVector& cells) {
  return reinterpret_cast<const UInt8*>(cells.Data());
}

TEST(AppendingByteStreamTest, WritesBehindExistingCellsAndPadsTheLastCell) {
  CellVector cells = MakeCells(3, ~UInt64{0});
  AppendingByteStream<CellVector> stream(cells);

  MutableBytes first = stream.GetWriteBuffer(5);
  ASSERT_EQ(first.Size(), 5u);
  EXPECT_EQ(first.Data(), CellBytes(cells) + 24);
  ASSERT_EQ(cells.Size(), 4u);
  EXPECT_EQ(cells[3].u64, 0u);  // the new cell is zero before the caller writes
  std::memcpy(first.Data(), "abcde", 5);

  MutableBytes second = stream.GetWriteBuffer(5);
  EXPECT_EQ(second.Data(), CellBytes(cells) + 29);
  EXPECT_EQ(cells.Size(), 5u);
  std::memcpy(second.Data(), "fghij", 5);

  StringRef written = stream.GetString();
  EXPECT_EQ(written.Data(), reinterpret_cast<const char*>(CellBytes(cells) + 24));
  EXPECT_EQ(written, StringRef("abcdefghij"));
  EXPECT_EQ(stream.GetWrittenSize(), 10u);
  // The cells before the stream's start are untouched.
  EXPECT_EQ(cells[2].u64, ~UInt64{0});
}

TEST(AppendingByteStreamTest, ZeroLengthWriteChangesNothing) {
  CellVector cells = MakeCells(2, 7);
  AppendingByteStream<CellVector> stream(cells);
  MutableBytes none = stream.GetWriteBuffer(0);
  EXPECT_EQ(none.Data(), nullptr);
  EXPECT_EQ(none.Size(), 0u);
  EXPECT_EQ(cells.Size(), 2u);
  EXPECT_EQ(stream.GetWrittenSize(), 0u);
}

TEST(AppendingByteStreamTest, UnwriteShrinksToTheCellHoldingTheLastByte) {
  CellVector cells = MakeCells(1, 1);
  AppendingByteStream<CellVector> stream(cells);
  stream.GetWriteBuffer(20);  // bytes 8..27: cells 1, 2, 3
  EXPECT_EQ(cells.Size(), 4u);

  stream.Unwrite(5);  // bytes 8..22 remain: cells 1, 2
  EXPECT_EQ(stream.GetWrittenSize(), 15u);
  EXPECT_EQ(cells.Size(), 3u);

  stream.Unwrite(100);  // more than written: back to the start
  EXPECT_EQ(stream.GetWrittenSize(), 0u);
  EXPECT_EQ(cells.Size(), 1u);
  EXPECT_EQ(cells[0].u64, 1u);
}

TEST(AppendingByteStreamTest, RewriteAfterUnwriteKeepsBytesOfTheSurvivingCell) {
  CellVector cells;
  AppendingByteStream<CellVector> stream(cells);
  std::memcpy(stream.GetWriteBuffer(8).Data(), "12345678", 8);
  stream.Unwrite(4);
  EXPECT_EQ(cells.Size(), 1u);
  // The cell was not cleared: the bytes come back as they were.
  MutableBytes again = stream.GetWriteBuffer(2);
  EXPECT_EQ(std::memcmp(again.Data(), "56", 2), 0);
  EXPECT_EQ(stream.GetString(), StringRef("123456"));
}

TEST(AppendingByteStreamTest, ClearRestoresTheStartingSize) {
  CellVector cells = MakeCells(3, 9);
  AppendingByteStream<CellVector> stream(cells);
  stream.GetWriteBuffer(17);
  stream.Clear();
  EXPECT_EQ(cells.Size(), 3u);
  EXPECT_EQ(stream.GetWrittenSize(), 0u);
  StringRef empty = stream.GetString();
  EXPECT_TRUE(empty.IsEmpty());
  EXPECT_EQ(empty.Data(), reinterpret_cast<const char*>(CellBytes(cells) + 24));

  // Somebody shrank the vector below the start: Clear brings the cells back.
  cells.Resize(1);
  stream.Clear();
  EXPECT_EQ(cells.Size(), 3u);
}

TEST(AppendingByteStreamTest, ByteVectorMovesFromInlineBytesToTheHeap) {
  ByteVector bytes(120);
  ASSERT_FALSE(bytes.GetStorage().IsOnHeap());
  AppendingByteStream<ByteVector> stream(bytes);

  MutableBytes area = stream.GetWriteBuffer(20);
  std::memset(area.Data(), 'x', 20);
  EXPECT_EQ(bytes.Size(), 140u);
  ASSERT_TRUE(bytes.GetStorage().IsOnHeap());

  StringRef written = stream.GetString();
  EXPECT_EQ(written.Size(), 20u);
  EXPECT_EQ(written.Data(), reinterpret_cast<const char*>(bytes.Data()) + 120);
  EXPECT_EQ(written, StringRef(std::string(20, 'x')));
}

TEST(AppendingByteStreamTest, ByteVectorSizeFollowsEveryOperation) {
  ByteVector bytes;
  bytes.PushBack('<');
  AppendingByteStream<ByteVector> stream(bytes);
  for (UInt32 n : {3u, 0u, 200u, 1u}) {
    stream.GetWriteBuffer(n);
    EXPECT_EQ(bytes.Size(), 1u + stream.GetWrittenSize());
  }
  stream.Unwrite(150);
  EXPECT_EQ(bytes.Size(), 1u + 54u);
  EXPECT_EQ(bytes[0], '<');
}

TEST(AppendingByteStreamTest, WorksThroughTheSinkInterface) {
  ByteVector bytes;
  AppendingByteStream<ByteVector> stream(bytes);
  iBufferStream& sink = stream;
  std::memcpy(sink.GetWriteBuffer(5).Data(), "hello", 5);
  sink.Unwrite(2);
  EXPECT_EQ(sink.GetString(), StringRef("hel"));
  sink.Clear();
  EXPECT_TRUE(sink.GetString().IsEmpty());
  EXPECT_TRUE(bytes.IsEmpty());
}

TEST(AppendingByteStreamTest, FailedGrowthLeavesTheCountersUnchanged) {
  CellVector cells = MakeCells(1, 0);
  AppendingByteStream<CellVector> stream(cells);
  stream.GetWriteBuffer(3);
  EXPECT_THROW(stream.GetWriteBuffer(0xFFFFFFF0u), StorageCapacityException);
  EXPECT_EQ(stream.GetWrittenSize(), 3u);
  EXPECT_EQ(cells.Size(), 2u);
}

}  // namespace
}  // namespace kyv
