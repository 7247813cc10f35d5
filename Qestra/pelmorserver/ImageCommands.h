#pragma once
#include <cstdint>

// Placing an image file for a command: the engine's placement, then the
// placed object's number (the replaced image's when there was one).
namespace kyv::Qestra {

struct ServerState;
struct XQImagePlacement;

// 0, or the code reported; 35 when nothing was placed.
int32_t serverPlaceImageFile(ServerState* state, XQImagePlacement* job);

}  // namespace kyv::Qestra
