/*
 * Checks how a URI is turned into a readable filter for data, file and HTTP URIs. The shared
 * Default provider opens files anywhere, while one built with a folder confines file URIs to it.
 * Bad data and file URIs throw with a message, whereas a failed download gives an empty stream.
 * The fixture supplies real files, and a loopback server answers the HTTP requests.
 */
#include "Filters/URIDataProvider.h"

#include <gtest/gtest.h>

#include <boost/filesystem.hpp>
#include <fstream>
#include <string>
#include <vector>

#include "Common/Exception.h"
#include "Filters/FilterReader.h"
#include "support/LoopbackHttpServer.h"

namespace kyv {
namespace {

std::string ReadAll(Filters::Filter& f) {
  Filters::FilterReader reader(f);
  std::vector<UInt8> bytes;
  reader.ReadAll(bytes);
  return std::string(bytes.begin(), bytes.end());
}

// Gives the exception's text, or an empty string when the URI opened without error.
std::string Message(const char* uri) {
  try {
    URIDataProvider::Default().GetDataForPath(uri);
  } catch (const Common::Exception& e) {
    return e.GetMessage();
  }
  return "";
}

// Each test gets a fresh tree: a readable file inside allowed, whose path contains blanks, and
// secret.txt beside that folder as the target that must stay out of reach.
class URIDataProviderTest : public ::testing::Test {
protected:
  void SetUp() override {
    // unique_path replaces each percent sign with a random hex digit, so runs at the same time do
    // not share a folder.
    m_dir = boost::filesystem::temp_directory_path() /
            boost::filesystem::unique_path("kyv-uri-%%%%-%%%%");
    boost::filesystem::create_directories(m_dir / "allowed" / "sub dir");
    // The temporary stream closes at the end of the statement, so the text is on disk before a
    // test reads it.
    std::ofstream(( m_dir / "allowed" / "sub dir" / "a b.txt").string()) << "inside";
    std::ofstream((m_dir / "secret.txt").string()) << "outside";
  }
  void TearDown() override { boost::filesystem::remove_all(m_dir); }
  boost::filesystem::path m_dir;
};

TEST_F(URIDataProviderTest, DataUrisGiveTheirBytes) {
  auto plain = URIDataProvider::Default().GetDataForPath("data:,abc");
  EXPECT_EQ(ReadAll(*plain), "abc");
  auto b64 = URIDataProvider::Default().GetDataForPath("data:text/plain;base64,YWJj");
  EXPECT_EQ(ReadAll(*b64), "abc");
  auto escaped = URIDataProvider::Default().GetDataForPath("data:,a%20c");
  EXPECT_EQ(ReadAll(*escaped), "a c");
  // Without a comma nothing separates the media type from the data.
  EXPECT_EQ(Message("data:abc"), "Invalid data URI");
}

TEST_F(URIDataProviderTest, FileUrisOpenDecodedPaths) {
  const std::string path = (m_dir / "allowed" / "sub dir" / "a b.txt").string();
  std::string escaped;
  // Only blanks are escaped, which is enough to show that the path is decoded before it is opened.
  for (char c : path) escaped += c == ' ' ? std::string("%20") : std::string(1, c);
  auto f = URIDataProvider::Default().GetDataForPath(("file://" + escaped).c_str());
  EXPECT_EQ(ReadAll(*f), "inside");
  auto local = URIDataProvider::Default().GetDataForPath(("file://localhost" + escaped).c_str());
  EXPECT_EQ(ReadAll(*local), "inside");
}

TEST_F(URIDataProviderTest, ErrorsNameTheProblem) {
  EXPECT_EQ(Message("file://otherhost/x"), "File URI must use localhost or empty hostname: 'file://otherhost/x'.");
  // A Windows path reads as a URI whose scheme is the drive letter.
  EXPECT_EQ(Message("C:\\x.png"), "Unrecognized URI scheme: 'C'.");
  EXPECT_EQ(Message("no-scheme/path"), "URI is missing a scheme.");
  EXPECT_EQ(Message(nullptr), "URI is missing a scheme.");
  EXPECT_THROW(URIDataProvider::Default().GetDataForPath("file:///no/such/file/here"), Common::Exception);
  // %00 decodes to a zero byte, which would end the path early at /tmp/a in a C call, so it is
  // refused.
  EXPECT_THROW(URIDataProvider::Default().GetDataForPath("file:///tmp/a%00b"), Common::Exception);
}

TEST_F(URIDataProviderTest, AllowedFolderKeepsFileUrisInside) {
  URIDataProvider provider((m_dir / "allowed").string());
  const std::string inside = (m_dir / "allowed" / "sub%20dir" / "a%20b.txt").string();
  EXPECT_EQ(ReadAll(*provider.GetDataForPath(("file://" + inside).c_str())), "inside");

  // The link's own path lies inside the folder, so comparing path text is not enough; the link has
  // to be resolved first.
  boost::filesystem::create_symlink(m_dir / "secret.txt", m_dir / "allowed" / "link.txt");
  // The last path starts with the same characters as the allowed folder but names a sibling, so
  // the comparison must respect whole path components. It does not exist either, yet the error
  // must still be the one about the folder.
  const std::string escapes[] = {
      (m_dir / "secret.txt").string(),
      (m_dir / "allowed" / ".." / "secret.txt").string(),
      (m_dir / "allowed" / "sub%20dir" / ".." / ".." / "secret.txt").string(),
      (m_dir / "allowed" / "link.txt").string(),
      (m_dir / "allowed").string() + "-sibling/x",
  };
  for (const std::string& path : escapes) {
    SCOPED_TRACE(path);
    try {
      provider.GetDataForPath(("file://" + path).c_str());
      ADD_FAILURE() << "opened";
    } catch (const Common::Exception& e) {
      // rfind with position 0 tests for a prefix, so the rest of the message stays open.
      EXPECT_EQ(std::string(e.GetMessage()).rfind("File URI is outside the allowed folder", 0), 0u);
    }
  }
}

TEST_F(URIDataProviderTest, HttpUrisAreDownloadedAndFailuresGiveEmptyStreams) {
  test::LoopbackHttpServer server;
  server.Route("/img", [](const std::string&) {
    return test::LoopbackHttpServer::Response(200, "OK", "PNGDATA");
  });
  EXPECT_EQ(ReadAll(*URIDataProvider::Default().GetDataForPath(server.Url("/img").c_str())), "PNGDATA");
  // The server has no route for this path.
  EXPECT_EQ(ReadAll(*URIDataProvider::Default().GetDataForPath(server.Url("/404").c_str())), "");
}

}  // namespace
}  // namespace kyv
