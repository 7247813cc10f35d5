/*
 * Scans a content stream once from left to right and turns it into a list of operators. Values
 * wait in one operand list until an operator word arrives, takes them all and leaves the list
 * empty for the next. Array brackets are dropped, so [(A) -20 (B)] TJ becomes TJ with the three
 * operands A, -20 and B.
 */
#pragma once
// The operators of a content stream with their operands, for tests that
// check what a writer wrote: numbers as text, strings as their bytes.
#include <cctype>
#include <string>
#include <vector>

namespace kyv {
namespace testing {

struct ContentOp {
  std::string op;
  std::vector<std::string> operands;  // strings decoded to their bytes
  // An index past the end reads as 0, but an operand that is there must start with a number, as
  // std::stod throws on a name.
  double Num(size_t i) const { return i < operands.size() ? std::stod(operands[i]) : 0; }
};

inline std::vector<ContentOp> ParseContentOps(const std::string& s) {
  std::vector<ContentOp> ops;
  std::vector<std::string> operands;
  size_t i = 0;
  auto hex = [](char c) { return std::isdigit(static_cast<unsigned char>(c)) ? c - '0' : (std::tolower(c) - 'a' + 10); };
  while (i < s.size()) {
    const char c = s[i];
    if (std::isspace(static_cast<unsigned char>(c))) {
      ++i;
    } else if (c == '(') {
      std::string v;
      int depth = 1;
      ++i;
      while (i < s.size() && depth > 0) {
        char ch = s[i++];
        if (ch == '\\' && i < s.size()) {
          char e = s[i++];
          if (e == 'n') v += '\n';
          else if (e == 'r') v += '\r';
          else if (e == 't') v += '\t';
          else if (e == 'b') v += '\b';
          else if (e == 'f') v += '\f';
          else if (e >= '0' && e <= '7') {
            int value = e - '0';
            // Up to two more octal digits follow the first: \101 goes through 1 and 8 to 65, the
            // letter A.
            for (int k = 0; k < 2 && i < s.size() && s[i] >= '0' && s[i] <= '7'; ++k) value = value * 8 + (s[i++] - '0');
            v += static_cast<char>(value);
          } else v += e;
          continue;
        }
        if (ch == '(') ++depth;
        // The outermost closing parenthesis ends the string and is not kept, while inner pairs
        // are: (a(b)c) gives a(b)c.
        if (ch == ')' && --depth == 0) break;
        v += ch;
      }
      operands.push_back(v);
    } else if (c == '<' && i + 1 < s.size() && s[i + 1] != '<') {
      std::string digits, v;
      ++i;
      while (i < s.size() && s[i] != '>') {
        if (std::isxdigit(static_cast<unsigned char>(s[i]))) digits += s[i];
        ++i;
      }
      ++i;
      // A missing last digit counts as 0, so <414> reads as the bytes 0x41 and 0x40.
      if (digits.size() % 2) digits += '0';
      for (size_t k = 0; k < digits.size(); k += 2) v += static_cast<char>(hex(digits[k]) * 16 + hex(digits[k + 1]));
      operands.push_back(v);
    } else if (c == '[' || c == ']') {
      ++i;
    } else if (c == '/') {
      size_t j = i + 1;
      while (j < s.size() && !std::isspace(static_cast<unsigned char>(s[j])) && s[j] != '/' && s[j] != '[' &&
             s[j] != '(' && s[j] != '<')
        ++j;
      operands.push_back(s.substr(i, j - i));
      i = j;
    } else {
      size_t j = i;
      while (j < s.size() && !std::isspace(static_cast<unsigned char>(s[j])) && s[j] != '/' && s[j] != '[' &&
             s[j] != ']' && s[j] != '(' && s[j] != '<')
        ++j;
      // Only a < before another < or at the end of the stream stops the word at once; taking it as
      // one character keeps the loop moving.
      if (j == i) ++j;
      std::string word = s.substr(i, j - i);
      i = j;
      const char f = word[0];
      if (std::isdigit(static_cast<unsigned char>(f)) || f == '-' || f == '+' || f == '.') {
        operands.push_back(word);
      } else {
        ops.push_back({word, operands});
        operands.clear();
      }
    }
  }
  return ops;
}

}  // namespace testing
}  // namespace kyv
