// The replace font dictionary (chains, cycles, the substitution file) and
// formatted fragments flattened into text and run formats, with style
// values bounded by their fields.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Qestra/global/Ezxml.h"
#include "Qestra/xqd/xqdoc.h"
#include "Qestra/xqd/xqfragment.h"
#include "Qestra/xqd/xqreplacedict.h"
#include "XqdFixture.h"

namespace kyv::Qestra {
namespace {

using test::MakePdf;
using test::Stream;
using test::WriteTemp;
using test::XqdTest;

class ReplaceDictTest : public XqdTest {
protected:
  void SetUp() override {
    XqdTest::SetUp();
    path = WriteTemp("xqd_replacedict.pdf",
                     MakePdf({"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
                              "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] /Contents 4 0 R >>",
                              Stream("")}));
    doc = xqDocOpen(path.c_str());
    ASSERT_NE(doc, nullptr);
  }
  void TearDown() override {
    xqDocFree(doc);
    XqdTest::TearDown();
  }
  std::string path;
  XQDoc* doc = nullptr;
};

TEST_F(ReplaceDictTest, ChainsResolveCyclesStopAndTheFileIsRead) {
  ASSERT_EQ(xqReplaceDictLoadText(doc,
                                  "% Times -> Ignored\n"
                                  "  Arial   ->   Helvetica  \n"
                                  "Helvetica -> Liberation Sans\n"
                                  "no arrow here\n"
                                  "A->B\nB->A\n"),
            0);
  std::string uid = "x";
  EXPECT_EQ(xqReplaceDictLookup(doc, "Arial", &uid), "Liberation Sans");
  EXPECT_EQ(uid, "");
  EXPECT_EQ(xqReplaceDictLookup(doc, "Times", nullptr), "");
  // A cycle stops after five links, on the fifth link's name.
  EXPECT_EQ(xqReplaceDictLookup(doc, "A", nullptr), "B");
  ASSERT_EQ(xqReplaceDictAdd(doc, "Arial", "Courier", "ABC123"), 0);
  EXPECT_EQ(xqReplaceDictLookup(doc, "Arial", &uid), "Courier");
  EXPECT_EQ(uid, "ABC123");
  bool has_uid = true;
  EXPECT_EQ(xqReplaceDictHas(doc, "Helvetica", &has_uid), 1);
  EXPECT_FALSE(has_uid);
  EXPECT_EQ(xqReplaceDictHas(doc, "Nothing", nullptr), 0);
  EXPECT_EQ(xqReplaceDictSubstituteAll(doc), 0);
  ASSERT_EQ(xqReplaceDictSetSubstituteAll(doc), 0);
  EXPECT_EQ(xqReplaceDictSubstituteAll(doc), 1);
  EXPECT_EQ(xqReplaceDictLoadFile(doc, "/nonexistent/subst.txt"), 5);
}

struct Parsed {
  std::string text;
  std::vector<xqRunFormat> runs;
  std::vector<std::string> warnings;
};

Parsed Flatten(const std::string& xml) {
  std::string copy = xml;
  ezxml_t root = ezxml_parse_str(copy.data(), copy.size());
  Parsed p;
  p.text = xqFragmentToText(root, &p.runs, &p.warnings);
  ezxml_free(root);
  return p;
}

TEST(FragmentTest, PiecesGetTheFormatsOfTheirElements) {
  Parsed p = Flatten("<Text>a<b>b<i>c</i></b></Text>");
  EXPECT_EQ(p.text, "abc");
  ASSERT_EQ(p.runs.size(), 2u);
  EXPECT_EQ(p.runs[0].start, 1);
  EXPECT_TRUE(p.runs[0].bold && !p.runs[0].italic);
  EXPECT_TRUE(p.runs[1].bold && p.runs[1].italic);
  p = Flatten("<Text><p style='font-size: 8pt;'><span style='font-size: large;'>big</span> small</p></Text>");
  ASSERT_EQ(p.runs.size(), 2u);
  EXPECT_FLOAT_EQ(p.runs[0].relativeSize, 1.29f);
  EXPECT_FLOAT_EQ(p.runs[1].size, 8.0f);
  p = Flatten("<Text><g id='12-3'>x</g><span style='color: #ff8000; text-align: justifyAll;'>y</span></Text>");
  ASSERT_EQ(p.runs.size(), 2u);
  EXPECT_EQ(p.runs[0].paragraphId, 12);
  EXPECT_EQ(p.runs[0].styleIndex, 3);
  EXPECT_EQ(p.runs[1].colour, 0xFF8000u);
  EXPECT_EQ(p.runs[1].align, 'A');
  struct {
    const char* value;
    int code;
  } aligns[] = {{"justify;", 'F'}, {"centre", 'L'}, {"center", 'C'}, {"justifyRight", 'f'}};
  for (const auto& a : aligns) {
    xqRunFormat r;
    xqFragmentParseStyle(&r, (std::string("text-align: ") + a.value).c_str(), nullptr);
    EXPECT_EQ(r.align, a.code) << a.value;
  }
  // Text directly inside an upper-case P stands between items.
  p = Flatten("<Text><P>dropped<p>kept</p></P></Text>");
  EXPECT_EQ(p.text, "kept");
}

TEST(FragmentTest, StyleValuesLongerThanTheirFieldsAreIgnoredWithAWarning) {
  const std::string long_family(600, 'F'), long_value(150, '9');
  Parsed p = Flatten("<Text><span style='font-family: " + long_family + "; align: " + long_value +
                     "; leading-mode: " + long_value + "; leading: " + long_value + ";'>x</span></Text>");
  ASSERT_EQ(p.runs.size(), 1u);
  EXPECT_TRUE(p.runs[0].family.empty());
  EXPECT_EQ(p.runs[0].align, 0);
  EXPECT_TRUE(p.runs[0].leadingMode.empty());
  EXPECT_FLOAT_EQ(p.runs[0].leading, -1);
  EXPECT_EQ(p.warnings.size(), 4u);
  p = Flatten("<Text><span style='font-family: Arial; leading-mode: Exact; leading: 14;'>x</span></Text>");
  EXPECT_EQ(p.runs[0].family, "Arial");
  EXPECT_EQ(p.runs[0].leadingMode, "Exact");
  EXPECT_FLOAT_EQ(p.runs[0].leading, 14);
  EXPECT_TRUE(p.warnings.empty());
}

}  // namespace
}  // namespace kyv::Qestra
