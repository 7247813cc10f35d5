#include "Apps/Rastavo.h"

namespace rastavo {

int Run(int, char**) { return 0; }

}  // namespace rastavo
