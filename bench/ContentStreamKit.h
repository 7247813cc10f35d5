#pragma once
// What the content-stream benchmarks share: a repeatable random source for
// generating page streams, and the tokenizer alone as the reader's ceiling.
#include <cstddef>
#include <string>

#include "Filters/ExtBufInputFilter.h"
#include "SDF/Parser.h"

namespace kyv {
namespace bench {

// Generated streams are about this size.
constexpr size_t kContentStreamBytes = 8u << 20;

// xorshift32 with a fixed seed, so every run measures the same stream.
class Rand {
public:
  unsigned Next() {
    m_state ^= m_state << 13;
    m_state ^= m_state >> 17;
    m_state ^= m_state << 5;
    return m_state;
  }
  unsigned Below(unsigned n) { return Next() % n; }

private:
  unsigned m_state = 2463534242u;
};

class ContentTokenizer : public SDF::Parser {
public:
  using Parser::Parser;
  // Content readers read malformed numbers as 0.
  bool IsLenientNumber() const override { return true; }
};

// Tokenizes the whole stream as a content reader would; the operator count.
inline size_t TokenizeContent(const std::string& content) {
  Filters::ExtBufInputFilter input(content.data(), static_cast<UInt32>(content.size()));
  ContentTokenizer parser(nullptr, &input);
  size_t operators = 0;
  for (;;) {
    if (parser.GetObj()) continue;
    if (parser.GetTokenLength() == 0) break;
    ++operators;
    parser.GetOperandStack().Clear();
  }
  return operators;
}

}  // namespace bench
}  // namespace kyv
