#include "SDF/XRefTable.h"

#include <gtest/gtest.h>

#include "ObjTestSupport.h"

namespace kyv {
namespace SDF {
namespace {

using objtest::MessageOf;

TEST(XRefTableTest, GrowthReservesBeyondTheNumber) {
  XRefTable table;
  table.Resize(100);
  table.GrowToInclude(500);
  EXPECT_EQ(table.Size(), 501u);
  EXPECT_GE(table.Capacity(), 1524u);
  EXPECT_EQ(table.Find(500), nullptr);
  table.GrowToInclude(20);
  EXPECT_EQ(table.Size(), 501u);
}

TEST(XRefTableTest, NumbersOneAfterAnotherGrowTheTableGeometrically) {
  // As a parser reading entries in order calls it: the table grows by
  // doubling when an entry does not fit, not on every new number.
  XRefTable table;
  UInt32 reallocations = 0, capacity = table.Capacity();
  for (UInt32 n = 0; n < 5000; ++n) {
    table.GrowToInclude(n);
    if (table.Capacity() != capacity) ++reallocations;
    capacity = table.Capacity();
  }
  EXPECT_EQ(table.Size(), 5000u);
  EXPECT_LE(reallocations, 4u);
  EXPECT_LT(table.Capacity(), 16384u);
}

TEST(XRefTableTest, ObjectNumbersFromFilesCannotGrowTheTableWithoutBound) {
  XRefTable table;
  table.Resize(10);
  for (UInt32 number : {XRefTable::kMaxObjNum + 1, 0x7FFFFFFFu, 0xFFFFFFFFu}) {
    EXPECT_EQ(MessageOf([&] { table.GrowToInclude(number); }), "Bad obj num") << number;
    EXPECT_EQ(table.Size(), 10u);
    EXPECT_LT(table.Capacity(), 1u << 20);
  }
  EXPECT_EQ(MessageOf([&] { table.Resize(UInt64(XRefTable::kMaxObjNum) + 2); }), "Bad obj num");
  EXPECT_EQ(MessageOf([&] { table.Reserve(UInt64(1) << 32); }), "Bad obj num");
  EXPECT_EQ(table.Size(), 10u);
}

TEST(XRefTableTest, TheLargestNumberStillFits) {
  XRefTable table;
  table.GrowToInclude(XRefTable::kMaxObjNum);
  EXPECT_EQ(table.Size(), XRefTable::kMaxObjNum + 1);
  EXPECT_EQ(table.Capacity(), XRefTable::kMaxObjNum + 1);
  EXPECT_EQ(MessageOf([&] { table.PushBack(nullptr); }), "Bad obj num");
}

}  // namespace
}  // namespace SDF
}  // namespace kyv
