// Fuzzes the PDF tokenizer: the input is read as a content stream (operands
// until an operator), served in windows of a size taken from its first byte,
// with or without a document that checks PDF/A conformance. Only the
// library's own exception may come out, and the reading must end.
#include <cstddef>
#include <cstdint>
#include <memory>

#include "CodecFuzzKit.h"
#include "Common/Exception.h"
#include "Common/RefPtr.h"
#include "SDF/DocImpl.h"
#include "SDF/Parser.h"
#include "SDF/SDFDoc.h"
#include "SDF/iConformanceRecorder.h"

using namespace kyv;

namespace {

class LenientParser : public SDF::Parser {
public:
  LenientParser(SDF::DocImpl* doc, Filters::Filter* input, bool lenient)
      : Parser(doc, input), m_lenient(lenient) {}
  bool IsLenientNumber() const override { return m_lenient; }

private:
  bool m_lenient;
};

class CountingRecorder : public SDF::iConformanceRecorder {
public:
  void Add(int) override { ++m_count; }
  void AddForObj(int, SDF::Obj*) override { ++m_count; }
  size_t m_count = 0;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  const uint8_t mode = data[0];
  ++data;
  --size;
  RefPtr<SDF::SDFDoc> doc;
  if (mode & 0x80) {
    doc = RefPtr<SDF::SDFDoc>(new SDF::SDFDoc());
    // Levels 1 to 12: every PDF/A part, and the single-error check.
    doc->GetImpl()->SetConformanceLevel(1 + (mode >> 2) % 12);
    doc->GetImpl()->m_conformance_repair = mode & 0x40 ? 1 : 0;
  }
  Filters::fuzz::WindowedSource source(data, size, Filters::fuzz::WindowFor(mode));
  CountingRecorder recorder;
  LenientParser parser(doc ? doc->GetImpl() : nullptr, &source, mode & 0x20);
  parser.SetConformanceRecorder(&recorder);

  // Every step consumes input, so the loop ends; the bound guards that.
  for (size_t steps = 0; steps <= size + 1; ++steps) {
    try {
      if (mode & 0x10) {
        parser.ReadToKeyword(true);
        if (parser.GetTokenLength() == 0) break;
        continue;
      }
      if (parser.GetObj()) {
        // Turn every operand into an object, as a caller would.
        SDF::Parser::OprStack& stack = parser.GetOperandStack();
        stack.MakeObjAt(stack.size() - 1);
        continue;
      }
      if (parser.GetTokenLength() == 0) break;
      parser.GetOperandStack().Clear();
    } catch (const Common::Exception&) {
      // Go on after the failure, as a reader that repairs would.
      parser.GetOperandStack().Clear();
    }
  }
  return 0;
}
