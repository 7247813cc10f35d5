/*
 * Reads XML into a tree of elements, lets callers change the tree, and writes it back as text.
 * Parsing runs Expat, whose callbacks share one ParseContext; its stack of open elements gathers
 * text and links children until the end tag. The root is allocated together with a Document for
 * default attributes, processing instructions and the error, which later calls find by climbing
 * the parent links. Children stand in several chains: ordered for document order, sibling for the
 * first of each name, next for one name; inserting and cutting keep these in step. Flags tell
 * which names and texts the tree must free.
 */
#include "Qestra/global/Ezxml.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <map>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "Expat/ExpatGuards.h"
#include "Qestra/global/Allocation.h"
#include "Qestra/global/CString.h"
#include "Qestra/global/TextAnalysis.h"

namespace kyv::Qestra {
namespace {

// flags: the element is a document's root and carries its tables.
constexpr short kIsDocument = 0x100;
constexpr size_t kErrorSize = 512;
// Deeper levels are indented no further, so a very deep tree does not swell the output with tabs.
constexpr int kMaxIndent = 12;

// Stands in for the list of an element without attributes: a null name and no flag string. Code
// compares the address to know that there is no list to free or copy.
char* g_no_attributes[] = {nullptr, nullptr};

struct DefaultAttribute {
  std::string name;
  std::string value;
  // False for an attribute declared without a default value. ezxml_attr then answers null, and the
  // writer leaves the attribute out.
  bool has_value;
  char type;  // ' ' CDATA, '*' any other type
};

struct Instruction {
  std::string text;
  char position;  // '<' before the root element, '>' after its start
};

struct ProcessingTarget {
  std::string target;
  std::vector<Instruction> instructions;
};

struct Document {
  // std::deque keeps the strings where they are, so values handed out stay valid.
  std::map<std::string, std::deque<DefaultAttribute>, std::less<>> defaults;
  // Grouped by target in order of first appearance: instructions for a, b and a again are kept,
  // and later written, as a, a, b.
  std::vector<ProcessingTarget> instructions;
  bool standalone = false;
  char error[kErrorSize] = {};
  long long error_offset = -1;  // the byte of the text the error stands at
};

struct DocumentRoot {
  // Must stay the first member: an element's pointer is cast back to the DocumentRoot around it,
  // and free() on that pointer releases the whole block.
  ezxml xml;
  Document* document;
};

Document* DocumentOf(ezxml_t element) {
  while (element && element->parent) element = element->parent;
  // The flag is what makes the cast valid. A tree whose top came from NewElement, such as a child
  // that was cut out, has no Document and gives null.
  if (!element || !(element->flags & kIsDocument)) return nullptr;
  return reinterpret_cast<DocumentRoot*>(element)->document;
}

// Copies length bytes and adds the terminator, so the source needs none of its own.
char* Duplicate(const char* text, size_t length, const char* tag) {
  char* copy = static_cast<char*>(yzvMalloc(length + 1, tag));
  if (!copy) return nullptr;
  std::memcpy(copy, text, length);
  copy[length] = '\0';
  return copy;
}

// The name is left null for the caller to set. Zeroed flags mean that the element owns neither
// name nor text, so the empty literal is not freed.
ezxml_t NewElement(const char* tag) {
  auto* element = static_cast<ezxml_t>(yzvMalloc(sizeof(ezxml), tag));
  if (!element) return nullptr;
  std::memset(element, 0, sizeof(*element));
  element->attr = g_no_attributes;
  element->txt = const_cast<char*>("");
  return element;
}

DocumentRoot* NewDocument(const char* tag) {
  auto* root = static_cast<DocumentRoot*>(yzvMalloc(sizeof(DocumentRoot), tag));
  if (!root) return nullptr;
  std::memset(root, 0, sizeof(*root));
  root->xml.attr = g_no_attributes;
  root->xml.txt = const_cast<char*>("");
  root->xml.flags = kIsDocument;
  // Document has C++ members and needs its constructor, unlike the plain struct around it; FreeOne
  // matches this with delete.
  root->document = new (std::nothrow) Document;
  if (!root->document) {
    std::free(root);
    return nullptr;
  }
  return root;
}

// An attribute list holds name and value pairs, then a null, then a pointer to one flag byte per
// pair. With two attributes, slots 0 to 3 are the pairs, slot 4 is null and slot 5 is the flag
// string, so the count is 2.
size_t AttributeCount(const ezxml* element) {
  size_t n = 0;
  if (!element->attr) return 0;
  while (element->attr[n * 2]) ++n;
  return n;
}

char* FlagString(ezxml* element) {
  return element->attr[AttributeCount(element) * 2 + 1];
}

void FreeAttributes(ezxml_t element) {
  if (!element->attr || element->attr == g_no_attributes) return;
  const size_t n = AttributeCount(element);
  // Read by index up to n and not as a C string: a pair that owns nothing has a zero byte, which
  // would end a string early.
  const char* flags = element->attr[n * 2 + 1];
  for (size_t i = 0; i < n; ++i) {
    if (flags[i] & kEzxmlNameAllocated) std::free(element->attr[i * 2]);
    if (flags[i] & kEzxmlTextAllocated) std::free(element->attr[i * 2 + 1]);
  }
  std::free(element->attr[n * 2 + 1]);
  std::free(element->attr);
  element->attr = g_no_attributes;
}

// Releases this element alone. Its links are gone afterwards, so the caller reads child and
// ordered first.
void FreeOne(ezxml_t element) {
  FreeAttributes(element);
  if (element->flags & kEzxmlNameAllocated) std::free(element->name);
  if (element->flags & kEzxmlTextAllocated) std::free(element->txt);
  if (element->flags & kIsDocument) delete reinterpret_cast<DocumentRoot*>(element)->document;
  std::free(element);
}

// Rebuilds a parent's chains by name from its chain in document order.
void RelinkByName(ezxml_t parent) {
  // First and last element of each name.
  std::unordered_map<std::string_view, std::pair<ezxml_t, ezxml_t>> of_name;
  // last_first is the tail of the sibling chain. For children a, b, a, sibling leads from the
  // first a to b, next leads from the first a to the second, and last_of_name of the first a is
  // the second. The map's keys view the elements' own names, which must not change meanwhile.
  ezxml_t last_first = nullptr;
  parent->last_child = nullptr;
  for (ezxml_t e = parent->child; e; e = e->ordered) {
    e->next = e->sibling = e->last_of_name = nullptr;
    parent->last_child = e;
    const std::string_view name(e->name ? e->name : "");
    auto found = of_name.find(name);
    if (found == of_name.end()) {
      if (last_first) last_first->sibling = e;
      last_first = e;
      of_name.emplace(name, std::make_pair(e, e));
    } else {
      found->second.second->next = e;
      found->second.second = e;
    }
  }
  for (auto& [name, ends] : of_name) ends.first->last_of_name = ends.second;
}

// ---- Parsing ----

struct OpenElement {
  ezxml_t element;
  // Text already decoded; its size is the offset given to the next child.
  std::string text;
  std::string pending;  // character data not yet decoded
  ezxml_t last_child = nullptr;
  ezxml_t last_first = nullptr;  // tail of the chain of first elements by name
  std::unordered_map<std::string_view, ezxml_t> last_of_name;
};

struct DeclaredEntity {
  std::vector<std::string> references;
};

// Lives on the stack of ezxml_parse_str and reaches the callbacks as Expat's user data. The tree
// under root outlives it.
struct ParseContext {
  XML_Parser parser = nullptr;
  DocumentRoot* root = nullptr;
  const char* input = nullptr;
  size_t length = 0;
  std::vector<OpenElement> open;
  bool root_started = false;
  bool out_of_memory = false;
  std::string refusal;
  unsigned long refusal_line = 0;
  long long refusal_offset = -1;
  std::unordered_map<std::string, DeclaredEntity> entities;
  std::unordered_set<std::string> referenced;  // names some declared value refers to
};

void Refuse(ParseContext& context, const std::string& message) {
  // Only the first refusal is kept. Its position is taken now, while the parser still stands at
  // the cause.
  if (context.refusal.empty()) {
    context.refusal = message;
    context.refusal_line = XML_GetCurrentLineNumber(context.parser);
    context.refusal_offset = XML_GetCurrentByteIndex(context.parser);
  }
  XML_StopParser(context.parser, XML_FALSE);
}

// Expat may deliver some more callbacks after XML_StopParser, so the handlers that build the tree
// ask this first.
bool Stopped(const ParseContext& context) { return !context.refusal.empty() || context.out_of_memory; }

void Flush(OpenElement& open) {
  if (open.pending.empty()) return;
  // HTML's named references are the engine's own: they are decoded in text
  // once the XML references have been.
  yzvDecodeEntities(open.pending.data());
  // Read back up to the first NUL, which gives the right length when decoding has shortened the
  // text in place.
  open.text.append(open.pending.c_str());
  open.pending.clear();
}

// Gives the element its own copy of the gathered text. On failure the element keeps the empty
// literal it was created with, so its text is never null.
bool Finish(OpenElement& open) {
  Flush(open);
  char* text = Duplicate(open.text.data(), open.text.size(), "ezxml_char_content");
  if (!text) return false;
  open.element->txt = text;
  open.element->flags |= kEzxmlTextAllocated;
  return true;
}

// Copies the first count pairs. With none, the element keeps the shared empty list.
bool SetParsedAttributes(ezxml_t element, const char** attributes, int count) {
  if (count == 0) return true;
  // Two slots for each pair, one for the closing null and one for the flag pointer.
  auto** list = static_cast<char**>(yzvMalloc((size_t(count) * 2 + 2) * sizeof(char*), "ezxml_parse_str"));
  char* flags = static_cast<char*>(yzvMalloc(size_t(count) + 1, "ezxml_parse_str"));
  if (!list || !flags) {
    std::free(list);
    std::free(flags);
    return false;
  }
  std::memset(list, 0, (size_t(count) * 2 + 2) * sizeof(char*));
  std::memset(flags, 0, size_t(count) + 1);
  list[count * 2 + 1] = flags;
  // Attached before the pairs are filled in, so that those copied before a failure are freed with
  // the element.
  element->attr = list;
  for (int i = 0; i < count; ++i) {
    char* name = yzvStrdup(attributes[i * 2]);
    char* value = yzvStrdup(attributes[i * 2 + 1]);
    if (!name || !value) {
      std::free(name);
      std::free(value);
      // The list ends at the pairs set so far, its flag string right behind them.
      list[i * 2] = nullptr;
      list[i * 2 + 1] = flags;
      return false;
    }
    list[i * 2] = name;
    list[i * 2 + 1] = value;
    flags[i] = char(kEzxmlNameAllocated | kEzxmlTextAllocated);
  }
  return true;
}

void XMLCALL OnStart(void* user, const XML_Char* name, const XML_Char** attributes) {
  auto& context = *static_cast<ParseContext*>(user);
  if (Stopped(context)) return;
  // The stack holds the ancestors, so its size is one less than the new element's depth: an
  // element at depth kMaxXmlDepth is still accepted, the next level is refused.
  if (int(context.open.size()) >= XML::kMaxXmlDepth) {
    Refuse(context, XML::DescribeRefusal(XML::GuardRefusal::kTooDeep));
    return;
  }
  // Attributes the type declaration adds are not the element's own; they
  // come from the document's table.
  const int specified = XML_GetSpecifiedAttributeCount(context.parser) / 2;
  // Expat counts a name and its value as two, hence the halving above, and lists the written
  // attributes before the defaulted ones. Copying only the first specified pairs therefore leaves
  // the defaults out.
  if (specified > kEzxmlMaxAttributes) {
    Refuse(context, "too many attributes");
    return;
  }
  ezxml_t element = nullptr;
  if (!context.root_started) {
    element = &context.root->xml;
    context.root_started = true;
  } else {
    OpenElement& parent = context.open.back();
    element = NewElement("ezxml_add_child");
    if (!element) {
      context.out_of_memory = true;
      XML_StopParser(context.parser, XML_FALSE);
      return;
    }
    // Pending text must be decoded before the offset is read, as decoding changes its length. For
    // "ab", a child, then "cd", the child gets offset 2 and the parent ends with the text "abcd".
    Flush(parent);
    element->off = parent.text.size();
    element->parent = parent.element;
    if (parent.last_child) {
      parent.last_child->ordered = element;
    } else {
      parent.element->child = element;
    }
    parent.last_child = element;
    // Keyed by the name the element owns, which lives as long as it does.
    element->name = yzvStrdup(name);
    if (element->name) element->flags |= kEzxmlNameAllocated;
    const std::string_view key(element->name ? element->name : "");
    // The first child of a new name joins the sibling chain. A repeated name is hung behind the
    // last one, which the map finds without a walk through the children.
    auto found = parent.last_of_name.find(key);
    if (found == parent.last_of_name.end()) {
      if (parent.last_first) parent.last_first->sibling = element;
      parent.last_first = element;
      parent.last_of_name.emplace(key, element);
    } else {
      found->second->next = element;
      found->second = element;
    }
  }
  // Names the root, and tries once more for a child whose copy failed above.
  if (!element->name) {
    element->name = yzvStrdup(name);
    if (element->name) element->flags |= kEzxmlNameAllocated;
  }
  if (!element->name || !SetParsedAttributes(element, attributes, specified)) {
    // The literal carries no ownership flag, so it is not freed. The element is already linked
    // into the tree and is released with it.
    if (!element->name) element->name = const_cast<char*>("");
    context.out_of_memory = true;
    XML_StopParser(context.parser, XML_FALSE);
    return;
  }
  // Comes last, because push_back may move the stack and would end the reference to the parent
  // taken above.
  context.open.push_back(OpenElement{element, {}, {}, nullptr, nullptr, {}});
}

void XMLCALL OnEnd(void* user, const XML_Char*) {
  auto& context = *static_cast<ParseContext*>(user);
  if (Stopped(context) || context.open.empty()) return;
  if (!Finish(context.open.back())) {
    context.out_of_memory = true;
    XML_StopParser(context.parser, XML_FALSE);
  }
  context.open.pop_back();
}

void XMLCALL OnText(void* user, const XML_Char* text, int length) {
  auto& context = *static_cast<ParseContext*>(user);
  if (Stopped(context) || context.open.empty()) return;
  // Expat may deliver one run of text in several pieces. They are joined here and decoded later in
  // Flush, so a reference split between two pieces is still recognised.
  context.open.back().pending.append(text, size_t(length));
}

// A reference to an entity nobody declared is kept as written, so that the
// named references of HTML (&eacute; and the like) reach the decoder.
void XMLCALL OnSkippedEntity(void* user, const XML_Char* name, int is_parameter) {
  auto& context = *static_cast<ParseContext*>(user);
  if (Stopped(context) || context.open.empty() || is_parameter) return;
  // Goes to pending and not to text, so that Flush decodes the reference together with the
  // characters around it.
  std::string& pending = context.open.back().pending;
  pending.push_back('&');
  pending.append(name);
  pending.push_back(';');
}

void XMLCALL OnInstruction(void* user, const XML_Char* target, const XML_Char* data) {
  auto& context = *static_cast<ParseContext*>(user);
  if (Stopped(context)) return;
  Document& document = *context.root->document;
  ProcessingTarget* list = nullptr;
  for (ProcessingTarget& existing : document.instructions) {
    if (existing.target == target) list = &existing;
  }
  if (!list) {
    document.instructions.push_back(ProcessingTarget{target, {}});
    list = &document.instructions.back();
  }
  // What follows the root's start tag is marked '>', even when it stands inside the root, and is
  // written after the root's end tag.
  list->instructions.push_back(Instruction{data ? data : "", context.root_started ? '>' : '<'});
}

void XMLCALL OnXmlDeclaration(void* user, const XML_Char*, const XML_Char*, int standalone) {
  auto& context = *static_cast<ParseContext*>(user);
  // Expat passes 0 for "no" and -1 when the declaration does not mention it; both leave the field
  // false.
  if (standalone == 1) context.root->document->standalone = true;
}

// Trims the ends and reduces each run of white space to one space: a value of space, a, space,
// tab, b, space becomes "a b". A space is added only after another character, so at most one is
// left to remove at the end.
std::string NormaliseTokens(const char* value) {
  std::string out;
  for (const char* p = value; *p; ++p) {
    const bool white = *p == ' ' || *p == '\t' || *p == '\n' || *p == '\r';
    if (white) {
      if (!out.empty() && out.back() != ' ') out.push_back(' ');
    } else {
      out.push_back(*p);
    }
  }
  if (!out.empty() && out.back() == ' ') out.pop_back();
  return out;
}

void XMLCALL OnAttributeDeclaration(void* user, const XML_Char* element, const XML_Char* name,
                                    const XML_Char* type, const XML_Char* value, int) {
  auto& context = *static_cast<ParseContext*>(user);
  if (Stopped(context)) return;
  const char flag = std::strcmp(type, "CDATA") == 0 ? ' ' : '*';
  // A CDATA attribute without a default adds nothing to a lookup and is not stored. Other types
  // are stored even then, with has_value false.
  if (!value && flag == ' ') return;
  std::deque<DefaultAttribute>& list = context.root->document->defaults[element];
  for (const DefaultAttribute& existing : list) {
    if (existing.name == name) return;  // the first declaration holds
  }
  if (list.size() >= size_t(kEzxmlMaxAttributes)) {
    Refuse(context, "too many attributes");
    return;
  }
  std::string text = value ? value : "";
  if (flag == '*') text = NormaliseTokens(text.c_str());
  list.push_back(DefaultAttribute{name, text, value != nullptr, flag});
}

std::vector<std::string> EntityReferences(const char* value, int length) {
  std::vector<std::string> references;
  // Collects the names of general entities in a value and passes over character references.
  // "&a;x&#65;&b" yields only a: the second is numeric and the last has no semicolon.
  for (int i = 0; i < length; ++i) {
    if (value[i] != '&' || i + 1 >= length || value[i + 1] == '#') continue;
    int j = i + 1;
    while (j < length && value[j] != ';' && value[j] != '&' && value[j] != '<') ++j;
    if (j < length && value[j] == ';') references.emplace_back(value + i + 1, size_t(j - i - 1));
    // The loop adds one again, so the character that ended the scan is examined itself: in "&a&b;"
    // the second ampersand still starts the reference to b.
    i = j - 1;
  }
  return references;
}

// The longest chain of references from the entity, or -1 when it comes back
// to `target`.
int ChainLength(const ParseContext& context, const std::string& name, const std::string& target,
                std::unordered_map<std::string, int>& memo, int guard) {
  // An undeclared name counts 0. With a referring to b, b to c and c to nothing, c counts 1, b 2
  // and a 3.
  auto found = context.entities.find(name);
  if (found == context.entities.end()) return 0;
  if (auto known = memo.find(name); known != memo.end()) return known->second;
  // Ends the walk in a circle that does not pass through target, such as b and c referring to each
  // other when measured from a. A chain without a circle cannot be longer than the number of
  // entities.
  if (guard > kEzxmlMaxEntities) return -1;
  int longest = 0;
  for (const std::string& reference : found->second.references) {
    if (reference == target) return -1;
    const int length = ChainLength(context, reference, target, memo, guard + 1);
    if (length < 0) return -1;
    longest = std::max(longest, length);
  }
  // Stored only after everything below the name was walked to its end, so a stored length also
  // means that no circle lies below it.
  memo[name] = longest + 1;
  return longest + 1;
}

void XMLCALL OnEntityDeclaration(void* user, const XML_Char* name, int is_parameter, const XML_Char* value,
                                 int length, const XML_Char*, const XML_Char*, const XML_Char*,
                                 const XML_Char*) {
  auto& context = *static_cast<ParseContext*>(user);
  // Expat gives no value for an external entity, so only internal general entities are counted and
  // measured.
  if (Stopped(context) || is_parameter || !value) return;
  if (context.entities.count(name)) return;  // the first declaration holds
  if (int(context.entities.size()) >= kEzxmlMaxEntities) {
    Refuse(context, "too many entity declarations");
    return;
  }
  DeclaredEntity declared{EntityReferences(value, length)};
  // An entity that refers to none and that none refers to changes no chain.
  const bool unlinked = declared.references.empty() && !context.referenced.count(name);
  // Names are remembered even if not declared yet. When such an entity is declared later, it does
  // not count as unlinked and the chains leading to it are measured again.
  for (const std::string& reference : declared.references) context.referenced.insert(reference);
  context.entities.emplace(name, std::move(declared));
  if (unlinked) return;
  // Every entity whose chain now runs through this one is measured again:
  // a later declaration can close a circle or lengthen an earlier chain.
  std::unordered_map<std::string, int> memo;
  // One memo serves all targets of this pass, since stored lengths do not depend on the target. It
  // is made anew for each declaration, because the new entity may have lengthened earlier chains.
  for (const auto& [entity, declared] : context.entities) {
    const int chain = ChainLength(context, entity, entity, memo, 0);
    if (chain < 0) {
      Refuse(context, std::string("circular entity declaration &") + name);
      return;
    }
    if (chain > kEzxmlMaxEntityDepth) {
      Refuse(context, std::string("entities nested too deeply at &") + name);
      return;
    }
  }
}

// Checks the remaining length first, so that it never reads past the end of the input, which need
// not be terminated.
bool StartsWith(const char* p, const char* end, const char* prefix) {
  const size_t n = std::strlen(prefix);
  return size_t(end - p) >= n && std::memcmp(p, prefix, n) == 0;
}

// The message of a failed parse, in the reader's own words where there are some.
std::string DescribeFailure(ParseContext& context, XML_Error code) {
  const char* end = context.input + context.length;
  const XML_Index index = XML_GetCurrentByteIndex(context.parser);
  // An unknown or outlying position is taken as the end of the input, where no prefix matches.
  const char* at = index >= 0 && size_t(index) <= context.length ? context.input + index : end;
  // Input without a single opening bracket is no markup at all, so this answer comes before
  // Expat's own reason.
  if (!context.root_started && !std::memchr(context.input, '<', context.length)) return "root tag missing";
  switch (code) {
    case XML_ERROR_NO_ELEMENTS:
      // Expat gives this code also when the input ends inside an element; the top of the stack is
      // then the innermost one left open.
      if (!context.open.empty()) return std::string("unclosed tag <") + context.open.back().element->name + ">";
      return "root tag missing";
    case XML_ERROR_JUNK_AFTER_DOC_ELEMENT:
      return "markup outside of root element";
    // If root a is closed by an end tag named b, Expat may stand on the b at byte 5. Two bytes
    // back, at 3, the end tag begins and the name b is read from there.
    case XML_ERROR_TAG_MISMATCH: {
      // Expat stands on the end tag or on its name.
      if (at - context.input >= 2 && !StartsWith(at, end, "</")) at -= 2;
      if (StartsWith(at, end, "</")) {
        const char* p = at + 2;
        std::string name;
        // The name ends at white space, at the closing bracket or at the end of the input, and is
        // cut at 200 bytes to keep the message short.
        while (p < end && *p != '>' && *p != ' ' && *p != '\t' && *p != '\n' && *p != '\r' && name.size() < 200) {
          name.push_back(*p++);
        }
        return "unexpected closing tag </" + name + ">";
      }
      break;
    }
    case XML_ERROR_UNCLOSED_CDATA_SECTION:
      return "unclosed <![CDATA[";
    case XML_ERROR_UNCLOSED_TOKEN:
    case XML_ERROR_PARTIAL_CHAR:
      // The longer openings are tested first, because the single bracket at the end matches every
      // one of them.
      if (StartsWith(at, end, "<!--")) return "unclosed <!--";
      if (StartsWith(at, end, "<![CDATA[")) return "unclosed <![CDATA[";
      if (StartsWith(at, end, "<!DOCTYPE")) return "unclosed <!DOCTYPE";
      if (StartsWith(at, end, "<?")) return "unclosed <?";
      if (StartsWith(at, end, "<")) return "missing >";
      break;
    default:
      break;
  }
  const char* text = XML_ErrorString(code);
  return text ? text : "malformed document";
}

void RecordError(Document& document, unsigned long line, const std::string& message) {
  // The message is cut to 511 bytes and stays terminated. A non-empty error is also the sign by
  // which ezxml_error_offset knows that parsing failed.
  std::snprintf(document.error, sizeof(document.error), "[error near line %lu]: %s", line, message.c_str());
}

// ---- Writing ----

void AppendEscaped(std::string& out, const char* text, size_t length, bool attribute) {
  // Works byte by byte; the bytes of a multi-byte UTF-8 character are all 0x80 or above and pass
  // unchanged.
  for (size_t i = 0; i < length; ++i) {
    const char c = text[i];
    switch (c) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      // An XML reader turns a bare carriage return into a line feed, so only a reference brings it
      // back.
      case '\r': out += "&#xD;"; break;
      case '"': out += attribute ? "&quot;" : "\""; break;
      // In an attribute a reader turns line feeds and tabs into spaces, so there they are written
      // as references; in text they survive as they are.
      case '\n': out += attribute ? "&#xA;" : "\n"; break;
      case '\t': out += attribute ? "&#x9;" : "\t"; break;
      default:
        // Other control characters cannot stand in XML at all, not even as
        // references: a reader would refuse the whole document for one.
        if (static_cast<unsigned char>(c) < 0x20) {
          out += "\xEF\xBF\xBD";
        } else {
          out.push_back(c);
        }
    }
  }
}

void AppendIndent(std::string& out, size_t depth) {
  out.append(std::min(depth, size_t(kMaxIndent)), '\t');
}

// An element whose start tag is written and whose end tag is still due.
struct WriteLevel {
  ezxml_t element;
  bool inherited;  // formatting of the level the element stands in
  bool own;        // formatting inside the element
  ezxml_t next;    // the next child to write
  size_t position; // how much of the element's text has been written
};

bool OwnFormatting(ezxml_t element, bool inherited, const char* unformatted) {
  // Once formatting is off it stays off for the whole subtree, because children inherit the
  // result. The named element itself is still placed by its parent's formatting.
  return inherited && !(unformatted && element->name && std::strcmp(element->name, unformatted) == 0);
}

// Start tag with attributes; true when the element has children to write.
void WriteStartTag(std::string& out, ezxml_t element, Document* document, bool inherited, bool own,
                   size_t depth) {
  if (inherited) AppendIndent(out, depth);
  out.push_back('<');
  out += element->name;
  const size_t n = AttributeCount(element);
  for (size_t i = 0; i < n; ++i) {
    const char* name = element->attr[i * 2];
    // Compares pointers, not texts: the lookup returns the value of the first attribute of that
    // name, so a later one of the same name is skipped and the output stays well-formed.
    if (ezxml_attr_local(element, name) != element->attr[i * 2 + 1]) continue;  // a repeated name
    out.push_back(' ');
    out += name;
    out += "=\"";
    const char* value = element->attr[i * 2 + 1];
    AppendEscaped(out, value, std::strlen(value), true);
    out.push_back('"');
  }
  if (document) {
    // Defaults are written out for attributes the element lacks, because the output carries no
    // type declaration from which a reader could add them.
    auto found = document->defaults.find(std::string_view(element->name));
    if (found != document->defaults.end()) {
      for (const DefaultAttribute& attribute : found->second) {
        if (!attribute.has_value || ezxml_attr_local(element, attribute.name.c_str())) continue;
        out.push_back(' ');
        out += attribute.name;
        out += "=\"";
        AppendEscaped(out, attribute.value.data(), attribute.value.size(), true);
        out.push_back('"');
      }
    }
  }
  // The line break comes only when children follow on lines of their own; the text of an element
  // without children stays directly between its tags.
  out += element->child && own ? ">\n" : ">";
}

void WriteEndTag(std::string& out, ezxml_t element, bool inherited, bool own, size_t depth) {
  // With formatted children the end tag starts a new line and needs its own indent. Otherwise it
  // follows the content directly, and only the parent's formatting decides on the line break after
  // it.
  if (element->child && own) {
    AppendIndent(out, depth);
    out += "</";
    out += element->name;
    out += ">\n";
  } else {
    out += "</";
    out += element->name;
    out += inherited ? ">\n" : ">";
  }
}

void WriteTree(std::string& out, ezxml_t top, const char* unformatted, size_t base = 0) {
  // Null for a subtree without a document at its top; no defaults are added then.
  Document* document = DocumentOf(top);
  std::vector<WriteLevel> levels;
  auto open = [&](ezxml_t element, bool inherited) {
    const bool own = OwnFormatting(element, inherited, unformatted);
    // The top element stands at depth base + 1 and each open level adds one. With base 0, the top
    // gets one tab and its children two.
    const size_t depth = base + levels.size() + 1;
    WriteStartTag(out, element, document, inherited, own, depth);
    if (element->child) {
      levels.push_back(WriteLevel{element, inherited, own, element->child, 0});
    } else {
      AppendEscaped(out, element->txt, std::strlen(element->txt), false);
      WriteEndTag(out, element, inherited, own, depth);
    }
  };
  open(top, true);
  while (!levels.empty()) {
    WriteLevel& level = levels.back();
    const size_t text_length = std::strlen(level.element->txt);
    if (level.next) {
      ezxml_t child = level.next;
      // Stepped on before open is called, since open may push a level and move the vector, after
      // which the level reference can no longer be used.
      level.next = child->ordered;
      // An offset past the text (after the text was replaced) stops at its end.
      const size_t offset = std::min(child->off, text_length);
      // Offsets place children within the text: with "abcd" and a child at 2, "ab" goes out first,
      // then the child, and "cd" after the last child.
      if (offset > level.position) {
        AppendEscaped(out, level.element->txt + level.position, offset - level.position, false);
        level.position = offset;
      }
      open(child, level.own);
      continue;
    }
    AppendEscaped(out, level.element->txt + level.position, text_length - level.position, false);
    // Copied because pop_back ends the reference. After the pop, the number of levels is the same
    // as when the start tag was written, so both tags get the same indent.
    const WriteLevel done = level;
    levels.pop_back();
    WriteEndTag(out, done.element, done.inherited, done.own, base + levels.size() + 1);
  }
}

}  // namespace

