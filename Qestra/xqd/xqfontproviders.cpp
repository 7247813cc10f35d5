/*
 * Holds the provider list in one function-local static and, on freeing, empties it and clears
 * set_up.
 */
#include "Qestra/xqd/xqfontproviders.h"

#include "Qestra/xqd/xqfont.h"

namespace kyv::Qestra {

XQFontProviderState& xqFontProviderState() {
  static XQFontProviderState state;
  return state;
}

void xqFontProvidersFree() {
  xqFontProviderState().list.clear();
  xqFontProviderState().set_up = false;
}

}  // namespace kyv::Qestra
