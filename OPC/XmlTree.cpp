/*
 * Reads XML through Expat in three ways and escapes text for writing it. One reader builds an
 * element tree, one stops at the root's start tag, and one passes each attribute to a callback
 * without keeping anything. Each sets up a state struct as Expat's user data, then pulls input
 * through a feeder until it reports the end or a failure. A callback that refuses the input
 * records the reason in that struct before it stops the parser, and the reading loop turns it into
 * the exception's message.
 */
#include "OPC/XmlTree.h"

#include <expat.h>

#include <cstring>
#include <string>

#include "Common/Exception.h"
#include "Expat/ExpatFeeder.h"
#include "Expat/ExpatGuards.h"
#include "Filters/ExtBufInputFilter.h"
#include "Filters/Filter.h"
#include "Filters/FilterReader.h"
#include "Filters/FilterWriter.h"

namespace kyv {
namespace OPC {

namespace {

constexpr char kSourceFile[] = "OPC/XmlTree";
// Expat puts this character between the namespace URI and the local name when it reports a name.
constexpr char kSeparator = '@';

void SplitName(const char* qname, std::string& ns, std::string& local) {
  // The last separator is the right one: a local name cannot contain '@', but a URI can.
  // "urn:a@b@item" splits into "urn:a@b" and "item". A name without a namespace arrives without a
  // separator.
  const char* at = std::strrchr(qname, kSeparator);
  if (at) {
    ns.assign(qname, at - qname);
    local.assign(at + 1);
  } else {
    ns.clear();
    local.assign(qname);
  }
}

struct TreeBuilder {
  std::unique_ptr<XmlElement> root;
  // The open elements, outermost first. The pointers are not owned: each element belongs to its
  // parent's children, or to root.
  std::vector<XmlElement*> stack;
  // Set before the parser is stopped, because Expat itself then reports no more than an aborted
  // parse.
  bool too_deep = false;
  bool entity = false;
  XML_Parser parser = nullptr;

