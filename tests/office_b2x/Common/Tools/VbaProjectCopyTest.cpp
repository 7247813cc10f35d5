// A Word document's project ("\Macros") goes through the same copy as a
// workbook's: designers keep their place, and a project without its PROJECT
// stream is refused instead of ending the conversion.
#include "office_b2x/Common/Tools/VbaProjectCopy.h"

#include <gtest/gtest.h>

#include <map>
#include <string>

#include "StructuredStorage/Reader/StructuredStorageReader.h"
#include "StructuredStorage/Reader/VirtualStream.h"
#include "StructuredStorage/Writer/RootDirectoryEntry.h"
#include "StructuredStorage/Writer/StorageDirectoryEntry.h"
#include "StructuredStorage/Writer/StructuredStorageWriter.h"
#include "tests/StructuredStorage/CfbTestKit.h"

namespace kyv::b2xtranslator {
namespace {

namespace ss = StructuredStorage;
using b2x_testing::Bytes;

// Byte i is seed + 5 * i modulo 256, so seed 4 starts 4, 9, 14. Each stream gets its own seed and
// length, which makes swapped or shortened contents show up in the comparison.
Bytes Filled(size_t n, UInt8 seed) {
  Bytes b(n);
  for (size_t i = 0; i < n; ++i) b[i] = static_cast<UInt8>(seed + i * 5);
  return b;
}

// Builds a compound file in memory with a document stream and a Macros storage beside it. Without
// the project, only the PROJECT stream is left out, so a refusal can be put down to that stream
// alone.
Bytes WordFile(bool with_project) {
  ss::Writer::StructuredStorageWriter writer;
  auto* root = writer.getRootDirectoryEntry();
  root->AddStreamDirectoryEntry(UString(u"WordDocument"), std::make_shared<b2x_streamreader>(Filled(600, 1)));
  auto macros = root->AddStorageDirectoryEntry("Macros");
  auto vba = macros->AddStorageDirectoryEntry("VBA");
  vba->AddStreamDirectoryEntry(UString(u"dir"), std::make_shared<b2x_streamreader>(Filled(300, 2)));
  // 5000 bytes is above the 4096-byte limit under which compound files keep streams in the mini
  // stream; the other streams lie below it, so both kinds of storage are covered.
  vba->AddStreamDirectoryEntry(UString(u"Module1"), std::make_shared<b2x_streamreader>(Filled(5000, 3)));
  if (with_project)
    macros->AddStreamDirectoryEntry(UString(u"PROJECT"), std::make_shared<b2x_streamreader>(Filled(400, 4)));
  macros->AddStreamDirectoryEntry(UString(u"PROJECTwm"), std::make_shared<b2x_streamreader>(Filled(60, 5)));
  auto form = macros->AddStorageDirectoryEntry("UserForm1");
  form->AddStreamDirectoryEntry(UString(u"f"), std::make_shared<b2x_streamreader>(Filled(90, 6)));
  b2x_streamwriter target;
  writer.write(target);
  return b2x_testing::WrittenBytes(target);
}

TEST(VbaProjectCopy, AWordProjectKeepsItsStreamsAndDesigners) {
  const Bytes file = WordFile(true);
  // The braces matter: with parentheses the line would declare a function taking a Bytes parameter
  // named file. The source is declared before the reader, so it is destroyed after it.
  b2x_streamreader source{Bytes(file)};
  ss::Reader::StructuredStorageReader reader(source);
  EXPECT_TRUE(HasVbaProjectAt(reader, u"\\Macros"));
  EXPECT_FALSE(HasVbaProjectAt(reader, u"\\_VBA_PROJECT_CUR"));
  ss::Writer::StructuredStorageWriter out;
  ASSERT_TRUE(CopyVbaProject(reader, u"\\Macros", out));
  b2x_streamwriter target;
  out.write(target);
  const std::map<std::string, Bytes> copy = b2x_testing::CompoundStreams(b2x_testing::WrittenBytes(target));
  // The paths have no Macros part, because the contents of that storage land directly under the
  // root of the new file.
  const std::map<std::string, Bytes> expected = {
      {"\\VBA\\dir", Filled(300, 2)},   {"\\VBA\\Module1", Filled(5000, 3)}, {"\\PROJECT", Filled(400, 4)},
      {"\\PROJECTwm", Filled(60, 5)}, {"\\UserForm1\\f", Filled(90, 6)},
  };
  // Comparing whole maps also fails on a stream too many, such as WordDocument being carried
  // along.
  EXPECT_EQ(copy, expected);
}

TEST(VbaProjectCopy, AProjectWithoutItsProjectStreamIsRefused) {
  const Bytes file = WordFile(false);
  b2x_streamreader source{Bytes(file)};
  ss::Reader::StructuredStorageReader reader(source);
  ss::Writer::StructuredStorageWriter out;
  // The refusal is a false return; an exception here would fail the test.
  EXPECT_FALSE(CopyVbaProject(reader, u"\\Macros", out));
}

}  // namespace
}  // namespace kyv::b2xtranslator
