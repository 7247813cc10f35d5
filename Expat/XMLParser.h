#pragma once
#include <exception>
#include <string>

#include "Common/Types.h"
#include "Expat/ExpatGuards.h"

namespace kyv {
namespace Filters {
class FilterReader;
}
namespace XML {

// Pull parser for the small hand-written readers. Each Advance runs Expat
// until the next child of the level m_target_depth starts (or, with text
// capture, its text arrives) or that level ends, then suspends Expat so the
// caller can look at the public members. Names are the namespace URI, the
// byte '@' and the local name, or just the local name without a namespace.
//
// Usage: start with m_target_depth 0; while (m_target_depth >= 0) {
// while (Advance()) { inspect; raise m_target_depth to descend } lower it }.
//
// Subclasses observe every event through the three hooks, also those that do
// not stop the parser. A hook that throws stops the parse; the exception is
// rethrown from Advance once Expat has returned.
class XMLParser {
public:
  XMLParser(Filters::FilterReader* reader, bool capture_text);
  XMLParser(const XMLParser&) = delete;
  XMLParser& operator=(const XMLParser&) = delete;
  ~XMLParser();

  // True when it stopped on a child element (or text, with text capture) of
  // the target level; false when that level or the input ended. A malformed
  // or refused document throws "XML Parsing error".
  bool Advance();
  // Consumes the rest of the document.
  void ParseToEnd();

  // Where Expat stands in the input (1-based line, 0-based column), for
  // readers that report positions next to their own messages.
  Int64 CurrentLine() const;
  Int64 CurrentColumn() const;

  // The name of the node the parser stands on; valid until it moves on.
  const char* GetNodeName() const noexcept { return m_name.c_str(); }

  virtual void HandleStartElement(const char* name, const char** attributes) {}
  virtual void HandleEndElement(const char* name) {}
  virtual void HandleCharacterData(const char* text, Int32 length) {}

  Filters::FilterReader* m_reader;
  bool m_ended = false;
  Int32 m_depth = 0;
  Int32 m_element_depth = 0;
  Int32 m_target_depth = 0;
  std::string m_name;
  const char** m_attributes = nullptr;
  bool m_capture_text;
  std::string m_text;
  XML_Parser m_parser = nullptr;

private:
  static void XMLCALL OnStart(void* user, const XML_Char* name, const XML_Char** attributes);
  static void XMLCALL OnEnd(void* user, const XML_Char* name);
  static void XMLCALL OnText(void* user, const XML_Char* text, int length);
  static void XMLCALL OnEntityDecl(void* user, const XML_Char*, int, const XML_Char*, int,
                                   const XML_Char*, const XML_Char*, const XML_Char*,
                                   const XML_Char*);
  void Refuse(GuardRefusal why);
  void Suspend();
  [[noreturn]] void ThrowParseError(Int32 line);

  GuardRefusal m_refusal = GuardRefusal::kNone;
  std::exception_ptr m_hook_error;
  // Bytes asked of the reader at a time: doubling, so that Expat's rescans
  // of a long unfinished token stay linear in its length.
  UInt32 m_chunk = 4000;
};

}  // namespace XML
}  // namespace kyv
