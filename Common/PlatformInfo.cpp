/*
 * Fixes the architecture id and the SSE2 flag when the first call of Get builds the one shared
 * object; the preprocessor picks the branch, and the names come from a constant and a switch over
 * the ids.
 */
#include "Common/PlatformInfo.h"

namespace kyv {

PlatformInfo::PlatformInfo() {
#if defined(__x86_64__) || defined(_M_X64)
  m_architecture = kAMD64;
  m_has_sse2 = true;  // part of the amd64 baseline
#elif defined(__i386__)
  m_architecture = kX86;
  // Some 32-bit x86 processors lack SSE2, so this branch asks at run time.
  m_has_sse2 = __builtin_cpu_supports("sse2");
#elif defined(__aarch64__) || defined(__arm__)
  m_architecture = kArm;
  m_has_sse2 = false;
#elif defined(__EMSCRIPTEN__)
  m_architecture = kEmscripten;
  m_has_sse2 = false;
#else
  m_architecture = 0;
  m_has_sse2 = false;
#endif
}

const PlatformInfo& PlatformInfo::Get() {
  static const PlatformInfo info;
  return info;
}

const char* PlatformInfo::GetPlatformName() { return "Linux"; }

const char* PlatformInfo::ArchitectureName(UInt32 id) {
  switch (id) {
    case kX86: return "x86";
    case kAMD64: return "AMD64";
    case kArm: return "Arm";
    case kEmscripten: return "Emscripten";
    default: return "unknown Arch";
  }
}

}  // namespace kyv