  static void XMLCALL OnStart(void* user, const XML_Char* name, const XML_Char** attributes) {
    auto& self = *static_cast<TreeBuilder*>(user);
    // The stack holds the ancestors of the new element, so a document may reach the limit exactly;
    // the first element one level below it is refused.
    if (self.stack.size() >= static_cast<size_t>(XML::kMaxXmlDepth)) {
      self.too_deep = true;
      XML_StopParser(self.parser, XML_FALSE);
      return;
    }
    auto element = std::make_unique<XmlElement>();
    SplitName(name, element->ns, element->name);
    // Expat passes names and values alternately and ends the array with a null name.
    for (const XML_Char** a = attributes; a && a[0]; a += 2) {
      XmlAttribute attribute;
      SplitName(a[0], attribute.ns, attribute.name);
      attribute.value = a[1];
      element->attributes.push_back(std::move(attribute));
    }
    // Taken before the move below empties the unique_ptr. The element's address stays the same
    // when its parent's children vector grows.
    XmlElement* raw = element.get();
    if (self.stack.empty()) {
      self.root = std::move(element);
    } else {
      self.stack.back()->children.push_back(std::move(element));
    }
    self.stack.push_back(raw);
  }
  static void XMLCALL OnEnd(void* user, const XML_Char*) {
    auto& self = *static_cast<TreeBuilder*>(user);
    // After a stop Expat may still report the end of an empty element such as <a/>, whose start
    // was not pushed, so the stack cannot be assumed to match.
    if (!self.stack.empty()) self.stack.pop_back();
  }
  static void XMLCALL OnText(void* user, const XML_Char* text, int length) {
    auto& self = *static_cast<TreeBuilder*>(user);
    // Expat may deliver one text in several pieces, none of them null-terminated, so they are
    // appended by length. For <a>x<b>y</b>z</a> the text of a becomes "xz" and that of b "y".
    if (!self.stack.empty()) self.stack.back()->text.append(text, static_cast<size_t>(length));
  }
  static void XMLCALL OnEntityDecl(void* user, const XML_Char*, int, const XML_Char*, int,
                                   const XML_Char*, const XML_Char*, const XML_Char*,
                                   const XML_Char*) {
    // Declared entities are how expansion bombs start; package XML has none.
    auto& self = *static_cast<TreeBuilder*>(user);
    self.entity = true;
    XML_StopParser(self.parser, XML_FALSE);
  }
};

// Why a parse stopped, naming the cap that stopped it.
std::string Refusal(XML_Parser parser, XML::ExpatFeeder::Result result, bool too_deep, bool entity) {
  // The specific reasons come before Expat's own error text, which would not name the limit or
  // rule that ended the parse.
  if (result == XML::ExpatFeeder::Result::kTokenTooLong) {
    return Common::FormatMessage("a token is longer than the limit of %llu bytes",
                                 static_cast<unsigned long long>(XML::kMaxXmlTokenBytes));
  }
  if (too_deep) {
    return Common::FormatMessage("elements are nested too deeply (the limit is %d levels)", XML::kMaxXmlDepth);
  }
  if (entity) return "entity declarations are not allowed";
  const char* text = XML_ErrorString(XML_GetErrorCode(parser));
  return text ? text : "";
}

// Frees the parser on every way out of a reading function, including the exceptions thrown from
// its loop.
struct ParserHolder {
  XML_Parser parser;
  ~ParserHolder() {
    if (parser) XML_ParserFree(parser);
  }
};

}  // namespace

bool XmlElement::Is(StringRef uri, StringRef local) const {
  return StringRef(ns).Equals(uri) && StringRef(name).Equals(local);
}

// An attribute without a prefix has no namespace, even where a default namespace applies to its
// element, so this is the lookup for plain attributes. The pointer refers into the element and
// lives no longer than it.
const std::string* XmlElement::Attribute(StringRef local) const {
  for (const XmlAttribute& a : attributes) {
    if (a.ns.empty() && StringRef(a.name).Equals(local)) return &a.value;
  }
  return nullptr;
}

const std::string* XmlElement::Attribute(StringRef uri, StringRef local) const {
  for (const XmlAttribute& a : attributes) {
    if (StringRef(a.ns).Equals(uri) && StringRef(a.name).Equals(local)) return &a.value;
  }
  return nullptr;
}

// Looks at direct children only, not at deeper descendants.
const XmlElement* XmlElement::Child(StringRef uri, StringRef local) const {
  for (const auto& c : children) {
    if (c->Is(uri, local)) return c.get();
  }
  return nullptr;
}

std::unique_ptr<XmlElement> ParseXmlTree(Filters::Filter& input, const char* name) {
  TreeBuilder builder;
  ParserHolder holder{XML_ParserCreateNS(nullptr, kSeparator)};
  if (!holder.parser) {
    throw Common::Exception("parser", __LINE__, kSourceFile, "kyv::OPC::ParseXmlTree", "%s",
                            "XML parser create");
  }
  // The callbacks stop the parser through this pointer, so it has to be set before the first feed.
  builder.parser = holder.parser;
  XML_SetUserData(holder.parser, &builder);
  XML_SetElementHandler(holder.parser, TreeBuilder::OnStart, TreeBuilder::OnEnd);
  XML_SetCharacterDataHandler(holder.parser, TreeBuilder::OnText);
  XML_SetEntityDeclHandler(holder.parser, TreeBuilder::OnEntityDecl);
  XML::ConfigureExpatSafety(holder.parser);
  XML::ExpatFeeder feeder(holder.parser, input);
  for (;;) {
    const XML::ExpatFeeder::Result result = feeder.FeedNext();
    if (result == XML::ExpatFeeder::Result::kMore) continue;
    if (result == XML::ExpatFeeder::Result::kDone) break;
    // An empty input is no document rather than a malformed one.
    if (feeder.BytesFed() == 0 && result == XML::ExpatFeeder::Result::kError && !builder.root) return nullptr;
    const std::string why = Refusal(holder.parser, result, builder.too_deep, builder.entity);
    throw Common::Exception("status != XML_STATUS_ERROR", __LINE__, kSourceFile, "kyv::OPC::ParseXmlTree",
                            "XML parse error: %s (%s)", why.c_str(), name ? name : "");
  }
  // The explicit move is needed because root is a member of builder, not a local variable that a
  // return would move by itself.
  return std::move(builder.root);
}

std::unique_ptr<XmlElement> ParseXmlBytes(const UInt8* data, UInt64 size, const char* name) {
  // The filter takes a 32-bit size. Without this test 4294967296 bytes would be cut to 0 and the
  // document would pass for empty.
  if (size > 0xFFFFFFFFu) {
    throw Common::Exception("size <= 0xFFFFFFFF", __LINE__, kSourceFile, "kyv::OPC::ParseXmlBytes", "%s",
                            "XML parse error: the document is too large");
  }
  Filters::ExtBufInputFilter input(data, static_cast<UInt32>(size));
  return ParseXmlTree(input, name);
}

namespace {

struct RootScan {
  XML_Parser parser = nullptr;
  bool found = false;
  bool entity = false;
  std::string ns;
  std::string local;

