/*
 * Checks how ConvertXlsToXlsx carries a VBA project from an .xls compound file into
 * xl/vbaProject.bin. ProjectBuilder writes a small workbook with a known project, and ReadCompound
 * reads compound files back into maps that can be compared stream by stream. The cases run a
 * conversion that drops macros beside one that may keep them, so that differences in the other
 * parts show up. The same comparison is then made on copies with one changed byte and on a folder
 * of real workbooks, where one exists.
 */
#include "office_b2x/Spreadsheet/SpreadsheetMLMapping/MacroBinaryMapping.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "Common/DiagnosticHooks.h"
#include "StructuredStorage/Common/b2x_exception.h"
#include "StructuredStorage/Reader/StructuredStorageReader.h"
#include "StructuredStorage/Reader/VirtualStream.h"
#include "StructuredStorage/Writer/StorageDirectoryEntry.h"
#include "office_b2x/Spreadsheet/XlsFileFormat/XlsMessages.h"
#include "office_b2x/Spreadsheet/XlsTestKit.h"
#include "office_b2x/Spreadsheet/XlsToXlsx.h"

namespace kyv::xls_testing {
namespace {

using b2xtranslator::ConvertXlsToXlsx;
using b2xtranslator::XlsConversionOptions;
namespace msg = b2xtranslator::Spreadsheet::XlsFileFormat::msg;
namespace ss = b2xtranslator::StructuredStorage;

constexpr const char kMacroWorkbookType[] = "application/vnd.ms-excel.sheet.macroEnabled.main+xml";
constexpr const char kVbaProjectType[] = "application/vnd.ms-office.vbaProject";

// Makes a class id of sixteen bytes rising in steps of three from the seed, so storages given
// different seeds can be told apart after the copy.
b2x_uuid Clsid(UInt8 seed) {
  std::vector<UInt8> b(16);
  for (int i = 0; i < 16; ++i) b[i] = static_cast<UInt8>(seed + i * 3);
  return b2x_uuid(b);
}

// Fills a stream with a pattern that depends on the seed and the position, so swapped, shifted or
// cut streams compare as different. The cast wraps values above 255.
Bytes Filled(size_t n, UInt8 seed) {
  Bytes b(n);
  for (size_t i = 0; i < n; ++i) b[i] = static_cast<UInt8>(seed + i * 7);
  return b;
}

// A one-cell workbook whose compound file holds a VBA project; each of the
// two root streams of the project can be left out. Streams on both sides
// of the mini-stream cutoff are there, a form's designer storage, a
// PROJECTlk stream, and a sibling storage whose name begins like "VBA".
struct ProjectBuilder {
  // The cases below set these flags by position, so their order must stay. The first two govern
  // the PROJECT and PROJECTwm streams; withStorage set to false leaves out the entire project
  // whatever the others say.
  bool withProject = true;
  bool withProjectWm = true;
  bool withStorage = true;

  // Full path in the workbook's compound file -> bytes.
  std::map<std::string, Bytes> Streams() const {
    std::map<std::string, Bytes> s;
    if (!withStorage) return s;
    s["\\_VBA_PROJECT_CUR\\VBA\\dir"] = Filled(300, 1);
    s["\\_VBA_PROJECT_CUR\\VBA\\_VBA_PROJECT"] = Filled(7, 2);
    // 5000 bytes here and 4200 for the form's o stream lie above the 4096-byte cutoff of compound
    // files; the other streams lie below it.
    s["\\_VBA_PROJECT_CUR\\VBA\\Module1"] = Filled(5000, 3);
    if (withProject) s["\\_VBA_PROJECT_CUR\\PROJECT"] = Filled(450, 4);
    if (withProjectWm) s["\\_VBA_PROJECT_CUR\\PROJECTwm"] = Filled(80, 5);
    s["\\_VBA_PROJECT_CUR\\VBA2\\Other"] = Filled(20, 6);
    s["\\_VBA_PROJECT_CUR\\PROJECTlk"] = Filled(30, 7);
    s["\\_VBA_PROJECT_CUR\\UserForm1\\f"] = Filled(90, 8);
    s["\\_VBA_PROJECT_CUR\\UserForm1\\o"] = Filled(4200, 9);
    return s;
  }

