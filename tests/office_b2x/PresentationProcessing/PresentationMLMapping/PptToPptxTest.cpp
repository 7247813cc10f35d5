/*
 * Converts binary PowerPoint decks to pptx packages and checks the results in two ways. The first
 * tests read decks from disk and pass the package to a Python script, whose exit status and output
 * lines give the verdict and the slide texts. The later ones mostly build a small deck in memory
 * from records, convert it, and search the XML of single parts read back through the zip reader.
 * Such a deck is built in a fixed order: records are put first, then the edit that lists them, and
 * the stream is taken last. Corpus decks that cannot be read are skipped.
 */
#include <gtest/gtest.h>

#include <dirent.h>
#include <unistd.h>

#include <algorithm>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <sstream>

#include "StructuredStorage/Common/b2x_exception.h"
#include "office_b2x/PresentationProcessing/PptFileFormat/PptTestKit.h"
#include "office_b2x/PresentationProcessing/PptToPptx.h"

namespace kyv {
namespace {

using ppt_testing::DeckExpectation;
// Holds no trailing slash, so paths built on it begin with one. The corpus folder below is the
// opposite: file names are appended to it directly, so it has to end in a separator.
const std::string kData = std::string(KYV_TEST_DATA_DIR) + "/../office_b2x/PresentationProcessing";
const std::string kCorpus = ppt_testing::OfficeCorpusPpt();

// The tests take an empty result to mean that the file is absent, which is how decks missing from
// the corpus are passed over.
std::vector<UInt8> ReadAll(const std::string& path) { return ppt_testing::ReadBytes(path); }

// Importing the modules in the probe means that an interpreter without them counts as no Python,
// so the tests skip instead of failing in the checker.
bool HavePython() { return std::system("python3 -c 'import zipfile, xml.sax' >/dev/null 2>&1") == 0; }

// The checker's slide lines for a converted file, or a failure text.
std::vector<std::string> CheckedSlides(const std::vector<UInt8>& pptx, std::string& failure) {
  // mkstemp writes the chosen name over the X characters, so this has to be a writable array and
  // not a pointer to a literal.
  char name[] = "/tmp/kyv_pptx_XXXXXX";
  const int fd = mkstemp(name);
  if (fd < 0) {
    failure = "no temporary file";
    return {};
  }
  // A short write is recorded but does not return early, so the descriptor is still closed and
  // both temporary files are still removed below.
  if (write(fd, pptx.data(), pptx.size()) != static_cast<ssize_t>(pptx.size())) failure = "short write";
  close(fd);
  const std::string out = std::string(name) + ".out";
  // Standard error goes into the same file as standard output, so a Python traceback ends up among
  // the lines read back and can serve as the failure text.
  const std::string command = "python3 " + kData + "/PresentationMLMapping/data/check_pptx.py " + name + " > " +
                              out + " 2>&1";
  const int rc = std::system(command.c_str());
  std::ifstream lines(out);
  std::vector<std::string> slides;
  // On success a line stands for a slide, so the size of this vector is the slide count the tests
  // compare.
  for (std::string line; std::getline(lines, line);) slides.push_back(line);
  // With a nonzero status the last line becomes the failure text; for an uncaught Python exception
  // that is the line naming it. The lines are returned in this case too, so callers have to look
  // at the failure text before they trust the count.
  if (rc != 0) failure = slides.empty() ? "checker failed" : slides.back();
  std::remove(name);
  std::remove(out.c_str());
  return slides;
}

TEST(PptToPptx, LibreOfficeDecksConvertWithTheirSlidesAndText) {
  if (!HavePython()) GTEST_SKIP() << "python3 is not installed";
  for (const DeckExpectation& f : ppt_testing::LibreOfficeDecks()) {
    const auto pptx = b2xtranslator::ConvertPptToPptx(ReadAll(ppt_testing::FixtureDir() + f.file));
    // KYV_B2X_WRITE_PPTX=folder keeps the packages for outside readers.
    if (const char* keep = std::getenv("KYV_B2X_WRITE_PPTX"))
      std::ofstream(std::string(keep) + "/" + f.file + "x", std::ios::binary)
          .write(reinterpret_cast<const char*>(pptx.data()), static_cast<std::streamsize>(pptx.size()));
    std::string failure;
    // The checker sets the failure text only when something goes wrong, so it must start out
    // empty, and a fresh string is declared for each deck.
    const auto slides = CheckedSlides(pptx, failure);
    ASSERT_EQ(failure, "") << f.file;
    // This has to be a fatal check: the loop below runs over the converted slides and uses the
    // same index into the expected ones, so a surplus slide would read past their end.
    ASSERT_EQ(slides.size(), f.slides.size()) << f.file;
    for (size_t i = 0; i < slides.size(); ++i)
      for (const char* words : f.slides[i])
        EXPECT_NE(slides[i].find(words), std::string::npos) << f.file << " slide " << i << ": " << slides[i];
  }
}

TEST(PptToPptx, CorpusFilesConvertToReadablePackages) {
  if (!HavePython()) GTEST_SKIP() << "python3 is not installed";
  // A null word means that only the slide count is compared, apart from the package being
  // readable.
  struct Case {
    const char* file;
    size_t slides;
    const char* word;
  };
  const Case cases[] = {
      {"basic_test_ppt_file.ppt", 2, "It has several blocks of text"},
      {"SampleShow.ppt", 2, "This bit is in italic green"},
      {"Single_Coloured_Page.ppt", 1, "This is a title, it’s in black"},
      {"bug58144-headers-footers-2007.ppt", 1, nullptr},
      {"54880_chinese.ppt", 1, nullptr},
  };
  // Counts the decks that were found. A partial corpus still tests what it has, and the test
  // reports itself as skipped only when none of the listed files could be read.
  int ran = 0;
  for (const Case& c : cases) {
    const auto ppt = ReadAll(kCorpus + c.file);
    if (ppt.empty()) continue;
    ++ran;
    std::string failure;
    const auto slides = CheckedSlides(b2xtranslator::ConvertPptToPptx(ppt), failure);
    EXPECT_EQ(failure, "") << c.file;
    EXPECT_EQ(slides.size(), c.slides) << c.file;
    if (!c.word) continue;
    // The slides are joined into one text because the table does not say which slide holds the
    // word. The newline between them keeps a match from forming across two slides.
    std::string all;
    for (const auto& s : slides) all += s + "\n";
    EXPECT_NE(all.find(c.word), std::string::npos) << c.file << ": " << all;
  }
  if (ran == 0) GTEST_SKIP() << "no PowerPoint corpus at " << kCorpus;
}

// KYV_PPT_ALL=1: every corpus file that converts gives a readable package;
// its slide counts are printed for comparing with other converters.
TEST(PptToPptx, WholeCorpusWhenAsked) {
  if (!std::getenv("KYV_PPT_ALL") || !HavePython()) GTEST_SKIP() << "KYV_PPT_ALL not set";
  DIR* dir = opendir(kCorpus.c_str());
  if (!dir) GTEST_SKIP() << "no PowerPoint corpus at " << kCorpus;
  std::vector<std::string> names;
  // The length test keeps the subtraction inside substr from wrapping on short names, and it also
  // leaves out a file called just ".ppt". A name such as "a.ppt", with five characters, passes.
  // The comparison is case sensitive. Names are copied into strings because readdir may reuse its
  // entry on the next call.
  while (dirent* e = readdir(dir))
    if (std::string(e->d_name).size() > 4 && std::string(e->d_name).substr(std::string(e->d_name).size() - 4) == ".ppt")
      names.push_back(e->d_name);
  closedir(dir);
  // readdir gives no particular order; sorting makes the printed list comparable between runs.
  std::sort(names.begin(), names.end());
  for (const std::string& name : names) {
    std::vector<UInt8> pptx;
    try {
      pptx = b2xtranslator::ConvertPptToPptx(ReadAll(kCorpus + name));
    } catch (const b2x_exception& e) {
      // A deck the translator refuses is reported and passed over without failing the test. What
      // fails it is a package that was produced but that the checker rejects.
      std::printf("%s failed: %s\n", name.c_str(), e.GetMessage());
      continue;
    }
    if (const char* keep = std::getenv("KYV_B2X_WRITE_PPTX"))
      std::ofstream(std::string(keep) + "/" + name + "x", std::ios::binary)
          .write(reinterpret_cast<const char*>(pptx.data()), static_cast<std::streamsize>(pptx.size()));
    std::string failure;
    const auto slides = CheckedSlides(pptx, failure);
    EXPECT_EQ(failure, "") << name;
    std::printf("%s %zu\n", name.c_str(), slides.size());
  }
}

// Damaged copies of the committed decks: cut short, and with bytes flipped
// at spread positions. Each converts or fails with the translator's
// exception; nothing else escapes.
TEST(PptToPptx, DamagedDecksEndWithTheTranslatorsException) {
  std::vector<std::string> files;
  for (const DeckExpectation& f : ppt_testing::LibreOfficeDecks()) files.push_back(ppt_testing::FixtureDir() + f.file);
  // KYV_PPT_FLIPS=n runs n flips per deck instead of the usual few, over
  // corpus decks with tables, animations and pictures too.
  const char* more = std::getenv("KYV_PPT_FLIPS");
  // atoi gives 0 for text that is not a number, in which case only the shortened copies are tried.
  const int flips = more ? std::atoi(more) : 160;
  // The corpus decks are added only if they can be read, because an empty deck in the list would
  // end the whole test at the assertion below.
  if (more)
    for (const char* name : {"42520.ppt", "bug58733_671884.ppt", "41246-2.ppt", "54111.ppt", "45543.ppt", "52244.ppt"})
      if (!ReadAll(kCorpus + name).empty()) files.push_back(kCorpus + name);
  for (const std::string& file : files) {
    const auto deck = ReadAll(file);
    ASSERT_FALSE(deck.empty()) << file;
    std::vector<std::vector<UInt8>> damaged;
    // Makes 23 shortened copies, from 1/24 to 23/24 of the deck. A deck of 2400 bytes gives
    // lengths 100, 200 and so on up to 2300. Multiplying before dividing keeps the steps even.
    for (size_t k = 1; k < 24; ++k) damaged.emplace_back(deck.begin(), deck.begin() + deck.size() * k / 24);
    // The seed is fixed and set again for each deck, so a deck receives the same damage in every
    // run, whichever other decks are in the list.
    UInt32 seed = 12345;
    for (int k = 0; k < flips; ++k) {
      // Unsigned arithmetic wraps at 32 bits by definition, so the sequence is the same on every
      // platform. The first step turns 12345 into 3554416254.
      seed = seed * 1103515245u + 12345u;
      // Each round damages a fresh copy, so flips do not add up. The offset computed below needs a
      // deck longer than 512 bytes, since it takes a remainder by the size less 512.
      auto copy = deck;
      // The compound file's header and directory sit in the first sectors;
      // flips past them reach the streams' records.
      const size_t at = 512 + (seed >> 8) % (copy.size() - 512);
      // The low three bits of the seed pick the bit, while the offset uses the bits from the
      // eighth up. The first seed, 3554416254, leaves 6 when divided by 8, so it flips 0x40.
      copy[at] ^= static_cast<UInt8>(1u << (seed % 8));
      // Odd rounds also overwrite a whole byte four places further on. The remainder keeps this
      // inside the deck: in 1000 bytes, an offset of 998 wraps round to byte 2.
      if (k % 2) copy[(at + 4) % copy.size()] = 0xFF;
      damaged.push_back(std::move(copy));
    }
    size_t converted = 0;
    for (const auto& bytes : damaged) {
      try {
        converted += b2xtranslator::ConvertPptToPptx(bytes).empty() ? 0 : 1;
      } catch (const b2x_exception&) {
      } catch (const std::exception& e) {
        // Recorded without stopping, so the remaining damaged copies are still tried after an
        // unexpected exception.
        ADD_FAILURE() << file << ": " << e.what();
      }
    }
    // Most single flips land in data that does not stop the conversion.
    EXPECT_GT(converted, 0u) << file;
  }
}

TEST(PptToPptx, FailuresAreTranslatorExceptionsAndLeaveNoFile) {
  EXPECT_THROW(b2xtranslator::ConvertPptToPptx(std::vector<UInt8>(100, 0)), b2x_exception);
  const auto encrypted = ReadAll(kCorpus + "Password_Protected-56-hello.ppt");
  if (!encrypted.empty()) {
    // Written out instead of using EXPECT_THROW because the function name and the error code
    // carried by the exception are checked as well.
    try {
      b2xtranslator::ConvertPptToPptx(encrypted);
      ADD_FAILURE() << "converted without its password";
    } catch (const b2x_exception& e) {
      EXPECT_STREQ(e.GetFunction(), "Encrypted Document");
      EXPECT_EQ(e.GetErrorCode(), 2);
    }
    // The same bytes convert once the password is given, which shows that the refusal above was
    // due to the password and not to the deck itself.
    EXPECT_FALSE(b2xtranslator::ConvertPptToPptx(encrypted, UString(u"hello")).empty());
  }
  char dir[] = "/tmp/kyv_pptx_dir_XXXXXX";
  ASSERT_NE(mkdtemp(dir), nullptr);
  const std::string bad = std::string(dir) + "/bad.ppt";
  // The stream is a temporary, so it is flushed and closed at the end of this statement, before
  // the converter opens the file.
  std::ofstream(bad, std::ios::binary) << "not a compound file";
  const std::string out = std::string(dir) + "/out.pptx";
  EXPECT_THROW(b2xtranslator::ConvertPptFileToPptx(bad, out), b2x_exception);
  // access returns nonzero here because the path does not exist: the failed conversion must not
  // leave an output file behind.
  EXPECT_NE(access(out.c_str(), F_OK), 0);
  EXPECT_THROW(b2xtranslator::ConvertPptFileToPptx(std::string(dir) + "/missing.ppt", out), b2x_exception);
  // A good deck written to the same path shows that the output could have been created there, so
  // its absence after the failures means something.
  b2xtranslator::ConvertPptFileToPptx(kData + "/PptFileFormat/data/three_slides.ppt", out);
  EXPECT_EQ(access(out.c_str(), F_OK), 0);
  // rmdir removes only an empty directory, so both files have to go first.
  std::remove(out.c_str());
  std::remove(bad.c_str());
  rmdir(dir);
}

}  // namespace
}  // namespace kyv

