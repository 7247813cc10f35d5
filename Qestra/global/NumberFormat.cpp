#include "Qestra/global/NumberFormat.h"

#include <sys/random.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <atomic>
#include <mutex>
#include <random>

namespace kyv::Qestra {
namespace {

constexpr int kSlotCount = 100;
constexpr int kSlotSize = 50;
constexpr char kRomanDigits[] = "ivxlcdmVXLCDM_";
constexpr char kBase62Digits[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
// As the engine has always written it: "j" twice and no "z".
constexpr char kRandomNameAlphabet[] = "_abcdefghjijklmnopqrstuvwxyABCDEFGHIJKLMNOPQRSTUVWXYZ";

struct NumberSlots {
  char text[kSlotCount][kSlotSize];
  int index = kSlotCount - 1;
  char format[kSlotSize] = "%.3f";  // this thread's copy of the library's format
  unsigned generation = 0;
};

thread_local NumberSlots t_slots;

// The format is a setting of the library, made once by its owner and read by
// every thread; each thread keeps a copy and refreshes it when it changed.
std::mutex g_format_lock;
char g_format[kSlotSize] = "%.3f";
std::atomic<unsigned> g_format_generation{0};

const char* CurrentFormat() {
  NumberSlots& slots = t_slots;
  const unsigned generation = g_format_generation.load(std::memory_order_acquire);
  if (slots.generation != generation) {
    std::lock_guard<std::mutex> lock(g_format_lock);
    std::memcpy(slots.format, g_format, sizeof(g_format));
    slots.generation = g_format_generation.load(std::memory_order_relaxed);
  }
  return slots.format;
}

int Base62Value(char c) {
  const char* found = c ? std::strchr(kBase62Digits, c) : nullptr;
  return found ? int(found - kBase62Digits) : 0;
}

std::mt19937& RandomSource() {
  // Seeded once per thread from the system: reseeding from a clock for every
  // character gave runs of one letter within a clock tick.
  thread_local std::mt19937 source = [] {
    uint32_t seed = 0;
    if (getrandom(&seed, sizeof(seed), 0) != ssize_t(sizeof(seed))) seed = std::random_device{}();
    return std::mt19937(seed);
  }();
  return source;
}

}  // namespace

void yzvSetNumberFormat(const char* format) {
  std::lock_guard<std::mutex> lock(g_format_lock);
  std::snprintf(g_format, sizeof(g_format), "%s", format ? format : "%.3f");
  g_format_generation.fetch_add(1, std::memory_order_release);
}

const char* yzvGetNumberFormat() { return CurrentFormat(); }

const char* yzvFormatFloatWith(double value, const char* format) {
  NumberSlots& slots = t_slots;
  slots.index = (slots.index + 1) % kSlotCount;
  char* text = slots.text[slots.index];
  const int written = std::snprintf(text, kSlotSize, format ? format : "%f", value);
  // A huge value would be cut to its first digits, a wrong number; it gets
  // the exponent form instead.
  if (written < 0 || written >= kSlotSize) std::snprintf(text, kSlotSize, "%.15g", value);
  // Only digits behind a decimal point are trimmed; a format without one
  // (as "%d" would be) keeps its zeros.
  if (std::strchr(text, '.') && !std::strpbrk(text, "eE")) {
    size_t length = std::strlen(text);
    while (length > 0 && text[length - 1] == '0') text[--length] = '\0';
    if (length > 0 && text[length - 1] == '.') text[--length] = '\0';
  }
  if (std::strcmp(text, "-0") == 0 || std::strcmp(text, "-") == 0 || text[0] == '\0') return "0";
  return text;
}

const char* yzvFormatFloat(double value) {
  const char* format = CurrentFormat();
  const char* text = yzvFormatFloatWith(value, format);
  if (value != 0 && std::strcmp(text, "0") == 0) text = yzvFormatFloatWith(value, "%f");
  return text;
}

void yzvSetRealFormat(const char* format) { yzvSetNumberFormat(format); }
const char* yzvRealText(double value) { return yzvFormatFloat(value); }
const char* yzvFormatReal(double value, const char* format) { return yzvFormatFloatWith(value, format); }

void yzvFormatThousands(char* buffer, uint32_t value) {
  char digits[16];
  const int count = std::snprintf(digits, sizeof(digits), "%u", value);
  char* out = buffer;
  for (int i = 0; i < count; ++i) {
    if (i > 0 && (count - i) % 3 == 0) *out++ = ',';
    *out++ = digits[i];
  }
  *out = '\0';
}

char* yzvRoman(uint32_t value, char* buffer, size_t size) {
  if (!buffer || size == 0 || value > 3999999) return nullptr;
  char* position = buffer + size - 1;
  *position = '\0';
  for (int place = 0; place < 7 && value > 0; ++place, value /= 10) {
    const char one = kRomanDigits[place * 2];
    const char five = kRomanDigits[place * 2 + 1];
    const char ten = kRomanDigits[place * 2 + 2];
    char piece[4];
    int n = 0;
    switch (value % 10) {
      case 0: break;
      case 1: case 2: case 3:
        for (uint32_t k = 0; k < value % 10; ++k) piece[n++] = one;
        break;
      case 4: piece[n++] = one; piece[n++] = five; break;
      case 9: piece[n++] = one; piece[n++] = ten; break;
      default:
        piece[n++] = five;
        for (uint32_t k = 5; k < value % 10; ++k) piece[n++] = one;
        break;
    }
    if (position - buffer < n) return nullptr;
    position -= n;
    std::memcpy(position, piece, size_t(n));
  }
  return position;
}

int yzvBase62Encode(char* buffer, uint32_t value) {
  char reversed[8];
  int count = 0;
  while (value > 61) {
    reversed[count++] = kBase62Digits[value % 62];
    value /= 62;
  }
  reversed[count++] = kBase62Digits[value];
  for (int i = 0; i < count; ++i) buffer[i] = reversed[count - 1 - i];
  buffer[count] = '\0';
  return count;
}

int yzvBase62Decode(uint32_t* value, const char* text) {
  uint32_t result = 0;
  for (const char* p = text; p && *p; ++p) result = result * 62 + uint32_t(Base62Value(*p));
  if (value) *value = result;
  return 1;
}

float yzvHypot(float a, float b) { return float(std::sqrt(double(a) * a + double(b) * b)); }

void yzvRandomName(char* buffer, size_t length) {
  if (!buffer || length == 0) return;
  std::uniform_int_distribution<int> pick(0, int(sizeof(kRandomNameAlphabet)) - 2);
  for (size_t i = 0; i + 1 < length; ++i) buffer[i] = kRandomNameAlphabet[pick(RandomSource())];
  buffer[length - 1] = '\0';
}

void yzvRandomId(char* buffer, size_t size) { yzvRandomName(buffer, size); }

void yzvPdfNameEncode(const char* name, char* destination) {
  char* out = destination;
  *out++ = '/';
  for (const unsigned char* p = reinterpret_cast<const unsigned char*>(name); p && *p; ++p) {
    if (*p <= 32 || *p >= 127 || std::strchr("#%()/<>[]{}", *p)) {
      out += std::sprintf(out, "#%02x", *p);
    } else {
      *out++ = char(*p);
    }
  }
  *out = '\0';
}

}  // namespace kyv::Qestra