// Malformed input still returns a tree, with what was read so far and the reason in ezxml_error.
// Null means that the root or the parser could not be allocated. The caller releases the result
// with ezxml_free.
ezxml_t ezxml_parse_str(char* text, size_t length) {
  DocumentRoot* root = NewDocument("ezxml_parse_str");
  if (!root) return nullptr;
  Document& document = *root->document;
  if (!text || length == 0) {
    RecordError(document, 1, "root tag missing");
    return &root->xml;
  }
  ParseContext context;
  context.root = root;
  context.input = text;
  context.length = length;
  context.parser = XML_ParserCreate(nullptr);
  if (!context.parser) {
    ezxml_free(&root->xml);
    return nullptr;
  }
  XML::ConfigureExpatSafety(context.parser);
  // As if an external subset stood behind the document: references to
  // entities nobody declared are then passed on instead of failing.
  XML_UseForeignDTD(context.parser, XML_TRUE);
  XML_SetUserData(context.parser, &context);
  XML_SetElementHandler(context.parser, OnStart, OnEnd);
  XML_SetCharacterDataHandler(context.parser, OnText);
  XML_SetSkippedEntityHandler(context.parser, OnSkippedEntity);
  XML_SetProcessingInstructionHandler(context.parser, OnInstruction);
  XML_SetXmlDeclHandler(context.parser, OnXmlDeclaration);
  XML_SetAttlistDeclHandler(context.parser, OnAttributeDeclaration);
  XML_SetEntityDeclHandler(context.parser, OnEntityDeclaration);

  bool ok = true;
  // XML_Parse takes its length as an int, so long input goes in pieces of 1 GiB. Only the final
  // piece is marked as last; 2.5 GiB make three calls, and the third has the mark.
  constexpr size_t kChunk = size_t(1) << 30;
  for (size_t done = 0; ok && done < length;) {
    const size_t n = std::min(kChunk, length - done);
    const bool last = done + n == length;
    ok = XML_Parse(context.parser, text + done, int(n), last) == XML_STATUS_OK;
    done += n;
  }
  if (!ok) {
    // Asked first, because after XML_StopParser Expat itself only knows that parsing was aborted.
    // The real reason is the one the handlers left in the context.
    if (!context.refusal.empty()) {
      RecordError(document, context.refusal_line, context.refusal);
      document.error_offset = context.refusal_offset;
    } else if (context.out_of_memory) {
      RecordError(document, XML_GetCurrentLineNumber(context.parser), "out of memory");
      document.error_offset = XML_GetCurrentByteIndex(context.parser);
    } else {
      const XML_Error code = XML_GetErrorCode(context.parser);
      RecordError(document, XML_GetCurrentLineNumber(context.parser), DescribeFailure(context, code));
      long long at = XML_GetCurrentByteIndex(context.parser);
      // A wrong end tag is told where it starts, not at its name.
      if (code == XML_ERROR_TAG_MISMATCH && at >= 1 && size_t(at) < length) {
        if (text[at - 1] == '<' && text[at] == '/') {
          at -= 1;
        } else if (at >= 2 && text[at - 2] == '<' && text[at - 1] == '/') {
          at -= 2;
        }
      }
      document.error_offset = at;
    }
  }
  // Elements still open keep the text read so far.
  while (!context.open.empty()) {
    // Comes after the error text is made, as DescribeFailure names the innermost open element from
    // this stack.
    Finish(context.open.back());
    context.open.pop_back();
  }
  // If no start tag was reached, the root gets an empty name, which the writers take as a sign to
  // write nothing.
  if (!root->xml.name) root->xml.name = const_cast<char*>("");
  XML_ParserFree(context.parser);
  return &root->xml;
}