#include "office_b2x/PresentationProcessing/PptFileFormat/PptTestKit.h"
#include "office_b2x/TovalisGlue/b2x_zip.h"

namespace kyv::ppt_testing {
namespace {

// Returns the bytes of one package part, or an empty string when the part is missing. The tests
// rely on this to check whether a part exists. The reader holds a pointer to the source, so the
// source is declared first and destroyed last.
std::string Entry(const std::vector<UInt8>& zip, const std::string& name) {
  b2x_streamreader source(zip);
  b2x_ZipReader reader(&source);
  auto entry = reader.OpenEntry(name);
  if (!entry) return {};
  const auto bytes = entry->ReadBytes(static_cast<Int32>(entry->getLength()));
  return std::string(bytes.begin(), bytes.end());
}

// The order of the list given to Edit matches the numbers used elsewhere: master 1, slide 2,
// document 3. SlidePersist(2, 300) therefore refers to the slide, and the 3 passed to Edit refers
// to the document. The value 0x80000000 in the slide's atom is the identifier the master's persist
// entry carries, which ties the two together.
TEST(PresentationPartMapping, WritesIdsSizesAndText) {
  PptBuilder b;
  const UInt32 master = b.Put(Box(0x03F8, {SlideAtomRec(0, 0)}));
  const UInt32 slide = b.Put(Box(0x03EE, {SlideAtomRec(16, 0x80000000u)}));
  const UInt32 doc = b.Put(Box(
      0x03E8, {DocAtom(), Box(0x0FF0, {SlidePersist(1, 0x80000000u)}, 1),
               Box(0x0FF0, {SlidePersist(2, 300), TextHeader(0),
                            TextChars(u"Title\x01 kept\tand <escaped>\rsecond\vline")}, 0)}));
  const UInt32 edit = b.Edit({{1, {master, slide, doc}}}, 3, 0);
  const auto pptx = b2xtranslator::ConvertPptToPptx(Compound(CurrentUserStream(edit), b.Stream()));
  const std::string presentation = Entry(pptx, "ppt/presentation.xml");
  // The slide identifier 300 from the persist entry is carried over unchanged. The size below is
  // in EMU, 914400 to the inch, so 9144000 by 6858000 is 10 by 7.5 inches, a 4:3 slide.
  EXPECT_NE(presentation.find("<p:sldId id=\"300\" r:id=\"rId"), std::string::npos) << presentation;
  EXPECT_NE(presentation.find("<p:sldSz cx=\"9144000\" cy=\"6858000\" type=\"screen4x3\"/>"), std::string::npos)
      << presentation;
  // The slide list uses the r prefix for its relationship ids, so without this declaration the
  // part would not be well-formed for a namespace-aware reader.
  EXPECT_NE(presentation.find("xmlns:r=\""), std::string::npos);
  const std::string slide1 = Entry(pptx, "ppt/slides/slide1.xml");
  // U+0001 is not allowed in XML 1.0 and is dropped, the tab stays, and the angle brackets are
  // escaped. The carriage return ends the paragraph, so the text stops before "second".
  EXPECT_NE(slide1.find("<a:t>Title kept\tand &lt;escaped&gt;</a:t>"), std::string::npos) << slide1;
  // The vertical tab is a line break within the paragraph: it closes the run and becomes a break
  // element, with "line" in a run after it.
  EXPECT_NE(slide1.find("<a:t>second</a:t></a:r><a:br"), std::string::npos) << slide1;
  EXPECT_NE(slide1.find("<a:t>line</a:t>"), std::string::npos);
  // Every conversion numbers its parts afresh.
  const auto again = b2xtranslator::ConvertPptToPptx(Compound(CurrentUserStream(edit), b.Stream()));
  // If the part numbers ran on from the first conversion, the second package would have no part
  // numbered 1 and these lookups would come back empty.
  EXPECT_FALSE(Entry(again, "ppt/slideLayouts/slideLayout1.xml").empty());
  EXPECT_FALSE(Entry(again, "ppt/slides/slide1.xml").empty());
}

}  // namespace
}  // namespace kyv::ppt_testing

