// Every object of the shared corpus, within a time and size budget: its
// WorkerVar form read back (through JSON text) stays deep-equal to it, its XML
// form is well-formed, the kept texts of its numbers lex to their values, and
// each file's outline walks to its end after the loop check.
#include <expat.h>
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <chrono>
#include <cmath>
#include <cstring>
#include <cstdio>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "Common/Exception.h"
#include "Common/StringStream.h"
#include "Common/WorkerVar.h"
#include "Common/WorkerVarJsonWriter.h"
#include "Filters/ExtBufInputFilter.h"
#include "Filters/FilterWriter.h"
#include "Filters/MemoryFilter.h"
#include "Filters/XMLWriter.h"
#include "PDF/Bookmark.h"
#include "PDF/PDFDoc.h"
#include "SDF/Dict.h"
#include "SDF/Indirect.h"
#include "SDF/ObjForms.h"
#include "SDF/OriginalNumberStringManager.h"
#include "SDF/Parser.h"
#include "SDF/SDFDoc.h"
#include "SDF/Str.h"
#include "SDF/Stream.h"
#include "support/CorpusManifest.h"

namespace kyv {
namespace PDF {
namespace {

// The budget keeps the test short: files above the size cap are passed over,
// objects are taken from the start of each table, and once the object budget
// is spent the remaining files are counted as not reached. It is a count, not
// a time, so every machine checks the same files.
constexpr off_t kMaxFileSize = 4 * 1024 * 1024;
constexpr UInt32 kMaxObjectsPerFile = 300;
constexpr int kObjectBudget = 40000;
// One test per group of files (each with its share of the budget), so that
// CTest runs the groups side by side.
constexpr int kFileGroups = 4;
// The XML form writes references in place, so one object's form may hold much
// of its document: it is checked for the first objects of each file only.
constexpr UInt32 kXmlObjectsPerFile = 12;
// Streams whose XML form would carry their data are written only up to this.
constexpr UInt32 kMaxXmlStream = 256 * 1024;

bool XmlParses(const SDF::Obj& obj) {
  // Room for most forms at once: this sink grows slowly once full.
  Filters::MemoryFilter sink(1 << 20, false);
  {
    Filters::FilterWriter out(sink);
    {
      Filters::XMLWriter xml(out, true, false);
      xml.StartElement("R");
      std::set<const SDF::Obj*> visited;
      obj.WriteXFDF(xml, "K", visited);
      xml.EndAllElements();
    }
    out.Flush();
  }
  XML_Parser parser = XML_ParserCreate("UTF-8");
  const bool ok = XML_Parse(parser, reinterpret_cast<const char*>(sink.GetBuffer()),
                            int(sink.GetWrittenSize()), 1) == XML_STATUS_OK;
  XML_ParserFree(parser);
  return ok;
}

// The object read back from its WorkerVar form, through JSON text.
std::string FormRoundTrip(SDF::Obj& value, SDF::SDFDoc* doc) {
  WorkerVar form;
  value.ToWorkerVar(form, nullptr);
  // JSON text reads back only containers: the form goes inside an array.
  WorkerVar wrapped = WorkerVar::NewArray();
  wrapped.Append(form);
  StdStringStream sink;
  const StringRef json = ToJSON(wrapped, sink, false);
  const char* error = nullptr;
  const WorkerVar back = WorkerVar::FromJSON(json, &error).GetAt(0);
  if (error) return std::string("JSON does not parse: ") + error;
  SDF::WorkerVarContext context{doc, 0};
  std::unique_ptr<SDF::Obj> made;
  SDF::Indirect* reference = nullptr;
  SDF::ObjFromWorkerVar(back, &context, made, reference);
  if (!made) return "the form gives no object";
  if (value.IsStream()) {
    // A stream read back points at the same bytes of the file; its data
    // cannot be read without an owner, so the dictionaries are compared.
    if (!made->IsStream()) return "a stream reads back as another kind";
    const SDF::Dict* a = static_cast<SDF::Stream&>(value).GetDict();
    const SDF::Dict* b = static_cast<SDF::Stream*>(made.get())->GetDict();
    return a->IsEqual(b, false, nullptr) ? "" : "the stream dictionary differs";
  }
  if (value.IsEqual(made.get(), false, nullptr)) return "";
  return "the form reads back different";
}

// Whether every string of the tree keeps its bytes through its text form.
// Binary strings (IDs, encrypted bytes) and UTF-8 strings do not: the form
// holds text, and text is stored back as PDFDocEncoding or UTF-16BE.
bool StringsKeepTheirBytes(const SDF::Obj* root) {
  std::vector<const SDF::Obj*> stack{root};
  size_t seen = 0;
  while (!stack.empty() && seen < 5000) {
    const SDF::Obj* node = stack.back();
    stack.pop_back();
    ++seen;
    if (!node || node->IsIndirect()) continue;
    if (node->IsString()) {
      WorkerVar form;
      node->ToWorkerVar(form, nullptr);
      // A NUL character does not survive JSON text.
      const StringRef text = form.AsStringRef();
      if (std::memchr(text.Data(), 0, text.size())) return false;
      SDF::Str back;
      back.LoadFromWorkerVar(form, nullptr);
      if (back.Size() != node->Size() ||
          (node->Size() && std::memcmp(back.GetBuffer(), node->GetBuffer(), node->Size()) != 0)) {
        return false;
      }
    } else if (node->IsArray()) {
      for (int i = 0; i < node->Size(); ++i) stack.push_back(node->GetAt(i));
    } else if (node->IsDict() || node->IsStream()) {
      for (auto it = node->DictBegin(); it != node->DictEnd(); ++it) stack.push_back(it->second);
    }
  }
  return true;
}

// The value the library's own lexer reads from a number's text (it is lenient
// with malformed numbers such as "10P1"); NaN when the text is no number.
double LexNumber(const std::string& text) {
  Filters::ExtBufInputFilter input(text.data(), static_cast<UInt32>(text.size()));
  SDF::Parser parser(nullptr, &input);
  if (!parser.GetObj()) return std::nan("");
  SDF::Obj* value = parser.GetOperandStack().BackRef();
  return value && value->IsNumber() ? value->GetNumber() : std::nan("");
}

// The direct numbers of a tree (bounded walk).
void CollectNumbers(SDF::Obj* root, std::vector<SDF::Obj*>& numbers) {
  std::vector<SDF::Obj*> stack{root};
  size_t seen = 0;
  while (!stack.empty() && seen < 5000) {
    SDF::Obj* node = stack.back();
    stack.pop_back();
    ++seen;
    if (!node || node->IsIndirect()) continue;
    if (node->IsNumber()) {
      numbers.push_back(node);
    } else if (node->IsArray()) {
      for (int i = 0; i < node->Size(); ++i) stack.push_back(node->GetAt(i));
    } else if (node->IsDict() || node->IsStream()) {
      for (auto it = node->DictBegin(); it != node->DictEnd(); ++it) stack.push_back(it->second);
    }
  }
}

class ObjFormsCorpusTest : public ::testing::TestWithParam<int> {};

TEST_P(ObjFormsCorpusTest, ObjectFormsRoundTripWriteXmlKeepNumberTextAndOutlinesEnd) {
  const auto all = kyv::testing::ReadCorpusManifest();
  if (all.empty()) GTEST_SKIP() << kyv::testing::CorpusMissingReason();
  const auto rows = kyv::testing::CorpusGroup(all, GetParam(), kFileGroups);
  const auto start = std::chrono::steady_clock::now();
  int files = 0, too_large = 0, not_reached = 0, objects = 0, outline_items = 0;
  int numbers_kept = 0, strings_recoded = 0, xml_too_large = 0;
  std::chrono::steady_clock::duration t_form{}, t_xml{}, t_numbers{};
  std::vector<std::string> failures, damaged;
  for (const auto& row : rows) {
    const std::string path = row.Path();
    struct stat info;
    if (::stat(path.c_str(), &info) != 0) continue;
    if (info.st_size > kMaxFileSize) {
      ++too_large;
      continue;
    }
    if (objects >= kObjectBudget / kFileGroups) {
      ++not_reached;
      continue;
    }
    try {
      PDFDoc doc(path.c_str());
      if (!doc.InitSecurityHandler(nullptr)) continue;
      SDF::SDFDoc* sdf = doc.GetSDFDoc();
      ++files;
      SDF::OriginalNumberStringManager numbers_text;
      const UInt32 n = std::min<UInt32>(sdf->XRefSize(), kMaxObjectsPerFile);
      for (UInt32 i = 1; i < n; ++i) {
        SDF::Obj* value = nullptr;
        try {
          SDF::Indirect* ind = sdf->GetObj(i);
          if (ind == nullptr || ind->IsFree()) continue;
          value = ind->GetDirect(true);
        } catch (const Common::Exception&) {
          continue;  // damaged objects are the parser's business
        }
        if (value == nullptr) continue;
        ++objects;
        const std::string where = row.file + " obj " + std::to_string(i) + ": ";
        try {
          auto t0 = std::chrono::steady_clock::now();
          const std::string problem = FormRoundTrip(*value, sdf);
          if (!problem.empty()) {
            if (StringsKeepTheirBytes(value)) {
              failures.push_back(where + problem);
            } else {
              ++strings_recoded;
            }
          }
          auto t1 = std::chrono::steady_clock::now();
          t_form += t1 - t0;
          if (i <= kXmlObjectsPerFile &&
              (!value->IsStream() || value->GetRawStreamLength() <= kMaxXmlStream)) {
            try {
              if (!XmlParses(*value)) failures.push_back(where + "XML does not parse");
            } catch (const Common::Exception& e) {
              // References are written in place: forms that reach most of
              // the document stop at the element budget.
              if (std::string(e.GetMessage()) != "The XML form of the object is too large") throw;
              ++xml_too_large;
            }
          }
          auto t2 = std::chrono::steady_clock::now();
          t_xml += t2 - t1;
          std::vector<SDF::Obj*> numbers;
          CollectNumbers(value, numbers);
          for (SDF::Obj* number : numbers) {
            StringRef text;
            if (!numbers_text.GetOriginalNumberString(number, text)) continue;
            ++numbers_kept;
            const std::string copy(text.Data(), text.size());
            const double parsed = LexNumber(copy);
            if (!(std::fabs(parsed - number->GetNumber()) < 0.006)) {
              failures.push_back(where + "kept text " + copy + " does not lex to its value");
              break;
            }
          }
          t_numbers += std::chrono::steady_clock::now() - t2;
        } catch (const Common::Exception& e) {
          // Forms load what the object refers to: a damaged file may fail there.
          (row.Damaged() ? damaged : failures).push_back(where + e.GetMessage());
        }
      }
      SDF::Obj* item = IMPL_KYV_PDFDocGetFirstBookmark(sdf);
      std::vector<SDF::Obj*> stack;
      int steps = 0;
      while (item && steps < 1000000) {
        ++steps;
        if (IMPL_KYV_BookmarkHasChildren(item)) stack.push_back(IMPL_KYV_BookmarkGetFirstChild(item));
        item = IMPL_KYV_BookmarkGetNext(item);
        while (!item && !stack.empty()) {
          item = stack.back();
          stack.pop_back();
        }
      }
      outline_items += steps;
      if (steps >= 1000000) failures.push_back(row.file + ": outline walk does not end");
    } catch (const Common::Exception&) {
      continue;  // files that do not open are checked elsewhere
    }
  }
  const double seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  std::printf(
      "[ corpus ] object forms: %d files (%d above %d MiB, %d not reached within the object budget), %d "
      "objects, %d kept number texts, %d outline items, %zu failures, %.1f s\n",
      files, too_large, int(kMaxFileSize >> 20), not_reached, objects, numbers_kept,
      outline_items, failures.size(), seconds);
  std::printf("[ corpus ] %d XML forms stopped at the element budget\n", xml_too_large);
  std::printf("[ corpus ] %d objects hold strings whose bytes change through the text form "
              "(binary or UTF-8 strings; compared as text they differ in bytes only); time: "
              "forms %.1f s, XML %.1f s, number texts %.1f s\n",
              strings_recoded, std::chrono::duration<double>(t_form).count(),
              std::chrono::duration<double>(t_xml).count(),
              std::chrono::duration<double>(t_numbers).count());
  std::printf("[ corpus ] %zu errors on files marked damaged:\n", damaged.size());
  for (const auto& f : damaged) std::printf("  %s\n", f.c_str());
  std::printf("[ corpus ] failures:\n");
  for (const auto& f : failures) std::printf("  %s\n", f.c_str());
  EXPECT_GT(objects, 0);
  EXPECT_TRUE(failures.empty());
}

INSTANTIATE_TEST_SUITE_P(Files, ObjFormsCorpusTest,
                         ::testing::ValuesIn(kyv::testing::CorpusGroupNumbers(kFileGroups)),
                         [](const ::testing::TestParamInfo<int>& info) {
                           return "files" + std::to_string(info.param);
                         });

}  // namespace
}  // namespace PDF
}  // namespace kyv
