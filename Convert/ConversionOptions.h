#pragma once
// A conversion's options (a dictionary, or anything else for none) as the
// JSON text the option sets of the providers read.
#include <string>

namespace kyv {
class WorkerVar;
namespace PDF {

std::string ConversionOptionsJson(const WorkerVar& options);

}  // namespace PDF
}  // namespace kyv
