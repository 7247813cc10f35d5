/*
 * Supplies the program's two version texts, with built-in defaults for when the build defines no
 * macro.
 */
#include "Common/Version.h"

#ifndef KYV_VERSION_TEXT
#define KYV_VERSION_TEXT "1.0.0-0"
#endif
#ifndef KYV_VERSION_NUMBER
#define KYV_VERSION_NUMBER "1.0.0"
#endif

namespace kyv {

const char* GetVersionText() { return KYV_VERSION_TEXT; }
const char* GetVersionNumber() { return KYV_VERSION_NUMBER; }

}  // namespace kyv
