#include "SDF/SDFLinarDoc.h"

namespace kyv {
namespace SDF {

SDFLinarDoc::~SDFLinarDoc() = default;

}  // namespace SDF
}  // namespace kyv
