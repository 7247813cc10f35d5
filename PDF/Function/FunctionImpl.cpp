/*
 * Reads the entries that function types have in common and chooses the class for a function
 * object. Create resolves the object, reads its type and constructs a subclass; the FunctionImpl
 * constructor, when given a dictionary, takes the cardinalities from Domain and Range. A depth
 * counter held during each construction bounds recursion through Create.
 */
#include "PDF/Function/FunctionImpl.h"

#include <cctype>
#include <cstring>
#include <memory>
#include <string>

#include "Common/Exception.h"
#include "PDF/Color/ObjEntries.h"
#include "PDF/Function/Exponential.h"
#include "PDF/Function/Identity.h"
#include "PDF/Function/PostScript.h"
#include "PDF/Function/Sampled.h"
#include "PDF/Function/Stitching.h"
#include "SDF/NameId.h"

namespace kyv {
namespace PDF {

namespace {

// Functions nest through stitching sub-functions; a file may make them refer
// to themselves, so construction stops at this depth.
constexpr int kMaxNesting = 32;
// Kept per thread, so that functions built at the same time on several threads do not add to each
// other's depth.
thread_local int tl_nesting = 0;

class NestingGuard {
public:
  // The test comes before the increment because a constructor that throws gets no destructor call,
  // and the count would stay too high. 32 levels are accepted and the 33rd throws.
  NestingGuard() {
    if (tl_nesting >= kMaxNesting) {
      KYV_THROW("tl_nesting < kMaxNesting", "Functions are nested too deeply.");
    }
    ++tl_nesting;
  }
  // A copy would decrement the counter a second time.
  NestingGuard(const NestingGuard&) = delete;
  NestingGuard& operator=(const NestingGuard&) = delete;
  ~NestingGuard() { --tl_nesting; }
};

}  // namespace

namespace Funct {

void ReadNumbers(SDF::Obj* array, std::vector<double>& out) {
  const int size = array->Size();
  out.resize(static_cast<size_t>(size > 0 ? size : 0));
  for (int i = 0; i < size; ++i) out[static_cast<size_t>(i)] = Color::NumberAt(array, i);
}

}  // namespace Funct

// A null `dict` skips Domain and Range and leaves the sizes and the clip flag at their defaults.
FunctionImpl::FunctionImpl(SDF::Obj* obj, SDF::Obj* dict) : m_obj(obj), m_doc(obj ? obj->GetDoc() : nullptr) {
  if (!dict) return;
  SDF::Obj* domain = Color::GetEntry(dict, SDF::Name(SDF::NameId::Domain));
  if (!domain->IsArray()) KYV_THROW("domain->IsArray()", "Function has invalid number of inputs.");
  Funct::ReadNumbers(domain, m_domain);
  // Each input has a lower and an upper bound, so [0 1 0 1] means two inputs. The limit is tested
  // on the unsigned size before it is narrowed to Int32.
  const size_t inputs = m_domain.size() / 2;
  if (inputs > size_t(kMaxCardinality)) {
    KYV_THROW("m_input_sz <= 1024", "Function has invalid number of inputs.");
  }
  m_input_sz = static_cast<Int32>(inputs);
  if (SDF::Obj* range = Color::FindEntry(dict, SDF::Name(SDF::NameId::Range))) {
    if (!range->IsArray()) KYV_THROW("range->IsArray()", "Function has invalid number of outputs.");
    Funct::ReadNumbers(range, m_range);
    const size_t outputs = m_range.size() / 2;
    if (outputs > size_t(kMaxCardinality)) {
      KYV_THROW("m_output_sz <= 1024", "Function has invalid number of outputs.");
    }
    m_output_sz = static_cast<Int32>(outputs);
    // Records that Range fixed the number of outputs. Exponential then checks C0 and C1 against it
    // instead of taking the count from them.
    m_clip_to_range = true;
  }
}

FunctionImpl::~FunctionImpl() = default;

// Returns a new object that the caller must take over, as Function does by attaching it to its
// link.
FunctionImpl* FunctionImpl::Create(SDF::Obj* obj) {
  obj = Color::Direct(obj);
  if (!obj) KYV_THROW("obj", "Unknown function type.");
  // Lives until the return, so it also covers the subclass constructor, where nested functions are
  // made.
  NestingGuard guard;
  if (obj->IsName()) {
    std::string text = obj->GetName();
    for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    if (text == "identity") return new Funct::Identity(obj);
    KYV_THROW("false", "Unknown function type.");
  }
  if (!obj->IsDict() && !obj->IsStream()) KYV_THROW("false", "Unknown function type.");
  SDF::Obj* type_obj = Color::GetEntry(obj, SDF::Name(SDF::NameId::FunctionType));
  const double type = type_obj->GetNumber();
  // Truncation toward zero: 2.9 is an exponential function, -0.5 a sampled one.
  if (!(type > -1 && type < 5)) KYV_THROW("false", "Unknown function type.");
  // The test above is negated so that NaN, for which both comparisons are false, is refused too,
  // and the conversion to int stays defined. Type 1 passes that test but ends in the default case.
  switch (static_cast<int>(type)) {
    case 0:
      if (!obj->IsStream()) KYV_THROW("obj->IsStream()", "Unknown function type.");
      return new Funct::Sampled(obj);
    case 2:
      return new Funct::Exponential(obj);
    case 3:
      return new Funct::Stitching(obj);
    case 4:
      if (!obj->IsStream()) KYV_THROW("obj->IsStream()", "Unknown function type.");
      return new Funct::PostScript(obj);
    default:
      KYV_THROW("false", "Unknown function type.");
  }
}

}  // namespace PDF
}  // namespace kyv
