#pragma once
#include <cstdint>

#include "Qestra/global/Ezxml.h"

// The replace options that "Replace Text" reads at the command and at each
// "Replace", and the fitting settings reader shared with the text commands.
namespace kyv::Qestra {

struct xqFitting;

struct ReplaceOptions {
  bool matchCase = false, wholeWords = false, wildcards = false, regExp = false, force = false;
  bool properties = false;
  int32_t reflowMode = 2;
  char align = 0;
};

// Reads the option children present; the others keep their values.
void xqServerReadReplaceOptions(ezxml_t element, ReplaceOptions* options);
// 1 with *fitting filled when the element has "Fitting", else 0. A mode
// other than Old, Gentle or Strong reports 12 and the rest is still read.
int xqServerReadFitting(ezxml_t element, xqFitting* fitting);

}  // namespace kyv::Qestra