// The name is not copied and no ownership flag is set, so the string must outlive the element.
ezxml_t ezxml_new(const char* name) {
  DocumentRoot* root = NewDocument("ezxml_new");
  if (!root) return nullptr;
  root->xml.name = const_cast<char*>(name);
  return &root->xml;
}

// The sibling chain holds only the first child of each name, so repeated names cost nothing here.
// The others of that name follow through next.
ezxml_t ezxml_child(ezxml_t element, const char* name) {
  if (!element || !name) return nullptr;
  ezxml_t child = element->child;
  while (child && (!child->name || std::strcmp(name, child->name) != 0)) child = child->sibling;
  return child;
}

const char* ezxml_attr_local(ezxml_t element, const char* name) {
  if (!element || !name || !element->attr) return nullptr;
  for (size_t i = 0; element->attr[i]; i += 2) {
    if (std::strcmp(element->attr[i], name) == 0) return element->attr[i + 1];
  }
  return nullptr;
}

const char* ezxml_attr_nocase(ezxml_t element, const char* name) {
  if (!element || !name || !element->attr) return nullptr;
  for (size_t i = 0; element->attr[i]; i += 2) {
    if (yzvStrICmp(element->attr[i], name) == 0) return element->attr[i + 1];
  }
  return nullptr;
}

