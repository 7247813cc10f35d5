#pragma once
#include <cstddef>

#include "Qestra/global/WideChar.h"

// Wildcard matching and find-and-replace in wide text.
namespace kyv::Qestra {

// Whole-text match. "*" any run, "?" any one character, "\" makes the next
// character literal, "^" a line feed, "$" a carriage return. A line end in
// the text that the pattern does not ask for is skipped. With case ignored
// the character right after a "*" still has to match exactly.
int yzvWildMatchW(const ichar* text, const ichar* pattern, int ignore_case);
// The same for 8-bit texts, each byte taken as its Latin-1 character.
int yzvWildMatch(const char* text, const char* pattern, int ignore_case);

// Search: "?" any one character, "*" any run, "+" a run of one or more.
// Returns the start of the leftmost match (runs as short as possible, a run
// that ends the pattern reaching to the end of the text) and stores its end;
// null when there is none.
const ichar* istrWildFind(const ichar* text, const ichar* pattern, const ichar** end, int exact);

// Finds from `start` and replaces one match. Without a replacement returns
// the match with *position = units from it to the end. With one, returns a
// new text (tag "istrFindReplace"; the caller frees the old one) and
// *position = the index behind the replacement. A match rejected by the
// whole-word rule gives null with *position behind it; no match gives null
// with *position = -1.
ichar* istrFindReplace(const ichar* text, long start, const ichar* find, const ichar* replace, int exact,
                       int wildcard, int whole_word, long* position);
// Every match replaced, left to right; a new text, or null when nothing was
// replaced. The input is never freed.
ichar* istrReplaceAll(const ichar* text, const ichar* find, const ichar* replace, int exact, int wildcard,
                      int whole_word);

}  // namespace kyv::Qestra
