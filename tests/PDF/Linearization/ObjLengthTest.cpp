/*
 * Checks that the length computed for an indirect object covers its header, its body and the
 * closing keyword, whether or not the caller passes a sink, and that a null object or a failing
 * output gives 0.
 */
#include "PDF/Linearization/ObjLength.h"

#include <gtest/gtest.h>

#include <string>

#include "Common/RefPtr.h"
#include "Filters/BufFilter.h"
#include "Filters/FilterWriter.h"
#include "Filters/MemoryFilter.h"
#include "SDF/Dict.h"
#include "SDF/DocImpl.h"
#include "SDF/Indirect.h"
#include "SDF/SDFDoc.h"
#include "SDF/StreamDataWriter.h"

namespace kyv {
namespace SDF {
namespace {

TEST(ObjLengthTest, CountsTheWholeIndirectObject) {
  RefPtr<SDFDoc> doc(new SDFDoc());
  DocImpl* impl = doc->GetImpl();
  while (impl->m_xref.Size() < 12) impl->AddObj(new Dict());
  // The loop stops once the table has 12 entries, so this object gets number 12 and its two-digit
  // header takes 9 bytes.
  Indirect* empty = impl->AddObj(new Dict());
  ASSERT_EQ(empty->GetObjNum(), 12u);
  // "12 0 obj" CR "<<>>" CR "endobj" CR
  EXPECT_EQ(GetObjLength(empty, false), 9u + 5u + 7u);

  Indirect* stream = StreamDataWriter::CreateIndirect(*doc, "0123456789", 10, nullptr);
  const std::string header = std::to_string(stream->GetObjNum()) + " 0 obj\r";
  const std::string body = "<</Length 10>>\rstream\n0123456789\nendstream";
  // The 8 is one CR after the body, six letters of "endobj" and one CR after them.
  EXPECT_EQ(GetObjLength(stream, false), header.size() + body.size() + 8);

  // Counting through the caller's sink gives the same number.
  Filters::MemoryFilter sink(16, false);
  EXPECT_EQ(GetObjLength(stream, false, &sink), header.size() + body.size() + 8);
}

// An output that has no room at all: every write fails.
class FullSink : public Filters::BufFilter {
public:
  // A window length of 0 together with a Process that returns 0 leaves a writer no room at any
  // point.
  FullSink() : BufFilter(nullptr, 1, false) { m_window_len = 0; }
  const char* GetName() const override { return "FullSink"; }
  void Flush() override {}
  UInt32 Process() override { return 0; }
};

TEST(ObjLengthTest, FailureGivesZero) {
  RefPtr<SDFDoc> doc(new SDFDoc());
  Indirect* dict = doc->GetImpl()->AddObj(new Dict());
  FullSink sink;
  EXPECT_EQ(GetObjLength(dict, false, &sink), 0u);
  EXPECT_EQ(GetObjLength(nullptr, false), 0u);
}

}  // namespace
}  // namespace SDF
}  // namespace kyv
