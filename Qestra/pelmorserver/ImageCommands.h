#pragma once
#include <cstdint>

// Placing an image file for a command: the engine's placement, then the
// placed object's number (the replaced image's when there was one).
namespace kyv::Qestra {

struct ServerState;
struct XQImagePlacement;

// 0, or the code reported; 35 when nothing was placed. *warned (when
// given): a warning was added to the current result (a damaged file, a
// picture reaching past the page further than the one it replaced), so the
// caller's "OK" would contradict it.
int32_t serverPlaceImageFile(ServerState* state, XQImagePlacement* job, bool* warned = nullptr);

}  // namespace kyv::Qestra
