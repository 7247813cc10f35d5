// The presentation converter's rules one by one: what makes a package
// unconvertible, how a damaged slide, layout or master is contained,
// placeholder matching, slide numbers, hidden slides, animation steps,
// speaker notes, embedded fonts, pictures and tables.
#include <gtest/gtest.h>

#include <array>

#include <filesystem>
#include <string>
#include <thread>

#include "Common/Exception.h"
#include "Common/WorkerVar.h"
#include "Filters/ExtBufInputFilter.h"
#include "Layout/FlowDocument/ConversionRunInfo.h"
#include "Layout/FlowDocument/FlowModel.h"
#include "OOXML/Common/PictureCache.h"
#include "OOXML/Word/DocxFile.h"
#include "OOXML/DrawingML/DrawingMLShapes.h"
#include "OOXML/FlowStructsPowerpoint/SlideConstructionContext.h"
#include "OOXML/Base/OOXMLBadOfficeDocException.h"
#include "OOXML/Conversion/OfficeToPDF.h"
#include "OOXML/Presentation/PPTXFile.h"
#include "OOXML/Presentation/Powerpoint2FlowConverter.h"
#include "OOXML/Presentation/PresentationToPDF.h"
#include "OOXML/schema/ParserRoot.h"
#include "Convert/UniversalConversion.h"
#include "PDF/Korvane.h"
#include "PDF/PDFDoc.h"
#include "OOXML/PresentationKit.h"
#include "SDF/Name.h"
#include "SDF/SaveTestSupport.h"
#include "SDF/Obj.h"
#include "XMLParserGen/ParserBranchBase.h"
#include "ZIP/FileEntry.h"
#include "ZIP/ZIPEncode.h"
#include "ZIP/ZipFile.h"
#include "ZIP/ZipLocalEntry.h"
#include "support/CommandLine.h"
#include "support/ImageReadback.h"
#include "support/MetafileBuilder.h"

