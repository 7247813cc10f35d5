#pragma once
#include <cstddef>
#include <string>

// The small XML reader and writer of the editing engine's command and
// translation files: a document becomes a tree of elements with their
// attributes and text, which callers look up by name, change, and write back
// as indented XML. Parsing runs on Expat with the library's guards.
namespace kyv::Qestra {

struct ezxml;
using ezxml_t = ezxml*;

struct ezxml {
  char* name;
  // Name/value pairs, a null, then a flag string with one byte per pair
  // (0x80 name allocated, 0x40 value allocated); a shared empty list when none.
  char** attr;
  char* txt;  // the element's own character data; never null
  size_t off;  // the length of the parent's text where this element stands
  ezxml_t next;     // the next element of the same name under the same parent
  ezxml_t sibling;  // the first element of the next name under the same parent
  ezxml_t ordered;  // the next element under the same parent in document order
  ezxml_t child;    // the first child in document order
  ezxml_t parent;
  // Hints that keep appending children constant time: on a parent, its last
  // child; on the first element of a name, the last of that name. Each is
  // trusted only while it is still the end of its chain under the parent.
  ezxml_t last_child;
  ezxml_t last_of_name;
  short flags;
};

constexpr short kEzxmlNameAllocated = 0x80;
constexpr short kEzxmlTextAllocated = 0x40;
// The next ezxml_set_attr passes its name and value over to the element.
constexpr short kEzxmlDuplicate = 0x20;

// Bounds on hostile documents.
constexpr int kEzxmlMaxAttributes = 1024;
constexpr int kEzxmlMaxEntityDepth = 16;
constexpr int kEzxmlMaxEntities = 1000;

// The text is read, not changed; the tree owns copies of what it holds. On a
// malformed document the root carries "[error near line N]: ..." (see
// ezxml_error) and what was read before. Null only when memory runs out.
ezxml_t ezxml_parse_str(char* text, size_t length);
ezxml_t ezxml_new(const char* name);
ezxml_t ezxml_child(ezxml_t element, const char* name);
// The element's own value, else the default its document's type declares.
const char* ezxml_attr(ezxml_t element, const char* name);
const char* ezxml_attr_local(ezxml_t element, const char* name);
const char* ezxml_attr_nocase(ezxml_t element, const char* name);
const char* ezxml_error(ezxml_t element);
// The byte of the parsed text the error stands at; -1 when there is none or
// it is not known. A caller that changed the text before parsing maps it back.
long long ezxml_error_offset(ezxml_t element);
// The name is borrowed.
ezxml_t ezxml_add_child(ezxml_t parent, const char* name, size_t offset);
// Appends after last, the parent's last child so far, in constant time when
// that has the same name (a writer adding many like elements). The name is
// borrowed.
ezxml_t ezxml_add_child_after(ezxml_t parent, ezxml_t last, const char* name);
ezxml_t ezxml_insert(ezxml_t element, ezxml_t parent, size_t offset);
ezxml_t ezxml_cut(ezxml_t element);
// The text is borrowed.
ezxml_t ezxml_set_txt(ezxml_t element, const char* text);
// Borrowed unless kEzxmlDuplicate was set; a null value removes the attribute.
ezxml_t ezxml_set_attr(ezxml_t element, const char* name, const char* value);
ezxml_t ezxml_set_flag(ezxml_t element, short flag);
// New texts (free()); elements named `unformatted` are written on one line.
char* ezxml_toxml(ezxml_t element);
char* ezxml_toxml_formatEx(ezxml_t element, const char* unformatted);
// Appends the element formatted as ezxml_toxml_formatEx formats it where it
// stands `depth` levels below the top of a formatted document (a child of
// the root: 1), so that a document can be written out a child at a time.
void ezxml_append_formatted(std::string& out, ezxml_t element, const char* unformatted, size_t depth);
void ezxml_free(ezxml_t element);

}  // namespace kyv::Qestra