#include "office_b2x/PresentationProcessing/PresentationMLMapping/PresentationPartMapping.h"

namespace kyv::ppt_testing {
namespace {

// Some geometries settle the name alone, such as 0 and 16. Others need the placeholders: 8 with 14
// and 19 is "txAndObj", and with the two exchanged it is "objAndTx". Combinations without a name
// give an empty string, including -1 and 17.
TEST(PresentationPartMapping, LayoutTypeNames) {
  using b2xtranslator::PresentationMLMapping::LayoutTypeName;
  struct Case {
    Int32 geom;
    UInt32 p1, p2;
    const char* name;
  };
  for (const Case& c : {Case{0, 0, 0, "title"}, Case{1, 21, 0, "tbl"}, Case{1, 14, 0, "obj"}, Case{1, 20, 0, "chart"},
                        Case{8, 14, 19, "txAndObj"}, Case{8, 19, 14, "objAndTx"}, Case{8, 14, 14, "twoObj"},
                        Case{9, 14, 14, ""}, Case{10, 14, 0, "txAndTwoObj"}, Case{11, 0, 19, "twoObjAndObj"},
                        Case{16, 0, 0, "blank"}, Case{3, 0, 0, ""}, Case{-1, 0, 0, ""}, Case{17, 0, 0, ""}}) {
    // Eight entries, as many as the placeholder bytes a slide atom stores. The values under test
    // go into slots 1 and 2; slot 0 stays zero.
    std::vector<UInt32> placeholders(8, 0);
    placeholders[1] = c.p1;
    placeholders[2] = c.p2;
    EXPECT_EQ(LayoutTypeName(c.geom, placeholders), c.name) << c.geom << " " << c.p1 << " " << c.p2;
  }
}

// Builds a slide whose atom has a chosen geometry and chosen placeholders in slots 1 and 2. The
// body is 24 bytes: 4 for the geometry, 8 placeholder bytes, two 4-byte values, the first being
// the master's identifier, and two 2-byte values.
Bytes SlideWithLayout(Int32 geom, UInt8 p1, UInt8 p2) {
  Bytes body = U32s({static_cast<UInt32>(geom)});
  for (int i = 0; i < 8; ++i) body.push_back(i == 1 ? p1 : i == 2 ? p2 : 0);
  Append32(body, 0x80000000u);
  Append32(body, 0);
  Append16(body, 0);
  Append16(body, 0);
  return Box(0x03EE, {Rec(0x03EF, body)});
}

// The first two slides have the same geometry and placeholders, while the third exchanges its
// placeholders and so needs a layout of another type. Three slides must therefore give two layout
// parts.
TEST(PresentationPartMapping, SlidesShareTheLayoutsOfTheirType) {
  PptBuilder b;
  const UInt32 master = b.Put(Box(0x03F8, {SlideAtomRec(0, 0)}));
  const UInt32 s1 = b.Put(SlideWithLayout(8, 14, 19));
  const UInt32 s2 = b.Put(SlideWithLayout(8, 14, 19));
  const UInt32 s3 = b.Put(SlideWithLayout(8, 19, 14));
  const UInt32 doc = b.Put(Box(0x03E8, {DocAtom(), Box(0x0FF0, {SlidePersist(1, 0x80000000u)}, 1),
                                        Box(0x0FF0, {SlidePersist(2, 256), SlidePersist(3, 257), SlidePersist(4, 258)}, 0)}));
  const UInt32 edit = b.Edit({{1, {master, s1, s2, s3, doc}}}, 5, 0);
  const auto pptx = b2xtranslator::ConvertPptToPptx(Compound(CurrentUserStream(edit), b.Stream()));
  EXPECT_NE(Entry(pptx, "ppt/slideLayouts/slideLayout1.xml").find("type=\"txAndObj\""), std::string::npos);
  EXPECT_NE(Entry(pptx, "ppt/slideLayouts/slideLayout2.xml").find("type=\"objAndTx\""), std::string::npos);
  // A third layout part would mean that the second slide had been given a layout of its own
  // instead of sharing the first.
  EXPECT_TRUE(Entry(pptx, "ppt/slideLayouts/slideLayout3.xml").empty());
  const std::string rels1 = Entry(pptx, "ppt/slides/_rels/slide1.xml.rels");
  const std::string rels2 = Entry(pptx, "ppt/slides/_rels/slide2.xml.rels");
  EXPECT_NE(rels1.find("slideLayout1.xml"), std::string::npos) << rels1;
  EXPECT_NE(rels2.find("slideLayout1.xml"), std::string::npos) << rels2;
  EXPECT_NE(Entry(pptx, "ppt/slides/_rels/slide3.xml.rels").find("slideLayout2.xml"), std::string::npos);
  // The master lists both, in type-name order.
  const std::string masterXml = Entry(pptx, "ppt/slideMasters/slideMaster1.xml");
  // The schema requires layout ids of at least 2147483648, which is 2 to the power of 31. The two
  // layouts take consecutive values above that.
  EXPECT_NE(masterXml.find("<p:sldLayoutId id=\"2147483649\""), std::string::npos) << masterXml;
  EXPECT_NE(masterXml.find("<p:sldLayoutId id=\"2147483650\""), std::string::npos) << masterXml;
}

}  // namespace
}  // namespace kyv::ppt_testing

