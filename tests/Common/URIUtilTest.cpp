/*
 * Checks URI splitting, data URI parsing and the resolution of relative references, mostly from
 * tables. A URI is parsed in its constructor, under flags that change how file URIs and drive
 * letters are read, and is then queried for its parts. The odd URIs listed here still yield parts,
 * while a malformed data URI throws.
 */
#include "Common/URIUtil.h"

#include <gtest/gtest.h>

#include "Common/Exception.h"

namespace kyv {
namespace {

TEST(URITest, ParsesSchemeAuthorityAndPath) {
  struct Case {
    const char* text;
    UInt32 flags;
    const char* scheme;
    URISchemeKind kind;
    const char* authority;
    const char* path;
  };
  // The scheme keeps the case it was written in, but its kind is matched without regard to case.
  // kURIStripSlashBeforeDrive turns "/C:/x.png" into "C:/x.png", and kURIFileWithoutAuthority
  // leaves the server name at the front of the path. Query and fragment stay out of the path.
  // Percent escapes are decoded, so a%20b becomes "a b", while %zz is kept as written because z is
  // no hex digit.
  const Case cases[] = {
      {"FILE:///C:/x.png", kURIStripSlashBeforeDrive, "FILE", URISchemeKind::kFile, "", "C:/x.png"},
      {"file:///C:/x.png", 0, "file", URISchemeKind::kFile, "", "/C:/x.png"},
      {"file://localhost/tmp/a", 0, "file", URISchemeKind::kFile, "localhost", "/tmp/a"},
      {"file://server/share/a", kURIFileWithoutAuthority, "file", URISchemeKind::kFile, "", "server/share/a"},
      {"https://h.example:8080/p/q?x=1#frag", 0, "https", URISchemeKind::kHttps, "h.example:8080", "/p/q"},
      {"Http://h", 0, "Http", URISchemeKind::kHttp, "h", ""},
      {"data:text/plain;base64,YWJj", 0, "data", URISchemeKind::kData, "", "text/plain;base64,YWJj"},
      {"blob:https://h/1", 0, "blob", URISchemeKind::kBlob, "", "https://h/1"},
      {"C:\\x.png", 0, "C", URISchemeKind::kUnknown, "", "\\x.png"},
      {"C:\\x.png", kURIDriveLetterIsNotScheme, "", URISchemeKind::kUnknown, "", "C:\\x.png"},
      {"relative/path.png", 0, "", URISchemeKind::kUnknown, "", "relative/path.png"},
      {"/abs/a%20b.png", 0, "", URISchemeKind::kUnknown, "", "/abs/a b.png"},
      {"/bad%zzescape", 0, "", URISchemeKind::kUnknown, "", "/bad%zzescape"},
      {"mailto:someone", 0, "mailto", URISchemeKind::kUnknown, "", "someone"},
      {"", 0, "", URISchemeKind::kUnknown, "", ""},
      {"fil\xCD:x", 0, "fil\xCD", URISchemeKind::kUnknown, "", "x"},  // not UTF-8: no kind, no error
      {"hTTpS://h", 0, "hTTpS", URISchemeKind::kHttps, "h", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    const URI uri(StringRef(c.text), c.flags);
    EXPECT_EQ(uri.Scheme().ToStdString(), c.scheme);
    EXPECT_EQ(uri.Kind(), c.kind);
    EXPECT_EQ(uri.Authority().ToStdString(), c.authority);
    EXPECT_EQ(uri.Path().ToStdString(), c.path);
  }
}

TEST(URITest, DataURISplitsMediaFlagAndData) {
  const DataURI plain("data:,abc");
  EXPECT_FALSE(plain.IsBase64());
  EXPECT_EQ(plain.Data().ToStdString(), "abc");
  const DataURI b64("data:text/plain;base64,YWJj");
  EXPECT_TRUE(b64.IsBase64());
  EXPECT_EQ(b64.MediaPart().ToStdString(), "text/plain");
  EXPECT_EQ(b64.Data().ToStdString(), "YWJj");
  // The first text has no comma to end the media part and the second has an authority; both must
  // fail with the same message.
  for (const char* bad : {"data:abc", "data://host/,abc"}) {
    try {
      DataURI d(bad);
      // Reached only when the constructor did not throw, which fails the test.
      ADD_FAILURE() << bad;
    } catch (const Common::Exception& e) {
      EXPECT_STREQ(e.GetMessage(), "Invalid data URI");
    }
  }
}

// The normal and abnormal examples of RFC 3986, section 5.4.
TEST(URITest, ResolvesReferencesAgainstABase) {
  const char* base = "http://a/b/c/d;p?q";
  // An empty reference keeps the base path and query, "?y" replaces just the query, and surplus
  // ".." segments stop at the root. "http:g" comes back unchanged because a reference with its own
  // scheme counts as absolute, even when that scheme equals the base's.
  const std::pair<const char*, const char*> cases[] = {
      {"g:h", "g:h"},           {"g", "http://a/b/c/g"},
      {"./g", "http://a/b/c/g"}, {"g/", "http://a/b/c/g/"},
      {"/g", "http://a/g"},      {"//g", "http://g"},
      {"?y", "http://a/b/c/d;p?y"}, {"g?y", "http://a/b/c/g?y"},
      {"#s", "http://a/b/c/d;p?q#s"}, {"g#s", "http://a/b/c/g#s"},
      {";x", "http://a/b/c/;x"}, {"", "http://a/b/c/d;p?q"},
      {".", "http://a/b/c/"},    {"./", "http://a/b/c/"},
      {"..", "http://a/b/"},     {"../g", "http://a/b/g"},
      {"../..", "http://a/"},    {"../../g", "http://a/g"},
      {"../../../g", "http://a/g"}, {"../../../../g", "http://a/g"},
      {"/./g", "http://a/g"},    {"/../g", "http://a/g"},
      {"g.", "http://a/b/c/g."}, {"..g", "http://a/b/c/..g"},
      {"./../g", "http://a/b/g"}, {"g/./h", "http://a/b/c/g/h"},
      {"g/../h", "http://a/b/c/h"}, {"g;x=1/../y", "http://a/b/c/y"},
      {"g?y/./x", "http://a/b/c/g?y/./x"}, {"g#s/../x", "http://a/b/c/g#s/../x"},
      {"http:g", "http:g"},
  };
  for (const auto& [ref, expected] : cases) {
    EXPECT_EQ(ResolveURIReference(base, ref), expected) << ref;
  }
  // The base has two directories, srv and docs, so the third ".." has nothing left to remove and
  // is dropped.
  EXPECT_EQ(ResolveURIReference("file:///srv/docs/a.xml", "../../../etc/passwd"), "file:///etc/passwd");
}

}  // namespace
}  // namespace kyv
