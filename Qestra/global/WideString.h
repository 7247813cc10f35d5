#pragma once
#include <string>
#include <cstddef>
#include <cstdint>

#include "Qestra/global/WideChar.h"

// Terminated 16-bit strings and their conversions. Characters outside the
// Basic Multilingual Plane are surrogate pairs in wide text and four-byte
// sequences in UTF-8, both ways. Bytes meeting wide text are Latin-1.
namespace kyv::Qestra {

size_t istrlen(const ichar* s);
size_t istrcpy(ichar* d, const ichar* s);
ichar* istrcpyn(ichar* d, const ichar* s, size_t n);
ichar* istrcat(ichar* d, const ichar* s);
ichar* istrcatc(ichar* d, const char* s);
int istrcmp(const ichar* a, const ichar* b);
int istrcmpn(const ichar* a, const ichar* b, size_t n);
int istrcmpc(const ichar* s, const char* c);
int istricmpcn(const ichar* s, const char* c, size_t n);
const ichar* istrchr(const ichar* s, int byte);
const ichar* istrstr(const ichar* s, const ichar* t);
const ichar* istristr(const ichar* s, const ichar* t);
ichar* istrdup(const ichar* s);
ichar* yzvStrDupW(const ichar* s);
void istrlwr(ichar* s);

ichar* istrFromC(const char* text);
size_t yzvStrFromCN(ichar* destination, const char* text);
// destination holds n + 1 units; an odd last byte of UTF-16 input is dropped.
size_t yzvStrFromBytes(ichar* destination, const unsigned char* bytes, size_t n);

// Decodes one character leniently and moves past it; -1 at the terminator.
// A truncated sequence yields its lead byte as a Latin-1 character.
int32_t yzvUtf8DecodeNext(const unsigned char** text);
ichar* utf8toistrAlloc(const char* utf8);
ichar* utf8towcharAlloc(const char* utf8);
// The caller's buffer holds yzvUtf8Length(utf8) units.
ichar* yzvUtf8ToIstr(ichar* destination, const char* utf8);
// Units the decoded text needs, plus one for the terminator; 0 for null.
size_t yzvUtf8Length(const char* utf8);
char* istrtoUTF8Alloc(const ichar* s);
char* yzvIstrToUtf8(char* destination, size_t size, const ichar* s);
// One unit as UTF-8 (a lone surrogate becomes U+FFFD), terminated; returns the length.
int yzvUtf8Encode(ichar unit, char out[4]);
// One code point as UTF-8, terminated; returns the length.
int yzvUtf8EncodeCodePoint(uint32_t code_point, char out[5]);
// UTF-16 units to UTF-8, surrogate pairs joined and unpaired surrogates
// as U+FFFD.
std::string yzvUtf16ToUtf8(const ichar* text, size_t length);
char* yzvLatin1ToUtf8(char* destination, const char* latin1);
char* yzvLatin1ToUtf8Alloc(const char* latin1);
int istrtoc(char* destination, size_t size, const ichar* s);
char* istrtocAlloc(const ichar* s);
int yzvIsValidUtf8(const char* text);

// In-place filters of UTF-8 text; the text changes only when it does not grow.
void yzvUtf8KeepAlnum(char* text);
void yzvUtf8RemoveBlanks(char* text);
void yzvUtf8TrimToAlnum(char* text);

}  // namespace kyv::Qestra
