#include "Convert/ConversionOptions.h"

#include "Common/StringStream.h"
#include "Common/WorkerVar.h"
#include "Common/WorkerVarJsonWriter.h"

namespace kyv {
namespace PDF {

std::string ConversionOptionsJson(const WorkerVar& options) {
  if (options.AsDictionary() == nullptr) return "{}";
  StdStringStream sink;
  return ToJSON(options, sink, false).ToStdString();
}

}  // namespace PDF
}  // namespace kyv