// The element's own attribute wins. Otherwise the default declared for elements of this name is
// used, and the returned string belongs to the document and lives as long as it.
const char* ezxml_attr(ezxml_t element, const char* name) {
  if (const char* own = ezxml_attr_local(element, name)) return own;
  Document* document = DocumentOf(element);
  if (!document || !element->name) return nullptr;
  auto found = document->defaults.find(std::string_view(element->name));
  if (found == document->defaults.end()) return nullptr;
  for (const DefaultAttribute& attribute : found->second) {
    if (attribute.name == name) return attribute.has_value ? attribute.value.c_str() : nullptr;
  }
  return nullptr;
}

const char* ezxml_error(ezxml_t element) {
  Document* document = DocumentOf(element);
  return document ? document->error : "";
}

long long ezxml_error_offset(ezxml_t element) {
  Document* document = DocumentOf(element);
  // Gives -1 when there is no error, and also for empty input, whose error has no position.
  return document && document->error[0] ? document->error_offset : -1;
}

// Children are kept sorted by offset. Among children at 0, 2, 2 and 5, a new one at 2 goes behind
// the third. The element must not stand in another chain, because its links are overwritten here;
// ezxml_cut detaches it first.
ezxml_t ezxml_insert(ezxml_t element, ezxml_t parent, size_t offset) {
  if (!element || !parent) return nullptr;
  element->next = element->sibling = element->ordered = nullptr;
  element->off = offset;
  element->parent = parent;
  // Before the first child that stands further on; after those at the same
  // place. A writer appends, so the last child is where to look first.
  ezxml_t* link = &parent->child;
  ezxml_t tail = parent->last_child;
  // The remembered last child is trusted only if it still ends the chain, belongs to this parent
  // and stands no further on than offset. Otherwise the chain is walked from the start.
  if (tail && tail != element && tail->parent == parent && !tail->ordered && tail->off <= offset) {
    link = &tail->ordered;
  } else {
    while (*link && (*link)->off <= offset) link = &(*link)->ordered;
  }
  element->ordered = *link;
  *link = element;
  // An element put in the middle may become the first of its name or change the order of the
  // names, so all the chains are built again.
  if (element->ordered) {
    RelinkByName(parent);
    return element;
  }
  parent->last_child = element;
  // Added at the end, as a writer builds its tree: only the chains of its name change.
  const char* name = element->name ? element->name : "";
  ezxml_t first = parent->child;
  ezxml_t last_first = nullptr;
  // Stops at the first child of the same name. When the parent was empty, its first child is the
  // new element itself, and the test for element ends the search.
  while (first && first != element && std::strcmp(first->name ? first->name : "", name)) {
    last_first = first;
    first = first->sibling;
  }
  if (first && first != element) {
    // last_of_name is only a hint, since ezxml_add_child_after appends without updating it. If the
    // check fails, the real end is found by following next.
    ezxml_t last = first->last_of_name;
    if (!last || last == element || last->parent != parent || last->next || !last->name ||
        std::strcmp(last->name, name) != 0) {
      last = first;
      while (last->next) last = last->next;
    }
    last->next = element;
    first->last_of_name = element;
  } else {
    element->last_of_name = element;
    if (last_first) last_first->sibling = element;
  }
  return element;
}