namespace kyv {
namespace OOXML {
namespace {

using namespace deck;
namespace st = SDF::savetest;

class PresentationConverter : public ::testing::Test {
protected:
  static void SetUpTestSuite() { Korvane::Initialize(nullptr); }
};

int PageCount(const std::string& pdf) {
  PDF::PDFDoc doc(pdf.data(), pdf.size());
  return doc.GetPageCount();
}

std::string Convert(const Deck& d, Layout::ConversionRunInfo* info = nullptr, bool notes = false, bool steps = false) {
  const std::string bytes = Package(d);
  PresentationToPDFOptions o;
  o.run_info = info;
  o.speaker_notes = notes;
  o.animation_steps = steps;
  return ConvertPresentationToPDF(bytes.data(), bytes.size(), o);
}

std::string Joined(const std::vector<std::string>& v) {
  std::string s;
  for (const std::string& e : v) s += e + "\n";
  return s;
}

// A 2 x 2 red PNG.
const unsigned char kPng[] = {
    0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a, 0x00, 0x00, 0x00, 0x0d, 0x49, 0x48, 0x44, 0x52, 0x00, 0x00, 0x00,
    0x02, 0x00, 0x00, 0x00, 0x02, 0x08, 0x02, 0x00, 0x00, 0x00, 0xfd, 0xd4, 0x9a, 0x73, 0x00, 0x00, 0x00, 0x12, 0x49,
    0x44, 0x41, 0x54, 0x78, 0x9c, 0x63, 0xf8, 0xcf, 0xc0, 0x00, 0x44, 0x0c, 0x50, 0x0a, 0x00, 0x3f, 0xc6, 0x05, 0xfb,
    0x6a, 0x55, 0xc6, 0x9f, 0x00, 0x00, 0x00, 0x00, 0x49, 0x45, 0x4e, 0x44, 0xae, 0x42, 0x60, 0x82};

// A picture of an inch square at (x, one inch), with the blip's inner XML.
std::string Picture(int id, const std::string& embed, long long x, const std::string& effects = "") {
  return "<p:pic><p:nvPicPr><p:cNvPr id=\"" + std::to_string(id) + "\" name=\"Picture " + std::to_string(id) +
         "\"/><p:cNvPicPr/><p:nvPr/></p:nvPicPr><p:blipFill><a:blip r:embed=\"" + embed + "\">" + effects +
         "</a:blip><a:stretch><a:fillRect/></a:stretch></p:blipFill><p:spPr>" + Xfrm(x, 914400, 914400, 914400) +
         "</p:spPr></p:pic>";
}

Slide TextSlide(const std::string& text) {
  Slide s;
  s.tree = Shape(2, "", Xfrm(914400, 914400, 4572000, 914400), "", Para(text));
  return s;
}

TEST_F(PresentationConverter, PackagesThatCannotBeConvertedSayWhy) {
  struct Case {
    const char* tag;
    std::string bytes;
    const char* message;
  };
  Deck zero;
  zero.sld_sz = "<p:sldSz cx=\"0\" cy=\"0\"/>";
  Deck huge;
  huge.sld_sz = "<p:sldSz cx=\"4294967295\" cy=\"6858000\"/>";
  Deck small;
  small.sld_sz = "<p:sldSz cx=\"914399\" cy=\"6858000\"/>";
  Deck none;
  none.sld_sz = "";
  Deck wrong_root;
  wrong_root.slides = {TextSlide("x")};
  std::string wrong = Package(wrong_root);
  const Case cases[] = {
      {"size 0 x 0", Package(zero), "What is the size of this pptx file!?"},
      {"size beyond the format", Package(huge), "What is the size of this pptx file!?"},
      {"size below an inch", Package(small), "What is the size of this pptx file!?"},
      {"no size", Package(none), "What is the size of this pptx file!?"},
      {"no zip", std::string("not a presentation at all"), nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.tag);
    try {
      ConvertPresentationToPDF(c.bytes.data(), c.bytes.size());
      ADD_FAILURE() << "converted";
    } catch (const Common::Exception& e) {
      if (c.message != nullptr) {
        EXPECT_STREQ(e.GetMessage(), c.message);
      }
    }
  }
  // The limits themselves are slides.
  const char* const limits[] = {"<p:sldSz cx=\"914400\" cy=\"914400\"/>", "<p:sldSz cx=\"51206400\" cy=\"51206400\"/>"};
  for (const char* size : limits) {
    Deck d;
    d.sld_sz = size;
    d.slides = {TextSlide("edge")};
    EXPECT_EQ(PageCount(Convert(d)), 1) << size;
  }
}

TEST_F(PresentationConverter, AFailingSlideIsReportedAndTheOthersFollow) {
  Deck d;
  for (int i = 1; i <= 5; ++i) d.slides.push_back(TextSlide("Slide" + std::to_string(i)));
  d.slides[2].with_csld = false;  // slide 3 has no p:cSld
  Layout::ConversionRunInfo info;
  const std::string pdf = Convert(d, &info);
  ASSERT_EQ(PageCount(pdf), 5) << "the broken slide keeps its (empty) page";
  ASSERT_FALSE(info.Errors().empty());
  EXPECT_NE(Joined(info.Errors()).find("Slide 3"), std::string::npos) << Joined(info.Errors());
  if (HasTool("pdftotext")) {
    TempPdf file(pdf, "failing");
    EXPECT_NE(file.Text(4).find("Slide4"), std::string::npos);
    EXPECT_NE(file.Text(5).find("Slide5"), std::string::npos);
    EXPECT_EQ(file.Text(3).find("Slide"), std::string::npos);
  }
}

TEST_F(PresentationConverter, ASlideWithoutItsLayoutIsDrawnWithoutItAndWarned) {
  Deck d;
  d.master_tree = Shape(4, "", Xfrm(0, 6400800, 9144000, 228600), Solid("00FF00"));
  d.slides = {TextSlide("with"), TextSlide("without")};
  d.slides[1].with_layout = false;
  Layout::ConversionRunInfo info;
  const std::string pdf = Convert(d, &info);
  ASSERT_EQ(PageCount(pdf), 2);
  EXPECT_NE(Joined(info.Warnings()).find("no readable layout"), std::string::npos) << Joined(info.Warnings());
  EXPECT_TRUE(RenderPage(pdf, 1).Near(360, 512, 0x00FF00, 8)) << "the master's rule on the slide with a layout";
  EXPECT_TRUE(RenderPage(pdf, 2).Near(360, 512, 0xFFFFFF, 8)) << "no master without the layout";
  // A slide part that is no slide is left out, the others convert.
  Deck bad;
  bad.slides = {TextSlide("kept"), TextSlide("gone")};
  bad.slides[1].raw = "<?xml version=\"1.0\"?><notASlide/>";
  Layout::ConversionRunInfo bad_info;
  EXPECT_EQ(PageCount(Convert(bad, &bad_info)), 1);
  EXPECT_FALSE(bad_info.Warnings().empty());
}

// A slide that is refused is named by its number and part with the reason;
// the others convert.
TEST_F(PresentationConverter, RefusedSlidesAreNamedWithTheirPartAndReason) {
  Deck d;
  d.slides = {TextSlide("kept"), TextSlide("doctype"), TextSlide("deep"), TextSlide("empty")};
  d.slides[1].raw = std::string("<?xml version=\"1.0\"?><!DOCTYPE sld><p:sld") + kNs + "/>";
  std::string deep;
  for (int i = 0; i < 1100; ++i) deep += "<p:extLst>";
  d.slides[2].raw = std::string("<p:sld") + kNs + ">" + deep;
  d.slides[3].empty_part = true;
  // A slide that would inflate past the compression-ratio cap.
  d.slides.push_back(TextSlide("bomb"));
  d.slides[4].tree += "<!--" + std::string(200000, ' ') + "-->";
  const OPC::PackageLimits saved = OPC::PackageLimits::Get();
  OPC::PackageLimits small = saved;
  small.ratio_free_bytes = 100000;
  small.max_ratio = 50;
  OPC::PackageLimits::Set(small);
  Layout::ConversionRunInfo info;
  EXPECT_EQ(PageCount(Convert(d, &info)), 1);
  OPC::PackageLimits::Set(saved);
  const std::string warnings = Joined(info.Warnings());
  const std::regex expected[] = {
      std::regex("Slide 2 \\([a-z/]*slides/slide2\\.xml, rId[0-9]+\\) is left out: DOCTYPE is not allowed\n"),
      std::regex("Slide 3 \\([a-z/]*slides/slide3\\.xml, rId[0-9]+\\) is left out: XML parse error: elements are nested "
                 "too deeply \\(the limit is 1024 levels\\)"),
      std::regex("Slide 4 \\([a-z/]*slides/slide4\\.xml, rId[0-9]+\\) is left out: the part is empty\n"),
      std::regex("Slide 5 \\([a-z/]*slides/slide5\\.xml, rId[0-9]+\\) is left out: Package item '[a-z/]*slides/slide5\\.xml' "
                 "declares [0-9]+ bytes from [0-9]+ stored, a compression ratio beyond the limit of 50 to 1\\.\n"),
  };
  for (const std::regex& r : expected) EXPECT_TRUE(std::regex_search(warnings, r)) << warnings;
}

// The archive with one more entry after its others.
std::string WithEntry(const std::string& zip, const std::string& name, const std::string& bytes) {
  Filters::zip::ZipFile in(std::make_unique<Filters::ExtBufInputFilter>(zip.data(), static_cast<UInt32>(zip.size())));
  Filters::MemoryFilter sink(4096, false);
  {
    Filters::zipencode::ZIPEncode out;
    out.AttachNonOwnedFilter(&sink);
    const auto add = [&out](const std::string& n, const std::string& data) {
      Filters::zipencode::ZipLocalEntry e;
      e.setFileName(n);
      e.setDateTimeToNow();
      out.AddEntry(e);
      Filters::FilterWriter w(out);
      w.WriteBuffer(data.data(), static_cast<UInt32>(data.size()));
      w.Flush();
    };
    for (Filters::zip::FileEntry* entry : in.GetEntries()) {
      std::unique_ptr<Filters::Filter> f = in.GetEntryStream(*entry);
      Filters::FilterReader r(*f);
      std::vector<UInt8> data;
      r.ReadAll(data);
      add(entry->getFileName(), std::string(data.begin(), data.end()));
    }
    add(name, bytes);
    out.Finish();
  }
  return std::string(reinterpret_cast<const char*>(sink.GetBuffer()), sink.GetWrittenSize());
}

// Office programs open a package holding two items whose names differ only
// in case: the first serves the part, and the run is told of the second.
TEST_F(PresentationConverter, ItemsDifferingOnlyInCaseConvertTheFirstAndWarn) {
  Deck d;
  d.slides = {TextSlide("first")};
  const std::string bytes = WithEntry(Package(d), "PPT/PPT/SLIDES/SLIDE1.XML", "<not a slide");
  PresentationToPDFOptions o;
  Layout::ConversionRunInfo info;
  o.run_info = &info;
  const std::string pdf = ConvertPresentationToPDF(bytes.data(), bytes.size(), o);
  EXPECT_EQ(PageCount(pdf), 1);
  EXPECT_NE(Joined(info.Warnings()).find("Skipped the package item '/PPT/PPT/SLIDES/SLIDE1.XML': its name differs only "
                                         "in case from '/ppt/ppt/slides/slide1.xml', which is read instead."),
            std::string::npos)
      << Joined(info.Warnings());
}

// A part that starts with a byte-order mark reads like any other: the
// master's shapes are drawn on the slide.
TEST_F(PresentationConverter, MasterWithAByteOrderMarkDrawsItsShapes) {
  Deck d;
  d.master_bom = true;
  // A footer bar, a copyright line and the slide's number, as a master
  // carries them outside placeholders.
  d.master_tree = Shape(4, "", Xfrm(0, 6400800, 9144000, 228600), Solid("00FF00")) +
                  Shape(5, "", Xfrm(457200, 5943600, 4572000, 365760), "", Para("Copyright Kit Holdings")) +
                  Shape(6, "", Xfrm(7315200, 5943600, 1371600, 365760), "",
                        "<a:p><a:r><a:t>Page </a:t></a:r><a:fld id=\"{B6F15528-21DE-4FAA-801E-634DDDAF4B2B}\" "
                        "type=\"slidenum\"><a:t>&lt;#&gt;</a:t></a:fld></a:p>");
  d.slides = {TextSlide("on the master"), TextSlide("second")};
  Layout::ConversionRunInfo info;
  const std::string pdf = Convert(d, &info);
  ASSERT_EQ(PageCount(pdf), 2);
  EXPECT_TRUE(RenderPage(pdf, 1).Near(360, 512, 0x00FF00, 8)) << Joined(info.Warnings());
  EXPECT_EQ(Joined(info.Warnings()).find("malformed"), std::string::npos) << Joined(info.Warnings());
  if (HasTool("pdftotext")) {
    TempPdf file(pdf, "bom-master");
    EXPECT_NE(file.Text(1).find("Copyright Kit Holdings"), std::string::npos) << file.Text(1);
    EXPECT_NE(file.Text(1).find("Page 1"), std::string::npos) << file.Text(1);
    EXPECT_NE(file.Text(2).find("Page 2"), std::string::npos) << file.Text(2);
  }
}

// A subtitle takes its layout's list style over the master's body style:
// centred and without the body's bullet.
TEST_F(PresentationConverter, ASubtitleTakesItsLayoutsAlignmentAndNoBullet) {
  Deck d;
  d.master_tx_styles =
      "<p:titleStyle><a:lvl1pPr algn=\"l\"><a:defRPr sz=\"4400\"/></a:lvl1pPr></p:titleStyle>"
      "<p:bodyStyle><a:lvl1pPr marL=\"228600\" indent=\"-228600\" algn=\"l\"><a:buFont typeface=\"Arial\"/>"
      "<a:buChar char=\"&#8226;\"/><a:defRPr sz=\"2800\"/></a:lvl1pPr></p:bodyStyle><p:otherStyle/>";
  d.master_tree = Shape(3, "<p:ph type=\"body\" idx=\"1\"/>", Xfrm(457200, 1600200, 8229600, 4525963), "",
                        Para("master body"));
  d.layout_tree = "<p:sp><p:nvSpPr><p:cNvPr id=\"3\" name=\"Subtitle 2\"/><p:cNvSpPr/><p:nvPr><p:ph type=\"subTitle\" "
                  "idx=\"1\"/></p:nvPr></p:nvSpPr><p:spPr>" + Xfrm(914400, 2743200, 7315200, 914400) +
                  "</p:spPr><p:txBody><a:bodyPr/><a:lstStyle><a:lvl1pPr marL=\"0\" indent=\"0\" algn=\"ctr\"><a:buNone/>"
                  "<a:defRPr/></a:lvl1pPr></a:lstStyle><a:p><a:r><a:rPr lang=\"en-US\"/><a:t>Click to edit</a:t></a:r>"
                  "</a:p></p:txBody></p:sp>";
  Slide s;
  s.tree = "<p:sp><p:nvSpPr><p:cNvPr id=\"3\" name=\"Subtitle 2\"/><p:cNvSpPr/><p:nvPr><p:ph type=\"subTitle\" idx=\"1\"/>"
           "</p:nvPr></p:nvSpPr><p:spPr/><p:txBody><a:bodyPr/><a:lstStyle/>" + Para("Centred") + "</p:txBody></p:sp>";
  d.slides = {s};
  Layout::ConversionRunInfo info;
  const std::string pdf = Convert(d, &info);
  const testing::RenderedPage page = RenderPage(pdf, 1);
  // The box spans 72 to 648 pt across, from 216 pt down.
  bool left = false, centre = false;
  for (int y = 216; y < 288; ++y) {
    for (int x = 72; x < 200; ++x) left |= !page.Near(x, y, 0xFFFFFF, 60);
    for (int x = 300; x < 420; ++x) centre |= !page.Near(x, y, 0xFFFFFF, 60);
  }
  EXPECT_TRUE(centre) << "the subtitle is centred";
  EXPECT_FALSE(left) << "no bullet and no text at the left";
  if (HasTool("pdftotext")) {
    TempPdf file(pdf, "subtitle");
    EXPECT_EQ(file.Text(1).find("\xE2\x80\xA2"), std::string::npos) << file.Text(1);
  }
}

// Text boxes inside groups, nested groups and a group whose child units
// are scaled print their text with their outlines.
TEST_F(PresentationConverter, TextInsideGroupsPrints) {
  if (!HasTool("pdftotext")) GTEST_SKIP() << "pdftotext missing";
  const auto group = [](int id, const std::string& xfrm, const std::string& children) {
    return "<p:grpSp><p:nvGrpSpPr><p:cNvPr id=\"" + std::to_string(id) + "\" name=\"Group " + std::to_string(id) +
           "\"/><p:cNvGrpSpPr/><p:nvPr/></p:nvGrpSpPr><p:grpSpPr>" + xfrm + "</p:grpSpPr>" + children + "</p:grpSp>";
  };
  const std::string line = "<a:ln w=\"12700\">" + Solid("000000") + "</a:ln>";
  // The group halves its children: child space 0..2 x 0..2 inches onto 1 x 1 inch at (1, 1).
  const std::string scaled = "<a:xfrm><a:off x=\"914400\" y=\"914400\"/><a:ext cx=\"3657600\" cy=\"914400\"/>"
                             "<a:chOff x=\"0\" y=\"0\"/><a:chExt cx=\"7315200\" cy=\"1828800\"/></a:xfrm>";
  const std::string plain = "<a:xfrm><a:off x=\"914400\" y=\"2743200\"/><a:ext cx=\"3657600\" cy=\"914400\"/>"
                            "<a:chOff x=\"914400\" y=\"2743200\"/><a:chExt cx=\"3657600\" cy=\"914400\"/></a:xfrm>";
  Slide s;
  s.tree = group(10, scaled,
                 Shape(11, "", Xfrm(0, 0, 3657600, 1828800), line, Para("Register one")) +
                     Shape(12, "", Xfrm(3657600, 0, 3657600, 1828800), line, Para("Register two"))) +
           group(20, plain,
                 group(21, plain, Shape(22, "", Xfrm(914400, 2743200, 3657600, 914400), line, Para("Nested entry"))));
  Deck d;
  d.slides = {s};
  Layout::ConversionRunInfo info;
  const std::string pdf = Convert(d, &info);
  TempPdf file(pdf, "groups");
  for (const char* text : {"Register one", "Register two", "Nested entry"})
    EXPECT_NE(file.Text(1).find(text), std::string::npos) << text << "\n" << file.Text(1) << Joined(info.Warnings());
  const testing::RenderedPage page = RenderPage(pdf, 1);
  EXPECT_TRUE(page.Near(72, 100, 0x000000, 90)) << "the first box's outline " << std::hex << page.RGB(72, 100);
}

TEST_F(PresentationConverter, HiddenSlidesAreSkippedAndAllHiddenGivesNoPages) {
  Deck d;
  d.slides = {TextSlide("a"), TextSlide("b")};
  for (Slide& s : d.slides) s.attrs = " show=\"0\"";
  const std::string bytes = Package(d);
  PPTXFile file(std::make_unique<Filters::ExtBufInputFilter>(bytes.data(), static_cast<UInt32>(bytes.size())), nullptr);
  std::unique_ptr<Powerpoint2FlowConverter> converter = file.CreateConverter(nullptr);
  EXPECT_EQ(converter->SlideCount(), 0u);
  EXPECT_TRUE(converter->IsComplete());
  EXPECT_NE(converter->GetFlowDoc(), nullptr);
  EXPECT_EQ(converter->BuildItem(), nullptr);
}

TEST_F(PresentationConverter, TheStartOfTheDocumentBuildsTwoSlidesAtMost) {
  Deck one;
  one.slides = {TextSlide("only")};
  Deck three;
  three.slides = {TextSlide("1"), TextSlide("2"), TextSlide("3")};
  for (const auto& [d, complete] : {std::pair<Deck, bool>{one, true}, std::pair<Deck, bool>{three, false}}) {
    const std::string bytes = Package(d);
    PPTXFile file(std::make_unique<Filters::ExtBufInputFilter>(bytes.data(), static_cast<UInt32>(bytes.size())), nullptr);
    std::unique_ptr<Powerpoint2FlowConverter> converter = file.CreateConverter(nullptr);
    converter->GetInitialFlowDoc();
    EXPECT_EQ(converter->IsComplete(), complete);
    EXPECT_EQ(converter->GetCurrentItemCount(), complete ? 1 : 2);
  }
}

TEST_F(PresentationConverter, SlideNumbersCountVisibleSlidesFromTheFirstSlideNumber) {
  Deck d;
  d.pres_attrs = " firstSlideNum=\"5\"";
  const std::string number =
      "<a:p><a:fld id=\"{1}\" type=\"slidenum\"><a:rPr lang=\"en-US\"/><a:t>&lt;#&gt;</a:t></a:fld></a:p>";
  Slide s;
  s.tree = Shape(3, "<p:ph type=\"sldNum\" idx=\"12\"/>", Xfrm(6553200, 6356350, 2133600, 365125), "", number);
  Slide hidden = s;
  hidden.attrs = " show=\"0\"";
  d.slides = {s, hidden, s};
  const std::string pdf = Convert(d);
  ASSERT_EQ(PageCount(pdf), 2);
  if (!HasTool("pdftotext")) GTEST_SKIP() << "pdftotext missing";
  TempPdf file(pdf, "numbers");
  EXPECT_NE(file.Text(1).find("5"), std::string::npos) << file.Text(1);
  EXPECT_NE(file.Text(2).find("6"), std::string::npos) << file.Text(2);
  EXPECT_EQ(file.Text().find("<#>"), std::string::npos);
}

TEST_F(PresentationConverter, PlaceholdersFindTheirParents) {
  const std::string tree = std::string("<p:spTree") + kNs + ">" +
                           Shape(2, "<p:ph type=\"title\"/>", "", "") + Shape(3, "<p:ph type=\"body\" idx=\"1\"/>", "", "") +
                           Shape(4, "<p:ph type=\"body\" idx=\"2\"/>", "", "") + Shape(5, "<p:ph type=\"body\" idx=\"2\"/>", "", "") +
                           Shape(6, "<p:ph type=\"ftr\" idx=\"11\"/>", "", "") + Shape(7, "<p:ph idx=\"13\"/>", "", "") +
                           "</p:spTree>";
  ParserRoot root(std::make_unique<Filters::ExtBufInputFilter>(tree.data(), static_cast<UInt32>(tree.size())),
                  StringRef("spTree"));
  ASSERT_TRUE(root.Parse(-1));
  const XML::ParserBranchBase* spTree = root.GetDocumentElement();
  const auto parent_id = [&](const std::string& type, Int64 index) -> std::string {
    PPT::PlaceholderKey key;
    key.m_type = type;
    key.m_index = index;
    const XML::ParserBranchBase* p = PPT::FindPlaceholderParent(spTree, key);
    if (p == nullptr) return "none";
    return AttributeText(FindChild(FindChild(p, "nvSpPr"), "cNvPr"), "id").value_or("?");
  };
  struct Case {
    const char* tag;
    std::string type;
    Int64 index;
    const char* want;
  } cases[] = {
      {"title", "title", -1, "2"},
      {"a centred title takes the title", "ctrTitle", -1, "2"},
      {"body by exact key", "body", 1, "3"},
      {"no type, index 1: the body of index 1", "", 1, "3"},
      {"the later of two equal keys", "body", 2, "5"},
      {"no type and the largest index: the body", "", 4294967295LL, "5"},
      {"a footer never takes a body", "ftr", 1, "6"},
      {"no type on either side: by index", "", 13, "7"},
      {"a picture by a typed key takes nothing typeless", "pic", 13, "none"},
      {"nothing of the kind", "sldNum", 99, "none"},
  };
  for (const Case& c : cases) EXPECT_EQ(parent_id(c.type, c.index), c.want) << c.tag;
}

TEST_F(PresentationConverter, PlaceholderTextTakesTheMastersStylesAndTheLayoutsPlace) {
  Deck d;
  d.master_tree = Shape(3, "<p:ph type=\"body\" idx=\"1\"/>", Xfrm(457200, 1600200, 8229600, 4525963), "", Para("prompt"));
  d.master_tx_styles =
      "<p:titleStyle/><p:bodyStyle><a:lvl1pPr marL=\"342900\" indent=\"-342900\"><a:buChar char=\"&#8226;\"/>"
      "<a:defRPr sz=\"4000\"><a:solidFill><a:srgbClr val=\"0000FF\"/></a:solidFill></a:defRPr></a:lvl1pPr></p:bodyStyle>"
      "<p:otherStyle/>";
  // The layout moves the body to the lower half.
  d.layout_tree = Shape(3, "<p:ph idx=\"1\"/>", Xfrm(457200, 3429000, 8229600, 2743200), "", Para("prompt"));
  Slide s;
  s.tree = Shape(3, "<p:ph idx=\"1\"/>", "", "", Para("Inherited"));
  d.slides = {s};
  const std::string pdf = Convert(d);
  const testing::RenderedPage page = RenderPage(pdf, 1);
  // Blue text of about 40 pt in the layout's box (y from 270 pt), none above it.
  int blue_rows = 0, first_row = -1;
  for (int y = 0; y < page.height; ++y) {
    for (int x = 40; x < 400; ++x) {
      const unsigned c = page.RGB(x, y);
      if ((c & 0xFF) > 0xC0 && (c >> 16) < 0x60) {
        if (first_row < 0) first_row = y;
        ++blue_rows;
        break;
      }
    }
  }
  EXPECT_GE(first_row, 270) << "the layout's place";
  EXPECT_LE(first_row, 300);
  EXPECT_GE(blue_rows, 20) << "the master's 40 pt blue";
}

TEST_F(PresentationConverter, AnimationStepsGiveAPagePerClick) {
  const auto click = [](int spid) {
    return "<p:par><p:cTn id=\"" + std::to_string(10 + spid) + "\" nodeType=\"clickEffect\"><p:childTnLst><p:set><p:cBhvr>"
           "<p:cTn id=\"" + std::to_string(20 + spid) + "\" dur=\"1\"/><p:tgtEl><p:spTgt spid=\"" + std::to_string(spid) +
           "\"/></p:tgtEl><p:attrNameLst><p:attrName>style.visibility</p:attrName></p:attrNameLst></p:cBhvr>"
           "<p:to><p:strVal val=\"visible\"/></p:to></p:set></p:childTnLst></p:cTn></p:par>";
  };
  Slide s;
  s.tree = Shape(5, "", Xfrm(914400, 914400, 914400, 914400), Solid("FF0000")) +
           Shape(6, "", Xfrm(3657600, 914400, 914400, 914400), Solid("0000FF"));
  s.after = "<p:timing><p:tnLst><p:par><p:cTn id=\"1\" nodeType=\"tmRoot\"><p:childTnLst>" + click(5) + click(6) +
            "</p:childTnLst></p:cTn></p:par></p:tnLst></p:timing>";
  Deck d;
  d.slides = {s};
  EXPECT_EQ(PageCount(Convert(d)), 1) << "without animation steps";
  const std::string pdf = Convert(d, nullptr, false, true);
  ASSERT_EQ(PageCount(pdf), 3);
  const unsigned want[3][2] = {{0xFFFFFF, 0xFFFFFF}, {0xFF0000, 0xFFFFFF}, {0xFF0000, 0x0000FF}};
  for (int p = 0; p < 3; ++p) {
    const testing::RenderedPage page = RenderPage(pdf, p + 1);
    EXPECT_TRUE(page.Near(108, 108, want[p][0], 8)) << "page " << p + 1;
    EXPECT_TRUE(page.Near(324, 108, want[p][1], 8)) << "page " << p + 1;
  }
  // Clicks beyond the cap end the steps, with a warning.
  std::string many;
  for (int i = 0; i < 300; ++i) many += click(5);
  d.slides[0].after = "<p:timing><p:tnLst><p:par><p:cTn id=\"1\" nodeType=\"tmRoot\"><p:childTnLst>" + many +
                      "</p:childTnLst></p:cTn></p:par></p:tnLst></p:timing>";
  Layout::ConversionRunInfo info;
  EXPECT_EQ(PageCount(Convert(d, &info, false, true)), 256);
  EXPECT_NE(Joined(info.Warnings()).find("capped"), std::string::npos);
}

TEST_F(PresentationConverter, DeepTimeNodesAreCappedNotRecursed) {
  std::string nodes;
  for (int i = 0; i < 200; ++i) nodes += "<p:par><p:cTn id=\"" + std::to_string(i + 2) + "\"><p:childTnLst>";
  for (int i = 0; i < 200; ++i) nodes += "</p:childTnLst></p:cTn></p:par>";
  Slide s = TextSlide("deep");
  s.after = "<p:timing><p:tnLst>" + nodes + "</p:tnLst></p:timing>";
  Deck d;
  d.slides = {s};
  Layout::ConversionRunInfo info;
  EXPECT_EQ(PageCount(Convert(d, &info, false, true)), 1);
  EXPECT_NE(Joined(info.Warnings()).find("capped"), std::string::npos) << Joined(info.Warnings());
}

TEST_F(PresentationConverter, SpeakerNotesBecomeTextAnnotationsByThePresenter) {
  const std::string notes_body = [](const std::string& text) {
    return Shape(2, "<p:ph type=\"sldImg\"/>", "", "") + Shape(3, "<p:ph type=\"body\" idx=\"1\"/>", "", "", text) +
           Shape(4, "<p:ph type=\"sldNum\" idx=\"5\"/>", "", "", Para("1"));
  }(Para("Remember the numbers"));
  Slide with = TextSlide("one");
  with.notes = notes_body;
  Slide blank = TextSlide("two");
  blank.notes = Shape(3, "<p:ph type=\"body\" idx=\"1\"/>", "", "", "<a:p><a:r><a:t> \t </a:t></a:r></a:p>");
  Deck d;
  d.slides = {with, blank, TextSlide("three")};
  const auto annots = [](const std::string& pdf, int page) {
    PDF::PDFDoc doc(pdf.data(), pdf.size());
    SDF::Obj* list = doc.GetPage(page).GetSDFObj()->FindObj("Annots");
    return list != nullptr && list->IsArray() ? static_cast<int>(list->Size()) : 0;
  };
  const std::string off = Convert(d);
  EXPECT_EQ(annots(off, 1), 0);
  const std::string on = Convert(d, nullptr, true);
  ASSERT_EQ(annots(on, 1), 1);
  if (st::HaveQpdf()) {
    std::string report;
    EXPECT_EQ(st::QpdfCheck(on, &report), 0) << report;
  }
  EXPECT_EQ(annots(on, 2), 0) << "white-space notes are none";
  EXPECT_EQ(annots(on, 3), 0);
  PDF::PDFDoc doc(on.data(), on.size());
  SDF::Obj* annot = doc.GetPage(1).GetSDFObj()->FindObj("Annots")->GetAt(0);
  EXPECT_EQ(annot->FindObj("Subtype")->GetName(), std::string("Text"));
  EXPECT_EQ(annot->FindObj("T")->GetAsPDFText(), "Presenter");
  EXPECT_EQ(annot->FindObj("Contents")->GetAsPDFText(), "Remember the numbers");
  // The Office entry point with its JSON options does the same.
  const std::string bytes = Package(d);
  PDF::PDFDoc out;
  const OfficeToPDFResult r = ConvertPresentationToPDF(reinterpret_cast<const UChar*>(bytes.data()), bytes.size(), out,
                                                       "{\"DisplaySpeakerNotes\": 1}");
  ASSERT_TRUE(r.ok) << r.error;
  EXPECT_EQ(r.pages, 3);
  SDF::Obj* list = out.GetPage(1).GetSDFObj()->FindObj("Annots");
  ASSERT_NE(list, nullptr);
  EXPECT_EQ(list->Size(), 1);
}

// The conversion by file type hands the option to the converter and puts
// each note on its slide's page, after the pages the document had.
TEST_F(PresentationConverter, SpeakerNotesReachTheConversionByFileType) {
  Slide with = TextSlide("one");
  with.notes = Shape(3, "<p:ph type=\"body\" idx=\"1\"/>", "", "", Para("Say it twice"));
  Deck d;
  d.slides = {TextSlide("zero"), with};
  const std::string bytes = Package(d);
  RegisterOfficeConverters();
  const auto convert = [&](PDF::PDFDoc& doc, const char* json) {
    RefPtr<PDF::iDocumentConversion> conversion = PDF::UniversalConversion::CreateFromFilterWithDoc(
        doc, std::make_unique<Filters::ExtBufInputFilter>(reinterpret_cast<const UInt8*>(bytes.data()),
                                                          static_cast<UInt32>(bytes.size())),
        WorkerVar::FromJSON(StringRef(json)));
    ASSERT_TRUE(conversion);
    ASSERT_EQ(conversion->TryConvert(), PDF::iDocumentConversion::eDone) << conversion->GetErrorTextUtf8();
  };
  const auto annots = [](PDF::PDFDoc& doc, int page) {
    SDF::Obj* list = doc.GetPage(page).GetSDFObj()->FindObj("Annots");
    return list != nullptr && list->IsArray() ? static_cast<int>(list->Size()) : 0;
  };
  PDF::PDFDoc doc;
  doc.PagePushBack(doc.PageCreate());
  convert(doc, "{\"FileExtension\": \"pptx\", \"DisplaySpeakerNotes\": 1}");
  ASSERT_EQ(doc.GetPageCount(), 3);
  EXPECT_EQ(annots(doc, 1), 0) << "the page that was there";
  EXPECT_EQ(annots(doc, 2), 0);
  ASSERT_EQ(annots(doc, 3), 1);
  SDF::Obj* annot = doc.GetPage(3).GetSDFObj()->FindObj("Annots")->GetAt(0);
  EXPECT_EQ(annot->FindObj("T")->GetAsPDFText(), "Presenter");
  EXPECT_EQ(annot->FindObj("Contents")->GetAsPDFText(), "Say it twice");
  PDF::PDFDoc without;
  convert(without, "{\"FileExtension\": \"pptx\"}");
  ASSERT_EQ(without.GetPageCount(), 2);
  EXPECT_EQ(annots(without, 2), 0);
}

TEST_F(PresentationConverter, PicturesTablesAndTheirFaults) {
  const auto table = [](const std::string& style, bool grid) {
    std::string t = "<p:graphicFrame><p:nvGraphicFramePr><p:cNvPr id=\"9\" name=\"Table\"/><p:cNvGraphicFramePr/><p:nvPr/>"
                    "</p:nvGraphicFramePr><p:xfrm><a:off x=\"914400\" y=\"3657600\"/><a:ext cx=\"3657600\" cy=\"740664\"/></p:xfrm>"
                    "<a:graphic><a:graphicData uri=\"http://schemas.openxmlformats.org/drawingml/2006/table\"><a:tbl>"
                    "<a:tblPr firstRow=\"1\" bandRow=\"1\"><a:tableStyleId>" + style + "</a:tableStyleId></a:tblPr>";
    if (grid) t += "<a:tblGrid><a:gridCol w=\"1828800\"/><a:gridCol w=\"1828800\"/></a:tblGrid>";
    for (int r = 0; r < 2; ++r) {
      t += "<a:tr h=\"370332\">";
      for (int c = 0; c < 2; ++c) {
        // Spans beyond any grid and below one.
        t += "<a:tc gridSpan=\"";
        t += r == 1 && c == 0 ? "99999999999" : "1";
        t += "\" rowSpan=\"";
        t += r == 0 && c == 1 ? "-5" : "1";
        t += "\"><a:txBody><a:bodyPr/><a:lstStyle/>";
        std::string name = "R";
        name += std::to_string(r);
        name += "C";
        name += std::to_string(c);
        t += Para(name);
        t += "</a:txBody><a:tcPr/></a:tc>";
      }
      t += "</a:tr>";
    }
    return t + "</a:tbl></a:graphicData></a:graphic></p:graphicFrame>";
  };
  Slide s;
  s.tree = Picture(5, "rIdImg", 914400) + Picture(6, "rIdMissing", 3657600) +
           table("{5C22544A-7EE6-4342-B048-85BDC9FD1C3A}", true);
  s.parts.push_back({"rIdImg", "/ppt/media/image1.png", "image/png", std::string(reinterpret_cast<const char*>(kPng), sizeof kPng), "image"});
  Slide unknown;
  unknown.tree = table("{00000000-0000-0000-0000-000000000000}", true);
  Slide gridless;
  gridless.tree = table("{5C22544A-7EE6-4342-B048-85BDC9FD1C3A}", false) +
                  Shape(7, "", Xfrm(914400, 914400, 914400, 914400), Solid("00FF00"));
  Deck d;
  d.slides = {s, unknown, gridless};
  Layout::ConversionRunInfo info;
  const std::string pdf = Convert(d, &info);
  ASSERT_EQ(PageCount(pdf), 3);
  const std::string warnings = Joined(info.Warnings());
  const testing::RenderedPage one = RenderPage(pdf, 1);
  EXPECT_TRUE(one.Near(108, 108, 0xFF0000, 24)) << "the picture";
  EXPECT_NE(warnings.find("has no image part"), std::string::npos) << warnings;
  bool frame = false;
  for (int y = 72; y < 144 && !frame; ++y)
    for (int x = 288; x < 360 && !frame; ++x) frame = one.RGB(x, y) != 0xFFFFFF;
  EXPECT_TRUE(frame) << "the missing picture's frame stands in";
  EXPECT_NE(warnings.find("is not built in"), std::string::npos) << warnings;
  EXPECT_TRUE(RenderPage(pdf, 3).Near(108, 108, 0x00FF00, 8)) << "a table without grid loses only its frame";
  EXPECT_NE(warnings.find("has no grid columns"), std::string::npos) << warnings;
  if (HasTool("pdftotext")) {
    TempPdf file(pdf, "tables");
    for (const char* cell : {"R0C0", "R0C1", "R1C0"}) EXPECT_NE(file.Text(1).find(cell), std::string::npos) << cell;
    EXPECT_NE(file.Text(2).find("R0C0"), std::string::npos) << "an unknown style still draws the table";
  }
}

// A cell spanning two columns is followed by the merged cell it covers;
// the next cell stands in the third column, under the third of the row
// below, and the last column is drawn.
TEST_F(PresentationConverter, CellsAfterASpanKeepTheirGridColumns) {
  if (!HasTool("pdftotext")) GTEST_SKIP() << "pdftotext not installed";
  auto cell = [](const std::string& attributes, const std::string& text) {
    return "<a:tc" + attributes + "><a:txBody><a:bodyPr/><a:lstStyle/>" + Para(text) + "</a:txBody><a:tcPr/></a:tc>";
  };
  std::string t = "<p:graphicFrame><p:nvGraphicFramePr><p:cNvPr id=\"9\" name=\"Table\"/><p:cNvGraphicFramePr/><p:nvPr/>"
                  "</p:nvGraphicFramePr><p:xfrm><a:off x=\"457200\" y=\"914400\"/><a:ext cx=\"7315200\" cy=\"740664\"/>"
                  "</p:xfrm><a:graphic><a:graphicData uri=\"http://schemas.openxmlformats.org/drawingml/2006/table\"><a:tbl>"
                  "<a:tblPr/><a:tblGrid>";
  for (int c = 0; c < 4; ++c) t += "<a:gridCol w=\"1828800\"/>";
  t += "</a:tblGrid><a:tr h=\"370332\">" + cell(" gridSpan=\"2\"", "Wide") + cell(" hMerge=\"1\"", "") +
       cell("", "Third") + cell("", "Fourth") + "</a:tr><a:tr h=\"370332\">" + cell("", "One") + cell("", "Two") +
       cell("", "Three") + cell("", "Four") + "</a:tr></a:tbl></a:graphicData></a:graphic></p:graphicFrame>";
  Slide s;
  s.tree = t;
  Deck d;
  d.slides = {s};
  TempPdf file(Convert(d), "spans");
  const std::string text = file.Text(1);
  auto column_of = [&](const std::string& word) {
    const size_t at = text.find(word);
    if (at == std::string::npos) return std::string::npos;
    const size_t line = text.rfind('\n', at);
    return at - (line == std::string::npos ? 0 : line + 1);
  };
  ASSERT_NE(column_of("Fourth"), std::string::npos) << text;
  EXPECT_NEAR(static_cast<double>(column_of("Third")), static_cast<double>(column_of("Three")), 2) << text;
  EXPECT_NEAR(static_cast<double>(column_of("Fourth")), static_cast<double>(column_of("Four")), 2) << text;
}

TEST_F(PresentationConverter, EmbeddedFontsThatDoNotDecodeFallBackWithAWarning) {
  const char* font_path = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";
  if (!std::filesystem::exists(font_path)) GTEST_SKIP() << "no DejaVu Sans to stand in";
  Deck d;
  d.pres_extra = "<p:embeddedFontLst><p:embeddedFont><p:font typeface=\"Kit Face\"/><p:regular r:id=\"rIdFont\"/>"
                 "</p:embeddedFont></p:embeddedFontLst>";
  d.main_parts.push_back({"rIdFont", "/ppt/fonts/font1.fntdata", "application/x-fontdata", "not an embedded font", "font"});
  d.slides = {TextSlide("fonts")};
  const std::string bytes = Package(d);
  Layout::ConversionRunInfo info;
  PPTXFile file(std::make_unique<Filters::ExtBufInputFilter>(bytes.data(), static_cast<UInt32>(bytes.size())), nullptr);
  int asked = 0;
  std::unique_ptr<Powerpoint2FlowConverter> converter =
      file.CreateConverter(&info, [&](const std::string& face, bool, bool) -> std::shared_ptr<std::vector<UInt8>> {
        ++asked;
        EXPECT_EQ(face, "Kit Face");
        const std::string data = ReadFile(font_path);
        return std::make_shared<std::vector<UInt8>>(data.begin(), data.end());
      });
  EXPECT_EQ(asked, 4) << "a regular face alone gives all four";
  Layout::SimpleFlowDocument* doc = converter->GetRawFlowDoc();
  for (const auto& [bold, italic] : {std::pair{false, false}, {true, false}, {false, true}, {true, true}})
    EXPECT_NE(doc->GetEmbeddedFont(StringRef("Kit Face"), bold, italic), nullptr) << bold << italic;
  EXPECT_NE(Joined(info.Warnings()).find("could not be decoded"), std::string::npos) << Joined(info.Warnings());
}

TEST_F(PresentationConverter, LinksLeadToSlidePagesAndOutsideAddresses) {
  const auto linked = [](const std::string& text, const std::string& id, const std::string& action) {
    return "<a:p><a:r><a:rPr lang=\"en-US\"><a:hlinkClick r:id=\"" + id + "\"" + action + "/></a:rPr><a:t>" + text +
           "</a:t></a:r></a:p>";
  };
  Slide first;
  first.tree = Shape(2, "", Xfrm(914400, 914400, 4572000, 914400), "",
                     linked("Jump", "rIdJump", " action=\"ppaction://hlinksldjump\"") +
                         linked("Outside", "rIdWeb", "") + linked("Hidden", "rIdHidden", " action=\"ppaction://hlinksldjump\""));
  first.slide_links = {{"rIdJump", 2}, {"rIdHidden", 1}};
  first.url_links = {{"rIdWeb", "https://example.com/deck"}};
  Slide hidden = TextSlide("hidden");
  hidden.attrs = " show=\"0\"";
  Deck d;
  d.slides = {first, hidden, TextSlide("target")};
  const std::string pdf = Convert(d);
  if (st::HaveQpdf()) {
    std::string report;
    EXPECT_EQ(st::QpdfCheck(pdf, &report), 0) << report;
  }
  PDF::PDFDoc doc(pdf.data(), pdf.size());
  ASSERT_EQ(doc.GetPageCount(), 2);
  SDF::Obj* list = doc.GetPage(1).GetSDFObj()->FindObj("Annots");
  ASSERT_NE(list, nullptr);
  int to_page_two = 0, uri = 0;
  for (int i = 0; i < list->Size(); ++i) {
    SDF::Obj* annot = list->GetAt(static_cast<UInt32>(i));
    SDF::Obj* action = annot->FindObj("A");
    if (action == nullptr) continue;
    if (SDF::Obj* u = action->FindObj("URI")) {
      EXPECT_EQ(u->GetAsPDFText(), "https://example.com/deck");
      ++uri;
    } else if (SDF::Obj* dest = action->FindObj("D")) {
      ASSERT_TRUE(dest->IsArray());
      EXPECT_EQ(dest->GetAt(0)->GetObjNum(), doc.GetPage(2).GetSDFObj()->GetObjNum());
      ++to_page_two;
    }
  }
  EXPECT_EQ(to_page_two, 1) << "a link to a hidden slide leads nowhere";
  EXPECT_EQ(uri, 1);
}

TEST_F(PresentationConverter, DiagramsDrawTheirStoredDrawingInTheirFrame) {
  Slide s;
  s.tree = "<p:graphicFrame><p:nvGraphicFramePr><p:cNvPr id=\"4\" name=\"Diagram 3\"/><p:cNvGraphicFramePr/><p:nvPr/>"
           "</p:nvGraphicFramePr><p:xfrm><a:off x=\"1828800\" y=\"914400\"/><a:ext cx=\"1828800\" cy=\"914400\"/></p:xfrm>"
           "<a:graphic><a:graphicData uri=\"http://schemas.openxmlformats.org/drawingml/2006/diagram\">"
           "<dgm:relIds xmlns:dgm=\"http://schemas.openxmlformats.org/drawingml/2006/diagram\" r:dm=\"rIdDm\" r:lo=\"rIdLo\" "
           "r:qs=\"rIdQs\" r:cs=\"rIdCs\"/></a:graphicData></a:graphic></p:graphicFrame>";
  const std::string data =
      "<?xml version=\"1.0\"?><dgm:dataModel xmlns:dgm=\"http://schemas.openxmlformats.org/drawingml/2006/diagram\" "
      "xmlns:a=\"http://schemas.openxmlformats.org/drawingml/2006/main\"><dgm:ptLst/><a:extLst><a:ext uri=\"x\">"
      "<dsp:dataModelExt xmlns:dsp=\"http://schemas.microsoft.com/office/drawing/2008/diagram\" relId=\"rIdDrawing\"/>"
      "</a:ext></a:extLst></dgm:dataModel>";
  // One red box filling the frame's right half, in the frame's own units.
  const std::string drawing =
      "<?xml version=\"1.0\"?><dsp:drawing xmlns:dsp=\"http://schemas.microsoft.com/office/drawing/2008/diagram\" "
      "xmlns:a=\"http://schemas.openxmlformats.org/drawingml/2006/main\"><dsp:spTree><dsp:nvGrpSpPr><dsp:cNvPr id=\"0\" "
      "name=\"\"/><dsp:cNvGrpSpPr/></dsp:nvGrpSpPr><dsp:grpSpPr/><dsp:sp modelId=\"{1}\"><dsp:nvSpPr><dsp:cNvPr id=\"0\" "
      "name=\"\"/><dsp:cNvSpPr/></dsp:nvSpPr><dsp:spPr>" + Xfrm(914400, 0, 914400, 914400) + Solid("FF0000") +
      "</dsp:spPr></dsp:sp></dsp:spTree></dsp:drawing>";
  s.parts.push_back({"rIdDm", "/ppt/diagrams/data1.xml", "application/vnd.openxmlformats-officedocument.drawingml.diagramData+xml",
                     data, "diagramData"});
  s.parts.push_back({"rIdDrawing", "/ppt/diagrams/drawing1.xml", "application/vnd.ms-office.drawingml.diagramDrawing+xml",
                     drawing, "diagramDrawing"});
  Deck d;
  d.slides = {s};
  const testing::RenderedPage page = RenderPage(Convert(d), 1);
  EXPECT_TRUE(page.Near(252, 108, 0xFF0000, 8)) << "the drawing's box at the frame's right half";
  EXPECT_TRUE(page.Near(180, 108, 0xFFFFFF, 8)) << "the frame's left half is empty";
}

// The colour definition's "node0" text fill colours the text of every shape
// of the diagram's drawing over its style's font colour; a run's own colour
// still wins, and a definition without that colour changes nothing.
TEST_F(PresentationConverter, DiagramTextTakesTheNodeTextColourOfItsColourDefinition) {
  const auto render = [&](const std::string& node0_fill) {
    Slide s;
    s.tree = "<p:graphicFrame><p:nvGraphicFramePr><p:cNvPr id=\"4\" name=\"Diagram 3\"/><p:cNvGraphicFramePr/><p:nvPr/>"
             "</p:nvGraphicFramePr><p:xfrm><a:off x=\"0\" y=\"0\"/><a:ext cx=\"3657600\" cy=\"1828800\"/></p:xfrm>"
             "<a:graphic><a:graphicData uri=\"http://schemas.openxmlformats.org/drawingml/2006/diagram\">"
             "<dgm:relIds xmlns:dgm=\"http://schemas.openxmlformats.org/drawingml/2006/diagram\" r:dm=\"rIdDm\" "
             "r:lo=\"rIdLo\" r:qs=\"rIdQs\" r:cs=\"rIdCs\"/></a:graphicData></a:graphic></p:graphicFrame>";
    const std::string data =
        "<?xml version=\"1.0\"?><dgm:dataModel xmlns:dgm=\"http://schemas.openxmlformats.org/drawingml/2006/diagram\" "
        "xmlns:a=\"http://schemas.openxmlformats.org/drawingml/2006/main\"><dgm:ptLst/><a:extLst><a:ext uri=\"x\">"
        "<dsp:dataModelExt xmlns:dsp=\"http://schemas.microsoft.com/office/drawing/2008/diagram\" relId=\"rIdDrawing\"/>"
        "</a:ext></a:extLst></dgm:dataModel>";
    // Two text boxes side by side, 144 points each: "HHH" in the style's
    // black, "HHH" in its run's blue.
    const auto text_shape = [](Int64 x, const std::string& r_pr) {
      return "<dsp:sp modelId=\"{1}\"><dsp:nvSpPr><dsp:cNvPr id=\"0\" name=\"\"/><dsp:cNvSpPr/></dsp:nvSpPr><dsp:spPr>" +
             Xfrm(x, 0, 1828800, 1828800) + "<a:prstGeom prst=\"rect\"><a:avLst/></a:prstGeom><a:noFill/></dsp:spPr>"
             "<dsp:style><a:lnRef idx=\"0\"><a:scrgbClr r=\"0\" g=\"0\" b=\"0\"/></a:lnRef><a:fillRef idx=\"0\">"
             "<a:scrgbClr r=\"0\" g=\"0\" b=\"0\"/></a:fillRef><a:effectRef idx=\"0\"><a:scrgbClr r=\"0\" g=\"0\" "
             "b=\"0\"/></a:effectRef><a:fontRef idx=\"minor\"><a:srgbClr val=\"000000\"/></a:fontRef></dsp:style>"
             "<dsp:txBody><a:bodyPr anchor=\"ctr\"/><a:lstStyle/><a:p><a:pPr algn=\"ctr\"/><a:r><a:rPr lang=\"en-US\" "
             "sz=\"6000\" b=\"1\"" + r_pr + "</a:r></a:p></dsp:txBody></dsp:sp>";
    };
    const std::string drawing =
        "<?xml version=\"1.0\"?><dsp:drawing xmlns:dsp=\"http://schemas.microsoft.com/office/drawing/2008/diagram\" "
        "xmlns:a=\"http://schemas.openxmlformats.org/drawingml/2006/main\"><dsp:spTree><dsp:nvGrpSpPr><dsp:cNvPr id=\"0\" "
        "name=\"\"/><dsp:cNvGrpSpPr/></dsp:nvGrpSpPr><dsp:grpSpPr/>" +
        text_shape(0, "/><a:t>HHH</a:t>") +
        text_shape(1828800, "><a:solidFill><a:srgbClr val=\"0000FF\"/></a:solidFill></a:rPr><a:t>HHH</a:t>") +
        "</dsp:spTree></dsp:drawing>";
    const std::string colors =
        "<?xml version=\"1.0\"?><dgm:colorsDef xmlns:dgm=\"http://schemas.openxmlformats.org/drawingml/2006/diagram\" "
        "xmlns:a=\"http://schemas.openxmlformats.org/drawingml/2006/main\"><dgm:styleLbl name=\"node1\"><dgm:txFillClrLst>"
        "<a:srgbClr val=\"FF00FF\"/></dgm:txFillClrLst></dgm:styleLbl><dgm:styleLbl name=\"node0\"><dgm:fillClrLst/>"
        "<dgm:txFillClrLst>" + node0_fill + "</dgm:txFillClrLst></dgm:styleLbl></dgm:colorsDef>";
    s.parts.push_back({"rIdDm", "/ppt/diagrams/data1.xml",
                       "application/vnd.openxmlformats-officedocument.drawingml.diagramData+xml", data, "diagramData"});
    s.parts.push_back({"rIdDrawing", "/ppt/diagrams/drawing1.xml", "application/vnd.ms-office.drawingml.diagramDrawing+xml",
                       drawing, "diagramDrawing"});
    s.parts.push_back({"rIdCs", "/ppt/diagrams/colors1.xml",
                       "application/vnd.openxmlformats-officedocument.drawingml.diagramColors+xml", colors, "diagramColors"});
    Deck d;
    d.slides = {s};
    return RenderPage(Convert(d), 1);
  };
  // The share of the inked pixels of a box near a colour.
  const auto inked = [](const testing::RenderedPage& page, int x0, int x1, unsigned rgb) {
    int near = 0, all = 0;
    for (int y = 20; y < 124; ++y)
      for (int x = x0; x < x1; ++x) {
        if (!page.Inside(x, y) || page.Near(x, y, 0xFFFFFF, 60)) continue;
        ++all;
        near += page.Near(x, y, rgb, 60) ? 1 : 0;
      }
    return all == 0 ? 0.0 : static_cast<double>(near) / all;
  };
  const testing::RenderedPage green = render("<a:srgbClr val=\"00B050\"/>");
  EXPECT_GT(inked(green, 10, 134, 0x00B050), 0.8) << "the node text colour over the style's black";
  EXPECT_GT(inked(green, 154, 278, 0x0000FF), 0.8) << "the run's own colour";
  const testing::RenderedPage plain = render("");
  EXPECT_GT(inked(plain, 10, 134, 0x000000), 0.8) << "no node colour: the style's black";
}

TEST_F(PresentationConverter, ShapesWithTheBackgroundFillPaintTheSlidesBackground) {
  Slide s;
  s.bg = "<p:bg><p:bgPr>" + Solid("0000FF") + "<a:effectLst/></p:bgPr></p:bg>";
  std::string cover = Shape(6, "", Xfrm(914400, 914400, 914400, 914400), "<a:noFill/>");
  cover.replace(0, 6, "<p:sp useBgFill=\"1\">");
  s.tree = Shape(5, "", Xfrm(457200, 457200, 1828800, 1828800), Solid("FF0000")) + cover;
  Deck d;
  d.slides = {s};
  const testing::RenderedPage page = RenderPage(Convert(d), 1);
  EXPECT_TRUE(page.Near(108, 108, 0x0000FF, 8)) << "the covering shape paints the background";
  EXPECT_TRUE(page.Near(50, 50, 0xFF0000, 8)) << "the red shape around it";
}

TEST_F(PresentationConverter, TheWindowColoursAreWhiteAndBlackWhateverTheirLastValue) {
  Deck d;
  std::string theme = Theme();
  theme.replace(theme.find("lastClr=\"FFFFFF\""), 17, "lastClr=\"123456\"");
  theme.replace(theme.find("lastClr=\"000000\""), 17, "lastClr=\"654321\"");
  d.theme = theme;
  Slide s;
  s.tree = Shape(5, "", Xfrm(914400, 914400, 914400, 914400), "<a:solidFill><a:schemeClr val=\"tx1\"/></a:solidFill>");
  d.slides = {s};
  const testing::RenderedPage page = RenderPage(Convert(d), 1);
  EXPECT_TRUE(page.Near(20, 20, 0xFFFFFF, 4)) << "bg1 is lt1, the window colour";
  EXPECT_TRUE(page.Near(108, 108, 0x000000, 4)) << "tx1 is dk1, the window text colour";
}

TEST_F(PresentationConverter, ASlidesThemeOverrideChangesItsColoursOnly) {
  Slide with;
  with.tree = Shape(5, "", Xfrm(914400, 914400, 914400, 914400), "<a:solidFill><a:schemeClr val=\"accent1\"/></a:solidFill>");
  Slide without = with;
  std::string override_xml = Theme("00FF00");
  override_xml.replace(override_xml.find("<a:theme"), 8, "<a:themeOverride");
  override_xml.replace(override_xml.find("<a:themeElements>"), 17, "");
  override_xml.replace(override_xml.find("</a:themeElements></a:theme>"), 28, "</a:themeOverride>");
  with.parts.push_back({"rIdTo", "/ppt/theme/themeOverride1.xml",
                        "application/vnd.openxmlformats-officedocument.themeOverride+xml", override_xml, "themeOverride"});
  Deck d;
  d.slides = {with, without};
  const std::string pdf = Convert(d);
  EXPECT_TRUE(RenderPage(pdf, 1).Near(108, 108, 0x00FF00, 8)) << "the override's accent1";
  EXPECT_TRUE(RenderPage(pdf, 2).Near(108, 108, 0x4472C4, 8)) << "the theme's accent1 elsewhere";
}

TEST_F(PresentationConverter, APresentationsOwnTableStylesComeBeforeTheBuiltInOnes) {
  const auto table = [](const std::string& style) {
    std::string t = "<p:graphicFrame><p:nvGraphicFramePr><p:cNvPr id=\"9\" name=\"Table\"/><p:cNvGraphicFramePr/><p:nvPr/>"
                    "</p:nvGraphicFramePr><p:xfrm><a:off x=\"914400\" y=\"914400\"/><a:ext cx=\"1828800\" cy=\"740664\"/></p:xfrm>"
                    "<a:graphic><a:graphicData uri=\"http://schemas.openxmlformats.org/drawingml/2006/table\"><a:tbl><a:tblPr>"
                    "<a:tableStyleId>";
    t += style;
    t += "</a:tableStyleId></a:tblPr><a:tblGrid><a:gridCol w=\"1828800\"/></a:tblGrid>";
    for (int r = 0; r < 2; ++r)
      t += "<a:tr h=\"370332\"><a:tc><a:txBody><a:bodyPr/><a:lstStyle/><a:p><a:endParaRPr lang=\"en-US\"/></a:p>"
           "</a:txBody><a:tcPr/></a:tc></a:tr>";
    return t + "</a:tbl></a:graphicData></a:graphic></p:graphicFrame>";
  };
  const std::string styles =
      std::string("<?xml version=\"1.0\"?><a:tblStyleLst xmlns:a=\"http://schemas.openxmlformats.org/drawingml/2006/main\" "
                  "def=\"{5C22544A-7EE6-4342-B048-85BDC9FD1C3A}\"><a:tblStyle styleId=\"{11111111-2222-3333-4444-555555555555}\" "
                  "styleName=\"Own\"><a:wholeTbl><a:tcStyle><a:fill>") +
      Solid("00FF00") + "</a:fill></a:tcStyle></a:wholeTbl></a:tblStyle></a:tblStyleLst>";
  Slide s;
  s.tree = table("{11111111-2222-3333-4444-555555555555}");
  Deck d;
  d.slides = {s};
  d.main_parts.push_back({"rIdTs", "/ppt/tableStyles.xml", "application/vnd.openxmlformats-officedocument.presentationml.tableStyles+xml",
                          styles, "tableStyles"});
  Layout::ConversionRunInfo info;
  const testing::RenderedPage page = RenderPage(Convert(d, &info), 1);
  EXPECT_TRUE(page.Near(144, 90, 0x00FF00, 8)) << "the presentation's own style fills the cells";
  EXPECT_EQ(Joined(info.Warnings()).find("is not built in"), std::string::npos) << Joined(info.Warnings());
}

// The parts a table's flags switch on: the first and last column, the
// last row and the column bands; a style's outer edges on the table's
// outside, its inside edges between cells, a theme line by reference; and
// a cell's own lines over the style's.
TEST_F(PresentationConverter, TableStylesColourTheirColumnsRowsAndBorders) {
  // A table of four 1-inch columns and four half-inch rows at (1, 1) inch.
  const auto table = [](const std::string& flags, const std::string& style, const std::string& cell_pr = "") {
    std::string t = "<p:graphicFrame><p:nvGraphicFramePr><p:cNvPr id=\"9\" name=\"Table\"/><p:cNvGraphicFramePr/><p:nvPr/>"
                    "</p:nvGraphicFramePr><p:xfrm><a:off x=\"914400\" y=\"914400\"/><a:ext cx=\"3657600\" cy=\"1828800\"/></p:xfrm>"
                    "<a:graphic><a:graphicData uri=\"http://schemas.openxmlformats.org/drawingml/2006/table\"><a:tbl><a:tblPr " +
                    flags + "><a:tableStyleId>" + style + "</a:tableStyleId></a:tblPr><a:tblGrid>";
    for (int c = 0; c < 4; ++c) t += "<a:gridCol w=\"914400\"/>";
    t += "</a:tblGrid>";
    for (int r = 0; r < 4; ++r) {
      t += "<a:tr h=\"457200\">";
      for (int c = 0; c < 4; ++c)
        t += "<a:tc><a:txBody><a:bodyPr/><a:lstStyle/><a:p><a:endParaRPr lang=\"en-US\"/></a:p></a:txBody><a:tcPr>" +
             std::string(r == 1 && c == 1 ? cell_pr : "") + "</a:tcPr></a:tc>";
      t += "</a:tr>";
    }
    return t + "</a:tbl></a:graphicData></a:graphic></p:graphicFrame>";
  };
  const auto line = [](const char* edge, const std::string& rgb, int emu) {
    return std::string("<a:") + edge + "><a:ln w=\"" + std::to_string(emu) + "\">" + Solid(rgb) + "</a:ln></a:" + edge + ">";
  };
  const std::string styles =
      std::string("<?xml version=\"1.0\"?><a:tblStyleLst xmlns:a=\"http://schemas.openxmlformats.org/drawingml/2006/main\" "
                  "def=\"{5C22544A-7EE6-4342-B048-85BDC9FD1C3A}\"><a:tblStyle styleId=\"{11111111-2222-3333-4444-555555555555}\" "
                  "styleName=\"Own\"><a:wholeTbl><a:tcStyle><a:tcBdr>") +
      line("left", "000000", 76200) + line("right", "000000", 76200) + line("top", "000000", 76200) +
      line("bottom", "000000", 76200) +
      "<a:insideH><a:lnRef idx=\"3\"><a:srgbClr val=\"FF0000\"/></a:lnRef></a:insideH></a:tcBdr></a:tcStyle></a:wholeTbl>"
      "<a:band1V><a:tcStyle><a:fill>" + Solid("FFFF00") + "</a:fill></a:tcStyle></a:band1V>"
      "<a:lastCol><a:tcStyle><a:fill>" + Solid("00FF00") + "</a:fill></a:tcStyle></a:lastCol>"
      "<a:lastRow><a:tcStyle><a:fill>" + Solid("FF00FF") + "</a:fill></a:tcStyle></a:lastRow>"
      "</a:tblStyle><a:tblStyle styleId=\"{66666666-2222-3333-4444-555555555555}\" styleName=\"Background\">"
      "<a:tblBg><a:fillRef idx=\"2\"><a:srgbClr val=\"FF8000\"/></a:fillRef></a:tblBg>"
      "<a:firstRow><a:tcStyle><a:fill>" + Solid("0000FF") + "</a:fill></a:tcStyle></a:firstRow>"
      "</a:tblStyle></a:tblStyleLst>";
  Slide builtin;  // the accent-1 medium style: the outer columns in accent1, bold white text
  builtin.tree = table("firstRow=\"1\" firstCol=\"1\" lastCol=\"1\" bandRow=\"1\"", "{5C22544A-7EE6-4342-B048-85BDC9FD1C3A}");
  Slide own;
  own.tree = table("lastCol=\"1\" lastRow=\"1\" bandCol=\"1\"", "{11111111-2222-3333-4444-555555555555}",
                   "<a:lnB w=\"76200\">" + Solid("0000FF") + "</a:lnB>");
  Slide background;
  background.tree = table("firstRow=\"1\"", "{66666666-2222-3333-4444-555555555555}");
  Deck d;
  d.slides = {builtin, own, background};
  d.main_parts.push_back({"rIdTs", "/ppt/tableStyles.xml",
                          "application/vnd.openxmlformats-officedocument.presentationml.tableStyles+xml", styles,
                          "tableStyles"});
  Layout::ConversionRunInfo info;
  const std::string pdf = Convert(d, &info);
  ASSERT_EQ(PageCount(pdf), 3);
  const testing::RenderedPage one = RenderPage(pdf, 1);
  // Cell centres: x = 108, 180, 252, 324; y = 90, 126, 162, 198.
  EXPECT_TRUE(one.Near(108, 126, 0x4472C4, 8)) << "the first column " << std::hex << one.RGB(108, 126);
  EXPECT_TRUE(one.Near(324, 162, 0x4472C4, 8)) << "the last column " << std::hex << one.RGB(324, 162);
  EXPECT_TRUE(one.Near(180, 90, 0x4472C4, 8)) << "the header row";
  const unsigned band = one.RGB(180, 126), plain = one.RGB(180, 162);
  EXPECT_FALSE(one.Near(180, 126, 0x4472C4, 40)) << "a band is a tint, not the full colour " << std::hex << band;
  EXPECT_NE(band, plain) << "the two row bands differ";
  const testing::RenderedPage two = RenderPage(pdf, 2);
  EXPECT_TRUE(two.Near(108, 126, 0xFFFF00, 8)) << "the first column band " << std::hex << two.RGB(108, 126);
  EXPECT_TRUE(two.Near(180, 126, 0xFFFFFF, 8)) << "the second column band has no fill";
  EXPECT_TRUE(two.Near(252, 126, 0xFFFF00, 8)) << "the third column is a first band again";
  EXPECT_TRUE(two.Near(324, 126, 0x00FF00, 8)) << "the last column";
  EXPECT_TRUE(two.Near(180, 198, 0xFF00FF, 8)) << "the last row";
  // The table's outside: 6 pt black lines centred on its edges.
  EXPECT_TRUE(two.Near(73, 126, 0x000000, 40)) << "left edge " << std::hex << two.RGB(73, 126);
  EXPECT_TRUE(two.Near(180, 73, 0x000000, 40)) << "top edge " << std::hex << two.RGB(180, 73);
  EXPECT_TRUE(two.Near(359, 126, 0x000000, 40)) << "right edge " << std::hex << two.RGB(359, 126);
  EXPECT_TRUE(two.Near(180, 215, 0x000000, 40)) << "bottom edge " << std::hex << two.RGB(180, 215);
  // No outer line inside: between the first and second column.
  EXPECT_FALSE(two.Near(144, 162, 0x000000, 40)) << "no vertical line between cells";
  // Between rows 3 and 4 (y = 180) the theme's third line in red.
  EXPECT_TRUE(two.Near(216, 180, 0xFF0000, 60)) << "the inside edge by reference " << std::hex << two.RGB(216, 180);
  // The cell's own bottom line under row 2, column 2 (y = 144).
  EXPECT_TRUE(two.Near(180, 144, 0x0000FF, 60)) << "the cell's own line " << std::hex << two.RGB(180, 144);
  const testing::RenderedPage three = RenderPage(pdf, 3);
  EXPECT_TRUE(three.Near(180, 162, 0xFF8000, 8)) << "the table background under unfilled cells "
                                                 << std::hex << three.RGB(180, 162);
  EXPECT_TRUE(three.Near(180, 90, 0x0000FF, 8)) << "a filled cell over the background";
  EXPECT_TRUE(three.Near(180, 230, 0xFFFFFF, 8)) << "nothing below the table";
}

TEST_F(PresentationConverter, RunTextShowsAsWrittenInCapitalsAndWithMarkupCharacters) {
  if (!HasTool("pdftotext")) GTEST_SKIP() << "pdftotext missing";
  Slide s;
  s.tree = Shape(2, "", Xfrm(914400, 914400, 6096000, 914400), "",
                 Para("section header", "<a:rPr lang=\"en-US\" cap=\"all\"/>") + Para("as written") +
                     Para("Headers &amp; Footers &lt;here&gt;"));
  Deck d;
  d.slides = {s};
  TempPdf file(Convert(d), "caps");
  EXPECT_NE(file.Text(1).find("SECTION HEADER"), std::string::npos) << file.Text(1);
  EXPECT_NE(file.Text(1).find("as written"), std::string::npos) << file.Text(1);
  EXPECT_NE(file.Text(1).find("Headers & Footers <here>"), std::string::npos) << file.Text(1);
}

TEST_F(PresentationConverter, UnwrappedTextStaysInItsBoxWhateverItsAlignment) {
  if (!HasTool("pdftotext")) GTEST_SKIP() << "pdftotext missing";
  const std::string none = "<a:bodyPr wrap=\"none\" anchor=\"ctr\"/>";
  Slide s;
  s.tree = Shape(2, "", Xfrm(442913, 906463, 1433512, 352425), "", "<a:p><a:pPr algn=\"ctr\"/><a:r><a:t>Centred</a:t></a:r></a:p>", none) +
           Shape(3, "", Xfrm(457200, 2743200, 8229600, 2286000), "",
                 "<a:p><a:endParaRPr/></a:p><a:p><a:pPr algn=\"r\"/><a:r><a:t>Right aligned words</a:t></a:r></a:p>", none);
  Deck d;
  d.slides = {s};
  TempPdf file(Convert(d), "unwrapped");
  EXPECT_NE(file.Text(1).find("Centred"), std::string::npos) << file.Text(1);
  EXPECT_NE(file.Text(1).find("Right aligned words"), std::string::npos) << file.Text(1);
}

TEST_F(PresentationConverter, ABuiltInTableStyleFormatsItsHeaderText) {
  std::string t = "<p:graphicFrame><p:nvGraphicFramePr><p:cNvPr id=\"9\" name=\"Table\"/><p:cNvGraphicFramePr/><p:nvPr/>"
                  "</p:nvGraphicFramePr><p:xfrm><a:off x=\"914400\" y=\"914400\"/><a:ext cx=\"3657600\" cy=\"740664\"/></p:xfrm>"
                  "<a:graphic><a:graphicData uri=\"http://schemas.openxmlformats.org/drawingml/2006/table\"><a:tbl>"
                  "<a:tblPr firstRow=\"1\" bandRow=\"1\"><a:tableStyleId>{5C22544A-7EE6-4342-B048-85BDC9FD1C3A}</a:tableStyleId>"
                  "</a:tblPr><a:tblGrid><a:gridCol w=\"3657600\"/></a:tblGrid>";
  for (const char* text : {"HEADER HEADER HEADER", "body body body"})
    t += std::string("<a:tr h=\"370332\"><a:tc><a:txBody><a:bodyPr/><a:lstStyle/>") + Para(text) +
         "</a:txBody><a:tcPr/></a:tc></a:tr>";
  t += "</a:tbl></a:graphicData></a:graphic></p:graphicFrame>";
  Slide s;
  s.tree = t;
  Deck d;
  d.slides = {s};
  const testing::RenderedPage page = RenderPage(Convert(d), 1, 144);
  // The header row (72..101 pt) is accent1 with light text, no dark text.
  int light = 0, dark = 0;
  for (int y = 146; y < 200; ++y)
    for (int x = 150; x < 700; ++x) {
      const unsigned c = page.RGB(x, y);
      const int r = c >> 16, g = (c >> 8) & 0xFF, b = c & 0xFF;
      if (r > 220 && g > 220 && b > 220) ++light;
      if (r < 60 && g < 60 && b < 60) ++dark;
    }
  EXPECT_GT(light, 50) << "white header text";
  EXPECT_EQ(dark, 0) << "no black header text";
}

TEST_F(PresentationConverter, TheDefaultDocumentIsSharedAndReadOnlyAcrossThreads) {
  XML::ParserBranchBase* seen[4] = {};
  std::vector<std::thread> threads;
  for (int i = 0; i < 4; ++i)
    threads.emplace_back([&seen, i] { seen[i] = GetDefaultDocxFile().GetPartRoot(DocxFile::eStyles); });
  for (std::thread& t : threads) t.join();
  EXPECT_NE(seen[0], nullptr);
  for (int i = 1; i < 4; ++i) EXPECT_EQ(seen[i], seen[0]);
  EXPECT_EQ(&GetDefaultDocxFile(), &GetDefaultDocxFile());
}

// Metafile pictures play through the metafile player, inside their box; one
// that does not play leaves its place empty with a warning, and the slide
// goes on.
TEST_F(PresentationConverter, MetafilePicturesDrawInTheirBox) {
  const std::vector<UInt8> emf =
      testing::EmfBuilder(0, 0, 100, 100).SolidBrush(1, 0xFF0000).Rectangle(0, 0, 100, 100).Eof().Bytes();
  // The same blue square as a placeable metafile.
  const std::vector<UInt8> wmf = testing::WmfBuilder(1440, 0, 0, 100, 100)
                                     .Rec(0x020B, {0, 0})      // window origin
                                     .Rec(0x020C, {100, 100})  // window extent
                                     .Rec(0x02FC, {0, 0, 0xFF, 0})  // solid brush of 0x00FF0000
                                     .Rec(0x012D, {0})
                                     .Rec(0x041B, {100, 100, 0, 0})
                                     .Eof()
                                     .Bytes();
  std::vector<UInt8> damaged = emf;
  damaged.resize(60);
  Slide s;
  s.tree = Picture(5, "rIdEmf", 914400) + Picture(6, "rIdWmf", 2743200) + Picture(7, "rIdBad", 4572000) +
           Shape(8, "", Xfrm(6400800, 914400, 914400, 914400), Solid("00FF00"));
  s.parts.push_back({"rIdEmf", "/ppt/media/image1.emf", "image/x-emf", std::string(emf.begin(), emf.end()), "image"});
  s.parts.push_back({"rIdWmf", "/ppt/media/image2.wmf", "image/x-wmf", std::string(wmf.begin(), wmf.end()), "image"});
  s.parts.push_back(
      {"rIdBad", "/ppt/media/image3.emf", "image/x-emf", std::string(damaged.begin(), damaged.end()), "image"});
  Deck d;
  d.slides = {s};
  Layout::ConversionRunInfo info;
  const std::string pdf = Convert(d, &info);
  const testing::RenderedPage one = RenderPage(pdf, 1);
  EXPECT_TRUE(one.Near(108, 108, 0x0000FF, 24)) << "EMF " << std::hex << one.RGB(108, 108);
  EXPECT_TRUE(one.Near(74, 74, 0x0000FF, 24)) << "EMF corner " << std::hex << one.RGB(74, 74);
  EXPECT_TRUE(one.Near(68, 108, 0xFFFFFF, 8)) << "left of the EMF box";
  EXPECT_TRUE(one.Near(252, 108, 0x0000FF, 24)) << "WMF " << std::hex << one.RGB(252, 108);
  EXPECT_TRUE(one.Near(396, 108, 0xFFFFFF, 8)) << "the damaged metafile leaves its place empty";
  EXPECT_TRUE(one.Near(540, 108, 0x00FF00, 8)) << "the slide goes on";
  const std::string warnings = Joined(info.Warnings());
  EXPECT_NE(warnings.find("the metafile is damaged"), std::string::npos) << warnings;
}

// An embedded object shows the picture stored with it: the one of the
// markup-compatibility fallback when the choice (written for readers of the
// legacy drawing) has none, EMF or PNG alike. An object stored without any
// picture leaves its frame empty and says which object it is; a shape
// wrapped in markup compatibility is drawn from its choice, else from its
// fallback.
TEST_F(PresentationConverter, EmbeddedObjectsDrawTheirFallbackPictures) {
  const std::vector<UInt8> emf =
      testing::EmfBuilder(0, 0, 100, 100).SolidBrush(1, 0xFF0000).Rectangle(0, 0, 100, 100).Eof().Bytes();
  const std::string mc = "http://schemas.openxmlformats.org/markup-compatibility/2006";
  // A frame an inch square at (x, one inch) whose graphic data is `data`.
  const auto frame = [](int id, const std::string& name, long long x, const std::string& data) {
    return "<p:graphicFrame><p:nvGraphicFramePr><p:cNvPr id=\"" + std::to_string(id) + "\" name=\"" + name +
           "\"/><p:cNvGraphicFramePr/><p:nvPr/></p:nvGraphicFramePr><p:xfrm><a:off x=\"" + std::to_string(x) +
           "\" y=\"914400\"/><a:ext cx=\"914400\" cy=\"914400\"/></p:xfrm><a:graphic><a:graphicData "
           "uri=\"http://schemas.openxmlformats.org/presentationml/2006/ole\">" + data +
           "</a:graphicData></a:graphic></p:graphicFrame>";
  };
  const auto ole = [](const std::string& embed, long long x) {
    std::string o = "<p:oleObj name=\"Worksheet\" r:id=\"rIdBin\" imgW=\"914400\" imgH=\"914400\" progId=\"Excel.Sheet.12\">"
                    "<p:embed/>";
    if (!embed.empty())
      o += "<p:pic><p:nvPicPr><p:cNvPr id=\"0\" name=\"\"/><p:cNvPicPr/><p:nvPr/></p:nvPicPr><p:blipFill><a:blip r:embed=\"" +
           embed + "\"/><a:stretch><a:fillRect/></a:stretch></p:blipFill><p:spPr>" + Xfrm(x, 914400, 914400, 914400) +
           "</p:spPr></p:pic>";
    return o + "</p:oleObj>";
  };
  const auto alternate = [&](const std::string& choice, const std::string& fallback) {
    return "<mc:AlternateContent xmlns:mc=\"" + mc + "\"><mc:Choice xmlns:v=\"urn:schemas-microsoft-com:vml\" "
           "Requires=\"v\">" + choice + "</mc:Choice><mc:Fallback>" + fallback + "</mc:Fallback></mc:AlternateContent>";
  };
  const std::string choice_ole =
      "<p:oleObj spid=\"_x0000_s1026\" name=\"Worksheet\" r:id=\"rIdBin\" imgW=\"914400\" imgH=\"914400\" "
      "progId=\"Excel.Sheet.12\"><p:embed/></p:oleObj>";
  Slide s;
  s.tree = frame(5, "Chart EMF", 914400, alternate(choice_ole, ole("rIdEmf", 914400))) +
           frame(6, "Logo PNG", 2743200, alternate(choice_ole, ole("rIdPng", 2743200))) +
           frame(7, "Direct", 4572000, ole("rIdPng", 4572000)) +
           frame(8, "Bare Object", 6400800, alternate(choice_ole, ole("", 6400800))) +
           frame(12, "Legacy Icon", 914400 * 6, "<p:oleObj spid=\"_x0000_s2050\" name=\"Document\" r:id=\"rIdBin\" "
                 "progId=\"Word.Document.12\"><p:embed/></p:oleObj>") +
           alternate(Shape(9, "", Xfrm(914400, 3657600, 914400, 914400), Solid("00FF00")),
                     Picture(10, "rIdPng", 914400)) +
           "<mc:AlternateContent xmlns:mc=\"" + mc + "\"><mc:Choice Requires=\"v\"><p:unknownThing/></mc:Choice>"
           "<mc:Fallback>" + Shape(11, "", Xfrm(2743200, 3657600, 914400, 914400), Solid("0000FF")) +
           "</mc:Fallback></mc:AlternateContent>";
  s.parts.push_back({"rIdEmf", "/ppt/media/image1.emf", "image/x-emf", std::string(emf.begin(), emf.end()), "image"});
  s.parts.push_back({"rIdPng", "/ppt/media/image2.png", "image/png",
                     std::string(reinterpret_cast<const char*>(kPng), sizeof kPng), "image"});
  s.parts.push_back({"rIdBin", "/ppt/embeddings/oleObject1.bin", "application/vnd.openxmlformats-officedocument.oleObject",
                     std::string(16, '\0'), "oleObject"});
  // An older writer's only picture of an object: in the slide's legacy
  // drawing, under the shape the object names.
  const std::string vml =
      "<xml xmlns:v=\"urn:schemas-microsoft-com:vml\" xmlns:o=\"urn:schemas-microsoft-com:office:office\">"
      "<v:shape id=\"_x0000_s2050\" style=\"position:absolute\"><v:imagedata o:relid=\"rIdIcon\" o:title=\"\"/>"
      "</v:shape></xml>";
  s.parts.push_back({"rIdVml", "/ppt/drawings/vmlDrawing1.vml", "application/vnd.openxmlformats-officedocument.vmlDrawing",
                     vml, "vmlDrawing"});
  s.nested_parts.push_back(
      {"/ppt/drawings/vmlDrawing1.vml", {"rIdIcon", "/ppt/media/image3.emf", "image/x-emf", std::string(emf.begin(), emf.end()), "image"}});
  Deck d;
  d.slides = {s};
  Layout::ConversionRunInfo info;
  const std::string pdf = Convert(d, &info);
  const testing::RenderedPage one = RenderPage(pdf, 1);
  const std::string warnings = Joined(info.Warnings());
  EXPECT_TRUE(one.Near(108, 108, 0x0000FF, 24)) << "the EMF fallback " << warnings;
  EXPECT_TRUE(one.Near(252, 108, 0xFF0000, 24)) << "the PNG fallback " << warnings;
  EXPECT_TRUE(one.Near(396, 108, 0xFF0000, 24)) << "a direct object's picture " << warnings;
  EXPECT_TRUE(one.Near(540, 108, 0xFFFFFF, 8)) << "the object without a picture leaves its frame empty";
  EXPECT_TRUE(one.Near(468, 108, 0x0000FF, 24)) << "the legacy drawing's picture " << warnings;
  EXPECT_TRUE(one.Near(108, 324, 0x00FF00, 8)) << "the choice's shape, not also the fallback's picture";
  EXPECT_TRUE(one.Near(252, 324, 0x0000FF, 8)) << "the fallback when the choice gives nothing";
  EXPECT_EQ(warnings.find("\"Chart EMF\" has no fallback picture"), std::string::npos) << warnings;
  EXPECT_EQ(warnings.find("\"Logo PNG\" has no fallback picture"), std::string::npos) << warnings;
  EXPECT_NE(warnings.find("Embedded object \"Bare Object\" has no fallback picture; its frame is left empty (program Excel.Sheet.12)"),
            std::string::npos)
      << warnings;
}

// Letters outlined before a metafile do not outline the metafile's own
// text: a form takes the page's text rendering mode, so the picture is drawn
// with it reset (read back with pdftoppm, which keeps that state in forms).
TEST_F(PresentationConverter, OutlinedTextBeforeAMetafileLeavesItsTextFilled) {
  if (!testing::HasTool("pdftoppm")) GTEST_SKIP() << "pdftoppm is not installed";
  // Black text, 80 units high, in a metafile of 200 x 100.
  const std::vector<UInt8> emf = testing::EmfBuilder(0, 0, 200, 100)
                                     .FontW(2, "Liberation Sans", -80)
                                     .TextOut(5, 5, "HHH")
                                     .Eof()
                                     .Bytes();
  Slide s;
  s.tree = Shape(2, "", Xfrm(914400, 3657600, 4572000, 914400), "",
                 Para("Outlined", "<a:rPr lang=\"en-US\" sz=\"3600\"><a:ln w=\"63500\"><a:solidFill><a:srgbClr "
                                  "val=\"0000FF\"/></a:solidFill></a:ln></a:rPr>")) +
           Picture(3, "rIdEmf", 914400);
  s.parts.push_back({"rIdEmf", "/ppt/media/image1.emf", "image/x-emf", std::string(emf.begin(), emf.end()), "image"});
  Deck d;
  d.slides = {s};
  const std::string path = SDF::savetest::TempPath("outline-then-metafile.pdf");
  SDF::savetest::WriteFile(path, Convert(d));
  testing::RunCommand("pdftoppm -r 72 -f 1 -l 1 -png -singlefile '" + path + "' '" + path + "' 2>/dev/null");
  const readback::Image image = readback::ReadPng(path + ".png");
  std::filesystem::remove(path + ".png");
  ASSERT_TRUE(image.ok);
  // Pixels near `rgb` in a rectangle.
  const auto count = [&image](unsigned rgb, int x0, int y0, int x1, int y1, int tolerance) {
    int n = 0;
    for (int y = y0; y < y1 && y < static_cast<int>(image.height); ++y)
      for (int x = x0; x < x1 && x < static_cast<int>(image.width); ++x) {
        const uint8_t* p = image.At(static_cast<uint32_t>(x), static_cast<uint32_t>(y));
        n += std::abs(p[0] - static_cast<int>((rgb >> 16) & 0xFF)) <= tolerance &&
             std::abs(p[1] - static_cast<int>((rgb >> 8) & 0xFF)) <= tolerance &&
             std::abs(p[2] - static_cast<int>(rgb & 0xFF)) <= tolerance;
      }
    return n;
  };
  // The picture's inch square from (72, 72): black letters, no blue.
  EXPECT_EQ(count(0x0000FF, 60, 60, 160, 160, 80), 0) << "the metafile's text took the outline";
  EXPECT_GT(count(0x000000, 72, 72, 144, 144, 60), 20) << "the metafile's text";
  EXPECT_GT(count(0x0000FF, 72, 288, 400, 360, 80), 20) << "the outlined letters";
}

// A duotone maps each pixel's luminance between its two colours, a grey
// scale makes it that grey; a picture that is not decoded for recolouring
// (a metafile) is drawn as it is.
TEST_F(PresentationConverter, ColourEffectsRecolourPicturesByLuminance) {
  const std::vector<UInt8> emf =
      testing::EmfBuilder(0, 0, 100, 100).SolidBrush(1, 0xFF0000).Rectangle(0, 0, 100, 100).Eof().Bytes();
  const std::string duotone = "<a:duotone><a:prstClr val=\"black\"/><a:srgbClr val=\"00FF00\"/></a:duotone>";
  Slide s;
  s.tree = Picture(5, "rIdImg", 914400, duotone) + Picture(6, "rIdImg", 2743200) + Picture(7, "rIdEmf", 4572000, duotone) +
           Picture(8, "rIdImg", 6400800, "<a:grayscl/>");
  s.parts.push_back({"rIdImg", "/ppt/media/image1.png", "image/png", std::string(reinterpret_cast<const char*>(kPng), sizeof kPng), "image"});
  s.parts.push_back({"rIdEmf", "/ppt/media/image2.emf", "image/x-emf", std::string(emf.begin(), emf.end()), "image"});
  Deck d;
  d.slides = {s};
  Layout::ConversionRunInfo info;
  const std::string pdf = Convert(d, &info);
  const testing::RenderedPage one = RenderPage(pdf, 1);
  // Red has a luminance of 0.299: that far from black to green.
  EXPECT_TRUE(one.Near(108, 108, 0x004C00, 12)) << std::hex << one.RGB(108, 108);
  EXPECT_TRUE(one.Near(252, 108, 0xFF0000, 24)) << "the same picture without the effect";
  EXPECT_TRUE(one.Near(396, 108, 0x0000FF, 24)) << "the metafile, uncoloured";
  EXPECT_TRUE(one.Near(540, 108, 0x4C4C4C, 12)) << "grey scale " << std::hex << one.RGB(540, 108);
  const std::string warnings = Joined(info.Warnings());
  EXPECT_NE(warnings.find("duotone"), std::string::npos) << warnings;
}

// The other effects on the same red picture: a threshold above red's
// lightness (0.5) makes it black, half brightness lifts it to FF8080, a
// colour change makes it blue or, to a transparent colour, shows the slide.
TEST_F(PresentationConverter, BiLevelLuminanceAndColourChangeRecolourPictures) {
  const std::string bilevel = "<a:biLevel thresh=\"60000\"/>";
  const std::string lum = "<a:lum bright=\"50000\"/>";
  const std::string to_blue =
      "<a:clrChange><a:clrFrom><a:srgbClr val=\"FF0000\"/></a:clrFrom><a:clrTo><a:srgbClr val=\"0000FF\"/></a:clrTo></a:clrChange>";
  const std::string to_clear =
      "<a:clrChange><a:clrFrom><a:srgbClr val=\"FF0000\"/></a:clrFrom><a:clrTo><a:srgbClr val=\"FF0000\"><a:alpha val=\"0\"/>"
      "</a:srgbClr></a:clrTo></a:clrChange>";
  Slide s;
  s.tree = Picture(5, "rIdImg", 914400, bilevel) + Picture(6, "rIdImg", 2743200, lum) +
           Picture(7, "rIdImg", 4572000, to_blue) + Picture(8, "rIdImg", 6400800, to_clear);
  s.parts.push_back({"rIdImg", "/ppt/media/image1.png", "image/png", std::string(reinterpret_cast<const char*>(kPng), sizeof kPng), "image"});
  Deck d;
  d.slides = {s};
  const testing::RenderedPage one = RenderPage(Convert(d, nullptr), 1);
  EXPECT_TRUE(one.Near(108, 108, 0x000000, 12)) << "bi-level " << std::hex << one.RGB(108, 108);
  EXPECT_TRUE(one.Near(252, 108, 0xFF8080, 12)) << "brightness " << std::hex << one.RGB(252, 108);
  EXPECT_TRUE(one.Near(396, 108, 0x0000FF, 12)) << "changed " << std::hex << one.RGB(396, 108);
  EXPECT_TRUE(one.Near(540, 108, 0xFFFFFF, 12)) << "changed to clear " << std::hex << one.RGB(540, 108);
}

TEST(PictureEffects, MappingsFollowTheirFormulasAndKeys) {
  const auto mapped = [](const iColorMapping& m, std::array<UInt8, 4> px) {
    m.Apply(px.data());
    return px;
  };
  using Px = std::array<UInt8, 4>;
  EXPECT_EQ(mapped(BiLevelMapping(0.5f), Px{255, 0, 0, 200}), (Px{0, 0, 0, 200})) << "lightness 0.5 is not above 0.5";
  EXPECT_EQ(mapped(BiLevelMapping(0.49f), Px{255, 0, 0, 200}), (Px{255, 255, 255, 200}));
  EXPECT_EQ(mapped(LuminanceMapping(0, 0), Px{10, 100, 200, 255}), (Px{10, 100, 200, 255})) << "no change at 0 and 0";
  EXPECT_EQ(mapped(LuminanceMapping(-1, 0), Px{240, 250, 250, 255}), (Px{240, 250, 250, 255})) << "very light pixels stay";
  EXPECT_EQ(mapped(LuminanceMapping(0, -1), Px{0, 50, 200, 255}), (Px{128, 128, 128, 255})) << "no contrast is grey";
  EXPECT_EQ(mapped(ChangeColorMapping(0xFFFFFFFFu, 0x00FFFFFFu), Px{250, 250, 250, 255}), (Px{255, 255, 255, 0}));
  EXPECT_EQ(mapped(ChangeColorMapping(0xFFFFFFFFu, 0x00FFFFFFu), Px{245, 250, 250, 255}), (Px{245, 250, 250, 255}))
      << "a distance of 10 is not within";
  EXPECT_TRUE(ChangeColorMapping(0xFFFFFFFFu, 0x00FFFFFFu).CanMakeTransparent());
  EXPECT_EQ(BiLevelMapping(0.5f).Describe(), "_xbil/0.500000");
  EXPECT_EQ(LuminanceMapping(0, 0).Describe(), "_xlum/0.000000/0.000000");
  EXPECT_EQ(ChangeColorMapping(0xFFFFFFFFu, 0x00FFFFFFu).Describe(), "_xch/4294967295/16777215");
}

}  // namespace
}  // namespace OOXML
}  // namespace kyv
