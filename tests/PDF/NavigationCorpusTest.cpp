// Real files against qpdf: the destination page of every outline item and
// the page-label ranges (first index and style) must agree with
// `qpdf --json`, and the PDF input detection must agree with a plain look at
// each file's head and tail.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <iostream>
#include <iterator>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "Common/Exception.h"
#include "Common/JsonReader.h"
#include "Common/StringRef.h"
#include "Common/UString.h"
#include "Filters/ExtBufInputFilter.h"
#include "PDF/Action.h"
#include "PDF/Bookmark.h"
#include "PDF/Destination.h"
#include "PDF/PDFDoc.h"
#include "PDF/PDFInputDetection.h"
#include "SDF/NNTreeIterator.h"
#include "SDF/Name.h"
#include "SDF/NumberTree.h"
#include "SDF/Obj.h"
#include "support/CorpusManifest.h"

namespace kyv {
namespace PDF {
namespace {

using Row = kyv::testing::CorpusFile;

// Outline items and label entries are capped so that a hostile file cannot
// make the comparison itself run away.
constexpr size_t kMaxItems = 20000;

// Asks qpdf for just the three sections compared here and returns its standard output. The exit
// status is not looked at, so output that came with warnings is still used. A pipe that cannot be
// opened gives an empty string, which the test passes over.
std::string RunQpdf(const Row& row) {
  std::string cmd = "qpdf --json --json-key=pages --json-key=outlines --json-key=pagelabels";
  if (!row.KnownPassword().empty()) cmd += " '--password=" + row.KnownPassword() + "'";
  cmd += " '" + row.Path() + "' 2>/dev/null";
  std::string out;
  if (FILE* p = popen(cmd.c_str(), "r")) {
    char buf[65536];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
    pclose(p);
  }
  return out;
}

// qpdf's page objects ("3 0 R") by their 1-based position.
std::map<std::string, Int32> QpdfPages(const JsonNode* pages) {
  std::map<std::string, Int32> out;
  JsonReader list(pages);
  for (UInt32 i = 0; i < list.GetRootSize(); ++i) {
    JsonTypedValue page;
    StringRef ref;
    if (list.GetAt(i, page) == kJsonObject && JsonReader(page.Node()).GetString("object", ref)) {
      // The index is 0-based and the stored position 1-based, so the first page gets 1. With
      // emplace, an object listed twice keeps its first position.
      out.emplace(ref.ToStdString(), Int32(i + 1));
    }
  }
  return out;
}

// qpdf gives no page for a destination written as a dictionary with D; its
// page is then read from the D array's first element and qpdf's page list.
Int32 PageOfDictionaryDest(JsonReader& item, const std::map<std::string, Int32>& pages) {
  // With dest {"/D": ["3 0 R", "/Fit"]} and "3 0 R" first in the page list, the result is 1. A
  // missing member, an unexpected type or an unlisted page gives 0, the same value as an item with
  // no destination.
  JsonTypedValue dest, d, first;
  if (item.GetMember("dest", dest) != kJsonObject) return 0;
  if (JsonReader(dest.Node()).GetMember("/D", d) != kJsonArray) return 0;
  if (JsonReader(d.Node()).GetAt(0, first) != kJsonString) return 0;
  auto found = pages.find(first.String().ToStdString());
  return found == pages.end() ? 0 : found->second;
}

// qpdf's outline walk, depth first: the 1-based destination page or 0.
void QpdfOutlines(const JsonNode* items, const std::map<std::string, Int32>& pages,
                  std::vector<Int32>& out) {
  JsonReader list(items);
  // The recursion shares one output vector, so the cap counts the items of the whole tree and not
  // those of one level.
  for (UInt32 i = 0; i < list.GetRootSize() && out.size() < kMaxItems; ++i) {
    JsonTypedValue item;
    if (list.GetAt(i, item) != kJsonObject) continue;
    JsonReader obj(item.Node());
    JsonTypedValue page;
    obj.GetMember("destpageposfrom1", page);
    // One entry is pushed for each item object, even when its page is unknown, because the two
    // walks are later compared position by position.
    out.push_back(page.Type() == kJsonNumber ? Int32(page.Number()) : PageOfDictionaryDest(obj, pages));
    JsonTypedValue kids;
    if (obj.GetMember("kids", kids) == kJsonArray) QpdfOutlines(kids.Node(), pages, out);
  }
}

std::vector<std::pair<Int32, std::string>> QpdfLabels(const JsonNode* labels) {
  std::vector<std::pair<Int32, std::string>> out;
  JsonReader list(labels);
  for (UInt32 i = 0; i < list.GetRootSize() && out.size() < kMaxItems; ++i) {
    JsonTypedValue entry;
    if (list.GetAt(i, entry) != kJsonObject) continue;
    JsonReader obj(entry.Node());
    // OurLabels also uses -1 for a key that is not a number, so both lists mark such entries
    // alike.
    Int32 index = -1;
    obj.GetInt("index", index);
    JsonTypedValue label;
    std::string style;
    if (obj.GetMember("label", label) == kJsonObject) {
      StringRef s;
      // qpdf writes the style as a name with its slash, while OurLabels yields the bare name: "/D"
      // has to become "D" before the two can be equal.
      if (JsonReader(label.Node()).GetString("/S", s)) style = s.ToStdString().substr(1);
    }
    out.emplace_back(index, style);
  }
  return out;
}

// Our outline walk, depth first, with the page number of each destination.
void OurOutlines(SDF::Obj* first, const std::map<const SDF::Obj*, Int32>& page_numbers,
                 std::vector<Int32>& out, std::set<const SDF::Obj*>& seen) {
  for (SDF::Obj* item = first; item && out.size() < kMaxItems;
       item = IMPL_KYV_BookmarkGetNext(item)) {
    // The set is shared by all levels of the recursion, so a Next or First link that leads back to
    // an item already visited ends that chain instead of looping.
    if (!seen.insert(item->GetDirect(true)).second) break;
    Int32 number = 0;
    try {
      // An action or destination that throws costs only this item its page: the number stays 0 and
      // the item is still pushed below, which keeps later positions aligned with qpdf's.
      SDF::Obj* dest = Action(IMPL_KYV_BookmarkGetAction(item)).GetDest();
      if (IMPL_KYV_DestinationIsValid(dest)) {
        SDF::Obj* page = IMPL_KYV_DestinationGetPage(dest);
        // The map is keyed by the direct page object, so the reference has to be resolved here in
        // the same way as when the map was filled. A pointer to the indirect object would not be
        // found.
        auto found = page ? page_numbers.find(page->GetDirect(true)) : page_numbers.end();
        if (found != page_numbers.end()) number = found->second;
      }
    } catch (const Common::Exception&) {
    }
    // The parent goes in before its children, the same order as in QpdfOutlines.
    out.push_back(number);
    OurOutlines(IMPL_KYV_BookmarkGetFirstChild(item), page_numbers, out, seen);
  }
}

std::vector<std::pair<Int32, std::string>> OurLabels(PDFDoc& doc) {
  std::vector<std::pair<Int32, std::string>> out;
  SDF::Obj* labels = doc.GetRoot() ? doc.GetRoot()->FindObj("PageLabels") : nullptr;
  if (!labels || !labels->IsDict()) return out;
  const SDF::NTreeNode end = SDF::NTreeNode::MakeEnd();
  for (SDF::NTreeNode pos = SDF::NumberTree(labels).GetIterator(); pos != end && out.size() < kMaxItems;
       ++pos) {
    SDF::Obj* key = pos.Key();
    SDF::Obj* value = pos.Value();
    SDF::Obj* s = value && value->IsDict() ? value->FindObj("S") : nullptr;
    // A range without an S name gets an empty style, which is also what QpdfLabels leaves when the
    // label has no /S.
    out.emplace_back(key && key->IsNumber() ? Int32(key->GetNumber()) : -1,
                     s && s->IsName() ? s->GetName() : "");
  }
  return out;
}

// Shows at most the first 12 numbers, so a difference further along is reported without being
// visible in the message.
std::string Describe(const std::vector<Int32>& v) {
  std::string s;
  for (size_t i = 0; i < v.size() && i < 12; ++i) s += std::to_string(v[i]) + " ";
  return s + (v.size() > 12 ? "..." : "");
}

// Ranges print as index/style, for example "0/r 4/D ", and a range without a style as "0/ ".
std::string Describe(const std::vector<std::pair<Int32, std::string>>& v) {
  std::string s;
  for (const auto& [k, style] : v) s += std::to_string(k) + "/" + style + " ";
  return s;
}

TEST(NavigationCorpusTest, OutlineDestinationsAndPageLabelsAgreeWithQpdf) {
  KYV_REQUIRE_CORPUS();
  if (std::system("qpdf --version >/dev/null 2>&1") != 0) GTEST_SKIP() << "qpdf is not installed";
  size_t compared = 0, items = 0, labels = 0;
  std::vector<std::string> failures;
  for (const Row& row : kyv::testing::ReadCorpusManifest()) {
    if (row.Has("slow")) continue;
    const std::string json = RunQpdf(row);
    JsonReader reader{StringRef(json.c_str())};
    // Without a usable JSON object from qpdf there is nothing to compare with, so the file is left
    // out of the counts as well.
    if (json.empty() || reader.HasParseError() || !reader.IsRootObject()) continue;
    std::vector<Int32> theirs_outlines;
    std::vector<std::pair<Int32, std::string>> theirs_labels;
    JsonTypedValue v;
    std::map<std::string, Int32> pages;
    if (reader.GetMember("pages", v) == kJsonArray) pages = QpdfPages(v.Node());
    if (reader.GetMember("outlines", v) == kJsonArray) QpdfOutlines(v.Node(), pages, theirs_outlines);
    if (reader.GetMember("pagelabels", v) == kJsonArray) theirs_labels = QpdfLabels(v.Node());

    std::vector<Int32> ours_outlines;
    std::vector<std::pair<Int32, std::string>> ours_labels;
    try {
      PDFDoc doc(row.Path().c_str());
      bool readable = doc.InitSecurityHandler();
      // The manifest's password is tried only after opening without one has failed. A file that
      // stays unreadable is skipped, not reported.
      if (!readable && !row.KnownPassword().empty()) {
        readable = doc.InitStdSecurityHandler(UString(StringRef(row.KnownPassword().c_str())));
      }
      if (!readable) continue;
      std::map<const SDF::Obj*, Int32> page_numbers;
      Int32 n = 0;
      for (PageIterator it = doc.PageBegin(), end = doc.PageEnd(); it != end; it.Next()) {
        // The number goes up even when the page object is already in the map: an object standing
        // first and third keeps 1, and the page after it still gets 4.
        page_numbers.emplace(it.Current().GetSDFObj()->GetDirect(true), ++n);
      }
      std::set<const SDF::Obj*> seen;
      OurOutlines(IMPL_KYV_PDFDocGetFirstBookmark(doc.GetSDFDoc()), page_numbers, ours_outlines,
                  seen);
      ours_labels = OurLabels(doc);
    } catch (const Common::Exception& e) {
      // An exception counts as a failure only when qpdf found outlines or labels in the file. If
      // it found none, there was nothing to miss.
      if (!theirs_outlines.empty() || !theirs_labels.empty()) {
        failures.push_back(row.file + ": threw " + e.GetMessage());
      }
      continue;
    }
    // Reached only when both sides gave a result, so the printed totals cover files that were
    // really compared.
    ++compared;
    items += ours_outlines.size();
    labels += ours_labels.size();
    std::string diff;
    if (ours_outlines != theirs_outlines) {
      diff += " outlines ours [" + Describe(ours_outlines) + "] qpdf [" + Describe(theirs_outlines) + "]";
    }
    if (ours_labels != theirs_labels) {
      diff += " labels ours [" + Describe(ours_labels) + "] qpdf [" + Describe(theirs_labels) + "]";
    }
    if (!diff.empty()) failures.push_back(row.file + ":" + diff);
  }
  std::cout << "compared " << compared << " files, " << items << " outline items, " << labels
            << " label ranges\n";
  // Failures are collected and raised after the summary, so one bad file does not keep the others
  // from being compared.
  for (const std::string& f : failures) ADD_FAILURE() << f;
}

TEST(NavigationCorpusTest, InputDetectionFollowsHeadAndTail) {
  KYV_REQUIRE_CORPUS();
  size_t checked = 0;
  for (const Row& row : kyv::testing::ReadCorpusManifest()) {
    std::ifstream in(row.Path(), std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // The filter takes its length as a UInt32, and a larger size would be cut by the cast below.
    if (bytes.size() >= 0xFFFFFFFFull) continue;
    const std::string head = bytes.substr(0, 1024);
    // A file of 1028 bytes or fewer is its own tail. In a 2000-byte file the tail starts at offset
    // 972 and overlaps the head, which does no harm to a plain search.
    const std::string tail = bytes.size() > 1028 ? bytes.substr(bytes.size() - 1028) : bytes;
    // Either marker is enough: a file whose header is missing or lies beyond the first 1024 bytes
    // still counts when "startxref" is near its end.
    const bool expected = head.find("%PDF") != std::string::npos ||
                          tail.find("startxref") != std::string::npos;
    Filters::ExtBufInputFilter filter(bytes.data(), UInt32(bytes.size()));
    EXPECT_EQ(IsLikelyPDF(filter), expected) << row.file;
    ++checked;
  }
  std::cout << "checked " << checked << " files\n";
}

}  // namespace
}  // namespace PDF
}  // namespace kyv