// Keeps the pointer to name without a copy, so the string must outlive the child unless the caller
// sets kEzxmlNameAllocated to hand it over.
ezxml_t ezxml_add_child(ezxml_t parent, const char* name, size_t offset) {
  if (!parent || !name) return nullptr;
  ezxml_t child = NewElement("ezxml_add_child");
  if (!child) return nullptr;
  child->name = const_cast<char*>(name);
  return ezxml_insert(child, parent, offset);
}

ezxml_t ezxml_add_child_after(ezxml_t parent, ezxml_t last, const char* name) {
  if (!parent || !name) return nullptr;
  // Only when last is the parent's last child and the last of its name can
  // the new element go straight after it; otherwise the general insertion.
  if (!last || last->parent != parent || last->ordered || last->next || !last->name ||
      std::strcmp(last->name, name) != 0) {
    // With a null last the offset is 0, so the new child goes behind those at the start of the
    // text and before the rest.
    return ezxml_add_child(parent, name, last ? last->off : 0);
  }
  ezxml_t child = NewElement("ezxml_add_child");
  if (!child) return nullptr;
  child->name = const_cast<char*>(name);
  child->off = last->off;
  child->parent = parent;
  // Linking straight to last saves every search, so a long run of equal elements is built at a
  // constant cost for each. Nothing joins the sibling chain, as last already has this name.
  last->ordered = child;
  last->next = child;
  parent->last_child = child;
  return child;
}

