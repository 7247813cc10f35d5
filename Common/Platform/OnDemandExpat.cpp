// Expat parses XML (XFA and XFDF forms data, configuration files), which
// most page renders never read, so it is opened on first use instead of at
// every start. The build passes its loader name; the header declares what
// is defined here.
#include "Common/Platform/OnDemandLibrary.h"

// The library is built with DTD support; its header declares the entity
// expansion limits only then.
#ifndef XML_DTD
#define XML_DTD
#endif
#include <expat.h>

namespace {
// Defines Expat's functions under their own names as forwarders into a library opened at run time,
// so code that includes expat.h calls them as it would a linked Expat. The way into the library is
// OnDemandLibrary::Function, which opens it if need be, looks the name up with dlsym and throws
// when either step fails. The forwarders share one object and so one handle. Parser state,
// handlers and buffers belong to Expat; nothing of them is kept here.
constinit kyv::Common::Platform::OnDemandLibrary g_expat(KYV_EXPAT_SONAME, "Expat");
}  // namespace

// Each line gives the library object, return type, function name, parameter list and argument
// list; the parentheses keep the commas of a list inside one macro argument. Signatures have to
// agree with expat.h, whose C linkage the definitions take over. A symbol that an older library
// lacks shows up at its lookup, not when the library opens. For the two expansion limits,
// amplification is all bytes processed over the bytes read directly: 1,000 direct and 99,000 from
// entities give a factor of 100, judged only once the activation threshold is reached.
KYV_ON_DEMAND_FUNCTION(g_expat, void*, XML_GetBuffer, (XML_Parser parser, int len), (parser, len))
KYV_ON_DEMAND_FUNCTION(g_expat, XML_Size, XML_GetCurrentColumnNumber, (XML_Parser parser), (parser))
KYV_ON_DEMAND_FUNCTION(g_expat, XML_Size, XML_GetCurrentLineNumber, (XML_Parser parser), (parser))
KYV_ON_DEMAND_FUNCTION(g_expat, void, XML_GetParsingStatus, (XML_Parser parser, XML_ParsingStatus* status),
                       (parser, status))
KYV_ON_DEMAND_FUNCTION(g_expat, enum XML_Status, XML_ParseBuffer, (XML_Parser parser, int len, int isFinal),
                       (parser, len, isFinal))
KYV_ON_DEMAND_FUNCTION(g_expat, XML_Parser, XML_ParserCreateNS, (const XML_Char* encoding, XML_Char namespaceSeparator),
                       (encoding, namespaceSeparator))
KYV_ON_DEMAND_FUNCTION(g_expat, void, XML_ParserFree, (XML_Parser parser), (parser))
KYV_ON_DEMAND_FUNCTION(g_expat, enum XML_Status, XML_ResumeParser, (XML_Parser parser), (parser))
KYV_ON_DEMAND_FUNCTION(g_expat, XML_Bool, XML_SetBillionLaughsAttackProtectionActivationThreshold,
                       (XML_Parser parser, unsigned long long activationThresholdBytes),
                       (parser, activationThresholdBytes))
KYV_ON_DEMAND_FUNCTION(g_expat, XML_Bool, XML_SetBillionLaughsAttackProtectionMaximumAmplification,
                       (XML_Parser parser, float maximumAmplificationFactor), (parser, maximumAmplificationFactor))
KYV_ON_DEMAND_FUNCTION(g_expat, void, XML_SetCharacterDataHandler,
                       (XML_Parser parser, XML_CharacterDataHandler handler), (parser, handler))
KYV_ON_DEMAND_FUNCTION(g_expat, void, XML_SetElementHandler,
                       (XML_Parser parser, XML_StartElementHandler start, XML_EndElementHandler end),
                       (parser, start, end))
KYV_ON_DEMAND_FUNCTION(g_expat, void, XML_SetEntityDeclHandler, (XML_Parser parser, XML_EntityDeclHandler handler),
                       (parser, handler))
KYV_ON_DEMAND_FUNCTION(g_expat, void, XML_SetExternalEntityRefHandler,
                       (XML_Parser parser, XML_ExternalEntityRefHandler handler), (parser, handler))
KYV_ON_DEMAND_FUNCTION(g_expat, int, XML_SetParamEntityParsing,
                       (XML_Parser parser, enum XML_ParamEntityParsing parsing), (parser, parsing))
KYV_ON_DEMAND_FUNCTION(g_expat, void, XML_SetUserData, (XML_Parser parser, void* userData), (parser, userData))
KYV_ON_DEMAND_FUNCTION(g_expat, enum XML_Status, XML_StopParser, (XML_Parser parser, XML_Bool resumable),
                       (parser, resumable))
KYV_ON_DEMAND_FUNCTION(g_expat, XML_Bool, XML_ParserReset, (XML_Parser parser, const XML_Char* encoding),
                       (parser, encoding))
KYV_ON_DEMAND_FUNCTION(g_expat, enum XML_Error, XML_GetErrorCode, (XML_Parser parser), (parser))
KYV_ON_DEMAND_FUNCTION(g_expat, const XML_LChar*, XML_ErrorString, (enum XML_Error code), (code))
KYV_ON_DEMAND_FUNCTION(g_expat, void, XML_SetStartDoctypeDeclHandler,
                       (XML_Parser parser, XML_StartDoctypeDeclHandler start), (parser, start))
KYV_ON_DEMAND_FUNCTION(g_expat, void, XML_SetStartNamespaceDeclHandler,
                       (XML_Parser parser, XML_StartNamespaceDeclHandler start), (parser, start))
KYV_ON_DEMAND_FUNCTION(g_expat, XML_Parser, XML_ParserCreate, (const XML_Char* encoding), (encoding))
KYV_ON_DEMAND_FUNCTION(g_expat, enum XML_Status, XML_Parse, (XML_Parser parser, const char* s, int len, int isFinal),
                       (parser, s, len, isFinal))
KYV_ON_DEMAND_FUNCTION(g_expat, void, XML_SetProcessingInstructionHandler,
                       (XML_Parser parser, XML_ProcessingInstructionHandler handler), (parser, handler))
KYV_ON_DEMAND_FUNCTION(g_expat, void, XML_SetAttlistDeclHandler, (XML_Parser parser, XML_AttlistDeclHandler handler),
                       (parser, handler))
KYV_ON_DEMAND_FUNCTION(g_expat, void, XML_SetXmlDeclHandler, (XML_Parser parser, XML_XmlDeclHandler handler),
                       (parser, handler))
KYV_ON_DEMAND_FUNCTION(g_expat, void, XML_SetSkippedEntityHandler, (XML_Parser parser, XML_SkippedEntityHandler handler),
                       (parser, handler))
KYV_ON_DEMAND_FUNCTION(g_expat, enum XML_Error, XML_UseForeignDTD, (XML_Parser parser, XML_Bool useDTD),
                       (parser, useDTD))
KYV_ON_DEMAND_FUNCTION(g_expat, int, XML_GetSpecifiedAttributeCount, (XML_Parser parser), (parser))
KYV_ON_DEMAND_FUNCTION(g_expat, XML_Index, XML_GetCurrentByteIndex, (XML_Parser parser), (parser))
