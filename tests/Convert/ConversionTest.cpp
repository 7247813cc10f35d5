// Conversion by file type and its conversions: PDF to PDF, metafiles, Office
// files through their converters, and the flow conversion behind them.
#include <gtest/gtest.h>

#include <algorithm>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "Common/WorkerVar.h"
#include "Filters/FilterWriter.h"
#include "Filters/MemoryFilter.h"
#include "Layout/FlowDocument/FlowModel.h"
#include "Layout/FlowDocument/Providers/BuiltFlowDocumentProvider.h"
#include "Convert/ConversionOptions.h"
#include "Convert/OfficeConversion.h"
#include "Layout/FlowDocument/impl/ContentStream/NullContentStream.h"
#include "Convert/FlowToPDFConversion.h"
#include "Convert/UniversalConversion.h"
#include "PDF/PDFDoc.h"
#include "PDF/Page.h"
#include "SDF/Name.h"
#include "SDF/Obj.h"
#include "SDF/SaveTestSupport.h"
#include "SDF/SDFDoc.h"
#include "support/MetafileBuilder.h"

namespace kyv {
namespace PDF {
namespace {

namespace st = SDF::savetest;

// The directory is fixed at build time by a macro. The Office files are expected in a sibling
// directory of it, and tests that use either corpus skip when a file is absent.
const std::string kCorpus = KYV_CORPUS_DIR;
const std::string kOfficeCorpus = std::string(KYV_CORPUS_DIR) + "/../office-corpus";

// Tries to open the file for reading, so a file that exists but cannot be read also counts as
// missing.
bool Exists(const std::string& path) { return std::ifstream(path).good(); }

// Builds an input filter over a copy of the bytes. The data is first written through a
// FilterWriter, flushed, and the writer destroyed at the end of the inner block; only then is the
// filter switched to input. The size passed is one more than the data, so it stays above zero for
// an empty string.
std::unique_ptr<Filters::Filter> Memory(const std::string& bytes) {
  auto mem = std::make_unique<Filters::MemoryFilter>(static_cast<UInt32>(bytes.size() + 1), false);
  {
    Filters::FilterWriter w(*mem);
    w.WriteBuffer(reinterpret_cast<const UChar*>(bytes.data()), static_cast<UInt32>(bytes.size()));
    w.Flush();
  }
  mem->SetAsInputFilter();
  return mem;
}

// With a null extension the option is left unset, so the type has to come from the content or the
// path.
WorkerVar Options(const char* ext = nullptr) {
  WorkerVar o = WorkerVar::NewDictionary();
  if (ext) o.Set(StringRef("FileExtension"), StringRef(ext));
  return o;
}

// The message a route throws, or "" when it makes a conversion; `kind` gets
// the conversion's kind name.
std::string RouteFilter(const std::string& bytes, const WorkerVar& options, std::string* kind = nullptr) {
  // Only creation is exercised: no page is converted, so damaged content that is found later does
  // not show up here. When creation throws, kind keeps the value the caller gave it.
  PDFDoc doc;
  try {
    RefPtr<iDocumentConversion> c = UniversalConversion::CreateFromFilterWithDoc(doc, Memory(bytes), options);
    if (kind) *kind = c->GetKindName();
    return "";
  } catch (const Common::Exception& e) {
    return e.GetMessage();
  }
}

std::string ReadBytes(const std::string& path) { return st::ReadFile(path); }

// A test converter: a flow document of `paragraphs` paragraphs, with a
// "page N of M" line when asked.
class TestProvider : public Layout::BuiltFlowDocumentProvider {
public:
  // The whole flow document is built in the constructor, so no input file is involved. The
  // numbered words make each paragraph's text distinct, and the count decides how many pages the
  // layout fills.
  TestProvider(int paragraphs, bool page_count) : m_page_count(page_count) {
    Layout::DocumentSection& section = *m_flow.GetCurrentSection();
    for (int i = 0; i < paragraphs; ++i) {
      Layout::SimpleParagraph* p = section.AddParagraph();
      p->AppendText(StringRef("Paragraph" + std::to_string(i) +
                              " holds enough words to fill part of a line on its page."));
    }
    if (page_count) {
      Layout::SimpleParagraph* p = section.AddParagraph();
      p->AppendText(StringRef("Totalpages "));
      // The number is a dynamic run, not text, because the total is not known while the document
      // is being built.
      p->AddDynamicTextRun(Layout::TotalNumPages);
    }
  }
  // Uses the same flag that adds the total-pages run, so the answer is true exactly when the
  // document contains that field.
  bool NeedsPageCountCheck() override { return m_page_count; }

private:
  bool m_page_count;
};

// A word-processing conversion over a test provider.
class TestOfficeConversion : public BuiltinOfficeConversion {
public:
  // The provider supplies the document, so no package is opened. The Docx type and extension are
  // constants, whatever the options say.
  TestOfficeConversion(PDFDoc& doc, int paragraphs, bool page_count, const std::string& options_json)
      : BuiltinOfficeConversion(RefPtr<SDF::SDFDoc>(doc.GetSDFDoc()),
                                std::make_unique<TestProvider>(paragraphs, page_count), nullptr,
                                OfficeFileType::eDocx, ".docx", options_json) {}
  const char* GetKindName() const override { return "Docx"; }
  const char* GetQualifiedName() const override { return "PDF::DocxConversion::Convert()"; }
};

// The options travel as JSON text, so a test can set an entry in the dictionary and have it reach
// the conversion through the constructor.
RefPtr<iDocumentConversion> TestConversion(PDFDoc& doc, int paragraphs, bool page_count,
                                           const WorkerVar& options = Options("docx")) {
  return RefPtr<iDocumentConversion>(
      new TestOfficeConversion(doc, paragraphs, page_count, ConversionOptionsJson(options)));
}

TEST(UniversalConversion, RoutesByExtensionAndContent) {
  // This PDF has no cross-reference table. The test stops at creation and never asks for its
  // pages.
  const std::string pdf = "%PDF-1.4\n1 0 obj << /Type /Catalog /Pages 2 0 R >> endobj\n"
                          "2 0 obj << /Type /Pages /Kids [] /Count 0 >> endobj\ntrailer << /Root 1 0 R >>\n%%EOF\n";
  const std::vector<UInt8> emf = testing::EmfBuilder(0, 0, 100, 100).Eof().Bytes();
  const std::string emf_bytes(emf.begin(), emf.end());
  struct Case {
    const char* label;
    std::string bytes;
    const char* ext;
    const char* kind;     // the conversion made, or null
    const char* message;  // the failure, or null
  };
  // Extensions are matched without regard to case or a leading dot: "DOCX", ".ppt" and "xlsm" are
  // all accepted, and messages show the normalised form, as in ".docx". A row with a null
  // extension relies on the leading bytes alone. The one-byte "png" row shows that creating an
  // image conversion does not require valid image data.
  const std::vector<Case> cases = {
      {"PDF by content", pdf, nullptr, "Pdf", nullptr},
      {"PDF by option", pdf, "PDF", "Pdf", nullptr},
      {"EMF by content", emf_bytes, nullptr, "Metafile", nullptr},
      {"EMF by option", emf_bytes, "emf", "Metafile", nullptr},
      {"DOCX option, not an Office file", "x", "DOCX", nullptr,
       "The .docx file is not an Office document: it is neither a ZIP package nor a compound file."},
      {"PPT option, not an Office file", "x", ".ppt", nullptr, "The file is not a PowerPoint 97\u20132003 presentation."},
      {"XLSM option, not an Office file", "x", "xlsm", nullptr,
       "The .xlsm file is not an Office document: it is neither a ZIP package nor a compound file."},
      {"image", "x", "png", "Image", nullptr},
      {"text", "x", "txt", "Txt", nullptr},
      {"source text", "int x;", "cpp", "Txt", nullptr},
      {"markdown", "# x", "md", "Md", nullptr},
      {"empty markdown falls to the content test", "", "md", nullptr, "Unable to create conversion for filetype \".md\""},
      {"markdown that is a PDF", "", "md", nullptr, "Unable to create conversion for filetype \".md\""},
      {"xml text goes to the text conversion", "<a>text</a>", "xml", "Txt", nullptr},
      {"unknown type", "abc", "xyz", nullptr, "Unable to create conversion for filetype \".xyz\""},
      {"no type at all", "abc", nullptr, nullptr, "Unable to create conversion for filetype \"\""},
      {"zip of images by content", std::string("PK\x03\x04", 4) + "image.png", nullptr, "Image", nullptr},
      {"image by content", std::string("\x89PNG\r\n\x1a\n", 8) + "rest", nullptr, "Image", nullptr},
  };
  for (const Case& c : cases) {
    std::string kind;
    const std::string message = RouteFilter(c.bytes, Options(c.ext), &kind);
    // Each row must set exactly one of kind and message. A row with neither would compare a
    // std::string with a null pointer, which is undefined.
    if (c.kind) {
      EXPECT_EQ(message, "") << c.label;
      EXPECT_EQ(kind, c.kind) << c.label;
    } else {
      EXPECT_EQ(message, c.message) << c.label;
    }
  }
}

TEST(UniversalConversion, OfficeDataIsRecognisedByContent) {
  struct Case {
    const char* file;
    const char* kind;
  };
  // The binary .ppt file is expected to give the same kind as .pptx, so the kind names the
  // conversion used and not the file format.
  const Case cases[] = {
      {"docx/drawing.docx", "Docx"},
      {"pptx/sample_pptx_grouping_issues.pptx", "Pptx"},
      {"xlsx/49156.xlsx", "Xlsx"},
      {"ppt/basic_test_ppt_file.ppt", "Pptx"},
  };
  for (const Case& c : cases) {
    const std::string path = kOfficeCorpus + "/" + c.file;
    // The skip returns from the test function, so one absent file also ends the loop for the rows
    // after it.
    if (!Exists(path)) GTEST_SKIP() << "office corpus missing: " << path;
    std::string kind;
    // The options hold no extension and a filter carries no file name, so the content alone has to
    // identify the format.
    EXPECT_EQ(RouteFilter(ReadBytes(path), Options(), &kind), "") << c.file;
    EXPECT_EQ(kind, c.kind) << c.file;
  }
}

TEST(UniversalConversion, EveryOfficeExtensionReachesItsLeaf) {
  const std::string data = std::string(KYV_TEST_DATA_DIR) + "/../OOXML/data/";
  const std::string word = ReadBytes(data + "word_tables/grid3x3.docx");
  const std::string slides = ReadBytes(data + "presentations/two_slides.pptx");
  const std::string sheets = ReadBytes(data + "workbooks/grid.xlsx");
  // These files are required: an empty read fails the test, where the corpus tests would skip.
  ASSERT_FALSE(word.empty() || slides.empty() || sheets.empty());
  // One modern package stands in for its whole family, so ".doc" is tried with .docx bytes and
  // must still reach the Docx conversion. The extension picks the family here, not the exact
  // container format.
  const std::pair<const char*, const char*> cases[] = {
      {".docx", "Docx"}, {".docm", "Docx"}, {".dotx", "Docx"}, {".dotm", "Docx"}, {".doc", "Docx"},
      {".dot", "Docx"},  {".pptx", "Pptx"}, {".pptm", "Pptx"}, {".ppsx", "Pptx"}, {".ppsm", "Pptx"},
      {".potx", "Pptx"}, {".potm", "Pptx"}, {".ppt", "Pptx"},  {".pps", "Pptx"},  {".pot", "Pptx"},
      {".xlsx", "Xlsx"}, {".xlsm", "Xlsx"}, {".xltx", "Xlsx"}, {".xltm", "Xlsx"}, {".xls", "Xlsx"},
      {".xlt", "Xlsx"}};
  for (const auto& [ext, kind] : cases) {
    // The first letter of the expected kind picks the data: D for the document, P for the slides,
    // anything else for the workbook. A new family would need its own branch.
    const std::string& bytes = kind[0] == 'D' ? word : kind[0] == 'P' ? slides : sheets;
    std::string got;
    EXPECT_EQ(RouteFilter(bytes, Options(ext), &got), "") << ext;
    EXPECT_EQ(got, kind) << ext;
  }
}

TEST(UniversalConversion, PathsAreTypedByTheirLowerCasedExtension) {
  const std::string source = kCorpus + "/tabula-us-001.pdf";
  if (!Exists(source)) GTEST_SKIP() << "corpus missing";
  // The copy has an upper-case extension and no type option is given, so this passes only if case
  // is ignored when the path is typed.
  const std::string upper = st::TempPath("report.PDF");
  st::WriteFile(upper, ReadBytes(source));
  PDFDoc doc;
  RefPtr<iDocumentConversion> c = UniversalConversion::CreateFromPathWithDoc(doc, upper, Options());
  EXPECT_STREQ(c->GetKindName(), "Pdf");
  EXPECT_EQ(c->TryConvert(), iDocumentConversion::eDone);
  EXPECT_EQ(doc.GetPageCount(), 3);
  std::remove(upper.c_str());
  const std::string bare = st::TempPath("noextension");
  // The content matches no known signature either, so neither the name nor the bytes can supply a
  // type.
  st::WriteFile(bare, "abc");
  try {
    UniversalConversion::CreateFromPathWithDoc(doc, bare, Options());
    // Records a failure without returning, so the temporary file is still removed below.
    ADD_FAILURE() << "no type accepted";
  } catch (const Common::Exception& e) {
    EXPECT_STREQ(e.GetMessage(), "Unable to create conversion for filetype \"\"");
  }
  std::remove(bare.c_str());
}

TEST(PDFToPDFConversion, CopiesOnePagePerStepWithItsTextAndStructure) {
  const std::string source = kCorpus + "/pdfbox-PDFBOX-5809-509329.pdf";
  if (!Exists(source)) GTEST_SKIP() << "corpus missing";
  PDFDoc doc;
  RefPtr<iDocumentConversion> c = UniversalConversion::CreateFromPathWithDoc(doc, source, Options());
  UInt32 steps = 0;
  // The step that copies the last page must also end the in-progress state. With three pages, a
  // separate finishing step would make steps 4 while the converted count stayed at 3, and the
  // check inside the loop would fail.
  while (c->GetStatus() == iDocumentConversion::eInProgress) {
    c->ConvertNextPage();
    ++steps;
    EXPECT_EQ(c->GetConvertedPageCount(), steps);
  }
  EXPECT_EQ(c->GetStatus(), iDocumentConversion::eDone);
  EXPECT_EQ(steps, 3u);
  EXPECT_DOUBLE_EQ(c->GetProgressFraction(), 1.0);
  // Looks in the output's own trailer, so it shows that the structure tree was carried over along
  // with the pages.
  EXPECT_NE(doc.GetSDFDoc()->GetTrailer()->FindObjWithPath("Root/StructTreeRoot"), nullptr);
  // A non-zero status means the tool cannot be run. The checks above have already been made by
  // then, and only the text comparison is skipped.
  if (std::system("pdftotext -v >/dev/null 2>&1") != 0) GTEST_SKIP() << "pdftotext missing";
  const std::string out = st::TempPath("copied.pdf");
  st::WriteFile(out, st::SaveToString(*doc.GetSDFDoc(), 0));
  // Source and copy go through the same tool, so no expected text has to be stored here. The &&
  // makes a failure of either run give a non-zero status.
  ASSERT_EQ(std::system(("pdftotext -q '" + source + "' '" + out + ".src.txt' && pdftotext -q '" + out + "' '" +
                         out + ".txt'").c_str()),
            0);
  EXPECT_EQ(st::ReadFile(out + ".txt"), st::ReadFile(out + ".src.txt"));
  // The empty suffix removes the PDF itself.
  for (const char* s : {"", ".txt", ".src.txt"}) std::remove((out + s).c_str());
}

TEST(PDFToPDFConversion, SharedObjectsAreCopiedOnceAndFailuresThrowAgain) {
  // Two pages sharing one font dictionary.
  const std::string pdf =
      "%PDF-1.4\n1 0 obj << /Type /Catalog /Pages 2 0 R >> endobj\n"
      "2 0 obj << /Type /Pages /Kids [3 0 R 4 0 R] /Count 2 >> endobj\n"
      "3 0 obj << /Type /Page /Parent 2 0 R /MediaBox [0 0 10 10] /Resources << /Font << /F 5 0 R >> >> >> endobj\n"
      "4 0 obj << /Type /Page /Parent 2 0 R /MediaBox [0 0 10 10] /Resources << /Font << /F 5 0 R >> >> >> endobj\n"
      "5 0 obj << /Type /Font /Subtype /Type1 /BaseFont /Helvetica >> endobj\n"
      "trailer << /Root 1 0 R >>\n%%EOF\n";
  PDFDoc doc;
  RefPtr<iDocumentConversion> c = UniversalConversion::CreateFromFilterWithDoc(doc, Memory(pdf), Options());
  EXPECT_EQ(c->TryConvert(), iDocumentConversion::eDone);
  ASSERT_EQ(doc.GetPageCount(), 2);
  // Page numbers start at 1. Both paths are resolved in the output document, so equal pointers
  // mean that the two pages refer to one copied font object.
  SDF::Obj* f1 = doc.GetPage(1).GetSDFObj()->FindObjWithPath("Resources/Font/F");
  SDF::Obj* f2 = doc.GetPage(2).GetSDFObj()->FindObjWithPath("Resources/Font/F");
  // Needed before the comparison, because two null results would also be equal.
  ASSERT_NE(f1, nullptr);
  EXPECT_EQ(f1, f2);

  PDFDoc out;
  // Creation succeeds on damaged data because the type is given; the damage is only reported once
  // conversion runs.
  RefPtr<iDocumentConversion> bad =
      UniversalConversion::CreateFromFilterWithDoc(out, Memory("%PDF-1.4 garbage"), Options("pdf"));
  EXPECT_EQ(bad->TryConvert(), iDocumentConversion::eFailure);
  EXPECT_FALSE(bad->GetErrorTextUtf8().empty());
  // TryConvert reports failure through its status, while ConvertNextPage throws. The second call
  // checks that the failed state lasts and that a retry does not quietly continue.
  EXPECT_THROW(bad->ConvertNextPage(), ConversionFailure);
  EXPECT_THROW(bad->ConvertNextPage(), ConversionFailure);
}

TEST(MetafileConversion, OnePageOfThePictureFrame) {
  // A 200 x 100 pixel picture at 96 dpi: 150 x 75 points.
  const std::vector<UInt8> emf = testing::EmfBuilder(0, 0, 200, 100)
                                     .SolidBrush(1, 0x0000FF)
                                     .Rectangle(0, 0, 200, 100)
                                     .FontW(2, "Liberation Sans", -20)
                                     .TextOut(10, 10, "Metafile")
                                     .Eof()
                                     .Bytes();
  PDFDoc doc;
  RefPtr<iDocumentConversion> c =
      UniversalConversion::CreateFromFilterWithDoc(doc, Memory(std::string(emf.begin(), emf.end())), Options());
  // No step has run yet, so this is the text of a conversion that has only been created.
  EXPECT_EQ(c->GetProgressText().ConvertToUtf8(), "Initializing");
  EXPECT_EQ(c->TryConvert(), iDocumentConversion::eDone);
  EXPECT_EQ(c->GetProgressText().ConvertToUtf8(), "Done");
  ASSERT_EQ(doc.GetPageCount(), 1);
  const Rect box = doc.GetPage(1).GetMediaBox();
  // The factor is millimetres per pixel: 200 * 0.264 / 25.4 * 72 is about 149.67 points and 100
  // pixels give about 74.83. The tolerance of 0.01 is tight enough to tell these from 150 and 75.
  EXPECT_NEAR(box.x2 - box.x1, 200 * 0.264 / 25.4 * 72, 0.01);
  EXPECT_NEAR(box.y2 - box.y1, 100 * 0.264 / 25.4 * 72, 0.01);
  if (std::system("pdftotext -v >/dev/null 2>&1") != 0) GTEST_SKIP() << "pdftotext missing";
  const std::string out = st::TempPath("metafile.pdf");
  st::WriteFile(out, st::SaveToString(*doc.GetSDFDoc(), 0));
  ASSERT_EQ(std::system(("pdftotext -q '" + out + "' '" + out + ".txt'").c_str()), 0);
  EXPECT_NE(st::ReadFile(out + ".txt").find("Metafile"), std::string::npos) << out;
  // The PDF is kept after a failure, so the path printed by the check above still leads to a file
  // that can be opened.
  if (!HasFailure()) std::remove(out.c_str());
  std::remove((out + ".txt").c_str());

  // A damaged header fails the conversion with the header's message.
  std::vector<UInt8> bad = emf;
  // Offset 44 is the lowest byte of the header's little-endian Version field, so 0x00010000
  // becomes 0x00010009. The signature before it is untouched, and the failure comes from the
  // version check.
  bad[44] = 9;
  PDFDoc doc2;
  RefPtr<iDocumentConversion> f =
      UniversalConversion::CreateFromFilterWithDoc(doc2, Memory(std::string(bad.begin(), bad.end())), Options("emf"));
  EXPECT_EQ(f->TryConvert(), iDocumentConversion::eFailure);
  EXPECT_EQ(f->GetErrorTextUtf8(), "EMR_HEADER Version field is not 0x00010000");
  EXPECT_EQ(f->GetProgressText().ConvertToUtf8(), "Conversion failed");
  // The header is rejected before a page is added, so the target document stays empty.
  EXPECT_EQ(doc2.GetPageCount(), 0);
}

TEST(MarkdownConversion, MarkdownBecomesPagesWithItsTextAndReadsNoPicture) {
  // A picture path that names a real file: the conversion's provider has no
  // picture policy, so nothing outside the text is read.
  const std::string text = "# Quarterly notes\n\nSales *rose* in the north.\n\n- first point\n- second point\n\n"
                           "![secret](/etc/hostname)\n";
  PDFDoc doc;
  // The type has to be given, since the text has no signature to recognise it by.
  RefPtr<iDocumentConversion> c = UniversalConversion::CreateFromFilterWithDoc(doc, Memory(text), Options("md"));
  EXPECT_STREQ(c->GetKindName(), "Md");
  EXPECT_EQ(c->TryConvert(), iDocumentConversion::eDone);
  ASSERT_GE(doc.GetPageCount(), 1);
  if (std::system("pdftotext -v >/dev/null 2>&1") != 0) GTEST_SKIP() << "pdftotext missing";
  const std::string out = st::TempPath("markdown.pdf");
  st::WriteFile(out, st::SaveToString(*doc.GetSDFDoc(), 0));
  ASSERT_EQ(std::system(("pdftotext -q '" + out + "' '" + out + ".txt'").c_str()), 0);
  const std::string got = st::ReadFile(out + ".txt");
  // The second phrase is written with asterisks in the source, so finding it without them shows
  // that emphasis was parsed and not copied as text. Each phrase must also sit on one extracted
  // line to be found.
  for (const char* words : {"Quarterly notes", "Sales rose in the north.", "first point", "second point"})
    EXPECT_NE(got.find(words), std::string::npos) << words << " in " << got;
  // No image was embedded: pdfimages lists its two header lines only.
  ASSERT_EQ(std::system(("pdfimages -list '" + out + "' > '" + out + ".img' 2>/dev/null").c_str()), 0);
  const std::string images = st::ReadFile(out + ".img");
  // Each embedded image would add a line after the two header lines, making the count 3 or more.
  EXPECT_EQ(std::count(images.begin(), images.end(), '\n'), 2) << images;
  std::remove((out + ".img").c_str());
  if (!HasFailure()) std::remove(out.c_str());
  std::remove((out + ".txt").c_str());
}

TEST(FlowToPDFConversion, PagesOneAtATimeWithProgressTexts) {
  PDFDoc doc;
  RefPtr<iDocumentConversion> c = TestConversion(doc, 120, false);
  // Entry 0 is the text before any step, so entry i is the text after i steps.
  std::vector<std::string> texts = {c->GetProgressText().ConvertToUtf8()};
  while (c->GetStatus() == iDocumentConversion::eInProgress) {
    c->ConvertNextPage();
    texts.push_back(c->GetProgressText().ConvertToUtf8());
  }
  ASSERT_EQ(c->GetStatus(), iDocumentConversion::eDone) << c->GetErrorTextUtf8();
  const Int32 pages = doc.GetPageCount();
  // The loop over the middle texts needs at least two pages, or it would check nothing.
  ASSERT_GE(pages, 2);
  EXPECT_EQ(c->GetConvertedPageCount(), UInt32(pages));
  EXPECT_EQ(texts.front(), "Initializing");
  // After a step the text names the page that comes next. For three pages the list is
  // "Initializing", "Converting page 2", "Converting page 3", "Done".
  for (Int32 i = 1; i < pages; ++i) EXPECT_EQ(texts[size_t(i)], "Converting page " + std::to_string(i + 1));
  EXPECT_EQ(texts.back(), "Done");
  // The report holds the warning on layout resources.
  const std::string report = c->GetWarningTextUtf8(iDocumentConversion::kWholeReport);
  EXPECT_NE(report.find("Unable to load layout font metrics; installed fonts are used"), std::string::npos) << report;
  // The prefix is 11 characters long. It shows that the whole report is JSON with the errors
  // first, unlike the plain text given for a single warning index.
  EXPECT_EQ(report.substr(0, 11), "{\"Errors\":[");
}

TEST(FlowToPDFConversion, UnreadableResourceLocationIsReported) {
  WorkerVar options = Options("docx");
  // The path does not exist. That must cost only a warning: the conversion still has to finish,
  // using installed fonts.
  options.Set(StringRef("LayoutResourcesPluginPath"), StringRef("/nonexistent/tovalis_layout_resources.plugin"));
  PDFDoc doc;
  RefPtr<iDocumentConversion> c = TestConversion(doc, 2, false, options);
  EXPECT_EQ(c->GetWarningText(iDocumentConversion::kWholeReport).ConvertToUtf8(), "");  // not finished yet
  ASSERT_EQ(c->TryConvert(), iDocumentConversion::eDone) << c->GetErrorTextUtf8();
  // Font substitutions, which depend on the installed fonts, may follow.
  ASSERT_GE(c->GetWarningCount(), 2u);
  // The order matters: the failed load is reported first, then its consequence for the font
  // metrics.
  EXPECT_EQ(c->GetWarningTextUtf8(0), "Unable to load resource data from /nonexistent/tovalis_layout_resources.plugin");
  EXPECT_EQ(c->GetWarningTextUtf8(1), "Unable to load layout font metrics; installed fonts are used");
  // rfind with position 0 can match only at the start, so this tests for a prefix. Any warning
  // from index 2 on that is not a font substitution fails the test.
  for (UInt32 i = 2; i < c->GetWarningCount(); ++i)
    EXPECT_EQ(c->GetWarningTextUtf8(i).rfind("Substituted \"", 0), 0u) << c->GetWarningTextUtf8(i);
}

TEST(FlowToPDFConversion, CancelStopsBeforeTheNextPage) {
  PDFDoc doc;
  RefPtr<iDocumentConversion> c = TestConversion(doc, 120, false);
  c->ConvertNextPage();
  c->RequestCancel();
  // After a cancel request this call neither converts a page nor throws.
  c->ConvertNextPage();
  // Cancelling has no status of its own: the conversion stays in progress for good. A loop that
  // runs until the status changes therefore needs its own exit after a cancel.
  EXPECT_EQ(c->TryConvert(), iDocumentConversion::eInProgress);
  EXPECT_EQ(c->GetConvertedPageCount(), 1u);
  EXPECT_EQ(doc.GetPageCount(), 1);
  EXPECT_EQ(c->GetProgressText().ConvertToUtf8(), "Cancelled");
}

TEST(FlowToPDFConversion, PageCountFieldShowsTheFinalCount) {
  PDFDoc doc;
  RefPtr<iDocumentConversion> c = TestConversion(doc, 120, true);
  ASSERT_EQ(c->TryConvert(), iDocumentConversion::eDone) << c->GetErrorTextUtf8();
  // The expected number is read from the finished document, so the test does not depend on how
  // many pages the installed fonts produce.
  const Int32 pages = doc.GetPageCount();
  if (std::system("pdftotext -v >/dev/null 2>&1") != 0) GTEST_SKIP() << "pdftotext missing";
  const std::string out = st::TempPath("pagecount.pdf");
  st::WriteFile(out, st::SaveToString(*doc.GetSDFDoc(), 0));
  ASSERT_EQ(std::system(("pdftotext -q '" + out + "' '" + out + ".txt'").c_str()), 0);
  // The field sits in the last paragraph, and its text must hold the total reached once layout is
  // complete.
  EXPECT_NE(st::ReadFile(out + ".txt").find("Totalpages " + std::to_string(pages)), std::string::npos)
      << st::ReadFile(out + ".txt").substr(0, 200);
  std::remove(out.c_str());
  std::remove((out + ".txt").c_str());
}

// Counts the pages laid out into it.
class PageCounter : public Layout::NullContentStream {
public:
  // Counts page starts only; the other content callbacks keep the base class's behaviour.
  void BeginPage(Int32, Int32) override { ++pages; }
  int pages = 0;
};

TEST(FlowToPDFConversion, PagesGoToAnotherHandlerOnlyBeforeTheConversionStarts) {
  PDFDoc doc;
  RefPtr<iDocumentConversion> c = TestConversion(doc, 120, true);
  // ConvertToHandler and PrepareLayout are called on the concrete class, while the helper returns
  // the interface, so a cast is needed.
  auto* flow = dynamic_cast<FlowToPDFConversion*>(c.Get());
  ASSERT_NE(flow, nullptr);
  PageCounter counter;
  // Runs the whole document in one call and leaves the conversion done, even though its pages went
  // to the counter instead of the PDF.
  flow->ConvertToHandler(counter);
  EXPECT_EQ(c->GetStatus(), iDocumentConversion::eDone) << c->GetErrorTextUtf8();
  EXPECT_GE(counter.pages, 2);
  EXPECT_EQ(doc.GetPageCount(), 0);  // nothing reached the PDF writer
  PageCounter again;
  flow->ConvertToHandler(again);  // already run: nothing happens
  EXPECT_EQ(again.pages, 0);

  // Laying out ahead of time into nowhere leaves no page either.
  PDFDoc doc2;
  RefPtr<iDocumentConversion> c2 = TestConversion(doc2, 120, true);
  // The reference form of the cast throws std::bad_cast on a wrong type, so no null check is
  // needed. The call uses up the conversion, which is done afterwards with no page in its
  // document.
  dynamic_cast<FlowToPDFConversion&>(*c2).PrepareLayout();
  EXPECT_EQ(c2->GetStatus(), iDocumentConversion::eDone);
  EXPECT_EQ(doc2.GetPageCount(), 0);
}

// The text and page count of one file converted through the front door in
// this process, or "failed".
std::string ConvertedText(const std::string& path, const std::string& name) {
  // An exception and a failed status both give "failed", and "no text" means that only the
  // extraction went wrong. Document and conversion are local, so nothing but process-wide state
  // can pass from one call to the next.
  try {
    PDFDoc doc;
    RefPtr<iDocumentConversion> c = UniversalConversion::CreateFromPathWithDoc(doc, path, Options());
    while (c->GetStatus() == iDocumentConversion::eInProgress) c->ConvertNextPage();
    if (c->GetStatus() != iDocumentConversion::eDone) return "failed";
    const std::string out = st::TempPath(name);
    st::WriteFile(out, st::SaveToString(*doc.GetSDFDoc(), 0));
    const std::string text_path = out + ".txt";
    // The -layout option keeps the position of words as spacing, so a change in font metrics can
    // show even where the words are the same.
    if (std::system(("pdftotext -q -layout '" + out + "' '" + text_path + "'").c_str()) != 0) return "no text";
    // The page count leads the result, so a different page total is noticed even if the text
    // matches.
    std::string text = std::to_string(doc.GetPageCount()) + " pages\n" + st::ReadFile(text_path);
    std::remove(out.c_str());
    std::remove(text_path.c_str());
    return text;
  } catch (const Common::Exception&) {
    return "failed";
  }
}

// Files that fail to convert (a damaged package, a truncated one, an
// encrypted one, markup cut short) leave nothing behind in the process's
// shared font, face and style state: the files after them in a batch convert
// as they do in a batch without them.
TEST(UniversalConversion, AFailedFileInABatchChangesNothingAfterIt) {
  if (std::system("pdftotext -v >/dev/null 2>&1") != 0) GTEST_SKIP() << "pdftotext missing";
  const std::vector<std::string> good = {kOfficeCorpus + "/docx/SampleDoc.docx", kOfficeCorpus + "/xlsx/54288.xlsx",
                                         kOfficeCorpus + "/docx/Bug51170.docx", kOfficeCorpus + "/pptx/sample.pptx"};
  const std::vector<std::string> damaged = {
      kOfficeCorpus + "/docx/truncated62886.docx",
      kOfficeCorpus + "/docx/clusterfuzz-testcase-minimized-POIXWPFFuzzer-6061520554164224.docx",
      kOfficeCorpus + "/docx/bug53475-password-is-solrcell.docx", kOfficeCorpus + "/xlsx/54764-2.xlsx"};
  // Every input is checked before the first conversion, so the test either runs the full batch or
  // none of it.
  for (const auto& f : good)
    if (!Exists(f)) GTEST_SKIP() << "office corpus missing: " << f;
  for (const auto& f : damaged)
    if (!Exists(f)) GTEST_SKIP() << "office corpus missing: " << f;
  // A copy of a good document cut in the middle of its package.
  const std::string bytes = ReadBytes(good[2]);
  const std::string cut = st::TempPath("cut-in-half.docx");
  // A ZIP package keeps its central directory at the end, so the first half has lost it.
  st::WriteFile(cut, bytes.substr(0, bytes.size() / 2));
  std::vector<std::string> alone;
  // The reference results come first, before any failing file has run in this test.
  for (size_t i = 0; i < good.size(); ++i) alone.push_back(ConvertedText(good[i], "alone.pdf"));
  // Without this, a good file that failed both times would compare equal and pass.
  for (const std::string& text : alone) ASSERT_NE(text, "failed");
  for (size_t i = 0; i < good.size(); ++i) {
    // All damaged files run again before each good one, so every good file is tested directly
    // after failures. They can share one output name because a failed conversion returns before
    // anything is written.
    for (const std::string& bad : damaged) EXPECT_EQ(ConvertedText(bad, "bad.pdf"), "failed") << bad;
    EXPECT_EQ(ConvertedText(cut, "bad.pdf"), "failed");
    EXPECT_EQ(ConvertedText(good[i], "after.pdf"), alone[i]) << good[i];
  }
  std::remove(cut.c_str());
}

}  // namespace
}  // namespace PDF
}  // namespace kyv