ezxml_t ezxml_cut(ezxml_t element) {
  if (!element) return nullptr;
  if (ezxml_t parent = element->parent) {
    ezxml_t* link = &parent->child;
    while (*link && *link != element) link = &(*link)->ordered;
    // Takes the element out of document order; the chains by name are then rebuilt from what
    // remains.
    if (*link) *link = element->ordered;
    RelinkByName(parent);  // also forgets the hints that named the element
  }
  // Clearing ordered also matters for ezxml_free, which follows it and would otherwise release the
  // siblings that stayed behind.
  element->ordered = element->sibling = element->next = nullptr;
  // A cut element belongs to no document; its own root flag (when it had one) stays.
  element->parent = nullptr;
  return element;
}

// The new text is kept by pointer and counts as borrowed, since the ownership flag is cleared. The
// offsets of the children stay as they were; the writer limits them to the new length.
ezxml_t ezxml_set_txt(ezxml_t element, const char* text) {
  if (!element) return nullptr;
  if (element->flags & kEzxmlTextAllocated) std::free(element->txt);
  element->flags &= short(~kEzxmlTextAllocated);
  element->txt = const_cast<char*>(text ? text : "");
  return element;
}

ezxml_t ezxml_set_flag(ezxml_t element, short flag) {
  if (element) element->flags |= flag;
  return element;
}

