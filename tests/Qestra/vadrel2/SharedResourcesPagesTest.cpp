// Pages that share one resources dictionary: the paragraph styles a
// replace writes for a page are named as they are when that page is
// replaced alone, whatever the pages written before it put into the
// dictionary they share.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "Qestra/global/ErrorRecord.h"
#include "Qestra/vadrel2/Find.h"
#include "Qestra/vadrel2/GalleySession.h"
#include "Qestra/vadrel2/Replace.h"
#include "Qestra/xqd/xqd.h"
#include "Qestra/xqd/xqdoc.h"
#include "Qestra/xqd/xqobj-tovalis.h"
#include "Qestra/xqd/xqpage.h"
#include "Qestra/xqd/xqreplace.h"
#include "SDF/Name.h"
#include "SDF/Obj.h"
#include "support/PdfText.h"

namespace kyv::Qestra {
namespace shared_resources_pages_test {

std::string Stream(const std::string& data) {
  return "<< /Length " + std::to_string(data.size()) + " >>\nstream\n" + data + "\nendstream";
}

// Two pages of two paragraphs each (a heading-sized line over body lines),
// both pages on one resources object.
std::string SharedResourcesPdf() {
  const std::string content =
      "BT /F1 11 Tf 72 700 Td 14 TL (the first line of the page runs on here) Tj T* "
      "(and the second line of the page too) Tj ET\n"
      "BT /F1 11 Tf 72 600 Td 14 TL (another paragraph with the word) Tj T* (and its last line) Tj ET\n";
  return kyv::testing::PdfFromObjects(
      {"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R 4 0 R] /Count 2 >>",
       "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents 6 0 R /Resources 5 0 R >>",
       "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents 7 0 R /Resources 5 0 R >>",
       "<< /Font << /F1 8 0 R >> >>", Stream(content), Stream(content),
       "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>"});
}

std::string TempPath(const std::string& name) {
  return ::testing::TempDir() + std::to_string(::getpid()) + "_" + name;
}

// "the" replaced on pages first..last (from 0) and the file saved.
int ReplaceRange(const std::string& in, const std::string& out, int first, int last) {
  GalleySession s;
  if (int rc = s.Open(in)) return rc;
  YzvFind* find = yzvFindCreate(s.doc, u"the", 0, 1);
  if (!find) return -1;
  yzvFindSetRange(find, first, last);
  xqReplaceInfo* info = xqReplaceInfoCreate();
  xqReplaceInfoSetText(info, u"THE longer word");
  info->neverUndone = true;
  int rc = yzvReplaceAllLeaving(find, info, YzvLeftPages::kWriteForSave);
  const int changed = xqReplaceInfoChangeCount(info);
  xqReplaceInfoFree(info);
  yzvFindFree(find);
  if (!rc && changed == 0) rc = -2;
  if (!rc) rc = yzvSaveDocumentAs(s.doc, out, true);
  return rc;
}

// The paragraph style names of the page's own in its resources.
std::set<std::string> OwnParaNames(const std::string& pdf, int index) {
  std::set<std::string> names;
  XQDoc* doc = xqDocOpen(pdf.c_str());
  if (!doc) return names;
  XQPage* page = xqDocGetPage(doc, index);
  SDF::Obj* resources = page ? xqDictFind(xqPageGetDict(page), "Resources") : nullptr;
  SDF::Obj* para = resources && xqObjIsKind(resources, 1) ? xqDictFind(resources, "Para") : nullptr;
  const std::string own = "Para" + std::to_string(index + 1) + "-";
  if (para && xqObjIsKind(para, 1)) {
    for (auto it = para->DictBegin(); it != para->DictEnd(); ++it) {
      const char* key = it->first->GetName();
      if (std::strncmp(key, own.c_str(), own.size()) == 0) names.insert(key);
    }
  }
  if (page) xqPageRelease(page);
  xqDocFree(doc);
  return names;
}

TEST(SharedResourcesPages, APageNamesItsParagraphStylesAsWhenReplacedAlone) {
  ASSERT_EQ(xqdInit(), 0);
  const std::string in = TempPath("shared_resources.pdf");
  {
    FILE* f = std::fopen(in.c_str(), "wb");
    ASSERT_NE(f, nullptr);
    const std::string bytes = SharedResourcesPdf();
    std::fwrite(bytes.data(), 1, bytes.size(), f);
    std::fclose(f);
  }
  const std::string both = TempPath("shared_resources_both.pdf"), alone = TempPath("shared_resources_alone.pdf");
  ASSERT_EQ(ReplaceRange(in, both, 0, 1), 0) << yzvErrorMessage();
  ASSERT_EQ(ReplaceRange(in, alone, 1, 1), 0) << yzvErrorMessage();
  const std::set<std::string> after_first = OwnParaNames(both, 1), by_itself = OwnParaNames(alone, 1);
  // The first page wrote its styles into the dictionary the pages share;
  // the second names its own from 1 all the same, none taken from the first.
  EXPECT_FALSE(OwnParaNames(both, 0).empty());
  ASSERT_FALSE(by_itself.empty());
  EXPECT_EQ(by_itself.count("Para2-1"), 1u);
  EXPECT_EQ(after_first, by_itself);
  for (const std::string& path : {in, both, alone}) std::remove(path.c_str());
}

}  // namespace shared_resources_pages_test
}  // namespace kyv::Qestra
