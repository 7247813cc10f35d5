#pragma once
#include <cstddef>
#include <cstdint>
#include <cstdio>

#include "Qestra/global/WideChar.h"

struct UConverter;

// Named code pages through ICU converters, the escape form of characters a
// target cannot hold, and writing wide text to C streams.
namespace kyv::Qestra {

struct yzvConversionSettings {
  uint8_t flags;        // 8 = escapes in decimal, 16 = write UTF-8
  char prefix[16];      // written before an escaped character code
  char suffix[16];      // written after it
  UConverter* converter;
  ichar* buffer;        // decoding result, grown as needed
  size_t buffer_units;
};

constexpr uint8_t kYzvEscapeDecimal = 8;
constexpr uint8_t kYzvWriteUtf8 = 16;

// The calling thread's settings.
yzvConversionSettings* yzvConvSettings();
// The escape form of one unit, terminated; returns its length.
int yzvFormatEscape(char* out, size_t size, ichar unit);

int yzvSetEncoding(const char* name);
void yzvCloseEncoding();
// Decodes bytes of the current encoding; the result stays valid until the
// next call; null when empty or on failure.
const ichar* yzvDecodeCodePage(const char* bytes, size_t length);
// Encodes wide text in the current encoding, escaping what it cannot hold;
// a new block (free()) and its length, or null.
char* yzvEncodeCodePage(const ichar* s, size_t* length);

size_t yzvFileWriteUtf8(const ichar* s, std::FILE* file);
long istrfputs(const ichar* s, std::FILE* file);
long istrfputc(ichar unit, std::FILE* file);

}  // namespace kyv::Qestra
