// Damaged documents keep what is sound: a stray token costs one entry of a
// dictionary, a cut file keeps the pages written before the cut, a few
// corrupted bytes cost the object they hit, and an encryption dictionary that
// cannot be read is reported as such rather than as a missing password.
#include <gtest/gtest.h>

#include <fstream>
#include <iostream>
#include <iterator>
#include <string>
#include <vector>

#include "Common/Exception.h"
#include "PDF/PDFDoc.h"
#include "PDF/Page.h"
#include "SDF/Indirect.h"
#include "SDF/Name.h"
#include "SDF/Obj.h"
#include "support/CorpusManifest.h"
#include "support/PdfText.h"

namespace kyv {
namespace PDF {
namespace {

constexpr int kPages = 10;

// A page whose width is 100 + its number, so each page can be told apart.
std::string PageObject(int page, const std::string& before_type = "") {
  return "<< " + before_type + "/Type /Page /Parent 2 0 R /MediaBox [0 0 " + std::to_string(100 + page) +
         " 100] /Contents " + std::to_string(4 + 2 * page) + " 0 R >>";
}

// Catalog, page tree, then each page followed by its content stream; the
// cross-reference table and trailer come last. `page_dict` may replace the
// dictionary of one page.
std::string Document(int odd_page = -1, const std::string& odd_dict = "") {
  std::vector<std::string> objects{"<< /Type /Catalog /Pages 2 0 R >>"};
  std::string kids;
  for (int i = 0; i < kPages; ++i) kids += std::to_string(3 + 2 * i) + " 0 R ";
  objects.push_back("<< /Type /Pages /Kids [" + kids + "] /Count " + std::to_string(kPages) + " >>");
  for (int i = 0; i < kPages; ++i) {
    objects.push_back(i == odd_page ? odd_dict : PageObject(i));
    const std::string content = "0 0 1 rg 10 10 50 50 re f % page " + std::to_string(i) + std::string(200, ' ');
    objects.push_back("<< /Length " + std::to_string(content.size()) + " >>\nstream\n" + content + "\nendstream");
  }
  return testing::PdfFromObjects(objects);
}

// The page widths the document shows, in page order; -1 for a page that
// fails to load.
std::vector<int> PageWidths(const std::string& file) {
  std::vector<int> widths;
  PDFDoc doc(file.data(), file.size());
  EXPECT_TRUE(doc.InitSecurityHandler());
  const Int32 count = doc.GetPageCount();
  for (Int32 i = 1; i <= count; ++i) {
    try {
      widths.push_back(static_cast<int>(doc.GetPage(i).GetPageWidth()));
    } catch (const Common::Exception& e) {
      widths.push_back(-1);
    }
  }
  return widths;
}

std::vector<int> AllWidths() {
  std::vector<int> widths;
  for (int i = 0; i < kPages; ++i) widths.push_back(100 + i);
  return widths;
}

TEST(DamagedDocument, AStrayTokenInADictionaryLosesOnlyItself) {
  struct Case {
    const char* name;
    std::string dict;
  };
  const std::vector<Case> cases{
      {"word before the first key", PageObject(3, "x")},
      {"number before the first key", PageObject(3, "7 ")},
      {"string before the first key", PageObject(3, "(junk) ")},
      {"word between pairs",
       "<< /Type /Page /Parent 2 0 R junk /MediaBox [0 0 103 100] /Contents 10 0 R >>"},
      {"number between pairs",
       "<< /Type /Page /Parent 2 0 R 12 /MediaBox [0 0 103 100] /Contents 10 0 R >>"},
      {"closing bracket between pairs",
       "<< /Type /Page ] /Parent 2 0 R /MediaBox [0 0 103 100] /Contents 10 0 R >>"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(PageWidths(Document(3, c.dict)), AllWidths());
  }
}

TEST(DamagedDocument, StrayTokensInASoundDictionaryKeepEveryOtherPair) {
  const std::string file = testing::PdfFromObjects(
      {"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
       "<< 5 /Type /Page x /Parent 2 0 R (s) /MediaBox [0 0 300 200] 9 9 /Rotate 90 /Stray >>"});
  PDFDoc doc(file.data(), file.size());
  ASSERT_TRUE(doc.InitSecurityHandler());
  ASSERT_EQ(doc.GetPageCount(), 1);
  SDF::Obj* page = doc.GetPage(1).GetSDFObj();
  EXPECT_STREQ(page->FindObj("Type")->GetName(), "Page");
  EXPECT_EQ(page->FindObj("Rotate")->GetNumber(), 90);
  EXPECT_EQ(page->FindObj("Stray"), nullptr);  // a key without a value
  ASSERT_TRUE(page->FindObj("MediaBox") && page->FindObj("MediaBox")->IsArray());
  EXPECT_EQ(page->FindObj("MediaBox")->GetAt(2)->GetNumber(), 300);
  EXPECT_EQ(doc.GetPage(1).GetPageWidth(), 200);  // turned a quarter
}

TEST(DamagedDocument, APageWhoseParentIsLostInheritsNothing) {
  // Parent names an object the file does not have, and the page has no box
  // of its own: it takes the default box instead of failing.
  const std::string file = testing::PdfFromObjects(
      {"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
       "<< /Type /Page /Parent 9 0 R /Rotate 0 >>"});
  PDFDoc doc(file.data(), file.size());
  ASSERT_TRUE(doc.InitSecurityHandler());
  ASSERT_EQ(doc.GetPageCount(), 1);
  EXPECT_EQ(doc.GetPage(1).GetPageWidth(), 612);
}

TEST(DamagedDocument, ACutFileKeepsEveryPageWrittenBeforeTheCut) {
  const std::string whole = Document();
  for (int percent : {30, 50, 70, 90}) {
    SCOPED_TRACE(percent);
    const size_t cut = whole.size() * static_cast<size_t>(percent) / 100;
    // A page is kept when its page object ends before the cut (its content
    // may be cut short).
    std::vector<int> expected;
    for (int i = 0; i < kPages; ++i) {
      const size_t page = whole.find("/MediaBox [0 0 " + std::to_string(100 + i) + " ");
      if (whole.find("endobj", page) + 6 <= cut) expected.push_back(100 + i);
    }
    ASSERT_FALSE(expected.empty());
    // The tree still names the pages after the cut: they stay in their
    // places as blank pages, and no kept page moves.
    const std::vector<int> widths = PageWidths(whole.substr(0, cut));
    ASSERT_EQ(widths.size(), static_cast<size_t>(kPages));
    EXPECT_EQ(std::vector<int>(widths.begin(), widths.begin() + static_cast<long>(expected.size())), expected);
    for (size_t i = expected.size(); i < widths.size(); ++i) EXPECT_EQ(widths[i], 612) << i;
  }
}

TEST(DamagedDocument, AFewCorruptedBytesCostOnlyThePageTheyHit) {
  const std::string whole = Document();
  const size_t page5 = whole.find("/MediaBox [0 0 105 100]");
  ASSERT_NE(page5, std::string::npos);
  struct Case {
    const char* name;
    size_t at;
    std::string bytes;
  };
  const size_t header5 = whole.rfind(" 0 obj", page5);
  const std::vector<Case> cases{
      {"unbalanced string in a dictionary", page5, "(((("},
      {"binary bytes in a dictionary", page5, std::string("\x00\xff\x01>", 4)},
      {"object header destroyed", header5 - 2, "@@@@@@@@"},
      {"a closing parenthesis", page5 + 3, ")"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string damaged = whole;
    damaged.replace(c.at, c.bytes.size(), c.bytes);
    const std::vector<int> widths = PageWidths(damaged);
    // Every page the damage did not touch is there, in its place; the hit
    // page fails alone (or loads what it could).
    ASSERT_EQ(widths.size(), static_cast<size_t>(kPages));
    for (int i = 0; i < kPages; ++i) {
      if (i != 5) {
        EXPECT_EQ(widths[static_cast<size_t>(i)], 100 + i) << i;
      }
    }
  }
}

TEST(DamagedDocument, AnEncryptionDictionaryThatCannotBeReadIsNotAPasswordQuestion) {
  const std::string sound = Document();
  const std::vector<std::string> dictionaries{
      "<< /Filter /Standard /V 1 /R 2 >>",                                    // no O, U or P
      "<< /Filter /Standard /V 9 /R 9 /O <00> /U <00> /P -4 >>",              // no such algorithm
      "<< /Filter /Standard /V 1 /R 2 /Length 128 /O <00> /U <00> /P -4 >>",  // impossible key length
      "<< /Filter /Standard /V 2 /R 42 /O <00> /U <00> /P -4 >>",             // no such revision
      "<< /Filter /NoSuchHandler /V 1 >>",
  };
  for (const std::string& encrypt : dictionaries) {
    SCOPED_TRACE(encrypt);
    std::string file = sound;
    const size_t root = file.rfind("/Root 1 0 R");
    file.insert(root, "/Encrypt " + encrypt + " /ID [<0123456789ABCDEF0123456789ABCDEF> <00>] ");
    PDFDoc doc(file.data(), file.size());
    try {
      doc.InitSecurityHandler();
      ADD_FAILURE() << "no error";
    } catch (const Common::Exception& e) {
      EXPECT_EQ(std::string(e.GetMessage()).rfind("The document's encryption is not supported or is damaged: ", 0),
                0u)
          << e.GetMessage();
    }
  }
  // A reference to an object the file does not have is no encryption.
  std::string dangling = sound;
  dangling.insert(dangling.rfind("/Root 1 0 R"), "/Encrypt 99 0 R ");
  PDFDoc doc(dangling.data(), dangling.size());
  EXPECT_TRUE(doc.InitSecurityHandler());
  EXPECT_EQ(doc.GetPageCount(), kPages);
}

// Real files cut at 70 %: each opens, and a file whose first page object lies
// before the cut still shows that page.
TEST(DamagedDocument, CorpusFilesCutShortKeepTheirFirstPage) {
  const auto rows = kyv::testing::ReadCorpusManifest();
  if (rows.empty()) GTEST_SKIP() << kyv::testing::CorpusMissingReason();
  int checked = 0, kept = 0;
  for (const auto& row : rows) {
    if (row.Damaged() || row.Has("fuzzed") || row.Has("slow") || !row.KnownPassword().empty() ||
        row.password == "?")
      continue;
    std::ifstream in(row.Path(), std::ios::binary);
    const std::string whole((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (whole.empty() || whole.size() > (2u << 20)) continue;
    const size_t cut = whole.size() * 7 / 10;
    // Where the original's first page object starts, when it has an offset.
    double width = 0;
    UInt64 offset = ~UInt64(0);
    try {
      PDFDoc doc(whole.data(), whole.size());
      if (!doc.InitSecurityHandler() || doc.GetPageCount() < 1) continue;
      SDF::Obj* page = doc.GetPage(1).GetSDFObj();
      const SDF::Indirect* entry = page ? page->GetIndirect() : nullptr;
      if (entry == nullptr || entry->GetField1() != SDF::Indirect::kEntryInUse) continue;
      offset = entry->GetOffset();
      width = doc.GetPage(1).GetPageWidth();
    } catch (const Common::Exception&) {
      continue;
    }
    if (offset + 200 > cut) continue;
    ++checked;
    const std::string part = whole.substr(0, cut);
    try {
      PDFDoc doc(part.data(), part.size());
      if (!doc.InitSecurityHandler()) {
        ADD_FAILURE() << row.file << ": the cut file asks for a password";
        continue;
      }
      const Int32 count = doc.GetPageCount();
      bool found = false;
      for (Int32 i = 1; i <= count && i <= 50 && !found; ++i) {
        try {
          found = doc.GetPage(i).GetPageWidth() == width;
        } catch (const Common::Exception&) {
        }
      }
      if (found) {
        ++kept;
      } else {
        ADD_FAILURE() << row.file << ": the first page is lost (" << count << " pages)";
      }
    } catch (const Common::Exception& e) {
      ADD_FAILURE() << row.file << ": " << e.GetMessage();
    }
  }
  std::cout << checked << " files cut at 70 %, " << kept << " kept their first page\n";
  EXPECT_GT(checked, 0);
}

}  // namespace
}  // namespace PDF
}  // namespace kyv
