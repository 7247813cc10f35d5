#include "XMLParserGen/XMLCallbackParser.h"

#include <cstring>
#include <new>
#include <string>
#include <type_traits>
#include <vector>

#include "Common/Exception.h"
#include "Filters/Filter.h"
#include "Filters/FilterReader.h"

namespace kyv {
namespace XML {

namespace {
constexpr char kSourceFile[] = "XMLParserGen/XMLCallbackParser";
// Attribute pairs in raw stack room are never destroyed.
static_assert(std::is_trivially_destructible_v<AttributePair>);

// Most attribute names have no namespace: finding the separator then also
// finds the end, and the name is scanned once.
void SplitName(const char* name, StringRef* ns, StringRef* local) {
  if (!name) {
    *ns = StringRef();
    *local = StringRef();
    return;
  }
  const char* p = strchrnul(name, kNamespaceSeparator);
  if (!*p) {
    *ns = StringRef();
    *local = StringRef(name, static_cast<UInt32>(p - name));
    return;
  }
  *ns = StringRef(name, static_cast<UInt32>(p - name));
  *local = StringRef(p + 1, static_cast<UInt32>(std::strlen(p + 1)));
}
}  // namespace

XMLCallbackParser::XMLCallbackParser(std::unique_ptr<Filters::Filter> input) {
  m_parser = XML_ParserCreateNS(nullptr, kNamespaceSeparator);
  if (!m_parser) {
    throw Common::Exception("m_parser", 25, kSourceFile,
                            "kyv::XML::XMLCallbackParser::XMLCallbackParser", "%s",
                            "XML parser create");
  }
  m_input = input.release();
  InstallHandlers();
}

XMLCallbackParser::~XMLCallbackParser() {
  if (m_parser) XML_ParserFree(m_parser);
  delete m_input;
}

void XMLCallbackParser::InstallHandlers() {
  XML_SetUserData(m_parser, this);
  XML_SetElementHandler(m_parser, OnStart, OnEnd);
  XML_SetCharacterDataHandler(m_parser, OnText);
  XML_SetStartNamespaceDeclHandler(m_parser, OnNamespace);
  XML_SetStartDoctypeDeclHandler(m_parser, OnDoctype);
  ConfigureExpatSafety(m_parser);
  m_doctype_seen = false;
  m_depth = 0;
  m_refusal = GuardRefusal::kNone;
  m_handler_error = nullptr;
  m_feeder.reset();
}

void XMLCallbackParser::SetInput(std::unique_ptr<Filters::Filter> input) {
  if (!m_parser) {
    m_parser = XML_ParserCreateNS(nullptr, kNamespaceSeparator);
    if (!m_parser) {
      throw Common::Exception("m_parser", 25, kSourceFile,
                              "kyv::XML::XMLCallbackParser::XMLCallbackParser", "%s",
                              "XML parser create");
    }
  }
  XML_ParserReset(m_parser, nullptr);
  InstallHandlers();
  Filters::Filter* next = input.release();
  if (next != m_input) delete m_input;
  m_input = next;
}

void XMLCallbackParser::Finish() {
  m_feeder.reset();
  XML_ParserFree(m_parser);
  m_parser = nullptr;
  delete m_input;
  m_input = nullptr;
}

void XMLCallbackParser::Refuse(GuardRefusal why) {
  if (m_refusal == GuardRefusal::kNone) m_refusal = why;
  XML_StopParser(m_parser, XML_FALSE);
}

bool XMLCallbackParser::ParseImpl(Int32 limit) {
  if (!m_input || !m_parser) return true;
  if (!m_feeder) m_feeder = std::make_unique<ExpatFeeder>(m_parser, *m_input, m_max_token_bytes);
  const UInt64 start = m_feeder->BytesFed();
  for (;;) {
    const UInt64 done = m_feeder->BytesFed() - start;
    if (limit != -1 && done >= static_cast<UInt64>(limit)) return false;
    const ExpatFeeder::Result result =
        m_feeder->FeedNext(limit != -1 ? static_cast<UInt64>(limit) - done : 0);
    if (result == ExpatFeeder::Result::kMore) continue;
    if (result == ExpatFeeder::Result::kDone) {
      Finish();
      return true;
    }
    if (m_handler_error) {
      std::exception_ptr error = m_handler_error;
      m_handler_error = nullptr;
      std::rethrow_exception(error);
    }
    if (m_doctype_seen) {
      throw Common::Exception("false", 74, kSourceFile, "kyv::XML::XMLCallbackParser::ParseImpl",
                              "%s", "DOCTYPE is not allowed");
    }
    std::string reason;
    if (result == ExpatFeeder::Result::kTokenTooLong) {
      reason = Common::FormatMessage("a token is longer than the limit of %llu bytes",
                                     static_cast<unsigned long long>(m_max_token_bytes));
    } else if (m_refusal == GuardRefusal::kTooDeep) {
      reason = Common::FormatMessage("elements are nested too deeply (the limit is %d levels)", m_max_depth);
    } else if (m_refusal != GuardRefusal::kNone) {
      reason = DescribeRefusal(m_refusal);
    } else if (const char* text = XML_ErrorString(XML_GetErrorCode(m_parser))) {
      reason = text;
    }
    throw Common::Exception("status != XML_STATUS_ERROR", 80, kSourceFile,
                            "kyv::XML::XMLCallbackParser::ParseImpl",
                            "XML parse error: %s (line %lu, column %lu)", reason.c_str(),
                            static_cast<unsigned long>(XML_GetCurrentLineNumber(m_parser)),
                            static_cast<unsigned long>(XML_GetCurrentColumnNumber(m_parser)));
  }
}

void XMLCALL XMLCallbackParser::OnStart(void* user, const XML_Char* name,
                                        const XML_Char** attributes) {
  XMLCallbackParser& self = *static_cast<XMLCallbackParser*>(user);
  if (self.m_refusal != GuardRefusal::kNone) return;
  if (self.m_depth >= self.m_max_depth) {
    self.Refuse(GuardRefusal::kTooDeep);
    return;
  }
  ++self.m_depth;
  try {
    StringRef ns, local;
    SplitName(name, &ns, &local);
    // Most tags have a few attributes: they go to raw stack room, which is
    // not cleared first (that cost more than all the rest of this handler).
    UInt32 count = 0;
    for (const XML_Char** a = attributes; a && a[0]; a += 2) ++count;
    constexpr UInt32 kInline = 16;
    alignas(AttributePair) unsigned char room[kInline * sizeof(AttributePair)];
    std::vector<AttributePair> more;
    AttributePair* pairs = reinterpret_cast<AttributePair*>(room);
    if (count > kInline) {
      more.resize(count);
      pairs = more.data();
    }
    for (UInt32 i = 0; i < count; ++i) {
      AttributePair* pair = new (pairs + i) AttributePair;
      SplitName(attributes[2 * i], &pair->ns, &pair->local_name);
      const char* value = attributes[2 * i + 1];
      pair->value = value ? StringRef(value, static_cast<UInt32>(std::strlen(value))) : StringRef("");
    }
    self.OnStartElement(ns, local, ConstArrayRef<AttributePair>(pairs, count));
  } catch (...) {
    self.m_handler_error = std::current_exception();
    self.Refuse(GuardRefusal::kHandlerFailed);
  }
}

void XMLCALL XMLCallbackParser::OnEnd(void* user, const XML_Char* name) {
  XMLCallbackParser& self = *static_cast<XMLCallbackParser*>(user);
  if (self.m_refusal != GuardRefusal::kNone) return;
  --self.m_depth;
  try {
    self.OnEndElementRaw(name);
  } catch (...) {
    self.m_handler_error = std::current_exception();
    self.Refuse(GuardRefusal::kHandlerFailed);
  }
}

void XMLCALL XMLCallbackParser::OnText(void* user, const XML_Char* text, int length) {
  XMLCallbackParser& self = *static_cast<XMLCallbackParser*>(user);
  if (self.m_refusal != GuardRefusal::kNone) return;
  try {
    self.OnCharacters(StringRef(text, static_cast<UInt32>(length)));
  } catch (...) {
    self.m_handler_error = std::current_exception();
    self.Refuse(GuardRefusal::kHandlerFailed);
  }
}

void XMLCALL XMLCallbackParser::OnNamespace(void* user, const XML_Char* prefix,
                                            const XML_Char* uri) {
  XMLCallbackParser& self = *static_cast<XMLCallbackParser*>(user);
  if (self.m_refusal != GuardRefusal::kNone) return;
  try {
    self.OnNamespaceDecl(uri ? StringRef(uri) : StringRef(), prefix ? StringRef(prefix) : StringRef());
  } catch (...) {
    self.m_handler_error = std::current_exception();
    self.Refuse(GuardRefusal::kHandlerFailed);
  }
}

void XMLCALL XMLCallbackParser::OnDoctype(void* user, const XML_Char*, const XML_Char*,
                                          const XML_Char*, int) {
  XMLCallbackParser& self = *static_cast<XMLCallbackParser*>(user);
  self.m_doctype_seen = true;
  XML_StopParser(self.m_parser, XML_FALSE);
}

}  // namespace XML
}  // namespace kyv