namespace kyv::ppt_testing {
namespace {

TEST(PresentationPartMapping, CharacterRunsSplitTheText) {
  // Runs of 3, 2 and 6 characters (the last one covers the paragraph end),
  // the middle one bold at 18 points.
  Bytes style;
  // The paragraph part comes first: one run of 11 characters, which is the ten digits plus the
  // paragraph end, then indent level 0 and an empty mask. The character runs that follow must add
  // up to the same 11, here 3 + 2 + 6.
  Append32(style, 11);
  Append16(style, 0);
  Append32(style, 0);
  Append32(style, 3);
  Append32(style, 0);
  Append32(style, 2);
  // The mask says which values follow it. Bit 0 announces the bold flag in the 2-byte style word,
  // and bit 17 announces the 2-byte font size, so the next two values are 1 and 18. The runs with
  // a mask of 0 carry no values.
  Append32(style, 0x00020001);
  Append16(style, 1);
  Append16(style, 18);
  Append32(style, 6);
  Append32(style, 0);
  PptBuilder b;
  const UInt32 master = b.Put(Box(0x03F8, {SlideAtomRec(0, 0)}));
  const UInt32 slide = b.Put(Box(0x03EE, {SlideAtomRec(16, 0x80000000u)}));
  const UInt32 doc = b.Put(Box(0x03E8, {DocAtom(), Box(0x0FF0, {SlidePersist(1, 0x80000000u)}, 1),
                                        Box(0x0FF0, {SlidePersist(2, 256), TextHeader(1), TextChars(u"0123456789"),
                                                     Rec(0x0FA1, style)}, 0)}));
  const UInt32 edit = b.Edit({{1, {master, slide, doc}}}, 3, 0);
  const auto pptx = b2xtranslator::ConvertPptToPptx(Compound(CurrentUserStream(edit), b.Stream()));
  const std::string slide1 = Entry(pptx, "ppt/slides/slide1.xml");
  EXPECT_NE(slide1.find("<a:t>012</a:t>"), std::string::npos) << slide1;
  // Sizes are written in hundredths of a point, so 18 points become 1800.
  EXPECT_NE(slide1.find("<a:rPr lang=\"en-US\" sz=\"1800\" b=\"1\" kern=\"1200\"/><a:t>34</a:t>"), std::string::npos)
      << slide1;
  // The last run counts 6 characters but shows five, because its sixth is the paragraph end.
  EXPECT_NE(slide1.find("<a:t>56789</a:t>"), std::string::npos) << slide1;
}

}  // namespace
}  // namespace kyv::ppt_testing