  static void XMLCALL OnStart(void* user, const XML_Char* name, const XML_Char**) {
    auto& self = *static_cast<RootScan*>(user);
    // Keeps the first name should Expat report another start tag after the stop.
    if (self.found) return;
    self.found = true;
    SplitName(name, self.ns, self.local);
    XML_StopParser(self.parser, XML_FALSE);
  }
  static void XMLCALL OnEntityDecl(void* user, const XML_Char*, int, const XML_Char*, int, const XML_Char*,
                                   const XML_Char*, const XML_Char*, const XML_Char*) {
    auto& self = *static_cast<RootScan*>(user);
    self.entity = true;
    XML_StopParser(self.parser, XML_FALSE);
  }
};

}  // namespace

bool ReadRootElementName(Filters::Filter& input, std::string& ns, std::string& local) {
  RootScan scan;
  ParserHolder holder{XML_ParserCreateNS(nullptr, kSeparator)};
  if (!holder.parser) {
    throw Common::Exception("parser", __LINE__, kSourceFile, "kyv::OPC::ReadRootElementName", "%s",
                            "XML parser create");
  }
  scan.parser = holder.parser;
  XML_SetUserData(holder.parser, &scan);
  XML_SetElementHandler(holder.parser, RootScan::OnStart, nullptr);
  XML_SetEntityDeclHandler(holder.parser, RootScan::OnEntityDecl);
  XML::ConfigureExpatSafety(holder.parser);
  XML::ExpatFeeder feeder(holder.parser, input);
  for (;;) {
    const XML::ExpatFeeder::Result result = feeder.FeedNext();
    // Tested before the result, because stopping at the root makes the feed end as a failure
    // although the name was read. The outputs are assigned only here and otherwise keep their old
    // values.
    if (scan.found) {
      ns = scan.ns;
      local = scan.local;
      return true;
    }
    if (result == XML::ExpatFeeder::Result::kMore) continue;
    if (result == XML::ExpatFeeder::Result::kDone) return false;
    // This scan does not track depth, hence the false for too_deep.
    throw Common::Exception("status != XML_STATUS_ERROR", __LINE__, kSourceFile, "kyv::OPC::ReadRootElementName",
                            "XML parse error: %s", Refusal(holder.parser, result, false, scan.entity).c_str());
  }
}

namespace {

// The two strings are reused for each attribute, so a visitor has to copy what it wants to keep
// after its call returns.
struct AttributeScan {
  XML_Parser parser = nullptr;
  const std::function<void(StringRef, StringRef, StringRef)>* visit = nullptr;
  bool entity = false;
  std::string ns, local;

  static void XMLCALL OnStart(void* user, const XML_Char*, const XML_Char** attributes) {
    auto& self = *static_cast<AttributeScan*>(user);
    for (const XML_Char** a = attributes; a && a[0]; a += 2) {
      SplitName(a[0], self.ns, self.local);
      (*self.visit)(self.ns, self.local, StringRef(a[1]));
    }
  }
  static void XMLCALL OnEntityDecl(void* user, const XML_Char*, int, const XML_Char*, int, const XML_Char*,
                                   const XML_Char*, const XML_Char*, const XML_Char*) {
    auto& self = *static_cast<AttributeScan*>(user);
    self.entity = true;
    XML_StopParser(self.parser, XML_FALSE);
  }
};

}  // namespace

// Attributes are visited while the input is being read: if the XML turns out to be malformed
// further on, the visits made before the exception have already happened.
void ForEachAttribute(Filters::Filter& input,
                      const std::function<void(StringRef ns, StringRef name, StringRef value)>& visit) {
  AttributeScan scan;
  scan.visit = &visit;
  ParserHolder holder{XML_ParserCreateNS(nullptr, kSeparator)};
  if (!holder.parser) {
    throw Common::Exception("parser", __LINE__, kSourceFile, "kyv::OPC::ForEachAttribute", "%s",
                            "XML parser create");
  }
  scan.parser = holder.parser;
  XML_SetUserData(holder.parser, &scan);
  XML_SetElementHandler(holder.parser, AttributeScan::OnStart, nullptr);
  XML_SetEntityDeclHandler(holder.parser, AttributeScan::OnEntityDecl);
  XML::ConfigureExpatSafety(holder.parser);
  XML::ExpatFeeder feeder(holder.parser, input);
  for (;;) {
    const XML::ExpatFeeder::Result result = feeder.FeedNext();
    if (result == XML::ExpatFeeder::Result::kMore) continue;
    if (result == XML::ExpatFeeder::Result::kDone) return;
    throw Common::Exception("status != XML_STATUS_ERROR", __LINE__, kSourceFile, "kyv::OPC::ForEachAttribute",
                            "XML parse error: %s", Refusal(holder.parser, result, false, scan.entity).c_str());
  }
}

// Copies stretches of ordinary characters in one write and puts a replacement between them. For
// "a&b", run starts at a; at the ampersand "a" and "&amp;" are written and run moves to b, which
// the write after the loop puts out.
void WriteEscaped(Filters::FilterWriter& out, StringRef text) {
  const char* run = text.Data();
  const char* end = text.End();
  for (const char* p = run; p != end; ++p) {
    const char* replacement = nullptr;
    switch (*p) {
      case '&': replacement = "&amp;"; break;
      case '<': replacement = "&lt;"; break;
      case '>': replacement = "&gt;"; break;
      case '"': replacement = "&quot;"; break;
      // Tab and line breaks are written as character references because an XML reader turns
      // literal ones in an attribute value into spaces.
      case '\t': replacement = "&#9;"; break;
      case '\n': replacement = "&#10;"; break;
      case '\r': replacement = "&#13;"; break;
      default: break;
    }
    if (!replacement) continue;
    // Skips the empty stretch between two neighbouring replaced characters, or before one at the
    // start.
    if (p != run) out.WriteBuffer(run, static_cast<UInt32>(p - run));
    out.WriteString(replacement);
    run = p + 1;
  }
  if (end != run) out.WriteBuffer(run, static_cast<UInt32>(end - run));
}

}  // namespace OPC
}  // namespace kyv
