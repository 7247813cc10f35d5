/*
 * Opens real PowerPoint files and compares slide counts, texts, pictures, themes and decryption
 * with known results. Texts are gathered per slide from two places, the document's slide list and
 * the text boxes inside the slide's shapes, and joined into one string that is searched for
 * expected words. Corpus tests are skipped when their files are absent, whereas the fixture decks
 * must be present.
 */
#include <gtest/gtest.h>

#include <dirent.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <set>

#include "StructuredStorage/Common/b2x_exception.h"
#include "office_b2x/Common/OfficeDrawing/DrawingRecords.h"
#include "office_b2x/TovalisGlue/b2x_xml.h"
#include "office_b2x/PresentationProcessing/PptFileFormat/PowerpointDocument.h"
#include "office_b2x/PresentationProcessing/PptFileFormat/PptTestKit.h"

namespace kyv::ppt_testing {
namespace {

using namespace b2xtranslator::PptFileFormat;

// Beside the repository; KYV_OFFICE_CORPUS names another place (a worktree's).
const std::string kCorpus = OfficeCorpusPpt();

// A missing file and an empty one both count as not read, since only the size of the result is
// looked at.
bool ReadFile(const std::string& path, Bytes& out) {
  out = ReadBytes(path);
  return !out.empty();
}

// A text box holds its records as raw bytes and not as children, so they are parsed here a second
// time. Other containers are searched depth first, which keeps the texts in the order of the
// records; anything else adds nothing.
void CollectBoxTexts(const Record& record, std::string& out) {
  if (auto* box = dynamic_cast<const b2xtranslator::OfficeDrawing::ClientTextbox*>(&record)) {
    const auto raw = box->RawData();
    b2x_streamreader inner(Bytes(raw.begin(), raw.end()));
    while (auto r = Record::ReadRecord(inner))
      if (auto* text = dynamic_cast<TextAtom*>(r.get())) out += text->Text.ConvertToUtf8() + "\n";
    return;
  }
  if (auto* c = dynamic_cast<const RegularContainer*>(&record))
    for (const auto& child : c->m_children) CollectBoxTexts(*child, out);
}

// A slide's texts: those of the slide list, then those of its shapes.
std::string SlideText(const PowerpointDocument& doc, const Slide& slide) {
  std::string out;
  if (doc.DocumentRecord && doc.DocumentRecord->SlideList) {
    const auto& bySlide = doc.DocumentRecord->SlideList->TextHeadersBySlide;
    // Uses find because a slide may have no texts in the list, in which case only its shapes
    // contribute.
    const auto found = bySlide.find(slide.SlidePersist);
    if (found != bySlide.end())
      for (const auto& header : found->second)
        if (header->TextAtomRecord) out += header->TextAtomRecord->Text.ConvertToUtf8() + "\n";
  }
  CollectBoxTexts(slide, out);
  // Paragraphs end in carriage returns.
  std::replace(out.begin(), out.end(), '\r', '\n');
  return out;
}

std::string DeckText(const PowerpointDocument& doc) {
  std::string out;
  for (const auto& slide : doc.Slides) out += SlideText(doc, *slide);
  return out;
}

TEST(PptCorpus, EveryFileOpensOrFailsWithAnException) {
  DIR* dir = opendir(kCorpus.c_str());
  if (!dir) GTEST_SKIP() << "no PowerPoint corpus at " << kCorpus;
  std::vector<std::string> names;
  while (dirent* e = readdir(dir)) {
    const std::string name = e->d_name;
    if (name.size() > 4 && name.substr(name.size() - 4) == ".ppt") names.push_back(name);
  }
  closedir(dir);
  // readdir gives no fixed order; sorting makes failures and the optional listing come out alike
  // from run to run.
  std::sort(names.begin(), names.end());
  int opened = 0;
  for (const std::string& name : names) {
    Bytes file;
    ASSERT_TRUE(ReadFile(kCorpus + name, file));
    try {
      auto doc = Open(file);
      ++opened;
      // Entries that lead to no slide are skipped, so there can be fewer slides than entries but
      // not more. The document record can be used unchecked, since opening fails without one.
      EXPECT_LE(doc->Slides.size(), doc->DocumentRecord->SlideEntries.size()) << name;
      // KYV_PPT_LIST=1 lists the slide counts, for comparing with other readers.
      if (std::getenv("KYV_PPT_LIST")) std::printf("%s %zu\n", name.c_str(), doc->Slides.size());
    } catch (const Common::Exception& e) {
      // A file may fail only with error code 2 or the null pointer exception. An exception outside
      // this family is not caught and fails the test.
      EXPECT_EQ(e.GetErrorCode() == 2 || std::string(e.GetTypeName()) == "b2x_nullptr_exception", true) << name;
    }
  }
  // A corpus directory that exists but holds no file that opens is a failure, not a skip.
  EXPECT_GT(opened, 0);
}

// Slide counts as LibreOffice converts the files; words as catppt or
// LibreOffice's conversion prints them.
struct Expected {
  const char* file;
  size_t slides;
  // An empty list means that only the slide count is compared.
  std::vector<const char*> words;
};

TEST(PptCorpus, SlidesAndTextMatchThePeers) {
  const Expected cases[] = {
      {"basic_test_ppt_file.ppt", 2,
       {"This is a test title", "This is a test subtitle", "This is the title on page 2",
        "It has several blocks of text"}},
      {"SampleShow.ppt", 2,
       {"Title of the first slide", "This bit is in italic green", "They’re fun, aren’t they?",
        "Especially in a different font like Arial Black at 16 point!"}},
      {"Single_Coloured_Page.ppt", 1, {"This is a title, it’s in black", "This bit is blue and italic"}},
      {"WithComments.ppt", 1, {}},
      {"45537_Footer.ppt", 1, {}},
      {"bug45908.ppt", 1, {}},
      {"54880_chinese.ppt", 1, {}},
      // Saved with an edit that names itself as the one before it.
      {"57272_corrupted_usereditatom.ppt", 6, {}},
  };
  int ran = 0;
  for (const Expected& c : cases) {
    Bytes file;
    // Files are skipped one at a time, so a partial corpus still checks what it has; the test
    // counts as skipped only if none was found.
    if (!ReadFile(kCorpus + c.file, file)) continue;
    ++ran;
    auto doc = Open(file);
    EXPECT_EQ(doc->Slides.size(), c.slides) << c.file;
    const std::string text = DeckText(*doc);
    // The words may stand on any slide, because the whole deck is searched as one string.
    for (const char* word : c.words) EXPECT_NE(text.find(word), std::string::npos) << c.file << ": " << word;
  }
  if (ran == 0) GTEST_SKIP() << "no PowerPoint corpus at " << kCorpus;
}

TEST(PptCorpus, PicturesAndThemesAreRead) {
  Bytes file;
  if (!ReadFile(kCorpus + "54541_cropped_bitmap2.ppt", file)) GTEST_SKIP() << "no PowerPoint corpus at " << kCorpus;
  auto doc = Open(file);
  ASSERT_NE(doc->PicturesRecord, nullptr);
  EXPECT_FALSE(doc->PicturesRecord->BlipsByOffset.empty());
  // A file saved by PowerPoint 2007 keeps its theme as a package.
  ASSERT_TRUE(ReadFile(kCorpus + "bug58144-headers-footers-2007.ppt", file));
  doc = Open(file);
  ASSERT_FALSE(doc->MainMasters.empty());
  auto theme = FindChild<Theme>(*doc->MainMasters[0]);
  ASSERT_NE(theme, nullptr);
  ASSERT_NE(theme->XmlDocumentElement(), nullptr);
  const std::string xml = theme->XmlDocumentElement()->ToXmlString();
  EXPECT_NE(xml.find("http://schemas.openxmlformats.org/drawingml/2006/main"), std::string::npos);
  EXPECT_NE(xml.find("clrScheme"), std::string::npos);
}

TEST(PptCorpus, EncryptedFileOpensWithItsPassword) {
  for (const char* name : {"Password_Protected-56-hello.ppt", "Password_Protected-np-hello.ppt"}) {
    Bytes file;
    // The skip leaves the whole test, so if the first file is absent the second is not tried
    // either.
    if (!ReadFile(kCorpus + name, file)) GTEST_SKIP() << "no PowerPoint corpus at " << kCorpus;
    try {
      Open(file);
      // Reached only when Open does not throw; without this line a file that opened with no
      // password would go unnoticed here.
      ADD_FAILURE() << name << " opened without its password";
    } catch (const Common::Exception& e) {
      EXPECT_STREQ(e.GetFunction(), "Encrypted Document") << name;
      EXPECT_EQ(e.GetErrorCode(), 2);
    }
    EXPECT_THROW(Open(file, UString(u"wrong")), Common::Exception);
    auto doc = Open(file, UString(u"hello"));
    ASSERT_NE(doc->Decryptor, nullptr) << name;
    EXPECT_GE(doc->Slides.size(), 1u) << name;
    EXPECT_NE(DeckText(*doc).find("It only has the one slide"), std::string::npos) << name;
  }
}

// Made at development time by data/make_fodp.py, then
// `soffice --headless --convert-to ppt`; texts as LibreOffice's PDF of the
// .ppt gives them through pdftotext.
TEST(PptFixtures, LibreOfficeDecksKeepTheirSlidesAndText) {
  for (const DeckExpectation& f : LibreOfficeDecks()) {
    Bytes file;
    // Fixtures are asserted, not skipped: a missing deck fails the test.
    ASSERT_TRUE(ReadFile(FixtureDir() + f.file, file)) << f.file;
    auto doc = Open(file);
    // Must stop the test on a mismatch, because the loop indexes the document's slides by the
    // expected count.
    ASSERT_EQ(doc->Slides.size(), f.slides.size()) << f.file;
    for (size_t i = 0; i < f.slides.size(); ++i) {
      const std::string text = SlideText(*doc, *doc->Slides[i]);
      // Unlike the corpus check, this searches each slide by itself, so text that ends up on the
      // wrong slide is caught.
      for (const char* words : f.slides[i])
        EXPECT_NE(text.find(words), std::string::npos) << f.file << " slide " << i << ": " << words << " in " << text;
    }
  }
}

}  // namespace
}  // namespace kyv::ppt_testing
