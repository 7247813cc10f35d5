/*
 * Converts between wide text and a named encoding through an ICU converter, and writes wide text
 * to C streams. Converter, decoding buffer, flags and escape strings belong to the calling thread,
 * so yzvSetEncoding must run on the thread that later decodes or encodes. Characters the target
 * cannot hold reach EscapeCallback, which writes them in the form yzvFormatEscape builds from the
 * thread's prefix and suffix. The stream writers use that same form for units that do not fit one
 * byte.
 */
#include "Qestra/global/CodePage.h"

#include <unicode/ucnv.h>
#include <unicode/ucnv_cb.h>
#include <unicode/ucnv_err.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "Qestra/global/Allocation.h"
#include "Qestra/global/ErrorRecord.h"
#include "Qestra/global/WideString.h"

namespace kyv::Qestra {
namespace {

struct SettingsHolder {
  yzvConversionSettings settings{};
  // Runs when the thread ends, so a thread that never calls yzvCloseEncoding still gives back its
  // converter and buffer.
  ~SettingsHolder() {
    if (settings.converter) ucnv_close(settings.converter);
    std::free(settings.buffer);
  }
};

thread_local SettingsHolder t_settings;

constexpr size_t kInitialUnits = 65536;

// Writes the escape form of every unit of a character the converter cannot encode.
void U_CALLCONV EscapeCallback(const void*, UConverterFromUnicodeArgs* args, const UChar* units,
                               int32_t length, UChar32, UConverterCallbackReason reason,
                               UErrorCode* error) {
  // Higher reasons tell of a reset, close or clone of the converter and bring no character to
  // escape.
  if (reason > UCNV_IRREGULAR) return;
  *error = U_ZERO_ERROR;
  // A character outside the basic plane arrives as two units and becomes two escapes. The error
  // was cleared above because ICU stops the conversion if the callback leaves it set.
  for (int32_t i = 0; i < length; ++i) {
    char escape[64];
    const int n = yzvFormatEscape(escape, sizeof(escape), units[i]);
    ucnv_cbFromUWriteBytes(args, escape, n, 0, error);
    if (U_FAILURE(*error)) return;
  }
}

}  // namespace

yzvConversionSettings* yzvConvSettings() { return &t_settings.settings; }

int yzvFormatEscape(char* out, size_t size, ichar unit) {
  const yzvConversionSettings& s = t_settings.settings;
  // Decimal form is signed 16-bit: 0x20AC gives 8364, but 0xFFFD gives -3. Hexadecimal form has
  // four lower-case digits, here 20ac and fffd.
  int n = (s.flags & kYzvEscapeDecimal)
              ? std::snprintf(out, size, "%s%d%s", s.prefix, int(int16_t(unit)), s.suffix)
              : std::snprintf(out, size, "%s%04x%s", s.prefix, unsigned(unit), s.suffix);
  if (n < 0) n = 0;
  // snprintf returns the length the whole text would have had, so a cut result is brought back to
  // what out really holds.
  if (size_t(n) >= size) n = int(size) - 1;
  return n;
}

int yzvSetEncoding(const char* name) {
  yzvConversionSettings& s = t_settings.settings;
  // The old converter goes first, so a name that cannot be opened leaves the thread with no
  // converter rather than the previous one.
  if (s.converter) {
    ucnv_close(s.converter);
    s.converter = nullptr;
  }
  // A null or empty name just ends the current encoding and counts as success.
  if (!name || !*name) return yzvErrorClear();
  UErrorCode error = U_ZERO_ERROR;
  UConverter* converter = ucnv_open(name, &error);
  if (U_FAILURE(error) || !converter) {
    if (converter) ucnv_close(converter);
    // Without an ICU converter of this name, UTF-8 output still works: the flag makes istrfputs
    // encode the units itself.
    if (std::strcmp(name, "UTF8") == 0) {
      s.flags = kYzvWriteUtf8;
      s.prefix[0] = '\0';
      s.suffix[0] = '\0';
      return yzvErrorClear();
    }
    YZV_REPORT(3, "Encoding converter '%s' ICU_ERRCODE %d", name, int(error));
    return 3;
  }
  // The buffer outlives a change of encoding and is allocated only once here; yzvDecodeCodePage
  // replaces it when a text needs more.
  if (!s.buffer) {
    s.buffer = static_cast<ichar*>(yzvMalloc(kInitialUnits * sizeof(ichar), "ICU Conv buffer"));
    if (!s.buffer) {
      ucnv_close(converter);
      return yzvErrorGet();
    }
    s.buffer_units = kInitialUnits;
  }
  ucnv_setFromUCallBack(converter, EscapeCallback, nullptr, nullptr, nullptr, &error);
  if (U_FAILURE(error)) {
    ucnv_close(converter);
    YZV_REPORT(32, "Error setting encoding callback, ICU_ERRCODE %d", int(error));
    return 32;
  }
  s.converter = converter;
  return yzvErrorClear();
}

// Clears the pointers as well, because the thread's SettingsHolder frees whatever they still hold.
// A later yzvSetEncoding can start again from this state.
void yzvCloseEncoding() {
  yzvConversionSettings& s = t_settings.settings;
  if (s.converter) ucnv_close(s.converter);
  s.converter = nullptr;
  std::free(s.buffer);
  s.buffer = nullptr;
  s.buffer_units = 0;
}

const ichar* yzvDecodeCodePage(const char* bytes, size_t length) {
  yzvConversionSettings& s = t_settings.settings;
  // The length limit keeps the cast to ICU's 32-bit length in range.
  if (!s.converter || !bytes || length == 0 || length > 0x3FFFFFFF || !s.buffer) return nullptr;
  for (int attempt = 0; attempt < 2; ++attempt) {
    UErrorCode error = U_ZERO_ERROR;
    const int32_t units = ucnv_toUChars(s.converter, reinterpret_cast<UChar*>(s.buffer),
                                        int32_t(s.buffer_units), bytes, int32_t(length), &error);
    // The warning means the text filled the buffer exactly and left no room for the terminator. A
    // text of 70,000 units overflows the first 65,536, the buffer grows to 70,001, and the second
    // attempt fits.
    if (error == U_BUFFER_OVERFLOW_ERROR || error == U_STRING_NOT_TERMINATED_WARNING) {
      // Grow to the reported size and convert again rather than cut the text.
      const size_t wanted = size_t(units) + 1;
      ichar* grown = static_cast<ichar*>(yzvMalloc(wanted * sizeof(ichar), "ICU Conv buffer"));
      if (!grown) return nullptr;
      std::free(s.buffer);
      s.buffer = grown;
      s.buffer_units = wanted;
      continue;
    }
    if (U_FAILURE(error) || units <= 0) return nullptr;
    return s.buffer;
  }
  return nullptr;
}

char* yzvEncodeCodePage(const ichar* s, size_t* length) {
  if (length) *length = 0;
  yzvConversionSettings& settings = t_settings.settings;
  if (!s || !settings.converter) return nullptr;
  const size_t units = istrlen(s);
  if (units > 0x0FFFFFFF) return nullptr;
  UErrorCode error = U_ZERO_ERROR;
  // The first pass has no output and only measures, so overflow is the expected answer. Escapes
  // are written by the callback in both passes, so needed already includes them.
  const int32_t needed = ucnv_fromUChars(settings.converter, nullptr, 0, reinterpret_cast<const UChar*>(s),
                                         int32_t(units), &error);
  if (error != U_BUFFER_OVERFLOW_ERROR && U_FAILURE(error)) return nullptr;
  char* out = static_cast<char*>(yzvMalloc(size_t(needed) + 1, "yzvEncodeCodePage"));
  if (!out) return nullptr;
  error = U_ZERO_ERROR;
  // The extra byte leaves room for the terminator; written does not count it.
  const int32_t written = ucnv_fromUChars(settings.converter, out, needed + 1,
                                          reinterpret_cast<const UChar*>(s), int32_t(units), &error);
  if (U_FAILURE(error)) {
    std::free(out);
    return nullptr;
  }
  out[written] = '\0';
  if (length) *length = size_t(written);
  return out;
}

size_t yzvFileWriteUtf8(const ichar* s, std::FILE* file) {
  if (!s || !file) return 0;
  char* text = istrtoUTF8Alloc(s);
  if (!text) return 0;
  const size_t length = std::strlen(text);
  const size_t written = std::fwrite(text, 1, length, file);
  std::free(text);
  // A short write counts as a failure and returns 0, the same value as empty text.
  if (written != length) {
    YZV_REPORT(22, "%s", std::strerror(errno));
    return 0;
  }
  return written;
}

long istrfputs(const ichar* s, std::FILE* file) {
  if (!s || !file) return 0;
  const yzvConversionSettings& settings = t_settings.settings;
  if (settings.converter) return long(yzvFileWriteUtf8(s, file));
  long written = 0;
  bool failed = false;
  int failure = 0;
  while (*s) {
    char piece[64];
    size_t n;
    if (settings.flags & kYzvWriteUtf8) {
      char utf8[5];
      const ichar unit = *s++;
      // A surrogate pair is joined into one code point: 0xD83D and 0xDE00 give 0x10000 + 0xF400 +
      // 0x200 = 0x1F600. Reading *s is valid at the end of the text too, since the terminator is
      // no low surrogate.
      if (unit >= 0xD800 && unit <= 0xDBFF && *s >= 0xDC00 && *s <= 0xDFFF) {
        n = size_t(yzvUtf8EncodeCodePoint(0x10000 + ((uint32_t(unit) - 0xD800) << 10) + (*s++ - 0xDC00), utf8));
      } else {
        n = size_t(yzvUtf8Encode(unit, utf8));
      }
      std::memcpy(piece, utf8, n);
    } else {
      const ichar unit = *s++;
      // Units below 256 go out as the byte of the same value, others as an escape. An escape takes
      // at most 15 + 6 + 15 characters, which fits in piece.
      if (unit < 256) {
        piece[0] = char(unit);
        n = 1;
      } else {
        n = size_t(yzvFormatEscape(piece, sizeof(piece), unit));
      }
    }
    if (std::fwrite(piece, 1, n, file) != n) {
      failed = true;
      // Kept at once, because later calls may change errno before the report.
      failure = errno;
      if (settings.flags & kYzvWriteUtf8) break;
    } else {
      written += long(n);
    }
  }
  if (failed) {
    YZV_REPORT(22, "%s", std::strerror(failure));
    return -1;
  }
  return written;
}

long istrfputc(ichar unit, std::FILE* file) {
  const ichar text[2] = {unit, 0};
  // istrfputs would take a zero unit for the end of the text and write nothing, so the byte is
  // written directly. Surrogate halves passed in separate calls are not joined, as each call sees
  // one unit.
  if (unit == 0) {
    return std::fputc(0, file) == EOF ? -1 : 1;
  }
  return istrfputs(text, file);
}

}  // namespace kyv::Qestra
