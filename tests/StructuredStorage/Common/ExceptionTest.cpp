/*
 * Checks the wording, the stored details and the base classes of the translator's exceptions.
 * Message texts are compared on exceptions built directly, while the throwing tests go through the
 * B2X macros and read the details back in a catch block, so macro and class are checked together.
 * The tests share no state and can run in any order.
 */
#include <gtest/gtest.h>

#include <stdexcept>
#include <string>

#include "StructuredStorage/Common/b2x_exception.h"

namespace kyv {
namespace {

using namespace b2xtranslator::StructuredStorage::Common;

TEST(B2xExceptionTest, MessageClassesWordTheirMessages) {
  struct Case {
    // Owns a copy of the text, because the exceptions below are temporaries that are gone once the
    // array is initialised.
    std::string got;
    const char* want;
  } cases[] = {
      {ValueNotZeroException("_csectDir").GetMessage(), "_csectDir must be zero."},
      {UnsupportedSizeException("SectorShift").GetMessage(),
       "The size of SectorShift is not supported."},
      {UnsupportedSizeException(std::to_string(1ull << 63)).GetMessage(),
       "The size of 9223372036854775808 is not supported."},
      {StreamNotFoundException("Root Entry").GetMessage(),
       "Stream with name 'Root Entry' not found."},
      {ChainCycleDetectedException("Directory").GetMessage(), "Directory contains a cycle."},
      {ChainSizeMismatchException("MiniFat").GetMessage(),
       "The number of sectors used by MiniFat does not match the specified size."},
      {InvalidValueInHeaderException("DirectoryStartSector").GetMessage(),
       "The value for 'DirectoryStartSector' in the header is invalid."},
      {InvalidValueInDirectoryEntryException("_bflags").GetMessage(),
       "The value for '_bflags' is invalid."},
      {InvalidSectorInChainException().GetMessage(),
       "Chain could not be build due to an invalid sector id."},
      {WrongDirectoryEntryTypeException().GetMessage(),
       "The directory entry is not of type STGTY_STREAM."},
  };
  for (const Case& c : cases) EXPECT_EQ(c.got, c.want);
}

void ThrowHeaderFailure() { B2X_THROW_CLASS(InvalidValueInHeaderException, "DirectoryStartSector"); }

TEST(B2xExceptionTest, ThrownFailureIsCaughtAsEveryBase) {
  try {
    ThrowHeaderFailure();
    FAIL();
  } catch (const b2x_exception& e) {
    // The name is that of the base class although InvalidValueInHeaderException was thrown, so it
    // does not tell which failure occurred; the message does.
    EXPECT_STREQ(e.GetTypeName(), "b2x_exception");
    EXPECT_STREQ(e.GetCondition(), "false");
    EXPECT_EQ(e.GetErrorCode(), 2);
    EXPECT_STREQ(e.GetMessage(), "The value for 'DirectoryStartSector' in the header is invalid.");
  }
  EXPECT_THROW(ThrowHeaderFailure(), Common::Exception);
  EXPECT_THROW(ThrowHeaderFailure(), std::exception);
}

TEST(B2xExceptionTest, NullPtrExceptionIsNotAB2xException) {
  auto thrower = [] {
    const void* missing = nullptr;
    B2X_CHECK_NOT_NULL(missing, "chpx");
  };
  // Set by the inner handler. If that one matched, the outer handler and its checks would be
  // skipped, so the flag is tested after both.
  bool caught_as_b2x = false;
  try {
    try {
      thrower();
    } catch (const b2x_exception&) {
      caught_as_b2x = true;
    }
  } catch (const b2x_nullptr_exception& e) {
    EXPECT_STREQ(e.GetMessage(), "Null ptr assersion");
    EXPECT_EQ(e.GetErrorCode(), 1);
    // The condition is the macro's second argument, not the name of the checked variable.
    EXPECT_STREQ(e.GetCondition(), "chpx");
  }
  EXPECT_FALSE(caught_as_b2x);
}

TEST(B2xExceptionTest, MessageOnlyExceptionHasEmptyReport) {
  b2x_exception e("Argument out of range");
  EXPECT_STREQ(e.what(), "");
  EXPECT_STREQ(e.GetMessage(), "Argument out of range");
}

}  // namespace
}  // namespace kyv
