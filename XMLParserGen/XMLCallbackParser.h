#pragma once
#include <exception>
#include <memory>

#include "Common/ConstArrayRef.h"
#include "Common/StringRef.h"
#include "Common/Types.h"
#include "Expat/ExpatFeeder.h"
#include "Expat/ExpatGuards.h"

namespace kyv {
namespace Filters {
class Filter;
}
namespace XML {

// One attribute of a start tag; the views point into Expat's buffers and
// are valid only during the handler call.
struct AttributePair {
  StringRef ns;  // empty without a namespace
  StringRef local_name;
  StringRef value;
};

// The events of the push parser.
class XMLCallbackParserBase {
public:
  virtual ~XMLCallbackParserBase() = default;
  virtual void OnStartElement(StringRef ns, StringRef local_name,
                              ConstArrayRef<AttributePair> attributes) = 0;
  // The name as Expat gives it: namespace URI, the byte 0xFE, local name.
  virtual void OnEndElement(StringRef qualified_name) = 0;
  // The same with the name as Expat hands it, terminated: a handler that
  // seldom needs the name measures it only when it does.
  virtual void OnEndElementRaw(const char* qualified_name) {
    OnEndElement(qualified_name ? StringRef(qualified_name) : StringRef());
  }
  virtual void OnCharacters(StringRef text) = 0;
  virtual void OnNamespaceDecl(StringRef uri, StringRef prefix) {}
};

// The byte between namespace URI and local name in the names of the push
// parser; it never occurs in UTF-8 text.
constexpr char kNamespaceSeparator = '\xFE';

// Push parser: feeds its input to Expat and forwards every event. A document
// type declaration is refused whatever follows it, so internal entities can
// never be declared. A handler that throws stops the parse; its exception is
// rethrown once Expat has returned.
class XMLCallbackParser : public XMLCallbackParserBase {
public:
  explicit XMLCallbackParser(std::unique_ptr<Filters::Filter> input);
  XMLCallbackParser(const XMLCallbackParser&) = delete;
  XMLCallbackParser& operator=(const XMLCallbackParser&) = delete;
  ~XMLCallbackParser() override;

  // Starts over with another document.
  void SetInput(std::unique_ptr<Filters::Filter> input);
  // Parses up to `limit` more bytes (-1: to the end). True when the document
  // is finished (or there is no input), false when it stopped after `limit`
  // bytes and a later call continues.
  bool ParseImpl(Int32 limit);
  // Deeper documents fail as a parse error; the default is Expat's guard.
  void SetMaxDepth(Int32 depth) { m_max_depth = depth; }
  // A longer token fails as a parse error; the default is kMaxXmlTokenBytes.
  void SetMaxTokenBytes(UInt64 bytes) { m_max_token_bytes = bytes; }

protected:
  XML_Parser m_parser = nullptr;
  Filters::Filter* m_input = nullptr;
  bool m_doctype_seen = false;

private:
  void InstallHandlers();
  void Finish();
  void Refuse(GuardRefusal why);
  static void XMLCALL OnStart(void* user, const XML_Char* name, const XML_Char** attributes);
  static void XMLCALL OnEnd(void* user, const XML_Char* name);
  static void XMLCALL OnText(void* user, const XML_Char* text, int length);
  static void XMLCALL OnNamespace(void* user, const XML_Char* prefix, const XML_Char* uri);
  static void XMLCALL OnDoctype(void* user, const XML_Char*, const XML_Char*, const XML_Char*,
                                int);

  Int32 m_depth = 0;
  Int32 m_max_depth = kMaxXmlDepth;
  UInt64 m_max_token_bytes = kMaxXmlTokenBytes;
  std::unique_ptr<ExpatFeeder> m_feeder;
  GuardRefusal m_refusal = GuardRefusal::kNone;
  std::exception_ptr m_handler_error;
};

}  // namespace XML
}  // namespace kyv