namespace kyv::ppt_testing {
namespace {

TEST(PresentationPartMapping, PicturesBecomeImageParts) {
  const std::vector<UInt8> ppt = ReadBytes(OfficeCorpusPpt() + "54541_cropped_bitmap2.ppt");
  if (ppt.empty()) GTEST_SKIP() << "no PowerPoint corpus at " << OfficeCorpusPpt();
  const auto pptx = b2xtranslator::ConvertPptToPptx(ppt);
  if (const char* keep = std::getenv("KYV_B2X_WRITE_PPTX"))
    std::ofstream(std::string(keep) + "/54541_cropped_bitmap2.pptx", std::ios::binary)
        .write(reinterpret_cast<const char*>(pptx.data()), static_cast<std::streamsize>(pptx.size()));
  const std::string slide1 = Entry(pptx, "ppt/slides/slide1.xml");
  const size_t embed = slide1.find("<a:blip r:embed=\"");
  ASSERT_NE(embed, std::string::npos) << slide1;
  const std::string rels = Entry(pptx, "ppt/slides/_rels/slide1.xml.rels");
  EXPECT_NE(rels.find("/ppt/media/image1."), std::string::npos) << rels;
  bool found = false;
  // The image format is left open: one non-empty part under one of these extensions is enough.
  for (const char* name : {"ppt/media/image1.png", "ppt/media/image1.jpg", "ppt/media/image1.emf", "ppt/media/image1.wmf"})
    found = found || !Entry(pptx, name).empty();
  EXPECT_TRUE(found);
  // The deck's two turned groups each hold a picture over a turned
  // rectangle: the pictures turn with them.
  size_t turned = 0;
  // Counts the pictures that have a rotation of their own. The search for the rotation may run on
  // into a later element, so a match counts only if it lies before the end of this picture. When
  // nothing is found, npos is the largest value and fails that comparison.
  for (size_t at = slide1.find("<p:pic>"); at != std::string::npos; at = slide1.find("<p:pic>", at + 1)) {
    const size_t end = slide1.find("</p:pic>", at);
    const size_t rot = slide1.find("<a:xfrm rot=\"", at);
    if (rot < end) ++turned;
  }
  EXPECT_EQ(turned, 2u) << slide1;
}

}  // namespace
}  // namespace kyv::ppt_testing