// Adds, replaces or, with a null value, removes an attribute. If kEzxmlDuplicate was set on the
// element, name and value are malloc blocks that pass to the tree; otherwise both are kept by
// pointer and must outlive the element.
ezxml_t ezxml_set_attr(ezxml_t element, const char* name, const char* value) {
  if (!element || !name) return element;
  const bool owned = (element->flags & kEzxmlDuplicate) != 0;
  // The flag holds for one call only, so the next attribute is borrowed again unless the caller
  // sets it anew.
  element->flags &= short(~kEzxmlDuplicate);
  size_t n = AttributeCount(element);
  size_t index = 0;
  while (index < n && std::strcmp(element->attr[index * 2], name) != 0) ++index;
  if (index == n) {
    if (!value) {
      if (owned) std::free(const_cast<char*>(name));
      return element;
    }
    const bool first = element->attr == g_no_attributes;
    char* old_flags = first ? nullptr : element->attr[n * 2 + 1];
    // Room for the n old pairs, the new pair, the null and the flag pointer: for n = 2 that is 8
    // slots. The flags need one byte for each of the n + 1 pairs and one to end them.
    auto** list = static_cast<char**>(yzvMalloc((n * 2 + 4) * sizeof(char*), "ezxml_set_attr"));
    char* flags = static_cast<char*>(yzvMalloc(n + 2, "ezxml_set_attr"));
    if (!list || !flags) {
      std::free(list);
      std::free(flags);
      return element;
    }
    // The pairs move as pointers, so the old list is freed later without its names and values.
    if (!first) std::memcpy(list, element->attr, n * 2 * sizeof(char*));
    if (old_flags) std::memcpy(flags, old_flags, n);
    list[n * 2] = const_cast<char*>(name);
    list[n * 2 + 1] = const_cast<char*>(value);
    list[n * 2 + 2] = nullptr;
    list[n * 2 + 3] = flags;
    flags[n] = owned ? char(kEzxmlNameAllocated | kEzxmlTextAllocated) : 0;
    flags[n + 1] = '\0';
    if (!first) {
      std::free(old_flags);
      std::free(element->attr);
    }
    element->attr = list;
    return element;
  }
  char* flags = FlagString(element);
  if (owned) std::free(const_cast<char*>(name));  // the stored name stays
  if (flags[index] & kEzxmlTextAllocated) std::free(element->attr[index * 2 + 1]);
  if (value) {
    element->attr[index * 2 + 1] = const_cast<char*>(value);
    // Only the ownership of the value changes; the name keeps its own bit, because the stored name
    // was not replaced.
    flags[index] = char(owned ? flags[index] | kEzxmlTextAllocated : flags[index] & ~kEzxmlTextAllocated);
    return element;
  }
  if (flags[index] & kEzxmlNameAllocated) std::free(element->attr[index * 2]);
  // Close the gap: pairs, the terminating null and the flag pointer move down.
  std::memmove(element->attr + index * 2, element->attr + index * 2 + 2, (n - index - 1) * 2 * sizeof(char*));
  // For n = 3 and index 1, the third pair has moved from slots 4 and 5 to slots 2 and 3; slot 4
  // now takes the null and slot 5 the flag pointer.
  element->attr[(n - 1) * 2] = nullptr;
  element->attr[(n - 1) * 2 + 1] = flags;
  // Moves the final zero byte along with the flags behind the gap, so each flag stays at the index
  // of its pair.
  std::memmove(flags + index, flags + index + 1, n - index);
  return element;
}

