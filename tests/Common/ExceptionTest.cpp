#include <gtest/gtest.h>

#include <string>

#include "Common/Exception.h"
#include "Common/Version.h"

using kyv::Common::Exception;
using kyv::Common::PlainFunctionName;

namespace {

std::string Report(const char* message, const char* condition, const char* file,
                   const char* function, const char* line) {
  return std::string("Exception: \n\t Message: ") + message + "\n\t Conditional expression: " +
         condition + "\n\t Version      : " + kyv::GetVersionText() +
         "\n\t Platform     : Linux\n\t Architecture : AMD64\n\t Filename     : " + file +
         "\n\t Function     : " + function + "\n\t Linenumber   : " + line + "\n";
}

}  // namespace

TEST(ExceptionTest, ReportHasFixedLayout) {
  Exception e("buf_sz>-1", 42, "/src/Common/Foo.cpp", "kyv::Foo()", "bad %s %d", "size", 7);
  EXPECT_EQ(std::string(e.what()), Report("bad size 7", "buf_sz>-1", "Foo.cpp", "kyv::Foo()", "42"));
  EXPECT_EQ(e.GetErrorCode(), 0);
  EXPECT_STREQ(e.GetTypeName(), "unspecified");
}

TEST(ExceptionTest, FileNameIsCutAfterTheLastSeparatorOfEitherKind) {
  struct Case { const char* path; const char* expected; };
  const Case cases[] = {
      {"C:\\src/Common\\Foo.cpp", "Foo.cpp"},
      {"C:\\src\\Common/Bar.cpp", "Bar.cpp"},
      {"Plain.cpp", "Plain.cpp"},
      {"/src/dir/", ""},
      {"", ""},
  };
  for (const Case& c : cases) {
    Exception e("c", 1, c.path, "f", "m", 3);
    EXPECT_STREQ(e.GetFileName(), c.expected) << c.path;
  }
}

TEST(ExceptionTest, EmptyConditionAndNegativeLine) {
  Exception e("", -5, "x.cpp", "f", "msg", 9);
  EXPECT_EQ(std::string(e.what()), Report("msg", "", "x.cpp", "f", "-5"));
  EXPECT_EQ(e.GetErrorCode(), 9);
  EXPECT_EQ(e.GetLineNumber(), -5);
}

TEST(ExceptionTest, LongFormattedMessageArrivesWhole) {
  std::string long_text(3000, 'x');
  long_text += "END";
  Exception e("c", 1, "f.cpp", "f", "%s", long_text.c_str());
  EXPECT_EQ(std::string(e.GetMessage()), long_text);
  EXPECT_NE(std::string(e.what()).find(long_text), std::string::npos);
}

TEST(ExceptionTest, DefaultConstructedIsEmptyWithCodeMinusOne) {
  Exception e;
  EXPECT_STREQ(e.what(), "");
  EXPECT_EQ(e.GetErrorCode(), -1);
}

TEST(ExceptionTest, CopiesKeepTypeReportLineAndCode) {
  try {
    throw kyv::Common::BadAllocException("allocated_array == 0", 10, "a/b.cpp", "g", "Bad Allocation", 1024);
  } catch (const Exception& e) {
    Exception copy(e);
    EXPECT_STREQ(copy.what(), e.what());
    EXPECT_STREQ(e.GetTypeName(), "BadAllocException");
    EXPECT_EQ(copy.GetErrorCode(), 1024);
    EXPECT_EQ(copy.GetLineNumber(), 10);
  }
  kyv::Uni::UnicodeException u("c", 1, "f", "g", "m", 0);
  kyv::Uni::UnicodeException u2(u);
  EXPECT_STREQ(u2.GetTypeName(), "UnicodeException");
}

TEST(ExceptionTest, ThrowMacroNamesConditionAndFunction) {
  try {
    int size = -1;
    KYV_ASSERT(size >= 0, "negative size %d", size);
    FAIL();
  } catch (const Exception& e) {
    EXPECT_STREQ(e.GetCondition(), "size >= 0");
    EXPECT_STREQ(e.GetMessage(), "negative size -1");
    EXPECT_STREQ(e.GetFileName(), "ExceptionTest.cpp");
    EXPECT_NE(std::string(e.GetFunction()).find("TestBody"), std::string::npos);
  }
}

TEST(ExceptionTest, ReportsNameThePlainQualifiedFunction) {
  struct Case {
    const char* signature;
    const char* name;
  };
  const Case cases[] = {
      {"void kyv::SDF::XRefRebuilderImpl::SkipHeader()", "kyv::SDF::XRefRebuilderImpl::SkipHeader"},
      {"kyv::Korvane::Initialize", "kyv::Korvane::Initialize"},
      {"kyv::SDF::Parser::Parser(kyv::Filters::Filter*, bool)", "kyv::SDF::Parser::Parser"},
      {"static bool kyv::A::B(const char*) const", "kyv::A::B"},
      {"std::vector<std::pair<int, int> > kyv::A::Get(std::map<int, int>&)", "kyv::A::Get"},
      {"T kyv::Max(T, T) [with T = int]", "kyv::Max"},
      {"bool kyv::Point::operator==(const kyv::Point&) const", "kyv::Point::operator=="},
      {"int kyv::Less::operator()(int, int) const", "kyv::Less::operator()"},
      {"kyv::Wrap::operator bool() const", "kyv::Wrap::operator bool"},
      {"void kyv::{anonymous}::Walk(int)", "kyv::{anonymous}::Walk"},
      {"void kyv::(anonymous namespace)::Walk(int)", "kyv::(anonymous namespace)::Walk"},
      {"", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(PlainFunctionName(c.signature), c.name) << c.signature;
  try {
    KYV_THROW("false", "stop");
  } catch (const Exception& e) {
    EXPECT_STREQ(e.GetFunction(),
                 "ExceptionTest_ReportsNameThePlainQualifiedFunction_Test::TestBody");
  }
}