namespace kyv::ppt_testing {
namespace {

TEST(PresentationPartMapping, NotesFollowTheirSlides) {
  const std::vector<UInt8> ppt = ReadBytes(OfficeCorpusPpt() + "Password_Protected-56-hello.ppt");
  if (ppt.empty()) GTEST_SKIP() << "no PowerPoint corpus at " << OfficeCorpusPpt();
  const auto pptx = b2xtranslator::ConvertPptToPptx(ppt, UString(u"hello"));
  const std::string notes = Entry(pptx, "ppt/slides/notesSlides/notesSlide1.xml");
  EXPECT_NE(notes.find("<p:notes "), std::string::npos) << notes;
  EXPECT_NE(notes.find("Just for the hell of it, we have some notes"), std::string::npos) << notes;
  // The notes have to be reachable from their slide through its relationships, and a notes master
  // has to be listed in the presentation and present as a part.
  EXPECT_NE(Entry(pptx, "ppt/slides/_rels/slide1.xml.rels").find("notesSlide1.xml"), std::string::npos);
  EXPECT_NE(Entry(pptx, "ppt/presentation.xml").find("<p:notesMasterIdLst><p:notesMasterId r:id="), std::string::npos);
  EXPECT_FALSE(Entry(pptx, "ppt/notesMasters/notesMaster1.xml").empty());
}

}  // namespace
}  // namespace kyv::ppt_testing

namespace kyv::ppt_testing {
namespace {

TEST(PresentationPartMapping, SlidesWithoutTheirAtomAreLeftOut) {
  PptBuilder b;
  const UInt32 master = b.Put(Box(0x03F8, {SlideAtomRec(0, 0)}));
  // This slide container has a text header but no slide atom. It is record 2, so its identifier in
  // the list is 256, and the complete slide after it has 257.
  const UInt32 bare = b.Put(Box(0x03EE, {TextHeader(0)}));
  const UInt32 slide = b.Put(Box(0x03EE, {SlideAtomRec(16, 0x80000000u)}));
  const UInt32 doc = b.Put(Box(0x03E8, {DocAtom(), Box(0x0FF0, {SlidePersist(1, 0x80000000u)}, 1),
                                        Box(0x0FF0, {SlidePersist(2, 256), SlidePersist(3, 257)}, 0)}));
  const UInt32 edit = b.Edit({{1, {master, bare, slide, doc}}}, 4, 0);
  const auto pptx = b2xtranslator::ConvertPptToPptx(Compound(CurrentUserStream(edit), b.Stream()));
  const std::string presentation = Entry(pptx, "ppt/presentation.xml");
  EXPECT_EQ(presentation.find("id=\"256\""), std::string::npos) << presentation;
  EXPECT_NE(presentation.find("<p:sldId id=\"257\""), std::string::npos) << presentation;
  // The remaining slide moves up to number 1. If the dropped slide still used up a number, this
  // part would exist.
  EXPECT_TRUE(Entry(pptx, "ppt/slides/slide2.xml").empty());
}

}  // namespace
}  // namespace kyv::ppt_testing

namespace kyv::ppt_testing {
namespace {

TEST(PresentationPartMapping, MastersKeepTheirStoredColourMap) {
  // The first four values all differ from the usual mapping (lt1, dk1, lt2, dk2), so a converter
  // that ignored the stored map would be noticed. The hlink value is deliberately not a theme
  // colour.
  const std::string map =
      "<a:clrMap xmlns:a=\"http://schemas.openxmlformats.org/drawingml/2006/main\" bg1=\"dk2\" tx1=\"lt1\" bg2=\"dk1\" "
      "tx2=\"lt2\" accent1=\"accent1\" accent2=\"accent2\" accent3=\"accent3\" accent4=\"accent4\" accent5=\"accent5\" "
      "accent6=\"accent6\" hlink=\"nonsense\" folHlink=\"folHlink\"/>";
  PptBuilder b;
  // The map is stored as the plain XML text, without a terminating zero.
  const UInt32 master = b.Put(Box(0x03F8, {SlideAtomRec(0, 0), Rec(0x040F, Bytes(map.begin(), map.end()))}));
  const UInt32 slide = b.Put(Box(0x03EE, {SlideAtomRec(16, 0x80000000u)}));
  const UInt32 doc = b.Put(Box(0x03E8, {DocAtom(), Box(0x0FF0, {SlidePersist(1, 0x80000000u)}, 1),
                                        Box(0x0FF0, {SlidePersist(2, 256)}, 0)}));
  const UInt32 edit = b.Edit({{1, {master, slide, doc}}}, 3, 0);
  const auto pptx = b2xtranslator::ConvertPptToPptx(Compound(CurrentUserStream(edit), b.Stream()));
  const std::string xml = Entry(pptx, "ppt/slideMasters/slideMaster1.xml");
  // A value that names no theme colour keeps the plain mapping.
  EXPECT_NE(xml.find("<p:clrMap bg1=\"dk2\" tx1=\"lt1\" bg2=\"dk1\" tx2=\"lt2\" accent1=\"accent1\""), std::string::npos) << xml;
  EXPECT_NE(xml.find("hlink=\"hlink\""), std::string::npos) << xml;
}

}  // namespace
}  // namespace kyv::ppt_testing

