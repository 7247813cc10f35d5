/*
 * Tells whether two rich-text strings mean the same body once their wrapping is set aside.
 * RichTextEqual decodes both and, if the second starts with the library's prologue, cuts both back
 * to a plain body tag. It then runs CollapseEmptyElements on each text and compares what is left
 * without white space. The cheap exact comparison comes first, and the rewriting works on local
 * copies, so the objects stay unchanged.
 */
#include "PDF/RichTextCompare.h"

#include <cstring>

#include "Common/Exception.h"
#include "SDF/Name.h"
#include "SDF/Obj.h"
#include "SDF/ObjEquality.h"

namespace kyv {
namespace PDF {

const char kRichTextPrologue[] =
    "<?xml version=\"1.0\"?><body xmlns=\"http://www.w3.org/1999/xhtml\" "
    "xmlns:xfa=\"http://www.xfa.org/schema/xfa-data/1.0/\" xfa:APIVersion=\"rastavo:1.0.0\" "
    "xfa:spec=\"2.0.2\"";

namespace {

// Removes, inside the first tag, every attribute starting with `prefix`
// (its leading space up to the closing quote of its value).
void RemoveAttributes(std::string& text, const char* prefix) {
  for (;;) {
    const size_t tag_end = text.find('>');
    const size_t at = text.find(prefix);
    if (at == std::string::npos || tag_end == std::string::npos || at > tag_end) return;
    const size_t open = text.find_first_of("\"'", at);
    if (open == std::string::npos || open > tag_end) return;
    // The closing quote has to be of the kind that opened the value, so a value in double quotes
    // may hold an apostrophe.
    const size_t close = text.find(text[open], open + 1);
    if (close == std::string::npos) return;
    text.erase(at, close + 1 - at);
  }
}

bool IsSpace(char c) { return c == '\n' || c == '\r' || c == '\t' || c == ' '; }

bool EqualIgnoringSpace(const std::string& a, const std::string& b) {
  size_t i = 0, j = 0;
  for (;;) {
    while (i < a.size() && IsSpace(a[i])) ++i;
    while (j < b.size() && IsSpace(b[j])) ++j;
    if (i == a.size() || j == b.size()) return i == a.size() && j == b.size();
    if (a[i] != b[j]) return false;
    ++i;
    ++j;
  }
}

}  // namespace

// For "<p></p>" the "></" is at 2, the tag opens at 0 and the name is "p", so the five characters
// from 2 on become "/>" and "<p/>" is left. Names that differ, as in "<a></b>", are not touched.
void CollapseEmptyElements(std::string& text) {
  size_t from = 0;
  for (;;) {
    const size_t at = text.find("></", from);
    if (at == std::string::npos) return;
    from = at + 1;
    if (at == 0 || text[at - 1] == '/') continue;
    // The opening tag: the last "<" before, which must not start an end tag.
    const size_t open = text.rfind('<', at);
    // In "</b></p>" the ">" that was found ends an end tag, so there is no element to collapse.
    if (open == std::string::npos || (open + 1 < text.size() && text[open + 1] == '/')) continue;
    const size_t close_end = text.find('>', at + 3);
    if (close_end == std::string::npos) return;
    size_t name_end = open + 1;
    while (name_end < at && !IsSpace(text[name_end]) && text[name_end] != '/') ++name_end;
    const std::string name = text.substr(open + 1, name_end - open - 1);
    if (text.compare(at + 3, close_end - at - 3, name) != 0) continue;
    text.replace(at, close_end + 1 - at, "/>");
    from = at + 2;
  }
}

bool RichTextEqual(SDF::Obj* a, SDF::Obj* b) {
  if (!a || !b) return !a && !b;
  if (a->IsString() && b->IsString()) {
    std::string ta, tb;
    try {
      ta = a->GetAsPDFText();
      tb = b->GetAsPDFText();
    } catch (const Common::Exception&) {
      // Text that is not well-formed UTF-16 compares by its bytes.
      const UInt32 n = static_cast<UInt32>(a->Size());
      return n == static_cast<UInt32>(b->Size()) &&
             (n == 0 || std::memcmp(a->GetBuffer(), b->GetBuffer(), n) == 0);
    }
    if (ta == tb) return true;
    const size_t prologue = std::strlen(kRichTextPrologue);
    if (tb.compare(0, prologue, kRichTextPrologue) == 0) {
      if (ta.find("xfa:spec") != std::string::npos) {
        const size_t decl = ta.find("?>");
        // Has to go before the attributes are removed: RemoveAttributes stops at the first ">",
        // which would otherwise be the one of the declaration.
        if (decl != std::string::npos) ta.erase(0, decl + 2);
        RemoveAttributes(ta, " xmlns");
        RemoveAttributes(ta, " xfa:");
      }
      tb = "<body" + tb.substr(prologue);
    }
    CollapseEmptyElements(ta);
    CollapseEmptyElements(tb);
    return EqualIgnoringSpace(ta, tb);
  }
  SDF::EqualityOptions options;
  return a->IsEqual(b, true, &options);
}

}  // namespace PDF
}  // namespace kyv
