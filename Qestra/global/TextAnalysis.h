#pragma once
#include <cstddef>
#include <cstdint>

#include "Qestra/global/WideChar.h"

// Text analysis over wide strings: ligatures, Roman numerals and list
// labels, script classes, clean-up filters, entities, escapes and snippets.
namespace kyv::Qestra {

ichar* expandLigatures(const ichar* s);
const char* yzvLigatureText(ichar unit);

int yzvRomanLength(int n);
int yzvRomanValue(const ichar* s);
int yzvIsListNumber(const ichar* s, int* kind);
int yzvIsListNumberText(const ichar* s);
int yzvIsListLabel(const ichar* s);
int istrEndsWithStop(const ichar* s);
int istrStartsUpper(const ichar* s);

int yzvScriptClass(int32_t code_point);
int yzvIsWesternText(const char* utf8);

void istrRemoveSpaces(ichar* s);
void istrCollapseSpaces(ichar* s);
size_t istrStripControls(ichar* s, size_t count);
size_t yzvStripControls(char* text, size_t length, int drop_line_feeds);
int istrReplaceChar(ichar* s, ichar from, ichar to);
int32_t istrHash(const ichar* s);
void istrLineEndsToCR(ichar* s);
ichar* istrFetchWord(const ichar* s, const ichar** end);
const ichar* istrSkipWord(const ichar* s);
// Replaces known "&name;" entities by UTF-8, in place; returns the text.
char* yzvDecodeEntities(char* text);
// Resolves backslash escapes in place; returns the text.
ichar* istrUnescape(ichar* s);

const char* yzvSnippet(const ichar* s, size_t count);
const char* yzvSnippetIstr(const ichar* s);

}  // namespace kyv::Qestra