namespace kyv::ppt_testing {
namespace {

TEST(PresentationPartMapping, SlidesOverrideTheMastersColourMapWhenTheyStoreOne) {
  // Names only two of the twelve colours, so the expected output also shows how the others are
  // filled in: bg2 comes out as lt2.
  const std::string own =
      "<a:clrMapOvr xmlns:a=\"http://schemas.openxmlformats.org/drawingml/2006/main\"><a:overrideClrMapping bg1=\"dk1\" "
      "tx1=\"lt1\"/></a:clrMapOvr>";
  const std::string defer =
      "<a:clrMapOvr xmlns:a=\"http://schemas.openxmlformats.org/drawingml/2006/main\"><a:masterClrMapping/></a:clrMapOvr>";
  PptBuilder b;
  const UInt32 master = b.Put(Box(0x03F8, {SlideAtomRec(0, 0)}));
  const UInt32 s1 = b.Put(Box(0x03EE, {SlideAtomRec(16, 0x80000000u), Rec(0x040F, Bytes(own.begin(), own.end()))}));
  const UInt32 s2 = b.Put(Box(0x03EE, {SlideAtomRec(16, 0x80000000u), Rec(0x040F, Bytes(defer.begin(), defer.end()))}));
  const UInt32 doc = b.Put(Box(0x03E8, {DocAtom(), Box(0x0FF0, {SlidePersist(1, 0x80000000u)}, 1),
                                        Box(0x0FF0, {SlidePersist(2, 256), SlidePersist(3, 257)}, 0)}));
  const UInt32 edit = b.Edit({{1, {master, s1, s2, doc}}}, 4, 0);
  const auto pptx = b2xtranslator::ConvertPptToPptx(Compound(CurrentUserStream(edit), b.Stream()));
  const std::string first = Entry(pptx, "ppt/slides/slide1.xml");
  EXPECT_NE(first.find("<p:clrMapOvr><a:overrideClrMapping bg1=\"dk1\" tx1=\"lt1\" bg2=\"lt2\""), std::string::npos) << first;
  const std::string second = Entry(pptx, "ppt/slides/slide2.xml");
  // A stored map that defers to the master is written as such, with the wrapping element moved to
  // the presentation namespace.
  EXPECT_NE(second.find("<p:clrMapOvr><a:masterClrMapping/></p:clrMapOvr>"), std::string::npos) << second;
}

}  // namespace
}  // namespace kyv::ppt_testing

namespace kyv::ppt_testing {
namespace {

// A deck whose one master is stored as a composite (of a master and its
// title master) shows that master's colours and shapes, not an empty one.
TEST(PresentationPartMapping, CompositeMastersAreWrittenForTheirSlides) {
  // Eight colours of four bytes, lowest byte first, make 32 bytes. The first, 0x563412, is stored
  // as 12 34 56 00, which is red, green, blue and a spare byte, so it appears in the theme as
  // 123456.
  Bytes scheme;
  for (UInt32 colour : {0x563412u, 0x000000u, 0x808080u, 0x000000u, 0xFFFFFFu, 0x00FF00u, 0x0000FFu, 0xFF0000u})
    for (int i = 0; i < 4; ++i) scheme.push_back(static_cast<UInt8>(colour >> (8 * i)));
  PptBuilder b;
  const UInt32 master = b.Put(Box(0x03F8, {SlideAtomRec(0, 0), Rec(0x07F0, scheme), Rec(0x041D, {7, 0, 0, 0})}));
  const UInt32 slide = b.Put(Box(0x03EE, {SlideAtomRec(16, 0x80000000u)}));
  const UInt32 doc = b.Put(Box(0x03E8, {DocAtom(), Box(0x0FF0, {SlidePersist(1, 0x80000000u)}, 1),
                                        Box(0x0FF0, {SlidePersist(2, 256)}, 0)}));
  const UInt32 edit = b.Edit({{1, {master, slide, doc}}}, 3, 0);
  const auto pptx = b2xtranslator::ConvertPptToPptx(Compound(CurrentUserStream(edit), b.Stream()));
  const std::string presentation = Entry(pptx, "ppt/presentation.xml");
  // Searches again from just after the first match, so a second master entry would be found. The
  // space at the end of the search text keeps the enclosing list element from matching.
  EXPECT_EQ(presentation.find("<p:sldMasterId ", presentation.find("<p:sldMasterId ") + 1), std::string::npos)
      << presentation;
  EXPECT_NE(Entry(pptx, "ppt/theme/theme1.xml").find("<a:lt1><a:srgbClr val=\"123456\"/>"), std::string::npos);
  EXPECT_NE(Entry(pptx, "ppt/slideMasters/slideMaster1.xml").find("<p:txStyles>"), std::string::npos);
}

// The corpus deck whose master is a composite: its picture background,
// which carries the logos, comes through.
TEST(PresentationPartMapping, CompositeMasterOfACorpusDeckKeepsItsPictures) {
  const std::vector<UInt8> ppt = ReadBytes(OfficeCorpusPpt() + "44296.ppt");
  if (ppt.empty()) GTEST_SKIP() << "no PowerPoint corpus at " << OfficeCorpusPpt();
  const auto pptx = b2xtranslator::ConvertPptToPptx(ppt);
  const std::string master = Entry(pptx, "ppt/slideMasters/slideMaster1.xml");
  const size_t background = master.find("<p:bg>");
  ASSERT_NE(background, std::string::npos) << master.substr(0, 2000);
  // Starting at the background element makes sure that a picture placed earlier in the part is not
  // taken for it.
  EXPECT_NE(master.find("<a:blip r:embed=", background), std::string::npos) << master.substr(0, 2000);
  EXPECT_NE(Entry(pptx, "ppt/slideMasters/_rels/slideMaster1.xml.rels").find("/ppt/media/"), std::string::npos);
}

}  // namespace
}  // namespace kyv::ppt_testing

namespace kyv::ppt_testing {
namespace {

// A corpus master's footer line holds its slide number between brackets:
// the field stays inside the line, where every slide prints its number.
TEST(PresentationPartMapping, MasterFooterKeepsItsSlideNumberInPlace) {
  const std::vector<UInt8> ppt = ReadBytes(OfficeCorpusPpt() + "bug58733_671884.ppt");
  if (ppt.empty()) GTEST_SKIP() << "no PowerPoint corpus at " << OfficeCorpusPpt();
  const std::string master = Entry(b2xtranslator::ConvertPptToPptx(ppt), "ppt/slideMasters/slideMaster1.xml");
  const size_t line = master.find("<a:t>ADSA annual meeting, July 2001 (</a:t>");
  ASSERT_NE(line, std::string::npos) << master.substr(0, 3000);
  const size_t field = master.find("type=\"slidenum\"", line);
  ASSERT_NE(field, std::string::npos);
  // The field must come before the end of the paragraph that holds the opening bracket; the
  // closing bracket is then looked for after the field.
  EXPECT_LT(field, master.find("</a:p>", line));
  EXPECT_NE(master.find("<a:t>)</a:t>", field), std::string::npos);
}

}  // namespace
}  // namespace kyv::ppt_testing

