#pragma once
#include <cstdint>

#include "Qestra/xqd/xqd.h"
#include "Qestra/xqd/xqtext.h"

// The graphics state the engine keeps while it reads a page, its stack of
// saved states, the ExtGState dictionaries in force, and the opacity and
// blend mode a visual takes from them.
namespace kyv::SDF {
class Obj;
}

namespace kyv::Qestra {

struct XQVisual;
struct yzvChain;

constexpr int kXQGStateDepth = 256;

struct XQGState {
  XQMatrix ctm;
  XQVisual* currentClip = nullptr;
  SDF::Obj* extGStates[kXQGStateDepth] = {};
  int32_t extGStateTop = -1;
  XQColour fillColour{1, 1, {0, 0, 0, 0}, nullptr, 0, {}};
  XQColour strokeColour{1, 1, {0, 0, 0, 0}, nullptr, 0, {}};
  float lineWidth = 1;
  uint8_t lineJoin = 0, lineCap = 0;
  float miterLimit = 10;
  uint8_t clipPending = 0, singleLineClip = 0;
  float charSpacing = 0, wordSpacing = 0, textRise = 0, fontSize = 0, horizScale = 100;
  uint8_t textRenderMode = 0;
};

// The current state and up to 256 saved ones; the parse context's cache of
// the ExtGState stack last handed to a visual.
struct XQGStateStack {
  XQGState current;
  XQGState saved[kXQGStateDepth];
  int depth = 0;
  int droppedTextClips = 0;
  SDF::Obj** cache = nullptr;
  int32_t cacheTop = -1;
};

// 0, or 20 ("XQGState stack") when 256 states are saved already.
int xqGStateSave(XQGStateStack* stack);
// 0, or 20 when nothing is saved.
int xqGStateRestore(XQGStateStack* stack);
// Pushes an ExtGState dictionary onto the current state: 0, or 19
// ("ExtGStack Overflow") beyond 256.
int xqGStatePushExtGState(XQGStateStack* stack, SDF::Obj* dict);
// 0 when the two ExtGState stacks (an array and its top index) hold the
// same dictionaries up to the same top, 1 otherwise.
int xqExtGStackDiffers(SDF::Obj* const* first, int32_t firstTop, SDF::Obj* const* second, int32_t secondTop);
// Gives the visual the ExtGState stack in force, sharing the last array
// when it is the same; 0 or the code reported.
int xqGStateCopyExtGStack(XQGStateStack* stack, yzvChain* pool, XQVisual* v);
// The opacity from the ExtGState stack (or the stored one), setting the
// blend mode on the way.
float xqVisComputeOpacity(XQVisual* v);
// The blend-mode code of a "BM" name.
uint8_t xqBlendModeFromName(const char* name);
// The state's fill colour; for no state a shared black that every call
// resets, so that a caller's change never carries over.
XQColour* xqGStateFillColour(XQGState* state);
// Clip links of the current and every saved state that point into the
// storage about to be released are cleared. The number cleared.
int xqGStateForgetClips(XQGStateStack* stack, const yzvChain* storage);

}  // namespace kyv::Qestra
