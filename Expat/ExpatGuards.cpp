// The amplification limits are declared only for builds with DTD support,
// which Debian's Expat has.
#ifndef XML_DTD
#define XML_DTD
#endif
#include "Expat/ExpatGuards.h"

namespace kyv {
namespace XML {

void ConfigureExpatSafety(XML_Parser parser) {
  XML_SetParamEntityParsing(parser, XML_PARAM_ENTITY_PARSING_NEVER);
  // Without an external-entity handler Expat never opens what a SYSTEM or
  // PUBLIC identifier names; none is installed anywhere.
  XML_SetExternalEntityRefHandler(parser, nullptr);
#if XML_MAJOR_VERSION > 2 || (XML_MAJOR_VERSION == 2 && XML_MINOR_VERSION >= 4)
  XML_SetBillionLaughsAttackProtectionMaximumAmplification(parser, 10.0f);
  XML_SetBillionLaughsAttackProtectionActivationThreshold(parser, 1024 * 1024);
#endif
}

const char* DescribeRefusal(GuardRefusal refusal) {
  switch (refusal) {
    case GuardRefusal::kEntityDeclaration:
      return "entity declarations are not allowed";
    case GuardRefusal::kTooDeep:
      return "elements are nested too deeply";
    case GuardRefusal::kHandlerFailed:
      return "a handler failed";
    case GuardRefusal::kBadName:
      return "a name or namespace declaration is not allowed";
    case GuardRefusal::kNone:
      break;
  }
  return "";
}

}  // namespace XML
}  // namespace kyv