namespace kyv::ppt_testing {
namespace {

// The eight colours of a scheme, with only the first left to the caller, so two schemes built here
// are equal exactly when their backgrounds are. 0xCCBBAA is stored as AA BB CC 00 and shows up as
// aabbcc.
Bytes SchemeRec(UInt32 background) {
  Bytes body;
  for (UInt32 colour : {background, 0x000000u, 0x808080u, 0x000000u, 0xFFFFFFu, 0x00FF00u, 0x0000FFu, 0xFF0000u})
    for (int i = 0; i < 4; ++i) body.push_back(static_cast<UInt8>(colour >> (8 * i)));
  return Rec(0x07F0, body, 1);
}

// The file name of the first target of a kind of relationship in a part's
// relationships.
std::string TargetOf(const std::vector<UInt8>& pptx, const std::string& rels, const std::string& kind) {
  const std::string xml = Entry(pptx, rels);
  // The closing quote makes the kind match as a whole word at the end of the type. The target is
  // looked for after that point, so the type has to come before the target within a relationship.
  const size_t type = xml.find("/relationships/" + kind + "\"");
  const size_t at = type == std::string::npos ? type : xml.find("Target=\"", type);
  if (at == std::string::npos) return {};
  // Target=" is 8 characters long, so the search for the closing quote begins at the value. From
  // there the last slash is found backwards: /ppt/slideLayouts/slideLayout2.xml gives
  // slideLayout2.xml.
  const size_t end = xml.find('"', at + 8);
  const size_t start = xml.rfind('/', end);
  return xml.substr(start + 1, end - start - 1);
}

// A slide with a colour scheme of its own stands on a copy of its master
// with that scheme as theme; slides that follow the master's scheme, or
// keep one equal to it, stay on the master.
TEST(PresentationPartMapping, SlidesWithTheirOwnColourSchemeGetTheirColours) {
  auto following = SlideAtomRec(16, 0x80000000u);
  // A record has an 8-byte header, and the flags lie 20 bytes into the atom's body, after 4 bytes
  // of geometry, 8 placeholder bytes and two 4-byte values. This must be set before the atom is
  // boxed into its slide.
  following[8 + 20] = 2;  // the slide follows its master's scheme
  PptBuilder b;
  // The four slides cover the cases in order: a scheme of its own, a scheme equal to the master's,
  // a different scheme on a slide flagged to follow its master, and a repeat of the first slide's
  // scheme.
  const UInt32 master = b.Put(Box(0x03F8, {SlideAtomRec(0, 0), SchemeRec(0x563412u)}));
  const UInt32 own = b.Put(Box(0x03EE, {SlideAtomRec(16, 0x80000000u), SchemeRec(0xCCBBAAu)}));
  const UInt32 same = b.Put(Box(0x03EE, {SlideAtomRec(16, 0x80000000u), SchemeRec(0x563412u)}));
  const UInt32 follows = b.Put(Box(0x03EE, {following, SchemeRec(0xCCBBAAu)}));
  const UInt32 again = b.Put(Box(0x03EE, {SlideAtomRec(16, 0x80000000u), SchemeRec(0xCCBBAAu)}));
  const UInt32 doc = b.Put(Box(0x03E8, {DocAtom(), Box(0x0FF0, {SlidePersist(1, 0x80000000u)}, 1),
                                        Box(0x0FF0, {SlidePersist(2, 256), SlidePersist(3, 257), SlidePersist(4, 258),
                                                     SlidePersist(5, 259)}, 0)}));
  const UInt32 edit = b.Edit({{1, {master, own, same, follows, again, doc}}}, 6, 0);
  const auto pptx = b2xtranslator::ConvertPptToPptx(Compound(CurrentUserStream(edit), b.Stream()));
  // A slide does not name its master directly: its relationships lead to a layout, and the
  // layout's relationships lead to the master. The result is a file name, so two slides share a
  // master when the names are equal.
  auto masterOf = [&](int slide) {
    const std::string layout = TargetOf(pptx, "ppt/slides/_rels/slide" + std::to_string(slide) + ".xml.rels", "slideLayout");
    return TargetOf(pptx, "ppt/slideLayouts/_rels/" + layout + ".rels", "slideMaster");
  };
  auto themeOf = [&](const std::string& master) {
    const std::string theme = TargetOf(pptx, "ppt/slideMasters/_rels/" + master + ".rels", "theme");
    return Entry(pptx, "ppt/theme/" + theme);
  };
  const std::string plain = masterOf(2);
  // Fatal because a failed lookup gives an empty name, and two empty names would pass the
  // comparison below.
  ASSERT_FALSE(plain.empty());
  // Slide 3 stores other colours, but its flag makes the master's scheme count.
  EXPECT_EQ(masterOf(3), plain);
  EXPECT_NE(themeOf(plain).find("<a:lt1><a:srgbClr val=\"123456\"/>"), std::string::npos);
  const std::string coloured = masterOf(1);
  EXPECT_NE(coloured, plain);
  // Slide 4 repeats the colours of slide 1 and must share its copy, so a new master is made per
  // distinct scheme and not per slide.
  EXPECT_EQ(masterOf(4), coloured);
  EXPECT_NE(themeOf(coloured).find("<a:lt1><a:srgbClr val=\"aabbcc\"/>"), std::string::npos);
  // The copy keeps the master's shapes and text styles.
  EXPECT_NE(Entry(pptx, "ppt/slideMasters/" + coloured).find("<p:txStyles>"), std::string::npos);
}

}  // namespace
}  // namespace kyv::ppt_testing
