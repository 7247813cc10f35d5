#pragma once
#include <string>

// The replace font dictionary: substitutions from a source font name to a
// replacement font name (with its unique id), kept in the document
// catalog's private "Pelmor" dictionary under "ReplaceFonts" so that they
// last through saving and apply to every later replacement.
namespace kyv::SDF {
class Obj;
}

namespace kyv::Qestra {

struct XQDoc;
struct XQTextSelection;

// "ReplaceFonts", created with "Pelmor" when missing; null for a null
// document or when creation fails.
SDF::Obj* xqReplaceDictGet(XQDoc* doc);
// Element 0 the replacement name, element 1 the uid ("0" when none).
int xqReplaceDictAdd(XQDoc* doc, const char* source, const char* replacement, const char* uid);
// Lines "source -> replacement"; "%" starts a comment line; lines without
// "->" are ignored; names trimmed of blanks and controls. 0 or the code.
int xqReplaceDictLoadText(XQDoc* doc, const std::string& text);
int xqReplaceDictLoadFile(XQDoc* doc, const char* path);
// The resolved replacement (at most five links followed), or empty when
// the name has no entry; *uid gets the uid of the last link ("" for "0").
std::string xqReplaceDictLookup(XQDoc* doc, const char* name, std::string* uid);
// The lookup without refreshing any entry.
std::string xqReplaceDictLookupUID(XQDoc* doc, const char* name, std::string* uid);
int xqReplaceDictHas(XQDoc* doc, const char* name, bool* has_uid);
// The entry's uid (element 1) becomes uid when its stored text differs.
// An empty name is 31 ("xqReplaceDictUpdateFontUID"); a name without an
// entry returns the error pending, with no report of its own.
int xqReplaceDictUpdateFontUID(XQDoc* doc, const char* name, const char* uid);
// The codes of the selection's characters join the entry's used
// characters (element 2, made when missing), each once. An empty name is
// 31 ("xqReplaceDictGetUsedCharArray"); an element 2 that is not an array
// is 14; no dictionary or no entry is no error.
int xqReplaceDictGetUsedCharArray(XQDoc* doc, const char* name, XQTextSelection* selection);
int xqReplaceDictSetSubstituteAll(XQDoc* doc);
int xqReplaceDictSubstituteAll(XQDoc* doc);

}  // namespace kyv::Qestra
