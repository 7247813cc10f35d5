/*
 * Checks path clean-up, joining and renaming, and the free functions that split a path, by
 * comparing results as std::string. Expected texts are spelled out in tables or inline, except for
 * one long path that is built in a loop. The constructor resolves dot segments and turns
 * backslashes into slashes, while Joined leaves a backslash as it is.
 */
#include <gtest/gtest.h>

#include <string>

#include "Common/NormalizedPath.h"
#include "Common/UString.h"

using kyv::StringRef;
using kyv::Common::NormalizedPath;

namespace {
std::string Norm(const std::string& text) {
  return NormalizedPath(text.data(), static_cast<kyv::UInt32>(text.size())).ToStringRef().ToStdString();
}
std::string S(StringRef r) { return r.ToStdString(); }
}  // namespace

// A name followed by .. cancels out, but a .. with nothing left to cancel stays: a/b/../../../c
// becomes ../c. Two slashes at the very start survive, while a//b shrinks to a/b.
TEST(NormalizedPathTest, ResolvesDotSegmentsAndSeparators) {
  struct Case { const char* in; const char* out; };
  const Case cases[] = {
      {"", "./"}, {".", "./"}, {"a/.", "a/"}, {"/.", "/"}, {"a/./b", "a/b"},
      {"a/b/../c", "a/c"}, {"a/b/../../../c", "../c"}, {"../..", "../.."}, {"./a", "./a"},
      {"x/.../y", "x/.../y"}, {"a/b/..", "a"}, {"a/b/../", "a/"}, {"a/..", ""}, {"a/../", ""},
      {"/a/..", "/"}, {"/a/../../c", "/../c"}, {"a//b", "a/b"}, {"//server/share", "//server/share"},
      {"C:\\dir\\sub\\..\\file.pdf", "C:/dir/file.pdf"}, {"a\\/b", "a/b"}, {"a/\\b", "a//b"},
      {"a/.hidden", "a/.hidden"},
  };
  for (const Case& c : cases) EXPECT_EQ(Norm(c.in), c.out) << "input: " << c.in;
}

// Empty input gives ./ from the constructor and FromUString but an empty path from FromStringRef
// and FromUtf16, so exchanging one for another changes the result.
TEST(NormalizedPathTest, EmptyInputsDifferByConstructor) {
  EXPECT_EQ(S(NormalizedPath::FromStringRef(StringRef()).ToStringRef()), "");
  EXPECT_EQ(S(NormalizedPath(nullptr, 0).ToStringRef()), "./");
  EXPECT_EQ(S(NormalizedPath::FromUString(kyv::UString()).ToStringRef()), "./");
  EXPECT_EQ(S(NormalizedPath::FromUtf16(nullptr, 0).ToStringRef()), "");
}

TEST(NormalizedPathTest, JoinAndRename) {
  EXPECT_EQ(S(NormalizedPath::Joined("dir/", "/file").ToStringRef()), "dir/file");
  EXPECT_EQ(S(NormalizedPath::Joined("", "a\\b").ToStringRef()), "a\\b");

  struct Case { const char* path; const char* ext; const char* out; };
  const Case ext_cases[] = {{"a/b.txt", ".pdf", "a/b.pdf"}, {"a/b", "pdf", "a/b.pdf"}, {"a/b.txt", "", "a/b"}};
  for (const Case& c : ext_cases) {
    NormalizedPath p = NormalizedPath::FromStringRef(c.path);
    // The dot is added when the new extension lacks it, and an empty extension removes the old one
    // together with its dot.
    p.ReplaceExtension(c.ext);
    EXPECT_EQ(S(p.ToStringRef()), c.out) << c.path << " " << c.ext;
  }

  NormalizedPath p = NormalizedPath::FromStringRef("dir/sub/file.txt");
  p.ReplaceFileName("other.pdf");
  EXPECT_EQ(S(p.ToStringRef()), "dir/sub/other.pdf");
  p.RemoveFileName();
  EXPECT_EQ(S(p.ToStringRef()), "dir/sub");
  NormalizedPath one = NormalizedPath::FromStringRef("file");
  one.RemoveFileName();
  EXPECT_EQ(S(one.ToStringRef()), ".");
}

TEST(NormalizedPathTest, LongPathsMoveToTheHeap) {
  std::string long_path;
  // The input comes to 443 characters and the expected path to 358.
  for (int i = 0; i < 40; ++i) long_path += "folder" + std::to_string(i) + "/./";
  long_path += "x/../file.pdf";
  std::string expected;
  for (int i = 0; i < 40; ++i) expected += "folder" + std::to_string(i) + "/";
  expected += "file.pdf";
  EXPECT_EQ(Norm(long_path), expected);
}

TEST(PathTextTest, SplitsExtensionsParentsAndNames) {
  using namespace kyv::Common;
  struct Case { const char* path; const char* ext; };
  // A dot that starts the whole text marks no extension, so .bashrc has none, yet a/.bashrc yields
  // .bashrc.
  const Case ext_cases[] = {{"a/b.c.d", ".d"}, {"a/b.", ""}, {"a.b/c", ""}, {"a.b\\c", ""},
                            {".bashrc", ""}, {"..x", ""}, {"a/.bashrc", ".bashrc"}, {"a/b.", ""}, {"x/", ""}};
  for (const Case& c : ext_cases) EXPECT_EQ(S(GetExtension(c.path)), c.ext) << c.path;
  EXPECT_EQ(S(GetExtensionWithoutDot("f.pdf")), "pdf");
  EXPECT_EQ(S(RemoveExtension("dir/f.pdf")), "dir/f");

  struct Parent { const char* path; const char* parent; const char* name; };
  // A path ending in a slash is its own parent and has the name ".", so parent plus name still
  // leads to the same place.
  const Parent parents[] = {{"a/b", "a/", "b"}, {"b", "./", "b"}, {"/", "/", "."}, {"a/b/", "a/b/", "."}};
  for (const Parent& c : parents) {
    EXPECT_EQ(S(GetParentPath(c.path)), c.parent) << c.path;
    EXPECT_EQ(S(GetFileName(c.path)), c.name) << c.path;
  }
  EXPECT_EQ(S(GetStem("dir/name.tar.gz")), "name.tar");
  EXPECT_EQ(S(ToForwardSlashes("a\\b\\c").ToStringRef()), "a/b/c");
}
