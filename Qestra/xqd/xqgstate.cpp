/*
 * Saves and restores the reader's graphics state and turns the ExtGState dictionaries in force
 * into a visual's opacity and blend mode. Dictionaries are pushed onto the current state, and
 * xqGStateCopyExtGStack then hands that stack to a visual as an array from the pool.
 * xqVisComputeOpacity later reads only this array, so a visual must have been given its stack
 * before its opacity is asked for. Clip links are plain pointers into storage owned elsewhere, so
 * xqGStateForgetClips has to run before that storage goes.
 */
#include "Qestra/xqd/xqgstate.h"

#include <cstring>

#include "Qestra/global/Chain.h"
#include "Qestra/global/ErrorRecord.h"
#include "Qestra/global/Log.h"
#include "Qestra/xqd/xqcolor.h"
#include "Qestra/xqd/xqobj-tovalis.h"
#include "Qestra/xqd/xqvisual.h"

namespace kyv::Qestra {

int xqGStateSave(XQGStateStack* stack) {
  if (!stack) return 0;
  if (stack->depth >= kXQGStateDepth) {
    YZV_REPORT(20, "XQGState stack");
    return 20;
  }
  // The copy is taken before a text clip is dropped below, so the matching restore brings that
  // clip back; only the nested state goes without it.
  stack->saved[stack->depth] = stack->current;
  if (stack->current.currentClip && stack->current.currentClip->type == XQ_VIS_TEXT) {
    stack->current.currentClip = nullptr;
    ++stack->droppedTextClips;
  }
  ++stack->depth;
  return 0;
}

int xqGStateRestore(XQGStateStack* stack) {
  if (!stack) return 0;
  if (stack->depth <= 0) {
    YZV_REPORT(20, "XQGState stack");
    return 20;
  }
  // depth counts the saved states, so the newest is at depth - 1: with depth 3, saved[2] comes
  // back and depth becomes 2.
  stack->current = stack->saved[--stack->depth];
  return 0;
}

int xqGStatePushExtGState(XQGStateStack* stack, SDF::Obj* dict) {
  if (!stack) return 0;
  XQGState& s = stack->current;
  // extGStateTop is the index of the last entry, -1 when empty. At 254 one more still fits, at
  // index 255; at 255 the push is refused and the state stays unchanged.
  if (s.extGStateTop + 1 >= kXQGStateDepth) {
    YZV_REPORT(19, "ExtGStack Overflow");
    return 19;
  }
  s.extGStates[++s.extGStateTop] = dict;
  return 0;
}

int xqExtGStackDiffers(SDF::Obj* const* first, int32_t firstTop, SDF::Obj* const* second, int32_t secondTop) {
  if (firstTop != secondTop) return 1;
  if (!first || !second) return first == second ? 0 : 1;
  if (firstTop < 0) return 0;
  // Compares the pointers, not the dictionaries' contents: two separate dictionaries with equal
  // entries count as different. A top of 2 compares three pointers.
  return std::memcmp(first, second, sizeof(SDF::Obj*) * size_t(firstTop + 1)) == 0 ? 0 : 1;
}

int xqGStateCopyExtGStack(XQGStateStack* stack, yzvChain* pool, XQVisual* v) {
  if (!stack || !v) return 0;
  const XQGState& s = stack->current;
  if (s.extGStateTop < 0) {
    v->extGStates = nullptr;
    v->extGStateTop = -1;
    return 0;
  }
  const size_t bytes = sizeof(SDF::Obj*) * size_t(s.extGStateTop + 1);
  // Visuals read under an unchanged stack share one array, so changing it through one visual would
  // change it for the others.
  if (stack->cache && !xqExtGStackDiffers(stack->cache, stack->cacheTop, s.extGStates, s.extGStateTop)) {
    v->extGStates = stack->cache;
    v->extGStateTop = int16_t(s.extGStateTop);
    return 0;
  }
  // The state's own array changes with later pushes and restores, so the visual needs a copy. If
  // that fails, both the cache and the visual keep what they had.
  auto** copy = static_cast<SDF::Obj**>(xqChainCopy(pool, s.extGStates, bytes));
  if (!copy) return yzvErrorGet() ? yzvErrorGet() : 4;
  stack->cache = copy;
  stack->cacheTop = s.extGStateTop;
  v->extGStates = copy;
  v->extGStateTop = int16_t(s.extGStateTop);
  return 0;
}

uint8_t xqBlendModeFromName(const char* name) {
  struct Mode {
    const char* name;
    uint8_t code;
  };
  static constexpr Mode kModes[] = {
      {"Normal", 0},     {"Compatible", 0}, {"Multiply", 1},   {"Darken", 2},     {"Screen", 3},
      {"Lighten", 4},    {"Overlay", 5},    {"SoftLight", 6},  {"HardLight", 7},  {"ColorDodge", 8},
      {"ColorBurn", 1},  {"Color", 11},     {"Hue", 12},       {"Saturation", 13}, {"Luminosity", 14},
  };
  if (!name) return 0;
  // The match is exact, including case; an unknown name is traced and treated as Normal.
  for (const Mode& m : kModes) {
    if (std::strcmp(m.name, name) == 0) return m.code;
  }
  yzvTrace(__FILE__, __LINE__, __func__, "Unimplemeted blend mode: %s\n", name);
  return 0;
}

namespace {

bool HasFill(const XQVisual* v) {
  if (v->type == XQ_VIS_PATH) {
    const uint16_t op = reinterpret_cast<const XQPathVisual*>(v)->paintOp;
    return op == 1 || op == 3 || op == 5 || op == 6 || (op >= 20 && op <= 23);
  }
  if (v->type == XQ_VIS_TEXT) {
    // The low three bits hold the text render mode; 3 and 7 neither fill nor stroke, so they
    // appear in neither this test nor HasStroke's.
    const int m = reinterpret_cast<const XQTextVisual*>(v)->render & 7;
    return m == 0 || m == 2 || m == 4 || m == 6;
  }
  return v->type == XQ_VIS_IMAGE || v->type == XQ_VIS_INLINE_IMAGE || v->type == XQ_VIS_GROUP;
}

bool HasStroke(const XQVisual* v) {
  if (v->type == XQ_VIS_PATH) {
    const uint16_t op = reinterpret_cast<const XQPathVisual*>(v)->paintOp;
    return op == 1 || op == 3 || op == 15 || op == 20 || op == 21;
  }
  if (v->type == XQ_VIS_TEXT) {
    const int m = reinterpret_cast<const XQTextVisual*>(v)->render & 7;
    return m == 1 || m == 2 || m == 5 || m == 6;
  }
  return false;
}

bool IsClipGroup(const XQVisual* v) {
  return v->type == XQ_VIS_GROUP && reinterpret_cast<const XQGroupVisual*>(v)->kind == kXQGroupClip;
}

// Leaves out untouched on failure, so the caller's -1 goes on meaning that no value was given.
bool Number(SDF::Obj* dict, const char* key, float* out) {
  SDF::Obj* value = dict ? xqDictFind(dict, key) : nullptr;
  if (!value || !xqObjIsKind(value, 5)) return false;
  *out = float(xqObjGetDouble(value));
  return true;
}

}  // namespace

float xqVisComputeOpacity(XQVisual* v) {
  if (!v) return 1;
  if (v->opacitySet == 1) return v->opacity;
  auto** stack = static_cast<SDF::Obj**>(v->extGStates);
  if (!stack || v->extGStateTop < 0) {
    v->opacity = 1;
    return 1;
  }
  float opacity = 1;
  bool blend_found = false;
  // Walks from the newest dictionary down and stops at the first that gives an opacity which
  // applies to this visual.
  for (int level = v->extGStateTop; level >= 0; --level) {
    SDF::Obj* dict = stack[level];
    if (!dict || !xqObjIsKind(dict, 1)) continue;
    float fill = -1, stroke = -1;
    // A path or text with zero fill opacity loses its fill instead of becoming transparent as a
    // whole, since one opacity serves both fill and stroke. Other visuals keep the 0.
    if (HasFill(v) && !IsClipGroup(v) && Number(dict, "ca", &fill) && fill == 0 &&
        (v->type == XQ_VIS_PATH || v->type == XQ_VIS_TEXT)) {
      xqVisRemoveFill(v);
      fill = 1;
    }
    if (HasStroke(v) && !IsClipGroup(v) && Number(dict, "CA", &stroke) && stroke == 0 &&
        (v->type == XQ_VIS_PATH || v->type == XQ_VIS_TEXT)) {
      xqVisRemoveStroke(v);
      stroke = 1;
    }
    if (!blend_found) {
      SDF::Obj* bm = xqDictFind(dict, "BM");
      if (bm && xqObjIsKind(bm, 2)) {
        v->blendMode = xqBlendModeFromName(xqObjGetName(bm));
        blend_found = true;
      }
    }
    if (fill >= 0 || stroke >= 0) {
      // The larger of the two wins when both are given: ca 0.3 with CA 0.7 gives 0.7.
      opacity = fill < 0 ? stroke : stroke < 0 ? fill : (fill > stroke ? fill : stroke);
      break;
    }
  }
  v->opacity = opacity;
  yzvErrorClear();
  return opacity;
}

XQColour* xqGStateFillColour(XQGState* state) {
  if (state) return &state->fillColour;
  // One per thread: a pointer from an earlier call without a state sees its colour reset by the
  // next such call.
  thread_local XQColour reset;
  reset = XQGState{}.fillColour;
  return &reset;
}

int xqGStateForgetClips(XQGStateStack* stack, const yzvChain* storage) {
  if (!stack || !storage) return 0;
  int cleared = 0;
  auto forget = [&](XQGState& state, int level) {
    if (!state.currentClip || !yzvChainContains(storage, state.currentClip)) return;
    if (level < 0) {
      yzvTrace(__FILE__, __LINE__, __func__, "Caught dangling clip in gstate top - 0x%p!\n", static_cast<void*>(state.currentClip));
    } else {
      yzvTrace(__FILE__, __LINE__, __func__, "Caught dangling clip in gstate[%d] - 0x%p!\n", level,
               static_cast<void*>(state.currentClip));
    }
    state.currentClip = nullptr;
    ++cleared;
  };
  forget(stack->current, -1);
  // Only slots below depth can be restored; a save overwrites the higher ones before they are read
  // again.
  for (int i = 0; i < stack->depth && i < kXQGStateDepth; ++i) forget(stack->saved[i], i);
  return cleared;
}

}  // namespace kyv::Qestra
