/*
 * Turns Expat's push callbacks into a pull interface: Advance resumes or feeds Expat, and the
 * static callbacks suspend it when something at the target level is ready for the caller. Depth
 * ties the two sides together, since callbacks compare the count of open elements with the level
 * the caller chose. Refusals and exceptions from hooks are stored inside the callbacks and surface
 * from Advance only after Expat has returned.
 */
#include "Expat/XMLParser.h"

#include "Common/Exception.h"
#include "Filters/FilterReader.h"

namespace kyv {
namespace XML {

namespace {
constexpr char kSourceFile[] = "Expat/XMLParser";
// The largest read; a document's first chunks stay small.
constexpr UInt32 kLargestChunk = 16u << 20;
}  // namespace

XMLParser::XMLParser(Filters::FilterReader* reader, bool capture_text)
    : m_reader(reader), m_capture_text(capture_text) {
  // The separator 0x40 is '@', so local name b in namespace urn:x arrives as "urn:x@b".
  m_parser = XML_ParserCreateNS(nullptr, 0x40);
  if (!m_parser) {
    throw Common::Exception("m_parser", 162, kSourceFile, "kyv::XML::XMLParser::XMLParser",
                            "%s", "XML parser create");
  }
  // Expat keeps this address for its callbacks, so the object must stay where it was built.
  XML_SetUserData(m_parser, this);
  XML_SetElementHandler(m_parser, OnStart, OnEnd);
  XML_SetCharacterDataHandler(m_parser, OnText);
  XML_SetEntityDeclHandler(m_parser, OnEntityDecl);
  ConfigureExpatSafety(m_parser);
}

XMLParser::~XMLParser() {
  if (m_parser) XML_ParserFree(m_parser);
}

// The first reason wins. XML_FALSE makes the stop final, so the parse cannot be resumed; callbacks
// that Expat still delivers afterwards return early on m_refusal.
void XMLParser::Refuse(GuardRefusal why) {
  if (m_refusal == GuardRefusal::kNone) m_refusal = why;
  XML_StopParser(m_parser, XML_FALSE);
}

// Expat reports an error when a parser that is already suspending is asked
// again; one event stops it once.
void XMLParser::Suspend() {
  XML_ParsingStatus status;
  XML_GetParsingStatus(m_parser, &status);
  if (status.parsing == XML_PARSING) XML_StopParser(m_parser, XML_TRUE);
}

void XMLCALL XMLParser::OnStart(void* user, const XML_Char* name, const XML_Char** attributes) {
  XMLParser& self = *static_cast<XMLParser*>(user);
  if (self.m_refusal != GuardRefusal::kNone) return;
  if (self.m_depth >= kMaxXmlDepth) {
    self.Refuse(GuardRefusal::kTooDeep);
    return;
  }
  // An exception must not unwind through Expat's C frames, so it is parked in m_hook_error.
  try {
    // The depth is compared before it is incremented, so the root matches target 0 and its
    // children match target 1.
    if (self.m_depth == self.m_target_depth) {
      self.m_name = name;
      // Borrowed from Expat, unlike the copied name; read it before the next Advance.
      self.m_attributes = attributes;
      self.m_element_depth = self.m_depth;
      self.Suspend();
    }
    ++self.m_depth;
    self.HandleStartElement(name, attributes);
  } catch (...) {
    self.m_hook_error = std::current_exception();
    self.Refuse(GuardRefusal::kHandlerFailed);
  }
}

void XMLCALL XMLParser::OnEnd(void* user, const XML_Char* name) {
  XMLParser& self = *static_cast<XMLParser*>(user);
  if (self.m_refusal != GuardRefusal::kNone) return;
  try {
    --self.m_depth;
    // With target 1, closing the root takes the depth from 1 to 0, which ends the level; closing a
    // child goes from 2 to 1 and does not.
    if (self.m_depth < self.m_target_depth) {
      if (self.m_capture_text) self.m_text.clear();
      self.m_ended = true;
      self.Suspend();
    }
    self.HandleEndElement(name);
  } catch (...) {
    self.m_hook_error = std::current_exception();
    self.Refuse(GuardRefusal::kHandlerFailed);
  }
}

void XMLCALL XMLParser::OnText(void* user, const XML_Char* text, int length) {
  XMLParser& self = *static_cast<XMLParser*>(user);
  if (self.m_refusal != GuardRefusal::kNone) return;
  try {
    if (self.m_capture_text && self.m_depth == self.m_target_depth) {
      // Each piece replaces the last one, so text that Expat splits reaches the caller over
      // several stops.
      self.m_text.assign(text, static_cast<size_t>(length));
      self.Suspend();
    }
    self.HandleCharacterData(text, length);
  } catch (...) {
    self.m_hook_error = std::current_exception();
    self.Refuse(GuardRefusal::kHandlerFailed);
  }
}

void XMLCALL XMLParser::OnEntityDecl(void* user, const XML_Char*, int, const XML_Char*, int,
                                     const XML_Char*, const XML_Char*, const XML_Char*,
                                     const XML_Char*) {
  static_cast<XMLParser*>(user)->Refuse(GuardRefusal::kEntityDeclaration);
}

void XMLParser::ThrowParseError(Int32 line) {
  if (m_hook_error) {
    std::exception_ptr error = m_hook_error;
    // Cleared so that it is rethrown once; m_refusal stays set, and later calls throw the general
    // parse error.
    m_hook_error = nullptr;
    std::rethrow_exception(error);
  }
  throw Common::Exception("false", line, kSourceFile, "kyv::XML::XMLParser::Advance", "%s",
                          "XML Parsing error");
}

bool XMLParser::Advance() {
  m_ended = false;
  if (m_refusal != GuardRefusal::kNone) ThrowParseError(141);
  // Expat reports an empty element's start and end in one step, so a caller
  // that descends into <b/> asks for a level that has already ended; resuming
  // would capture the next sibling's children as b's.
  if (m_target_depth > m_depth) {
    m_ended = true;
    return false;
  }
  XML_ParsingStatus status;
  XML_GetParsingStatus(m_parser, &status);
  if (status.parsing == XML_FINISHED) {
    m_ended = true;
    return false;
  }
  // Input already buffered in Expat must be used up before more is read.
  if (status.parsing == XML_SUSPENDED) {
    switch (XML_ResumeParser(m_parser)) {
      case XML_STATUS_SUSPENDED:
        return !m_ended;
      case XML_STATUS_OK:
        break;
      default:
        ThrowParseError(117);
    }
    XML_GetParsingStatus(m_parser, &status);
    if (status.parsing == XML_FINISHED) {
      m_ended = true;
      return false;
    }
  }
  for (;;) {
    void* buffer = XML_GetBuffer(m_parser, static_cast<int>(m_chunk));
    if (!buffer) {
      throw Common::Exception("buffer", 125, kSourceFile, "kyv::XML::XMLParser::Advance", "%s",
                              "could not allocate buffer to hold XML data");
    }
    // The reader may throw; no Expat frame is active here.
    const UInt32 count = m_reader->Read(static_cast<char*>(buffer), m_chunk);
    // Only a full read doubles the size: 4000, 8000, 16000; a short one leaves it alone.
    if (count == m_chunk && m_chunk < kLargestChunk) m_chunk *= 2;
    switch (XML_ParseBuffer(m_parser, static_cast<int>(count), count == 0)) {
      case XML_STATUS_OK:
        // An empty read was passed as the final buffer, so success here means the document is
        // complete.
        if (count != 0) continue;
        m_ended = true;
        return false;
      case XML_STATUS_SUSPENDED:
        return !m_ended;
      default:
        ThrowParseError(141);
    }
  }
}

// Starts at the caller's current level and works outwards; level 0 ends only with the input, so
// whatever follows the root is parsed too.
void XMLParser::ParseToEnd() {
  while (m_target_depth >= 0) {
    while (Advance()) {
    }
    --m_target_depth;
  }
}

Int64 XMLParser::CurrentLine() const { return XML_GetCurrentLineNumber(m_parser); }
Int64 XMLParser::CurrentColumn() const { return XML_GetCurrentColumnNumber(m_parser); }

}  // namespace XML
}  // namespace kyv
