/*
 * Exercises a two-way table between integer values and names. The order of calls is Create, then
 * Register for each pair, then Finalize, and only then lookups; breaking it throws
 * std::logic_error. Closely packed and scattered values must give the same answers.
 */
#include <gtest/gtest.h>

#include <stdexcept>

#include "Common/SimpleEnumMapper.h"

using kyv::SimpleEnumMapper;

TEST(SimpleEnumMapperTest, ConsecutiveValuesUseTheDenseTable) {
  SimpleEnumMapper m;
  m.Create();
  m.Register(0, "a");
  m.Register(1, "b");
  m.Register(2, "c");
  m.Finalize();
  EXPECT_STREQ(m.GetName(1), "b");
  EXPECT_STREQ(m.GetName(3), "Unknown");
  EXPECT_STREQ(m.GetName(-1), "Unknown");
  EXPECT_EQ(m.GetType("c"), 2);
  // An unknown name raises no error but gives 2, the highest value registered; the sparse table
  // below gives 5 in the same way.
  EXPECT_EQ(m.GetType("zz"), 2);
}

TEST(SimpleEnumMapperTest, SparseValuesKeepTheMap) {
  SimpleEnumMapper m;
  m.Create();
  m.Register(0, "a");
  m.Register(5, "b");
  m.Finalize();
  EXPECT_STREQ(m.GetName(5), "b");
  EXPECT_STREQ(m.GetName(3), "Unknown");
  EXPECT_EQ(m.GetType("A"), 5);  // names are case-sensitive
}

TEST(SimpleEnumMapperTest, FirstRegistrationWinsInEachDirection) {
  SimpleEnumMapper m;
  m.Create();
  m.Register(1, "x");
  m.Register(1, "y");
  // The name "x" already belongs to 1, so looking it up still gives 1.
  m.Register(2, "x");
  m.Finalize();
  EXPECT_STREQ(m.GetName(1), "x");
  EXPECT_EQ(m.GetType("y"), 1);
  EXPECT_EQ(m.GetType("x"), 1);
}

TEST(SimpleEnumMapperTest, MisuseThrowsLogicErrors) {
  SimpleEnumMapper m;
  EXPECT_THROW(m.GetName(0), std::logic_error);
  EXPECT_THROW(m.Register(0, "a"), std::logic_error);
  m.Finalize();  // no implementation: nothing happens
  m.Create();
  try {
    // Created but with nothing registered, finalizing throws, and lookups keep failing afterwards.
    m.Finalize();
    FAIL();
  } catch (const std::logic_error& e) {
    EXPECT_STREQ(e.what(), "EnumTypeRegistry not initialized.");
  }
  EXPECT_THROW(m.GetType("a"), std::logic_error);
}
