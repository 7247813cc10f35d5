#pragma once
#include "Common/Types.h"

namespace kyv {

// What this build runs on: the platform and architecture names of the
// exception report, and whether the processor has SSE2.
class PlatformInfo {
public:
  enum Architecture : UInt32 { kX86 = 1, kAMD64 = 2, kArm = 4, kEmscripten = 8 };

  static const PlatformInfo& Get();

  UInt32 GetArchitectureId() const { return m_architecture; }
  bool HasSSE2() const { return m_has_sse2; }
  const char* GetArchitectureName() const { return ArchitectureName(m_architecture); }
  static const char* GetPlatformName();
  static const char* ArchitectureName(UInt32 id);

private:
  PlatformInfo();
  bool m_has_sse2;
  UInt32 m_architecture;
};

}  // namespace kyv