  Bytes Build() const {
    ss::Writer::StructuredStorageWriter writer;
    auto* root = writer.getRootDirectoryEntry();
    // The workbook stream sits in the root beside the project storage, so the converter has a
    // sheet to convert even when the project is left out.
    root->AddStreamDirectoryEntry(UString(u"Workbook"),
                                  std::make_shared<b2x_streamreader>(
                                      MakeStream([] {
                                        Bytes g = GlobalsHead();
                                        Append(g, BoundSheet("Sheet1"));
                                        return g;
                                      }(), {NumberRec(0, 0, 42)})));
    if (withStorage) {
      auto project = root->AddStorageDirectoryEntry("_VBA_PROJECT_CUR");
      // The project storage becomes the root of the copied file, so this id is later expected as
      // the copy's root class id. VBA2 gets no id on purpose, and the copy must show the default
      // one for it.
      project->setClsid(Clsid(0x10));
      auto vba = project->AddStorageDirectoryEntry("VBA");
      vba->setClsid(Clsid(0x40));
      // Each storage named in a path from Streams needs an entry here, since the lookup below uses
      // at(), which throws on an unknown name.
      std::map<std::string, std::shared_ptr<ss::Writer::StorageDirectoryEntry>> below{
          {"VBA", vba}, {"VBA2", project->AddStorageDirectoryEntry("VBA2")}};
      below["UserForm1"] = project->AddStorageDirectoryEntry("UserForm1");
      below["UserForm1"]->setClsid(Clsid(0x70));
      for (const auto& [path, bytes] : Streams()) {
        const std::string ascii = path.substr(path.rfind('\\') + 1);
        // Widens the name one char at a time, which is right for ASCII names only.
        const UString name(std::u16string(ascii.begin(), ascii.end()));
        auto stream = std::make_shared<b2x_streamreader>(bytes);
        // What is left after the prefix tells where the stream goes. VBA\dir is cut at 3, so dir
        // goes into the VBA storage; PROJECT has no backslash and goes straight into the project
        // storage. One level of storages is handled, no deeper.
        const std::string within = path.substr(std::string("\\_VBA_PROJECT_CUR\\").size());
        const size_t cut = within.find('\\');
        if (cut == std::string::npos) project->AddStreamDirectoryEntry(name, stream);
        else below.at(within.substr(0, cut))->AddStreamDirectoryEntry(name, stream);
      }
    }
    b2x_streamwriter target;
    writer.write(target);
    return b2x_testing::WrittenBytes(target);
  }
};

// A compound file read back with our reader: streams by full path, and the
// class ids of the root and of each storage by full path.
struct CompoundView {
  std::map<std::string, Bytes> streams;
  b2x_uuid rootClsid;
  std::map<std::string, b2x_uuid> storageClsids;
};

CompoundView ReadCompound(const std::string& file) {
  b2x_streamreader source{Bytes(file.begin(), file.end())};
  ss::Reader::StructuredStorageReader reader(source);
  CompoundView view;
  for (const auto& e : reader.GetAllStreamEntries()) {
    auto s = reader.GetStream(e->GetFullName());
    // Rewinds first, so that the read of the full length starts at byte 0.
    s->Seek(0, 0);
    view.streams[e->GetFullName().ConvertToUtf8()] = s->ReadBytes(static_cast<Int32>(s->getLength64()));
  }
  if (auto root = reader.GetRootDirectoryEntry()) view.rootClsid = root->getClsid();
  // Type 1 is a storage. The entry with sid 0 is the root, whose id is kept apart in rootClsid.
  for (const auto& e : reader.GetAllEntries())
    if (e->getType() == 1 && e->getSid() != 0) view.storageClsids[e->GetFullName().ConvertToUtf8()] = e->getClsid();
  return view;
}

// Counts the reports of an incomplete project while it lives.
struct ProjectReports {
  struct Sink : Common::iDiagnosticSink {
    const char* GetTypeName() const override { return "Sink"; }
    void Report(Int32, const char* message, const char*) override {
      // Compares the text and not the pointer, and passes over other messages, so Count gives the
      // incomplete-project reports alone.
      if (std::string(message) == msg::kVbaProjectIncomplete) ++reports;
    }
    std::atomic<int> reports{0};
  };
  // Installs the sink and keeps the one it replaces, which the destructor puts back. Objects that
  // overlap must therefore end in the reverse order of their making.
  ProjectReports() : sink(new Sink), previous(Common::SetDiagnosticSink(RefPtr<Common::iDiagnosticSink>(sink.Get()))) {}
  ~ProjectReports() { Common::SetDiagnosticSink(previous); }
  int Count() const { return sink->reports.load(); }
  // Must stay declared ahead of previous: members are initialized in declaration order, and the
  // initializer of previous already uses sink.
  RefPtr<Sink> sink;
  RefPtr<Common::iDiagnosticSink> previous;
};

// The VBA project part, when written, holds the project's streams byte for
// byte and the class ids of its storages, and makes the package
// macro-enabled; a project without PROJECT or PROJECTwm is reported and the
// package is the plain one's, less nothing but the content type of its
// kind.
TEST(MacroBinaryMappingTest, ProjectIsCopiedOrLeftOutWhole) {
  struct Case {
    const char* name;
    ProjectBuilder project;
    bool keepMacros;
    // When true, the conversion is called without options, and keepMacros has no effect.
    bool legacyEntry;  // the password and cell-limit form
    // Kept apart from written because the two can differ: with PROJECT missing, the workbook still
    // gets the macro-enabled content type although no vbaProject.bin is written.
    bool macroEnabled;
    bool written;
    int reports;
  };
  const Case cases[] = {
      {"kept", {}, true, false, true, true, 0},
      {"dropped by the option", {}, false, false, false, false, 0},
      {"dropped by the plain entry", {}, true, true, false, false, 0},
      {"no PROJECT", {false, true, true}, true, false, true, false, 1},
      {"no PROJECTwm", {true, false, true}, true, false, true, false, 1},
      {"no project storage", {true, true, false}, true, false, false, false, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Bytes xls = c.project.Build();
    XlsConversionOptions plainOptions;
    plainOptions.keep_macros = false;
    const auto plain = OpenPackage(ConvertXlsToXlsx(xls, plainOptions));
    XlsConversionOptions options;
    options.keep_macros = c.keepMacros;
    // Created after the plain conversion, so only reports from the conversion under test are
    // counted.
    ProjectReports reports;
    const auto parts = OpenPackage(c.legacyEntry ? ConvertXlsToXlsx(xls) : ConvertXlsToXlsx(xls, options));
    EXPECT_EQ(reports.Count(), c.reports);
    const std::string& types = parts.at("[Content_Types].xml");
    EXPECT_EQ(types.find(kMacroWorkbookType) != std::string::npos, c.macroEnabled) << types;
    ASSERT_EQ(parts.count("xl/vbaProject.bin"), c.written ? 1u : 0u);
    if (!c.written) {
      for (const auto& [name, body] : plain) {
        // The content types are left out of the comparison because an incomplete project still
        // changes the workbook's type there.
        if (name == "[Content_Types].xml") continue;
        ASSERT_EQ(parts.count(name), 1u) << name;
        EXPECT_EQ(parts.at(name), body) << name;
      }
      // With each plain part already found, equal sizes mean that no extra part was added.
      EXPECT_EQ(parts.size(), plain.size());
      continue;
    }
    EXPECT_NE(types.find(std::string("<Override PartName=\"/xl/vbaProject.bin\" ContentType=\"") + kVbaProjectType),
              std::string::npos)
        << types;
    const std::string& rels = parts.at("xl/_rels/workbook.xml.rels");
    EXPECT_NE(rels.find("relationships/vbaProject\" Target=\"/xl/vbaProject.bin\""), std::string::npos) << rels;
    const CompoundView copy = ReadCompound(parts.at("xl/vbaProject.bin"));
    // The expected paths lose the project storage's name, as that storage is the root of the copy:
    // \_VBA_PROJECT_CUR\VBA\dir becomes \VBA\dir.
    std::map<std::string, Bytes> expected;
    for (const auto& [path, bytes] : c.project.Streams())
      expected[path.substr(std::string("\\_VBA_PROJECT_CUR").size())] = bytes;
    EXPECT_EQ(copy.streams, expected);
    EXPECT_TRUE(copy.rootClsid == Clsid(0x10));
    ASSERT_EQ(copy.storageClsids.size(), 3u);
    EXPECT_TRUE(copy.storageClsids.at("\\VBA") == Clsid(0x40));
    EXPECT_TRUE(copy.storageClsids.at("\\UserForm1") == Clsid(0x70));
    EXPECT_TRUE(copy.storageClsids.at("\\VBA2") == b2x_uuid());
  }
}

// Damaged copies of a macro workbook: whenever the workbook converts without
// its project it converts with it too, to the same parts; the project
// never ends the conversion alone.
TEST(MacroBinaryMappingTest, DamagedProjectsNeverEndTheConversion) {
  const Bytes good = ProjectBuilder{}.Build();
  XlsConversionOptions plainOptions;
  plainOptions.keep_macros = false;
  // Takes in the reports that damaged projects may cause; its count is not read.
  ProjectReports quiet;
  int compared = 0;
  // Leaves the 512-byte header whole. The step of 37 shares no factor with 512, so the changed
  // byte falls at shifting places within the sectors.
  for (size_t at = 512; at < good.size(); at += 37) {
    SCOPED_TRACE(at);
    Bytes bad = good;
    // XOR with a nonzero value always changes the byte, so no copy equals the good file.
    bad[at] ^= 0x5A;
    std::map<std::string, std::string> plain;
    try {
      plain = OpenPackage(ConvertXlsToXlsx(bad, plainOptions));
    } catch (const b2x_exception&) {
      // When the workbook itself can't be converted, keeping the macros must fail in the same way
      // and not hide the error.
      EXPECT_THROW(ConvertXlsToXlsx(bad, XlsConversionOptions{}), b2x_exception);
      continue;
    }
    std::map<std::string, std::string> kept;
    ASSERT_NO_THROW(kept = OpenPackage(ConvertXlsToXlsx(bad, XlsConversionOptions{})));
    for (const auto& [name, body] : plain) {
      // These two parts may differ rightly, since a kept project adds its content type and its
      // relationship.
      if (name == "[Content_Types].xml" || name == "xl/_rels/workbook.xml.rels") continue;
      ASSERT_EQ(kept.count(name), 1u) << name;
      EXPECT_EQ(kept.at(name), body) << name;
    }
    ++compared;
  }
  // Without this the test would also pass if each damaged copy failed to convert and nothing was
  // compared.
  EXPECT_GT(compared, 0);
}

// Real macro workbooks: every one that converts without its project
// converts with it, and every stream of the project comes through unchanged.
TEST(MacroBinaryMappingTest, CorpusProjectsComeThroughByteForByte) {
  const char* other = std::getenv("KYV_OFFICE_CORPUS");
  // The environment variable, when set, replaces the default corpus folder; either one must hold
  // an xls subfolder, or the test is skipped.
  const std::filesystem::path dir = (other ? std::string(other) : std::string(KYV_CORPUS_DIR) + "/../office-corpus") + "/xls/";
  if (!std::filesystem::exists(dir)) GTEST_SKIP() << "office corpus not found";
  XlsConversionOptions plainOptions;
  plainOptions.keep_macros = false;
  const std::string prefix = "\\_VBA_PROJECT_CUR";
  int projects = 0;
  for (const auto& file : std::filesystem::directory_iterator(dir)) {
    // The match is case-sensitive, so a file ending in .XLS is passed over.
    if (file.path().extension() != ".xls") continue;
    SCOPED_TRACE(file.path().filename().string());
    std::ifstream in(file.path(), std::ios::binary);
    const Bytes xls((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::map<std::string, Bytes> expected;
    // A file that can't be read as a compound file, or can't be converted without macros, is
    // skipped, because it says nothing about the project copy. The path test includes the
    // backslash, which keeps out storages whose names merely begin alike, while substr leaves that
    // backslash in place to match the paths in the copy.
    try {
      for (const auto& [path, bytes] : ReadCompound(std::string(xls.begin(), xls.end())).streams)
        if (path.rfind(prefix + "\\", 0) == 0) expected[path.substr(prefix.size())] = bytes;
      ConvertXlsToXlsx(xls, plainOptions);
    } catch (const b2x_exception&) {
      continue;
    }
    if (expected.empty()) continue;
    std::map<std::string, std::string> parts;
    ASSERT_NO_THROW(parts = OpenPackage(ConvertXlsToXlsx(xls, XlsConversionOptions{})));
    ASSERT_EQ(parts.count("xl/vbaProject.bin"), 1u);
    EXPECT_EQ(ReadCompound(parts.at("xl/vbaProject.bin")).streams, expected);
    ++projects;
  }
  // Guards against a run that finds hardly any projects and so checks almost nothing; a corpus
  // with fewer than ten fails here.
  EXPECT_GE(projects, 10);
}

}  // namespace
}  // namespace kyv::xls_testing
