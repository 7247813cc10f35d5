#include "SDF/DummyPage.h"

namespace kyv {
namespace SDF {

void DummyPage::SetDirty(bool, Obj*) { IllegalFunctionException("SetDirty"); }

}  // namespace SDF
}  // namespace kyv
