#pragma once
#include <exception>
#include <memory>
#include <string>
#include <vector>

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
  // The handler's number for ns (NamespaceNumber), 0 without a namespace.
  UInt8 ns_number = 0;
};

// The events of the push parser.
class XMLCallbackParserBase {
public:
  virtual ~XMLCallbackParserBase() = default;
  virtual void OnStartElement(StringRef ns, StringRef local_name,
                              ConstArrayRef<AttributePair> attributes) = 0;
  // The name joined: namespace URI, the byte 0xFE, local name (just the
  // local name without a namespace).
  virtual void OnEndElement(StringRef qualified_name) = 0;
  // The same with the namespace URI apart and the name as the tag writes it
  // (prefix and all), terminated: a handler that seldom needs the name
  // looks at it only when it does. By default it joins them for OnEndElement.
  virtual void OnEndElementRaw(StringRef ns, const char* written_name);
  virtual void OnCharacters(StringRef text) = 0;
  virtual void OnNamespaceDecl(StringRef uri, StringRef prefix) {}
  // A handler's own small number for a namespace URI, which must depend on
  // the URI alone: asked once per declaration in use rather than once per
  // name, and handed out with the names of that namespace.
  virtual UInt8 NamespaceNumber(StringRef uri) const { return 0; }
};

// The byte between namespace URI and local name in the names of the push
// parser; it never occurs in UTF-8 text.
constexpr char kNamespaceSeparator = '\xFE';

// Push parser: feeds its input to Expat and forwards every event. A document
// type declaration is refused whatever follows it, so internal entities can
// never be declared. A handler that throws stops the parse; its exception is
// rethrown once Expat has returned.
//
// Expat reads the names as written and this class resolves the prefixes:
// Expat's own namespace processing builds and hashes every expanded name
// and costs as much again as the rest of the parse. The events, and the
// errors of badly formed names and declarations, are those Expat's
// namespace processing gives (an error of a name is placed at its tag).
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
  // Inside OnStartElement: NamespaceNumber of the element's namespace (0
  // without one).
  UInt8 StartNamespaceNumber() const { return m_start_number; }
  // Deeper documents fail as a parse error; the default is Expat's guard.
  void SetMaxDepth(Int32 depth) { m_max_depth = depth; }
  // A longer token fails as a parse error; the default is kMaxXmlTokenBytes.
  void SetMaxTokenBytes(UInt64 bytes) { m_max_token_bytes = bytes; }

protected:
  XML_Parser m_parser = nullptr;
  Filters::Filter* m_input = nullptr;
  bool m_doctype_seen = false;

private:
  // A prefix in scope; the default namespace has the empty prefix, and an
  // empty URI undeclares it.
  struct Binding {
    std::string prefix;
    std::string uri;
    Int32 number = -1;  // NamespaceNumber(uri) once asked
  };
  // Per open element: the bindings in scope before it and the binding of
  // its own name (-1: no namespace).
  struct Scope {
    UInt32 bindings;
    Int32 binding;
  };

  void InstallHandlers();
  void ResetBindings();
  // The innermost binding of a prefix, -1 when it is not bound.
  Int32 FindBinding(const char* prefix, UInt32 size) const;
  UInt8 BindingNumber(Int32 binding);
  // Declares the namespace of an xmlns attribute (prefix null for the
  // default one) and reports it; an error code when the declaration is not allowed.
  XML_Error Declare(const char* prefix, UInt32 prefix_size, const char* uri);
  // Stops the parse with the error namespace processing would report.
  void RefuseName(XML_Error error);
  static void XMLCALL OnProcessingInstruction(void* user, const XML_Char* target, const XML_Char* data);
  void Finish();
  void Refuse(GuardRefusal why);
  static void XMLCALL OnStart(void* user, const XML_Char* name, const XML_Char** attributes);
  static void XMLCALL OnEnd(void* user, const XML_Char* name);
  static void XMLCALL OnText(void* user, const XML_Char* text, int length);
  static void XMLCALL OnDoctype(void* user, const XML_Char*, const XML_Char*, const XML_Char*,
                                int);

  Int32 m_depth = 0;
  Int32 m_max_depth = kMaxXmlDepth;
  UInt64 m_max_token_bytes = kMaxXmlTokenBytes;
  std::unique_ptr<ExpatFeeder> m_feeder;
  GuardRefusal m_refusal = GuardRefusal::kNone;
  XML_Error m_name_error = XML_ERROR_NONE;
  XML_Size m_name_error_line = 0;
  XML_Size m_name_error_column = 0;
  std::exception_ptr m_handler_error;
  // [0, m_binding_count) are in scope, innermost last; the entries above
  // keep their memory for the next declarations.
  std::vector<Binding> m_bindings;
  UInt32 m_binding_count = 0;
  // The last prefix found and its binding: nearly every name of a part
  // carries one prefix. A declaration forgets it; a binding out of scope
  // fails the index check.
  static constexpr UInt32 kPrefixMemo = 16;
  mutable char m_memo_prefix[kPrefixMemo] = {};
  mutable UInt32 m_memo_size = kPrefixMemo;  // none
  mutable UInt32 m_memo_binding = 0;
  UInt8 m_start_number = 0;
  std::vector<Scope> m_scopes;
  std::string m_end_name;
};

}  // namespace XML
}  // namespace kyv