// Returns a new block that the caller releases with free(). A null or nameless element gives an
// empty string, and null means only that memory ran out.
char* ezxml_toxml_formatEx(ezxml_t element, const char* unformatted) {
  std::string out;
  if (element && element->name && *element->name) {
    // Processing instructions surround the whole document, so they are written only when the
    // element has no parent; a part of a tree goes out without them.
    Document* document = element->parent ? nullptr : DocumentOf(element);
    if (document) {
      for (const ProcessingTarget& target : document->instructions) {
        for (const Instruction& instruction : target.instructions) {
          if (instruction.position != '<') continue;
          out += "<?" + target.target + (instruction.text.empty() ? "" : " ") + instruction.text + "?>\n";
        }
      }
    }
    WriteTree(out, element, unformatted);
    if (document) {
      for (const ProcessingTarget& target : document->instructions) {
        for (const Instruction& instruction : target.instructions) {
          if (instruction.position != '>') continue;
          out += "\n<?" + target.target + (instruction.text.empty() ? "" : " ") + instruction.text + "?>";
        }
      }
    }
  }
  return Duplicate(out.data(), out.size(), "ezxml_toxml_formatEx");
}

char* ezxml_toxml(ezxml_t element) { return ezxml_toxml_formatEx(element, nullptr); }

// Appends to out instead of returning a block. depth counts the levels already around the element,
// so depth 2 indents it by three tabs.
void ezxml_append_formatted(std::string& out, ezxml_t element, const char* unformatted, size_t depth) {
  if (element && element->name && *element->name) WriteTree(out, element, unformatted, depth);
}

// Also releases the siblings that follow in ordered and leaves the parent's links as they are. An
// element inside a larger tree therefore has to pass through ezxml_cut first.
void ezxml_free(ezxml_t element) {
  if (!element) return;
  // Iterative, so that a deep tree built by hand cannot exhaust the stack.
  std::vector<ezxml_t> pending{element};
  while (!pending.empty()) {
    ezxml_t e = pending.back();
    pending.pop_back();
    // Both links are saved before FreeOne releases the element that holds them. Together they
    // reach each descendant once: child leads down a level and ordered along it.
    if (e->child) pending.push_back(e->child);
    if (e->ordered) pending.push_back(e->ordered);
    FreeOne(e);
  }
}

}  // namespace kyv::Qestra
