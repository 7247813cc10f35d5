#include "PDF/ConfigXml.h"

#include <expat.h>

#include "Common/Exception.h"
#include "Filters/Filter.h"
#include "Filters/FilterReader.h"

namespace kyv {
namespace PDF {

namespace {

// Deeper nesting is not a configuration file; the cap keeps the walks over
// the tree bounded.
constexpr size_t kMaxDepth = 256;

struct ParseState {
  XML_Parser parser = nullptr;
  std::unique_ptr<XmlElement> root;
  std::vector<XmlElement*> open;
  bool failed = false;
};

// Expat is a C library: its callbacks record failures and stop the parser
// instead of throwing.
void XMLCALL OnStart(void* user, const XML_Char* name, const XML_Char** attributes) {
  ParseState& state = *static_cast<ParseState*>(user);
  if (state.failed) return;
  if (state.open.size() >= kMaxDepth) {
    state.failed = true;
    XML_StopParser(state.parser, XML_FALSE);
    return;
  }
  try {
    auto element = std::make_unique<XmlElement>();
    element->name = name;
    for (const XML_Char** a = attributes; a && a[0]; a += 2) {
      element->attributes.emplace_back(a[0], a[1] ? a[1] : "");
    }
    XmlElement* raw = element.get();
    if (state.open.empty()) {
      state.root = std::move(element);
    } else {
      state.open.back()->children.push_back(std::move(element));
    }
    state.open.push_back(raw);
  } catch (...) {
    state.failed = true;
    XML_StopParser(state.parser, XML_FALSE);
  }
}

void XMLCALL OnEnd(void* user, const XML_Char*) {
  ParseState& state = *static_cast<ParseState*>(user);
  if (!state.failed && !state.open.empty()) state.open.pop_back();
}

class ParserHolder {
public:
  ParserHolder() : m_parser(XML_ParserCreate("UTF-8")) {}
  ~ParserHolder() {
    if (m_parser) XML_ParserFree(m_parser);
  }
  ParserHolder(const ParserHolder&) = delete;
  ParserHolder& operator=(const ParserHolder&) = delete;
  XML_Parser Get() const { return m_parser; }

private:
  XML_Parser m_parser;
};

}  // namespace

std::unique_ptr<XmlElement> ReadXmlDocument(Filters::Filter& input) {
  ParserHolder holder;
  if (!holder.Get()) KYV_THROW("parser != NULL", "Bad Allocation");
  ParseState state;
  state.parser = holder.Get();
  XML_SetUserData(holder.Get(), &state);
  XML_SetElementHandler(holder.Get(), OnStart, OnEnd);

  Filters::FilterReader reader(input);
  char chunk[16384];
  for (;;) {
    // The reader may throw; no expat frame is active between the chunks.
    const UInt32 count = reader.Read(chunk, sizeof chunk);
    const bool last = count < sizeof chunk;
    if (XML_Parse(holder.Get(), chunk, static_cast<int>(count), last ? XML_TRUE : XML_FALSE) !=
            XML_STATUS_OK ||
        state.failed) {
      KYV_THROW("XML_Parse", "XML Parsing error");
    }
    if (last) break;
  }
  if (!state.root) KYV_THROW("root != NULL", "XML Parsing error");
  return std::move(state.root);
}

}  // namespace PDF
}  // namespace kyv
