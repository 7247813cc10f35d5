// Every corpus file that opens is saved linearised, with cross-reference
// streams and with classic tables; each output must re-open with the same
// pages and boxes, and qpdf must accept its linearisation.
#include <gtest/gtest.h>

#include <sys/wait.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <set>
#include <string>
#include <tuple>
#include <vector>

#include "Common/Exception.h"
#include "Common/UString.h"
#include "SDF/DocImpl.h"
#include "SDF/Indirect.h"
#include "SDF/Name.h"
#include "SDF/Obj.h"
#include "SDF/SDFDoc.h"
#include "SaveTestSupport.h"
#include "support/CorpusManifest.h"

namespace kyv {
namespace SDF {
namespace {

// Each page's MediaBox (inherited ones included), in page order.
std::vector<std::vector<double>> PageBoxes(SDFDoc& doc) {
  std::vector<std::vector<double>> boxes;
  // The limit keeps a page tree that never reports its end from looping forever; normally the loop
  // stops at the first page number that is not found.
  for (Int32 n = 1; n <= 100000; ++n) {
    Obj* page = nullptr;
    // The call gets its own copy, so it cannot disturb the loop counter.
    Int32 number = n;
    try {
      if (!doc.GetImpl()->GetPageObj(page, number)) break;
    } catch (const Common::Exception&) {
      // A page that cannot be read ends the list, and the pages before it are still compared.
      break;
    }
    Obj* box = nullptr;
    Obj* node = page;
    // Climbs from the page through its parents and stops at the nearest box. The depth limit ends
    // the walk when a damaged file's Parent links form a circle.
    for (int depth = 0; node && node->IsDict() && depth < 64 && !box; ++depth) {
      box = node->FindObj("MediaBox");
      node = node->FindObj("Parent");
    }
    std::vector<double> values;
    if (box && box->IsArray()) {
      for (int i = 0; i < box->Size(); ++i) {
        Obj* v = box->GetAt(i);
        // A missing or non-numeric item gets a value far from any real coordinate, so it matches
        // only another such item.
        values.push_back(v && v->IsNumber() ? v->GetNumber() : -1e9);
      }
    }
    // A page without a box is saved with the letter size.
    if (values.empty()) values = {0, 0, 612, 792};
    boxes.push_back(values);
  }
  return boxes;
}

int QpdfLinCheck(const std::string& bytes, const std::string& password, std::string* report) {
  // Numbers the temporary files so that successive calls in one process do not share a name.
  static int counter = 0;
  const std::string path = savetest::TempPath("lincorpus-" + std::to_string(counter++) + ".pdf");
  const std::string out = path + ".txt";
  savetest::WriteFile(path, bytes);
  std::string cmd = "qpdf";
  if (!password.empty()) cmd += " --password=" + password;
  cmd += " --check-linearization '" + path + "' >'" + out + "' 2>&1";
  // Standard output and errors go into the same file, so the report holds warnings as well as
  // results.
  const int status = std::system(cmd.c_str());
  *report = savetest::ReadFile(out);
  std::remove(path.c_str());
  std::remove(out.c_str());
  // Returns qpdf's own exit code, or -1 if the shell did not end normally.
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// Saved numbers keep six significant digits.
bool SameBoxes(const std::vector<std::vector<double>>& a, const std::vector<std::vector<double>>& b) {
  // Page count, page order and the order of the numbers in a box all have to agree. The tolerance
  // covers rounding: 1234.567 saved as 1234.57 differs by 0.003 and passes, while 612 against
  // 612.02 does not.
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    if (a[i].size() != b[i].size()) return false;
    for (size_t k = 0; k < a[i].size(); ++k) {
      if (std::fabs(a[i][k] - b[i][k]) > 0.01) return false;
    }
  }
  return true;
}

// The warnings of a qpdf report that are neither conventions this writer
// follows on purpose (shared-object sets that qpdf counts otherwise) nor
// faults the input already had. Page object counts must agree.
std::string UnexpectedWarnings(const std::string& report, const std::string& input_report) {
  static const char* const kConventions[] = {
      "has shared identifier entries",
      "in hint table but not computed list", "in computed list but not hint table"};
  std::string left;
  size_t start = 0;
  while (start < report.size()) {
    size_t end = report.find('\n', start);
    // The last line may lack a newline; it then runs to the end of the report, and the step past
    // it ends the loop.
    if (end == std::string::npos) end = report.size();
    const std::string line = report.substr(start, end - start);
    start = end + 1;
    // Only warning lines are collected. Errors show in the exit code, which the caller judges
    // separately.
    if (line.rfind("WARNING", 0) != 0) continue;
    bool expected = false;
    for (const char* c : kConventions) expected = expected || line.find(c) != std::string::npos;
    // The text after the last ": " is the finding itself, without file or offset.
    const size_t colon = line.rfind(": ");
    // For "WARNING: a.pdf: bad entry" this leaves "bad entry", which can be found in the input's
    // report although the file name there is different.
    const std::string finding = colon == std::string::npos ? line : line.substr(colon + 2);
    if (!expected && input_report.find(finding) == std::string::npos) left += line + "\n";
  }
  return left;
}

// Images and embedded font programs: what a page's section holds after its
// contents.
bool IsHeavyObject(Obj* value) {
  // A Subtype name decides alone, so a form stream is light whatever else it holds. Without one,
  // Length1 marks an embedded font program.
  if (!value || !value->IsStream()) return false;
  Obj* subtype = value->FindObj("Subtype");
  if (subtype && subtype->IsName()) {
    for (const char* name : {"Image", "Type1C", "CIDFontType0C", "OpenType"}) {
      if (std::strcmp(subtype->GetName(), name) == 0) return true;
    }
    return false;
  }
  return value->FindObj("Length1") != nullptr;
}

// The indirect objects `start` reaches, pages left out; with `skip_heavy`
// heavy objects are neither listed nor entered.
std::set<Indirect*> Reached(Obj* start, bool skip_heavy) {
  std::set<Indirect*> found;
  // An explicit stack replaces recursion, so deeply nested input cannot exhaust the call stack.
  // Each item carries its nesting depth, and those beyond 64 are dropped.
  std::vector<std::pair<Obj*, int>> stack{{start, 0}};
  while (!stack.empty()) {
    auto [obj, depth] = stack.back();
    stack.pop_back();
    if (!obj || depth > 64) continue;
    Obj* value = obj;
    if (obj->IsIndirect()) {
      Indirect* ind = obj->GetIndirect();
      // Free entries and entries that fail to parse are passed over, since a damaged reference
      // should not end the walk for the rest.
      if (ind->IsFree()) continue;
      try {
        value = ind->GetRefObj();
      } catch (const Common::Exception&) {
        continue;
      }
      // Page tree nodes are neither listed nor entered. Otherwise a link back to a page, such as
      // an annotation's, would pull in the objects of other pages.
      if (!value || (value->IsDict() && value->FindObj("Type") && value->FindObj("Type")->IsName() &&
                     (std::strcmp(value->FindObj("Type")->GetName(), "Page") == 0 ||
                      std::strcmp(value->FindObj("Type")->GetName(), "Pages") == 0))) {
        continue;
      }
      if (skip_heavy && IsHeavyObject(value)) continue;
      // Listing an entry also marks it as visited, which ends reference cycles and keeps shared
      // objects from being walked twice.
      if (!found.insert(ind).second) continue;
    }
    if (value->IsArray()) {
      for (int i = 0; i < value->Size(); ++i) stack.push_back({value->GetAt(i), depth + 1});
    } else if (value->IsDict() || value->IsStream()) {
      // For a stream this walks its dictionary, so objects named there, such as a soft mask, are
      // reached too.
      for (auto it = value->DictBegin(); it != value->DictEnd(); ++it) stack.push_back({it->second, depth + 1});
    }
  }
  return found;
}

// In a file written with classic tables, each page's section holds the
// light objects its resources reach before its contents, and its images and
// font programs after them. Returns what is out of order.
std::string PageOrderFaults(SDFDoc& doc, const std::string& file) {
  std::vector<Obj*> pages;
  for (Int32 n = 1; n <= 100000; ++n) {
    Obj* page = nullptr;
    Int32 number = n;
    try {
      if (!doc.GetImpl()->GetPageObj(page, number)) break;
    } catch (const Common::Exception&) {
      break;
    }
    // A page held directly has no offset of its own, so sections cannot be told apart and the
    // whole check is given up without a fault.
    if (!page || !page->IsIndirect()) return {};
    pages.push_back(page);
  }
  // Entries that are not plain in-use ones get 0. As a section excludes its own start, an offset
  // of 0 lies in none of them.
  auto offset_of = [](Indirect* e) { return e->GetField1() == Indirect::kEntryInUse ? e->GetOffset() : 0; };
  std::vector<UInt64> starts;
  for (Obj* page : pages) starts.push_back(offset_of(page->GetIndirect()));
  std::sort(starts.begin(), starts.end());
  // The E entry of the linearisation dictionary gives the end of the first page's section. If it
  // is absent the end is 0, and nothing counts as inside that section.
  const size_t e = file.find("/E ");
  const UInt64 first_end = e == std::string::npos ? 0 : std::stoull(file.substr(e + 3, 20));
  std::string faults;
  for (size_t p = 0; p < pages.size(); ++p) {
    // A section ends where the next page's begins (the first page's at E);
    // the last page's end is not known, so it is not checked.
    const UInt64 begin = offset_of(pages[p]->GetIndirect());
    UInt64 end = p == 0 ? first_end : 0;
    if (p != 0) {
      // With starts at 100, 500 and 900, the page at 500 ends at 900, and the page at 900 has no
      // successor and is skipped.
      auto next = std::upper_bound(starts.begin(), starts.end(), begin);
      if (next == starts.end()) continue;
      end = *next;
    }
    auto in_section = [&](Indirect* x) {
      const UInt64 at = offset_of(x);
      return at > begin && at < end;
    };
    // Objects reached through annotations or article beads are exempt from the contents and
    // heavy-object checks, because their place in the section is not set by the page's resources.
    const std::set<Indirect*> early = [&] {
      std::set<Indirect*> s = Reached(pages[p]->FindObj("Annots"), false);
      const std::set<Indirect*> b = Reached(pages[p]->FindObj("B"), false);
      s.insert(b.begin(), b.end());
      return s;
    }();
    const std::set<Indirect*> light = Reached(pages[p]->FindObj("Resources"), true);
    const std::set<Indirect*> contents = Reached(pages[p]->FindObj("Contents"), false);
    // Starts as an empty range, with the highest possible first offset and a last offset of 0, so
    // any content object narrows it.
    UInt64 first_content = ~UInt64(0), last_content = 0;
    for (Indirect* c : contents) {
      if (!in_section(c) || light.count(c) || early.count(c)) continue;
      first_content = std::min(first_content, offset_of(c));
      last_content = std::max(last_content, offset_of(c));
    }
    // Still 0 means that no content object of its own lies in this section, so there is nothing to
    // order against.
    if (last_content == 0) continue;
    for (Indirect* l : light) {
      // Light objects must precede the first content object. With contents at 1200 and 1500, a
      // light object at 1000 is fine and one at 1300 is a fault.
      if (in_section(l) && !contents.count(l) && offset_of(l) > first_content) {
        faults += " page " + std::to_string(p + 1) + ": light object " + std::to_string(l->GetObjNum()) +
                  " after the contents;";
      }
    }
    // The second walk includes heavy objects, which must follow the last content object: with
    // contents at 1200 and 1500, an image at 1400 is a fault and one at 1600 is not.
    for (Indirect* h : Reached(pages[p]->FindObj("Resources"), false)) {
      if (!in_section(h) || early.count(h) || !IsHeavyObject(h->GetRefObj())) continue;
      if (offset_of(h) < last_content) {
        faults += " page " + std::to_string(p + 1) + ": heavy object " + std::to_string(h->GetObjNum()) +
                  " before the contents;";
      }
    }
  }
  return faults;
}

// One way of saving. The name becomes part of the generated test name, so it may hold only
// letters, digits and underscores.
struct Mode {
  const char* name;
  UInt32 flags;
};

// Splits the corpus so that the groups can run as separate tests. The same number has to be used
// for picking a group and for listing the groups, or some files would be left out.
constexpr int kFileGroups = 8;

class LinearizedCorpusTest : public ::testing::TestWithParam<std::tuple<Mode, int>> {};

// Problems are gathered per file and reported together at the end, so one bad file does not hide
// the results of the others.
TEST_P(LinearizedCorpusTest, EveryOpenedFileSavesLinearised) {
  const std::vector<testing::CorpusFile> all = testing::ReadCorpusManifest();
  if (all.empty()) GTEST_SKIP() << "no corpus at " << KYV_CORPUS_DIR;
  const std::vector<testing::CorpusFile> files =
      testing::CorpusGroup(all, std::get<1>(GetParam()), kFileGroups);
  const Mode mode = std::get<0>(GetParam());
  const bool have_qpdf = savetest::HaveQpdf();
  int saved = 0;
  std::vector<std::string> failures;
  for (const testing::CorpusFile& file : files) {
    if (file.Has("slow")) continue;
    // Printed before the file is opened, so that after a crash the last name shown is the file
    // being worked on.
    if (std::getenv("KYV_SAVE_TRACE")) std::fprintf(stderr, "%s\n", file.file.c_str());
    const std::string input = savetest::ReadFile(file.Path());
    const std::string password = file.KnownPassword();
    RefPtr<SDFDoc> doc = savetest::OpenReadable(input, password);
    // Files that cannot be opened, have no Root or yield no pages are outside the test's claim and
    // are passed over, not failed.
    if (!doc) continue;
    Obj* trailer = doc->GetTrailer();
    if (!trailer || !trailer->FindObj("Root")) continue;
    // Taken before saving, so the comparison does not depend on anything the save may do to the
    // open document.
    const std::vector<std::vector<double>> boxes = PageBoxes(*doc);
    if (boxes.empty()) continue;
    const std::string where = file.file + " (" + mode.name + "): ";
    std::string out;
    try {
      out = savetest::SaveToString(*doc, mode.flags, "%PDF-1.7");
    } catch (const Common::Exception& e) {
      failures.push_back(where + "save failed: " + e.GetMessage());
      continue;
    }
    // Counts every output that was written, including those that fail a later check.
    ++saved;
    RefPtr<SDFDoc> reread = savetest::OpenReadable(out, password);
    if (!reread) {
      failures.push_back(where + "output does not re-open");
      continue;
    }
    if (reread->HasRepairedXRef()) failures.push_back(where + "output needed repair");
    if (!SameBoxes(PageBoxes(*reread), boxes)) failures.push_back(where + "pages or boxes differ");
    // The order check relies on file offsets, which objects packed into object streams do not
    // have, so it runs only for classic tables.
    if (mode.flags & SDFDoc::e_classic_xref) {
      const std::string order = PageOrderFaults(*reread, out);
      if (!order.empty()) failures.push_back(where + "page order:" + order.substr(0, 400));
    }
    // The prime data lies where the linearisation dictionary says, and is
    // the catalog's prime stream.
    {
      const std::string head = out.substr(0, 2048);
      // The numbers 14 and 13 below are the lengths of the two keys with their slash and trailing
      // space, which puts the parse on the first digit.
      const size_t s = head.find("/__kyvPrStart ");
      const size_t z = head.find("/__kyvPrSize ");
      const unsigned long long start = s == std::string::npos ? 0 : std::stoull(head.substr(s + 14));
      const unsigned long long size = z == std::string::npos ? 0 : std::stoull(head.substr(z + 13));
      // The range is tested before the text because compare() throws when its start lies beyond
      // the end of the string. The ten characters are the opening of the expected JSON.
      if (start == 0 || size == 0 || start + size > out.size() ||
          out.compare(static_cast<size_t>(start), 10, "{\"pages\":[") != 0) {
        failures.push_back(where + "no prime data");
      }
    }
    if (have_qpdf && file.file != "pdfium-bug_555784.pdf") {
      std::string report;
      const int verdict = QpdfLinCheck(out, password, &report);
      std::string input_report;
      // The input is checked only if the output drew a complaint, to learn which findings it
      // already had; a clean verdict saves the extra run.
      if (verdict != 0) QpdfLinCheck(input, password, &input_report);
      const std::string left = UnexpectedWarnings(report, input_report);
      // qpdf's own reading of a damaged input (one it warns about) can
      // disagree with ours; there only errors count.
      const bool damaged = verdict == 3 && !left.empty() &&
                           savetest::QpdfCheck(input, nullptr, password) != 0;
      if (damaged) std::printf("  (damaged input) %s%s", where.c_str(), left.c_str());
      // qpdf exits with 3 when it has warnings but no errors. So 3 with nothing left over passes,
      // 3 with a leftover finding fails unless the input is damaged, and 2 fails in any case.
      if (verdict != 0 && !damaged && (verdict != 3 || !left.empty())) {
        failures.push_back(where + "qpdf " + std::to_string(verdict) + ": " + left.substr(0, 400));
      }
    }
  }
  std::printf("saved %d linearised outputs; %zu failures\n", saved, failures.size());
  for (const std::string& f : failures) std::printf("  %s\n", f.c_str());
  EXPECT_TRUE(failures.empty());
}

// Crosses both ways of saving with the file groups. Group 3 in classic mode, for instance, is
// named classic_files3, so a failing part can be run alone by name.
INSTANTIATE_TEST_SUITE_P(
    Modes, LinearizedCorpusTest,
    ::testing::Combine(::testing::Values(Mode{"streams", UInt32(SDFDoc::e_linearize)},
                                         Mode{"classic", UInt32(SDFDoc::e_linearize |
                                                                SDFDoc::e_classic_xref)}),
                       ::testing::ValuesIn(testing::CorpusGroupNumbers(kFileGroups))),
    [](const ::testing::TestParamInfo<std::tuple<Mode, int>>& info) {
      return std::string(std::get<0>(info.param).name) + "_files" +
             std::to_string(std::get<1>(info.param));
    });

}  // namespace
}  // namespace SDF
}  // namespace kyv
