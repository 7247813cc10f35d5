/*
 * Converts bytes to Base64 text and back, moving three bytes or four characters at a time through
 * a 24-bit group.
 */
#include "Common/Base64.h"

#include <cctype>

namespace kyv {

namespace {

const char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// The inverse of kAlphabet: 0 to 63, or -1 for a character outside it, '=' included.
int ValueOf(unsigned char c) {
  if (c >= 'A' && c <= 'Z') return c - 'A';
  if (c >= 'a' && c <= 'z') return c - 'a' + 26;
  if (c >= '0' && c <= '9') return c - '0' + 52;
  if (c == '+') return 62;
  if (c == '/') return 63;
  return -1;
}

}  // namespace

std::string Base64Encode(const UInt8* data, UInt32 length) {
  std::string out;
  out.reserve((static_cast<size_t>(length) + 2) / 3 * 4);
  UInt32 i = 0;
  for (; i + 3 <= length; i += 3) {
    UInt32 group = (UInt32(data[i]) << 16) | (UInt32(data[i + 1]) << 8) | data[i + 2];
    out += kAlphabet[(group >> 18) & 63];
    out += kAlphabet[(group >> 12) & 63];
    out += kAlphabet[(group >> 6) & 63];
    out += kAlphabet[group & 63];
  }
  UInt32 rest = length - i;
  // One or two bytes are left. The single byte 0x4D gives the group 0x4D0000, whose top two
  // sextets are 19 and 16, so the output is "TQ==".
  if (rest > 0) {
    UInt32 group = UInt32(data[i]) << 16;
    if (rest == 2) group |= UInt32(data[i + 1]) << 8;
    out += kAlphabet[(group >> 18) & 63];
    out += kAlphabet[(group >> 12) & 63];
    out += rest == 2 ? kAlphabet[(group >> 6) & 63] : '=';
    out += '=';
  }
  return out;
}

std::string Base64Decode(const std::string& text) {
  std::string out;
  out.reserve(text.size() / 4 * 3 + 3);
  UInt32 group = 0;
  int count = 0;
  for (unsigned char c : text) {
    int value = ValueOf(c);
    if (value < 0) break;  // '=', white space or anything else ends the data
    group = (group << 6) | static_cast<UInt32>(value);
    if (++count == 4) {
      out += static_cast<char>((group >> 16) & 0xFF);
      out += static_cast<char>((group >> 8) & 0xFF);
      out += static_cast<char>(group & 0xFF);
      group = 0;
      count = 0;
    }
  }
  // A final group of n characters gives n - 1 bytes, the missing bits being zero.
  if (count >= 2) {
    // Moves the sextets to where they would stand in a full group: "TQ" has gathered 0x4D0, and
    // the shift by 12 makes it 0x4D0000, whose top byte is 0x4D. A single leftover character holds
    // only six bits and yields nothing.
    group <<= 6 * (4 - count);
    out += static_cast<char>((group >> 16) & 0xFF);
    if (count == 3) out += static_cast<char>((group >> 8) & 0xFF);
  }
  return out;
}

}  // namespace kyv
