// Fuzzes the WorkerVar form of objects: the input is JSON (after one flag
// byte) read into a small document with ObjFromWorkerVar and into one of its
// indirect objects with LoadFromWorkerVar; what comes out is written back
// with ToWorkerVar and WriteXFDF and compared with IsEqual.
#include <cstdint>
#include <memory>
#include <set>
#include <string>

#include "Common/Exception.h"
#include "Common/RefPtr.h"
#include "Common/WorkerVar.h"
#include "Filters/FilterWriter.h"
#include "Filters/MemoryFilter.h"
#include "Filters/XMLWriter.h"
#include "SDF/Indirect.h"
#include "SDF/ObjForms.h"
#include "SDF/SDFDoc.h"

using namespace kyv;
using namespace kyv::SDF;

namespace {

const char kPdf[] =
    "%PDF-1.7\n"
    "1 0 obj\n<< /Type /Catalog /Pages 2 0 R >>\nendobj\n"
    "2 0 obj\n<< /Type /Pages /Kids [3 0 R] /Count 1 >>\nendobj\n"
    "3 0 obj\n<< /Type /Page /Parent 2 0 R /MediaBox [0 0 10 10] /X 4 0 R >>\nendobj\n"
    "4 0 obj\n[1 (a) /N 3 0 R << /K 4 0 R >>]\nendobj\n"
    "trailer\n<< /Size 5 /Root 1 0 R >>\n";

void Exercise(const Obj& obj, const char* options) {
  WorkerVar form;
  obj.ToWorkerVar(form, options);
  Filters::MemoryFilter sink(4096, false);
  {
    Filters::FilterWriter out(sink);
    Filters::XMLWriter xml(out, true, false);
    std::set<const Obj*> visited;
    obj.WriteXFDF(xml, "K", visited);
    xml.EndAllElements();
    out.Flush();
  }
  std::unique_ptr<Obj> copy(obj.IsIndirect() || obj.IsStream() ? nullptr : obj.Clone());
  if (copy) obj.IsEqual(copy.get(), true, nullptr);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  const char options[3] = {char(data[0] & 1), char(data[0] & 2), char(data[0] & 4)};
  const std::string json(reinterpret_cast<const char*>(data + 1), size - 1);
  RefPtr<SDFDoc> doc;
  try {
    doc = new SDFDoc(kPdf, sizeof kPdf - 1);
  } catch (const Common::Exception&) {
    return 0;
  }
  const WorkerVar in = WorkerVar::FromJSON(StringRef(json));
  WorkerVarContext context{doc.Get(), 0};
  try {
    std::unique_ptr<Obj> made;
    Indirect* reference = nullptr;
    ObjFromWorkerVar(in, &context, made, reference);
    if (made) Exercise(*made, options);
    if (reference) Exercise(*reference, options);
  } catch (const Common::Exception&) {
  }
  try {
    Indirect* target = doc->GetObj(data[0] & 8 ? 4 : 3);
    target->LoadFromWorkerVar(in, &context);
    Exercise(*target, options);
  } catch (const Common::Exception&) {
  }
  return 0;
}
