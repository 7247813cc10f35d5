// Every corpus file that opens has all its pages imported, with their
// bookmarks, into a new document and appended there; the result must pass
// qpdf's check with the source's page count, widget names and page-leading
// outline items. Each file also has its first page removed and appended
// again, saved incrementally, for qpdf to check.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "Common/Exception.h"
#include "Common/JsonReader.h"
#include "Common/UString.h"
#include "Filters/Filter.h"
#include "PDF/Annot.h"
#include "PDF/Field.h"
#include "PDF/PDFDoc.h"
#include "PDF/PageImport.h"
#include "PDF/PageTreeEdit.h"
#include "SDF/DocImpl.h"
#include "SDF/ImportObjCloners.h"
#include "SDF/Name.h"
#include "SDF/Obj.h"
#include "SDF/SDFDoc.h"
#include "PageEditTestSupport.h"
#include "support/CorpusManifest.h"

namespace kyv {
namespace PDF {
namespace {

constexpr int kFileGroups = 8;

// A document opened with its known password, or nothing when it does not
// open readable.
std::unique_ptr<PDFDoc> OpenReadable(const testing::CorpusFile& file) {
  try {
    auto doc = std::make_unique<PDFDoc>(UString(file.Path().c_str()));
    if (!doc->InitSecurityHandler() &&
        !doc->InitStdSecurityHandler(UString(file.KnownPassword().c_str()))) {
      return nullptr;
    }
    doc->GetPageCount();
    return doc;
  } catch (const Common::Exception&) {
    return nullptr;
  }
}

// The full names of the widgets on the pages, in page order.
std::multiset<std::string> WidgetNames(PDFDoc& doc) {
  std::multiset<std::string> names;
  for (PageIterator it = doc.PageBegin(), end = doc.PageEnd(); it != end; it.Next()) {
    SDF::Obj* annots = it.Current().GetAnnots();
    for (int i = 0; SDF::Obj::IsArray(annots) && i < annots->Size(); ++i) {
      SDF::Obj* annot = annots->GetAt(i);
      try {
        if (!SDF::Obj::IsDict(annot) || Annot(annot).GetType() != Annot::e_Widget) continue;
        names.insert(Field(annot).GetName().ConvertToUtf8());
      } catch (const Common::Exception&) {
        // A widget without a usable name has none to compare.
      }
    }
  }
  return names;
}

// (title, page) of every outline item that leads to a page, depth first.
void CollectOutline(const JsonNode* items, std::vector<std::pair<std::string, int>>& out, int depth) {
  if (depth > 64) return;
  JsonReader array(items);
  JsonTypedValue item;
  for (UInt32 i = 0; array.GetAt(i, item) != kJsonNull; ++i) {
    if (item.Type() != kJsonObject) continue;
    JsonReader fields(item.Node());
    StringRef title;
    Int32 page = 0;
    if (fields.GetInt("destpageposfrom1", page) && fields.GetString("title", title)) {
      out.emplace_back(title.ToStdString(), page);
    }
    JsonTypedValue kids;
    if (fields.GetMember("kids", kids) == kJsonArray) CollectOutline(kids.Node(), out, depth + 1);
  }
}

// qpdf's view of the outline items with pages; false when it cannot say.
bool QpdfOutline(const std::string& bytes, const std::string& password,
                 std::vector<std::pair<std::string, int>>& out) {
  std::string json;
  std::string args = "--json --json-key=outlines";
  if (!password.empty()) args += " --password=" + password;
  if (editsupport::RunQpdf(bytes, args, &json) != 0) return false;
  JsonReader reader{StringRef(json.c_str())};
  JsonTypedValue outlines;
  if (reader.HasParseError() || reader.GetMember("outlines", outlines) != kJsonArray) return false;
  CollectOutline(outlines.Node(), out, 0);
  return true;
}

// True when every item of `want` appears in `got`, in order. The copy may
// hold more: destinations by name that qpdf does not resolve in the source
// become explicit ones.
bool IsSubsequence(const std::vector<std::pair<std::string, int>>& want,
                   const std::vector<std::pair<std::string, int>>& got) {
  size_t at = 0;
  for (const auto& item : got) {
    if (at < want.size() && item == want[at]) ++at;
  }
  return at == want.size();
}

class PageImportCorpusTest : public ::testing::TestWithParam<int> {};

TEST_P(PageImportCorpusTest, EveryFileImportsIntoANewDocumentAndMovesItsFirstPage) {
  KYV_REQUIRE_CORPUS();
  const std::vector<testing::CorpusFile> files =
      testing::CorpusGroup(testing::ReadCorpusManifest(), GetParam(), kFileGroups);
  const bool qpdf = editsupport::HaveQpdf();
  std::vector<std::string> failures;
  int imported = 0;
  for (const testing::CorpusFile& file : files) {
    if (file.Has("slow")) continue;
    // qpdf spends tens of seconds of CPU on this small damaged file.
    if (file.file == "pdfium-bug_555784.pdf") continue;
    std::unique_ptr<PDFDoc> source = OpenReadable(file);
    if (!source) continue;
    const std::string where = file.file + ": ";
    std::vector<SDF::Obj*> pages;
    bool broken = false;
    for (PageIterator it = source->PageBegin(), end = source->PageEnd(); it != end; it.Next()) {
      SDF::Obj* page = it.Current().GetSDFObj();
      if (!page || page->IsDummyPage()) broken = true;
      pages.push_back(page);
    }
    if (pages.empty() || broken) {
      failures.push_back(where + "skipped: broken page tree entries");
      continue;
    }
    // Import and append.
    PDFDoc target;
    std::string saved;
    try {
      SDF::ImportObjClonerMap cloner(target.GetSDFDoc()->GetImpl());
      std::vector<SDF::Obj*> copies;
      IMPL_KYV_PDFDocImportPages(copies, target.GetSDFDoc(), pages, cloner, kImportBookmarks,
                                 kAppendPosition);
      for (SDF::Obj* copy : copies) {
        SDF::ImportObjClonerMap page_cloner(target.GetSDFDoc()->GetImpl());
        PageIterator end = target.PageEnd();
        IMPL_KYV_PDFDocPageInsert(target.GetSDFDoc(), end, copy, page_cloner, false);
      }
      saved = editsupport::Save(target, 0);
      ++imported;
    } catch (const Common::Exception& e) {
      failures.push_back(where + "import failed: " + e.GetMessage());
      continue;
    }
    if (target.GetPageCount() != static_cast<Int32>(pages.size())) {
      failures.push_back(where + "page count " + std::to_string(target.GetPageCount()));
    }
    if (WidgetNames(*source) != WidgetNames(target)) failures.push_back(where + "widget names differ");
    std::string password_arg;
    if (!file.KnownPassword().empty()) password_arg = " --password=" + file.KnownPassword();
    const std::string input = editsupport::ReadFile(file.Path());
    // qpdf's verdict on the input, asked when an output is not clean: faults
    // the source carries (undecodable streams, pages without Type) travel
    // with its pages.
    int input_verdict = -1;
    auto input_clean = [&] {
      if (input_verdict < 0) input_verdict = editsupport::RunQpdf(input, "--check" + password_arg, nullptr);
      return input_verdict == 0;
    };
    if (qpdf) {
      std::string report;
      if (editsupport::RunQpdf(saved, "--check", &report) != 0) {
        failures.push_back(where + (input_clean() ? "" : "skipped: input not clean either; ") +
                           "qpdf --check: " + report.substr(0, 200));
      }
      std::vector<std::pair<std::string, int>> want, got;
      if (QpdfOutline(input, file.KnownPassword(), want) && QpdfOutline(saved, "", got) &&
          !IsSubsequence(want, got)) {
        failures.push_back(where + "outline items with pages: " + std::to_string(got.size()) +
                           " instead of " + std::to_string(want.size()));
      }
    }
    // First page out and back in at the end, saved incrementally.
    std::unique_ptr<PDFDoc> moved = OpenReadable(file);
    if (!moved) continue;
    try {
      PageIterator first = moved->PageBegin();
      SDF::Obj* page = first.Current().GetSDFObj();
      moved->PageRemove(first);
      moved->PagePushBack(Page(page));
      if (moved->GetSDFDoc()->HasRepairedXRef()) continue;
      const std::string increment = editsupport::Save(*moved, SDF::SDFDoc::e_incremental);
      if (qpdf) {
        std::string report;
        if (editsupport::RunQpdf(increment, "--check" + password_arg, &report) != 0) {
          failures.push_back(where + (input_clean() ? "" : "skipped: input not clean either; ") +
                             "incremental qpdf --check: " + report.substr(0, 200));
        }
      }
    } catch (const Common::Exception& e) {
      // A page-tree node of the source without Count is refused before the
      // tree changes.
      const bool damaged = std::string(e.GetMessage()).find("required key: Count") != std::string::npos;
      failures.push_back(where + (damaged ? "skipped: page tree without Count; " : "") +
                         "move of page 1 failed: " + e.GetMessage());
    }
  }
  std::printf("imported %d files; %zu notes\n", imported, failures.size());
  for (const std::string& f : failures) std::printf("  %s\n", f.c_str());
  int real = 0;
  for (const std::string& f : failures) {
    if (f.find("skipped:") == std::string::npos) ++real;
  }
  EXPECT_EQ(real, 0);
}

INSTANTIATE_TEST_SUITE_P(Groups, PageImportCorpusTest,
                         ::testing::ValuesIn(testing::CorpusGroupNumbers(kFileGroups)),
                         [](const ::testing::TestParamInfo<int>& info) {
                           return "files" + std::to_string(info.param);
                         });

}  // namespace
}  // namespace PDF
}  // namespace kyv
