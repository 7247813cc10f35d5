/*
 * Drives Expat over a filter's bytes and passes start tags, end tags, text and namespace
 * declarations on to virtual handlers. ParseImpl feeds the input piece by piece; Expat calls the
 * static callbacks, which find the parser object through the user data pointer. A start tag
 * resolves its prefixes against a stack of bindings and opens a scope; the matching end tag closes
 * it and drops the tag's declarations. A callback that must stop the parse records why and
 * returns, and ParseImpl turns that record into an exception once Expat has returned. After the
 * end of a document, SetInput has to supply another before parsing can go on.
 */
#include "XMLParserGen/XMLCallbackParser.h"

#include <cstring>
#include <new>
#include <string>
#include <type_traits>
#include <vector>

#include "Common/Exception.h"
#include "Filters/Filter.h"
#include "Filters/FilterReader.h"
#include "XMLParserGen/SchemaTables.h"

namespace kyv {
namespace XML {

namespace {
constexpr char kSourceFile[] = "XMLParserGen/XMLCallbackParser";
// Attribute pairs in raw stack room are never destroyed.
static_assert(std::is_trivially_destructible_v<AttributePair>);

constexpr char kXmlnsNamespaceUri[] = "http://www.w3.org/2000/xmlns/";

// Whether a non-ASCII character can start a name; asked of Expat itself,
// and only for a name whose local part starts with one.
bool StartsName(const char* text, UInt32 size) {
  // The name is put into a one-element document and parsed to the end, so the result is OK exactly
  // when Expat accepts it as an element name. The encoding is fixed to UTF-8 because that is how
  // Expat hands names to its handlers.
  XML_Parser probe = XML_ParserCreate("UTF-8");
  if (!probe) return false;
  std::string doc = "<";
  doc.append(text, size);
  doc += "/>";
  const bool ok = XML_Parse(probe, doc.data(), static_cast<int>(doc.size()), 1) == XML_STATUS_OK;
  XML_ParserFree(probe);
  return ok;
}

// Measures a written name and finds where its prefix ends (its colon), in
// one pass: -1 without a prefix; -2 when the name is no qualified name (a
// colon first or last, two colons, or a local part that cannot start a name).
Int32 ScanName(const char* name, UInt32* size) {
  // For "p:name" the size is 6 and the result 1. ":a", "a:" and "a:b:c" all give -2. Expat without
  // namespace processing takes a colon as an ordinary name character, so it lets all of these
  // through.
  const char* p = name;
  const char* colon = nullptr;
  bool second = false;
  for (; *p; ++p) {
    if (*p != ':') continue;
    second |= colon != nullptr;
    if (!colon) colon = p;
  }
  *size = static_cast<UInt32>(p - name);
  if (!colon) return -1;
  const UInt32 at = static_cast<UInt32>(colon - name);
  if (second || at == 0 || at + 1 >= *size) return -2;
  const unsigned char c = static_cast<unsigned char>(colon[1]);
  // Expat has checked the local part as the inside of a name, not as its beginning: "p:1a" reaches
  // this point and is turned down here because a digit cannot start a name.
  if (c >= 0x80) return StartsName(colon + 1, *size - at - 1) ? static_cast<Int32>(at) : -2;
  const bool starts = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_';
  return starts ? static_cast<Int32>(at) : -2;
}

bool IsXmlnsAttribute(const char* name, UInt32 size) {
  // "xmlns" and "xmlns:p" match, "xmlnsp" does not: it is an ordinary attribute.
  return size >= 5 && std::memcmp(name, "xmlns", 5) == 0 && (size == 5 || name[5] == ':');
}

}  // namespace

XMLCallbackParser::XMLCallbackParser(std::unique_ptr<Filters::Filter> input) {
  m_parser = XML_ParserCreate(nullptr);
  if (!m_parser) {
    throw Common::Exception("m_parser", 25, kSourceFile,
                            "kyv::XML::XMLCallbackParser::XMLCallbackParser", "%s",
                            "XML parser create");
  }
  // Ownership is taken after the parser exists. If the creation above throws, this destructor
  // never runs and the unique_ptr still deletes the input.
  m_input = input.release();
  InstallHandlers();
}

XMLCallbackParser::~XMLCallbackParser() {
  // Finish leaves both pointers null, so nothing is freed twice after a completed parse.
  if (m_parser) XML_ParserFree(m_parser);
  delete m_input;
}

void XMLCallbackParser::InstallHandlers() {
  // XML_ParserReset clears the user data and the handlers, so SetInput has to come through here
  // again for each document. The depth and token limits are left alone and carry over from one
  // document to the next.
  XML_SetUserData(m_parser, this);
  XML_SetElementHandler(m_parser, OnStart, OnEnd);
  XML_SetCharacterDataHandler(m_parser, OnText);
  XML_SetProcessingInstructionHandler(m_parser, OnProcessingInstruction);
  XML_SetStartDoctypeDeclHandler(m_parser, OnDoctype);
  ConfigureExpatSafety(m_parser);
  m_doctype_seen = false;
  m_depth = 0;
  m_refusal = GuardRefusal::kNone;
  m_name_error = XML_ERROR_NONE;
  m_handler_error = nullptr;
  m_feeder.reset();
  ResetBindings();
}

void XMLCallbackParser::ResetBindings() {
  // The xml prefix is bound in every document without a declaration.
  if (m_bindings.empty()) m_bindings.resize(1);
  m_bindings[0].prefix = "xml";
  m_bindings[0].uri = kXmlNamespaceUri;
  // The number is left unasked: this also runs from the constructor, where a virtual call would
  // not reach a derived handler's NamespaceNumber.
  m_bindings[0].number = -1;
  m_binding_count = 1;
  m_memo_size = kPrefixMemo;
  m_scopes.clear();
}

Int32 XMLCallbackParser::FindBinding(const char* prefix, UInt32 size) const {
  // A memoised prefix has at most 15 bytes, so the last byte of m_memo_prefix stays zero. A
  // 16-byte prefix therefore never matches while the size says "none", since a name holds no zero
  // byte.
  if (size == m_memo_size && m_memo_binding < m_binding_count && std::memcmp(m_memo_prefix, prefix, size) == 0) {
    return static_cast<Int32>(m_memo_binding);
  }
  // Searching from the innermost binding lets a redeclared prefix hide the outer one: with p at 1
  // and again at 3, the result is 3 until the inner element ends, then 1.
  for (UInt32 i = m_binding_count; i-- > 0;) {
    const std::string& p = m_bindings[i].prefix;
    if (p.size() == size && (size == 0 || (p[0] == prefix[0] && std::memcmp(p.data(), prefix, size) == 0))) {
      if (size < kPrefixMemo) {
        std::memcpy(m_memo_prefix, prefix, size);
        m_memo_size = size;
        m_memo_binding = i;
      }
      return static_cast<Int32>(i);
    }
  }
  return -1;
}

UInt8 XMLCallbackParser::BindingNumber(Int32 binding) {
  if (binding < 0) return 0;
  Binding& b = m_bindings[static_cast<UInt32>(binding)];
  // The number is kept as an Int32 so that -1 can mean "not asked yet" beside every UInt8 value,
  // including 0.
  if (b.number < 0) b.number = NamespaceNumber(StringRef(b.uri.data(), static_cast<UInt32>(b.uri.size())));
  return static_cast<UInt8>(b.number);
}

// The checks of Expat's namespace processing, in its order.
XML_Error XMLCallbackParser::Declare(const char* prefix, UInt32 prefix_size, const char* uri) {
  const size_t uri_size = std::strlen(uri);
  // xmlns:p="" is an error, while xmlns="" is allowed and takes unprefixed element names out of
  // the default namespace.
  if (uri_size == 0 && prefix) return XML_ERROR_UNDECLARING_PREFIX;
  bool must_be_xml = false;
  if (prefix && prefix_size >= 3 && std::memcmp(prefix, "xml", 3) == 0) {
    if (prefix_size == 5 && prefix[3] == 'n' && prefix[4] == 's') return XML_ERROR_RESERVED_PREFIX_XMLNS;
    must_be_xml = prefix_size == 3;
  }
  const bool is_xml = uri_size == sizeof kXmlNamespaceUri - 1 && std::memcmp(uri, kXmlNamespaceUri, uri_size) == 0;
  const bool is_xmlns =
      !must_be_xml && uri_size == sizeof kXmlnsNamespaceUri - 1 && std::memcmp(uri, kXmlnsNamespaceUri, uri_size) == 0;
  // The prefix xml and its URI may be bound only to each other. Binding xml to another URI gives
  // the prefix error; binding that URI to another prefix, or making it the default namespace,
  // gives the URI error.
  if (must_be_xml != is_xml) return must_be_xml ? XML_ERROR_RESERVED_PREFIX_XML : XML_ERROR_RESERVED_NAMESPACE_URI;
  if (is_xmlns) return XML_ERROR_RESERVED_NAMESPACE_URI;
  // Growing the vector may move the strings of every binding, which invalidates views into them.
  // OnStart therefore finishes all declarations of a tag before it takes a view of any URI.
  if (m_binding_count == m_bindings.size()) m_bindings.emplace_back();
  Binding& b = m_bindings[m_binding_count++];
  b.prefix.assign(prefix ? prefix : "", prefix ? prefix_size : 0);
  b.uri.assign(uri, uri_size);
  b.number = -1;
  // Without this, a memo of an outer p at index 1 would still pass the index check and hide the p
  // just declared.
  m_memo_size = kPrefixMemo;
  // The views point into the binding's own strings, which a later declaration may move or
  // overwrite. A handler that needs them longer has to copy them.
  OnNamespaceDecl(uri_size ? StringRef(b.uri.data(), static_cast<UInt32>(uri_size)) : StringRef(),
                  prefix ? StringRef(b.prefix.data(), prefix_size) : StringRef());
  return XML_ERROR_NONE;
}

void XMLCallbackParser::RefuseName(XML_Error error) {
  // ParseImpl looks at this error before the refusal reason, so the message is Expat's text for it
  // and not the general one for kBadName.
  m_name_error = error;
  // Inside a handler Expat stands at the start of the tag, where its
  // namespace processing reports these errors; once stopped, at its end.
  m_name_error_line = XML_GetCurrentLineNumber(m_parser);
  m_name_error_column = XML_GetCurrentColumnNumber(m_parser);
  Refuse(GuardRefusal::kBadName);
}

void XMLCallbackParserBase::OnEndElementRaw(StringRef ns, const char* written_name) {
  const char* colon = written_name ? std::strchr(written_name, ':') : nullptr;
  const char* local = colon ? colon + 1 : (written_name ? written_name : "");
  if (ns.IsEmpty()) {
    OnEndElement(StringRef(local));
    return;
  }
  // With namespace "u", both "p:a" and "a" become "u", the separator, "a". The joined string is
  // local, so the view given to OnEndElement ends with the call.
  std::string joined(ns.Data(), ns.Size());
  joined += kNamespaceSeparator;
  joined += local;
  OnEndElement(StringRef(joined));
}

void XMLCallbackParser::SetInput(std::unique_ptr<Filters::Filter> input) {
  if (!m_parser) {
    m_parser = XML_ParserCreate(nullptr);
    if (!m_parser) {
      throw Common::Exception("m_parser", 25, kSourceFile,
                              "kyv::XML::XMLCallbackParser::XMLCallbackParser", "%s",
                              "XML parser create");
    }
  }
  XML_ParserReset(m_parser, nullptr);
  // This also drops the old feeder, which was built over the old input, before that input is
  // deleted below. ParseImpl makes a new one on its next call.
  InstallHandlers();
  Filters::Filter* next = input.release();
  // Handing in the filter that is already held must not delete it.
  if (next != m_input) delete m_input;
  m_input = next;
}

void XMLCallbackParser::Finish() {
  // The feeder refers to both the parser and the input, so it goes before them.
  m_feeder.reset();
  XML_ParserFree(m_parser);
  m_parser = nullptr;
  delete m_input;
  m_input = nullptr;
}

void XMLCallbackParser::Refuse(GuardRefusal why) {
  // The first reason is kept. Expat may still make some calls after a stop, such as the end of an
  // empty element, which is why the handlers return early once a refusal is set.
  if (m_refusal == GuardRefusal::kNone) m_refusal = why;
  XML_StopParser(m_parser, XML_FALSE);
}

bool XMLCallbackParser::ParseImpl(Int32 limit) {
  // After the end of a document both are null, so further calls keep returning true until SetInput
  // is called.
  if (!m_input || !m_parser) return true;
  if (!m_feeder) m_feeder = std::make_unique<ExpatFeeder>(m_parser, *m_input, m_max_token_bytes);
  // The feeder outlives a call that stops at its limit, so its byte count covers the whole
  // document. The limit applies to what is fed from here on.
  const UInt64 start = m_feeder->BytesFed();
  for (;;) {
    const UInt64 done = m_feeder->BytesFed() - start;
    if (limit != -1 && done >= static_cast<UInt64>(limit)) return false;
    // With a limit of 100 and 60 bytes done, 40 are asked for. The check above keeps this figure
    // at 1 or more, so 0 is passed only when there is no limit.
    const ExpatFeeder::Result result =
        m_feeder->FeedNext(limit != -1 ? static_cast<UInt64>(limit) - done : 0);
    if (result == ExpatFeeder::Result::kMore) continue;
    if (result == ExpatFeeder::Result::kDone) {
      Finish();
      return true;
    }
    // A handler's own exception comes before every other explanation, as the stop it caused would
    // otherwise show up as a parse error. On this and the other throwing paths Finish has not run:
    // parser and input stay until SetInput or the destructor.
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
    if (m_name_error != XML_ERROR_NONE) {
      reason = XML_ErrorString(m_name_error);
    } else if (result == ExpatFeeder::Result::kTokenTooLong) {
      reason = Common::FormatMessage("a token is longer than the limit of %llu bytes",
                                     static_cast<unsigned long long>(m_max_token_bytes));
    } else if (m_refusal == GuardRefusal::kTooDeep) {
      reason = Common::FormatMessage("elements are nested too deeply (the limit is %d levels)", m_max_depth);
    } else if (m_refusal != GuardRefusal::kNone) {
      reason = DescribeRefusal(m_refusal);
    } else if (const char* text = XML_ErrorString(XML_GetErrorCode(m_parser))) {
      reason = text;
    }
    const bool named = m_name_error != XML_ERROR_NONE;
    throw Common::Exception("status != XML_STATUS_ERROR", 80, kSourceFile,
                            "kyv::XML::XMLCallbackParser::ParseImpl",
                            "XML parse error: %s (line %lu, column %lu)", reason.c_str(),
                            static_cast<unsigned long>(named ? m_name_error_line : XML_GetCurrentLineNumber(m_parser)),
                            static_cast<unsigned long>(named ? m_name_error_column
                                                             : XML_GetCurrentColumnNumber(m_parser)));
  }
}

void XMLCALL XMLCallbackParser::OnStart(void* user, const XML_Char* name,
                                        const XML_Char** attributes) {
  XMLCallbackParser& self = *static_cast<XMLCallbackParser*>(user);
  if (self.m_refusal != GuardRefusal::kNone) return;
  // With a limit of 2, a third nested element is refused: the depth is still 2 when its start
  // arrives.
  if (self.m_depth >= self.m_max_depth) {
    self.Refuse(GuardRefusal::kTooDeep);
    return;
  }
  ++self.m_depth;
  // An exception must not unwind through Expat's C frames, so whatever is thrown is stored here,
  // the parse is stopped, and ParseImpl rethrows it.
  try {
    UInt32 name_size = 0;
    const Int32 name_colon = ScanName(name, &name_size);
    // Most tags have a few attributes: they go to raw stack room, which is
    // not cleared first (that cost more than all the rest of this handler).
    UInt32 count = 0;
    for (const XML_Char** a = attributes; a && a[0]; a += 2) ++count;
    constexpr UInt32 kInline = 16;
    alignas(AttributePair) unsigned char room[kInline * sizeof(AttributePair)];
    alignas(Int32) unsigned char colon_room[kInline * sizeof(Int32)];
    std::vector<AttributePair> more;
    std::vector<Int32> more_colons;
    AttributePair* pairs = reinterpret_cast<AttributePair*>(room);
    Int32* colons = reinterpret_cast<Int32*>(colon_room);
    // 16 attributes still fit on the stack; 17 go to the vectors. Both are sized in full
    // beforehand, so the pointers stay valid while they are filled.
    if (count > kInline) {
      more.resize(count);
      more_colons.resize(count);
      pairs = more.data();
      colons = more_colons.data();
    }
    // Names that are no qualified names fail before anything is reported.
    bool bad_name = name_colon == -2;
    bool declares = false;
    for (UInt32 i = 0; i < count; ++i) {
      // Raw room holds no objects yet; this creates one, with ns_number 0. Until prefixes are
      // resolved below, local_name holds the whole written name.
      AttributePair* pair = new (pairs + i) AttributePair;
      const char* attribute = attributes[2 * i];
      UInt32 size = 0;
      colons[i] = ScanName(attribute, &size);
      pair->local_name = StringRef(attribute, size);
      bad_name |= colons[i] == -2;
      declares |= attribute[0] == 'x' && IsXmlnsAttribute(attribute, size);
      const char* value = attributes[2 * i + 1];
      pair->value = value ? StringRef(value, static_cast<UInt32>(std::strlen(value))) : StringRef("");
    }
    if (bad_name) {
      self.RefuseName(XML_ERROR_INVALID_TOKEN);
      return;
    }
    // Declarations first, in their order, then the names they bind; most
    // tags declare nothing and keep every attribute where it is.
    self.m_scopes.push_back({self.m_binding_count, -1});
    UInt32 kept = declares ? 0 : count;
    for (UInt32 i = 0; declares && i < count; ++i) {
      const AttributePair& pair = pairs[i];
      const char* attribute = pair.local_name.Data();
      if (attribute[0] == 'x' && IsXmlnsAttribute(attribute, pair.local_name.Size())) {
        // "xmlns:p" has 7 characters, so the prefix starts at 6 and has length 1. The name check
        // has already refused "xmlns:", so a named prefix is never empty.
        const bool named = pair.local_name.Size() > 5;
        const XML_Error error =
            self.Declare(named ? attribute + 6 : nullptr, named ? pair.local_name.Size() - 6 : 0,
                         attributes[2 * i + 1] ? attributes[2 * i + 1] : "");
        if (error != XML_ERROR_NONE) {
          self.RefuseName(error);
          return;
        }
        continue;
      }
      // Kept attributes close the gaps in place: a, xmlns:p, p:b becomes a, p:b with kept at 2.
      // kept never passes i, so nothing unread is overwritten.
      colons[kept] = colons[i];
      pairs[kept++] = pair;
    }
    // From here on colons[i] holds the binding of a prefixed attribute, -1
    // for one without a prefix.
    UInt32 prefixed = 0;
    for (UInt32 i = 0; i < kept; ++i) {
      const Int32 colon = colons[i];
      if (colon < 0) {
        // An attribute without a prefix has no namespace; the default namespace applies to element
        // names only.
        colons[i] = -1;
        continue;
      }
      AttributePair& pair = pairs[i];
      const Int32 b = self.FindBinding(pair.local_name.Data(), static_cast<UInt32>(colon));
      if (b < 0) {
        self.RefuseName(XML_ERROR_UNBOUND_PREFIX);
        return;
      }
      const std::string& uri = self.m_bindings[b].uri;
      pair.ns = StringRef(uri.data(), static_cast<UInt32>(uri.size()));
      pair.ns_number = self.BindingNumber(b);
      pair.local_name = pair.local_name.SubStr(static_cast<UInt32>(colon) + 1);
      colons[i] = b;
      // Two prefixes of one namespace may not name the same attribute twice;
      // one prefix cannot (Expat refuses the same written name twice).
      for (UInt32 j = 0; j < i && prefixed > 0; ++j) {
        // With p and q both bound to "u", p:a and q:a are the same attribute and the tag is
        // refused.
        if (colons[j] >= 0 && colons[j] != b && pairs[j].local_name.Size() == pair.local_name.Size() &&
            pairs[j].local_name == pair.local_name && pairs[j].ns == pair.ns) {
          self.RefuseName(XML_ERROR_DUPLICATE_ATTRIBUTE);
          return;
        }
      }
      ++prefixed;
    }
    StringRef ns, local(name, name_size);
    Int32 own = -1;
    if (name_colon >= 0) {
      own = self.FindBinding(name, static_cast<UInt32>(name_colon));
      if (own < 0) {
        self.RefuseName(XML_ERROR_UNBOUND_PREFIX);
        return;
      }
      local = local.SubStr(static_cast<UInt32>(name_colon) + 1);
    } else {
      own = self.FindBinding("", 0);
      // A default binding with an empty URI comes from xmlns="" and counts as no namespace.
      if (own >= 0 && self.m_bindings[own].uri.empty()) own = -1;
    }
    if (own >= 0) {
      const std::string& uri = self.m_bindings[own].uri;
      ns = StringRef(uri.data(), static_cast<UInt32>(uri.size()));
    }
    // OnEnd reads the namespace from here and needs no second prefix search.
    self.m_scopes.back().binding = own;
    // This must be set before OnStartElement, which may ask for it through StartNamespaceNumber.
    self.m_start_number = self.BindingNumber(own);
    self.OnStartElement(ns, local, ConstArrayRef<AttributePair>(pairs, kept));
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
    // Every start that was not refused opened a scope; after a refusal no
    // handler gets this far.
    if (self.m_scopes.empty()) return;
    const Scope scope = self.m_scopes.back();
    const StringRef ns = scope.binding < 0 ? StringRef()
                                           : StringRef(self.m_bindings[scope.binding].uri.data(),
                                                       static_cast<UInt32>(self.m_bindings[scope.binding].uri.size()));
    // The scope is closed after the handler returns, so the element's own declarations are still
    // in force during its end event.
    self.OnEndElementRaw(ns, name);
    self.m_scopes.pop_back();
    self.m_binding_count = scope.bindings;
  } catch (...) {
    self.m_handler_error = std::current_exception();
    self.Refuse(GuardRefusal::kHandlerFailed);
  }
}

void XMLCALL XMLCallbackParser::OnText(void* user, const XML_Char* text, int length) {
  XMLCallbackParser& self = *static_cast<XMLCallbackParser*>(user);
  if (self.m_refusal != GuardRefusal::kNone) return;
  try {
    // Expat's text is not terminated, so the length is essential, and one run of text may arrive
    // in several calls.
    self.OnCharacters(StringRef(text, static_cast<UInt32>(length)));
  } catch (...) {
    self.m_handler_error = std::current_exception();
    self.Refuse(GuardRefusal::kHandlerFailed);
  }
}

// A target with a colon is no name under namespaces.
void XMLCALL XMLCallbackParser::OnProcessingInstruction(void* user, const XML_Char* target, const XML_Char*) {
  XMLCallbackParser& self = *static_cast<XMLCallbackParser*>(user);
  if (self.m_refusal != GuardRefusal::kNone) return;
  // The target "a:b" stops the parse; other processing instructions pass without an event.
  if (target && std::strchr(target, ':')) self.RefuseName(XML_ERROR_INVALID_TOKEN);
}

void XMLCALL XMLCallbackParser::OnDoctype(void* user, const XML_Char*, const XML_Char*,
                                          const XML_Char*, int) {
  XMLCallbackParser& self = *static_cast<XMLCallbackParser*>(user);
  // ParseImpl tests this flag to report the DOCTYPE itself instead of Expat's message about a
  // stopped parse.
  self.m_doctype_seen = true;
  XML_StopParser(self.m_parser, XML_FALSE);
}

}  // namespace XML
}  // namespace kyv
