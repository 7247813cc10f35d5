#pragma once
// The engine's process-wide list of font providers, kept apart from the
// providers themselves: ending the engine clears the list without linking
// the web-font provider (and its HTTP client) into programs that never set
// one up.
#include <memory>
#include <vector>

#include "FontSupport/iFontProvider.h"

namespace kyv::Qestra {

struct XQFontProviderState {
  bool set_up = false;
  std::vector<std::shared_ptr<FontSupport::iFontProvider>> list;
};

XQFontProviderState& xqFontProviderState();

}  // namespace kyv::Qestra
