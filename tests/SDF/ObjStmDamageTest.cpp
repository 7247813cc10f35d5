// Whole files whose object streams or cross-reference stream entries are
// damaged: a stream packed inside another, entries pointing at a compressed
// object, at themselves, at a non-stream or past the stream's count, streams
// packed inside each other, /First past the data, offsets out of order or
// huge. Each opens (repaired where needed) or fails with the library's
// error; reading the pages and saving what was read never crash.
#include <gtest/gtest.h>

#include <cstdio>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "Common/Exception.h"
#include "SDF/Indirect.h"
#include "SDF/ObjStmParser.h"
#include "SaveTestSupport.h"
#include "support/XRefStreamFile.h"

namespace kyv {
namespace SDF {
namespace {

using Members = test::ObjStmMembers;
using test::ObjStm;
using test::XRefStreamFile;

const char kCatalog[] = "<< /Type /Catalog /Pages 2 0 R >>";
const char kPages[] = "<< /Type /Pages /Kids [3 0 R] /Count 1 >>";
const char kPage[] = "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 50 50] /Contents 4 0 R >>";
const char kContent[] = "<< /Length 10 >>\nstream\n0 0 m 9 9 l\nendstream";

// Pages the file must still give; -1 where the page tree itself is lost
// (it lies only in the damaged data) and only a clean outcome is asked.
constexpr int kLost = -1;

struct DamageCase {
  const char* name;
  std::string file;
  int pages;
};

std::vector<DamageCase> DamageCases() {
  std::vector<DamageCase> cases;
  auto add = [&cases](const char* name, std::map<UInt32, std::string> plain,
                      std::map<UInt32, std::pair<UInt32, UInt32>> packed, int pages) {
    plain.emplace(1, kCatalog);
    plain.emplace(4, kContent);
    cases.push_back({name, XRefStreamFile(plain, packed, 12), pages});
  };
  const std::string pages_and_page = ObjStm({{2, kPages}, {3, kPage}});
  add("sound", {{11, pages_and_page}}, {{2, {11, 0}}, {3, {11, 1}}}, 1);
  // Stream 10, holding the page tree, is itself a member of stream 11.
  add("stream_inside_stream", {{11, ObjStm({{10, pages_and_page}})}},
      {{2, {10, 0}}, {3, {10, 1}}, {10, {11, 0}}}, kLost);
  // The page's entry names object 10, which is itself compressed.
  add("entry_names_compressed_object", {{11, ObjStm({{2, kPages}, {10, "<< /A 1 >>"}})}},
      {{2, {11, 0}}, {3, {10, 0}}, {10, {11, 1}}}, kLost);
  add("entry_names_itself", {{11, ObjStm({{2, kPages}, {3, kPage}})}}, {{2, {11, 0}}, {3, {3, 0}}}, 1);
  add("entry_names_a_non_stream", {{11, ObjStm({{2, kPages}, {3, kPage}})}, {10, "<< /N 1 /First 4 >>"}},
      {{2, {11, 0}}, {3, {10, 0}}}, 1);
  add("entry_names_a_missing_object", {{11, ObjStm({{2, kPages}, {3, kPage}})}},
      {{2, {11, 0}}, {3, {9, 0}}}, 1);
  add("entry_names_a_number_past_the_table", {{11, ObjStm({{2, kPages}, {3, kPage}})}},
      {{2, {11, 0}}, {3, {4000000000u, 0}}}, 1);
  add("index_past_the_count", {{11, pages_and_page}}, {{2, {11, 0}}, {3, {11, 7}}}, 1);
  // Streams 10 and 11 are each entered as a member of the other.
  add("streams_inside_each_other", {}, {{2, {11, 1}}, {3, {10, 1}}, {10, {11, 0}}, {11, {10, 0}}}, kLost);
  add("streams_list_each_other",
      {{10, ObjStm({{11, "<< /X 1 >>"}, {3, kPage}})}, {11, ObjStm({{10, "<< /Y 1 >>"}, {2, kPages}})}},
      {{2, {11, 1}}, {3, {10, 1}}}, 1);
  add("stream_lists_itself", {{11, ObjStm({{11, "<< /Z 1 >>"}, {2, kPages}, {3, kPage}})}},
      {{2, {11, 1}}, {3, {11, 2}}}, 1);
  add("stream_entered_inside_itself", {{11, ObjStm({{11, "<< /Z 1 >>"}, {2, kPages}, {3, kPage}})}},
      {{2, {11, 1}}, {3, {11, 2}}, {11, {11, 0}}}, 1);
  add("first_past_the_end", {{11, ObjStm({{2, kPages}, {3, kPage}}, 100000)}},
      {{2, {11, 0}}, {3, {11, 1}}}, kLost);
  add("first_huge", {{11, ObjStm({{2, kPages}, {3, kPage}}, 9000000000000000000LL)}},
      {{2, {11, 0}}, {3, {11, 1}}}, kLost);
  add("offsets_out_of_order", {{11, ObjStm({{2, kPages}, {3, kPage}}, -1, {50, 0})}},
      {{2, {11, 0}}, {3, {11, 1}}}, kLost);
  add("offsets_reversed", {{11, ObjStm({{2, kPages}, {3, kPage}}, -1, {42, 0})}},
      {{2, {11, 0}}, {3, {11, 1}}}, kLost);
  add("offsets_huge", {{11, ObjStm({{2, kPages}, {3, kPage}}, -1, {2147483647LL, 4294967295LL})}},
      {{2, {11, 0}}, {3, {11, 1}}}, kLost);
  add("offset_negative", {{11, ObjStm({{2, kPages}, {3, kPage}}, -1, {0, -5})}},
      {{2, {11, 0}}, {3, {11, 1}}}, kLost);
  // The page tree is sound; the second page, or what it uses, lies in a
  // damaged stream.
  const char kTwoPages[] = "<< /Type /Pages /Kids [3 0 R 5 0 R] /Count 2 >>";
  const std::string uses_6 =
      "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 50 50] /Contents [4 0 R 6 0 R] /Resources 6 0 R >>";
  const std::string nested_6 = ObjStm({{10, ObjStm({{6, "<< /ProcSet [/PDF] >>"}})}});
  add("second_page_in_stream_inside_stream",
      {{2, kTwoPages}, {3, kPage}, {11, ObjStm({{10, ObjStm({{5, kPage}})}})}},
      {{5, {10, 0}}, {10, {11, 0}}}, 1);
  add("second_page_in_streams_inside_each_other", {{2, kTwoPages}, {3, kPage}},
      {{5, {10, 1}}, {10, {11, 0}}, {11, {10, 0}}}, 1);
  add("second_page_names_itself", {{2, kTwoPages}, {3, kPage}}, {{5, {5, 0}}}, 1);
  add("resources_in_stream_inside_stream", {{2, kTwoPages}, {3, kPage}, {5, uses_6}, {11, nested_6}},
      {{6, {10, 0}}, {10, {11, 0}}}, 2);
  add("resources_name_themselves", {{2, kTwoPages}, {3, kPage}, {5, uses_6}}, {{6, {6, 0}}}, 2);
  add("resources_in_a_cycle", {{2, kTwoPages}, {3, kPage}, {5, uses_6}},
      {{6, {10, 0}}, {10, {11, 0}}, {11, {10, 0}}}, 2);
  return cases;
}

// Every page the document names, as far as it can be read, with what it
// uses; the library's own error stops the walk at a page that cannot be
// read, and a page whose resources cannot be read still counts.
int ReadPages(SDFDoc& doc) {
  int count = 0;
  try {
    for (Int32 n = 1; n <= 100; ++n) {
      Obj* page = nullptr;
      Int32 number = n;
      if (!doc.GetImpl()->GetPageObj(page, number)) break;
      ++count;
      try {
        if (Obj* resources = page->FindObj("Resources")) (void)resources->IsDict();
        Obj* contents = page->FindObj("Contents");
        for (Int32 i = 0, k = contents && contents->IsArray() ? contents->Size() : 0; i < k; ++i) {
          Obj* part = contents->GetAt(i);
          if (part && part->IsStream()) (void)savetest::Decoded(part);
        }
        if (contents && contents->IsStream()) (void)savetest::Decoded(contents);
      } catch (const Common::Exception&) {
      }
    }
  } catch (const Common::Exception&) {
  }
  return count;
}

TEST(ObjStmDamage, DamagedObjectStreamsOpenOrFailCleanly) {
  for (const DamageCase& c : DamageCases()) {
    SCOPED_TRACE(c.name);
    RefPtr<SDFDoc> doc;
    try {
      doc = savetest::Open(c.file);
    } catch (const Common::Exception& e) {
      EXPECT_NE(std::string(e.GetMessage()), "");
      continue;
    }
    const int pages = ReadPages(*doc);
    if (c.pages != kLost) {
      EXPECT_EQ(pages, c.pages);
    }
    if (std::string(c.name) == "sound") {
      EXPECT_FALSE(doc->HasRepairedXRef());
    }
    // What was read saves, in every form, and the saved file reads back.
    for (UInt32 flags : {0u, static_cast<UInt32>(SDFDoc::e_linearize),
                         static_cast<UInt32>(SDFDoc::e_classic_xref)}) {
      SCOPED_TRACE(flags);
      std::string out;
      try {
        out = savetest::SaveToString(*doc, flags);
      } catch (const Common::Exception&) {
        continue;
      }
      RefPtr<SDFDoc> reread = savetest::Open(out);
      EXPECT_EQ(ReadPages(*reread), pages);
    }
  }
}

}  // namespace
}  // namespace SDF
}  // namespace kyv
