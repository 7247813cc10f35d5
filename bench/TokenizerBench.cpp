// The tokenizer over a large page content stream, read the way a content
// reader reads it: operands pile up on the stack until an operator ends
// them. The stream is generated: text blocks with font changes, positioned
// strings and kerned arrays, paths with curves, colour changes, graphics
// state saves and transforms, in the proportions typical of text-heavy and
// drawing-heavy pages.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <string>

#include "Filters/ExtBufInputFilter.h"
#include "SDF/Parser.h"
#include "bench/ContentStreamKit.h"

namespace {

// The size is a floor, not an exact length: generation stops at the first whole block that reaches
// it.
constexpr size_t kTargetBytes = kyv::bench::kContentStreamBytes;

using kyv::bench::Rand;

// Draws in thousandths, then prints with the requested decimals, so rounding can reach the bound
// itself: with whole 24 and one decimal, a draw of 23999 becomes 23.999 and prints as "24.0 ". The
// trailing space separates this operand from whatever is appended next.
void AppendReal(std::string& out, Rand& r, unsigned whole, int decimals) {
  char text[32];
  const double v = r.Below(whole * 1000) / 1000.0;
  std::snprintf(text, sizeof text, "%.*f ", decimals, v);
  out += text;
}

void AppendInt(std::string& out, Rand& r, unsigned below) {
  out += std::to_string(r.Below(below));
  out += ' ';
}

void AppendWord(std::string& out, Rand& r) {
  // "(note)" nests a balanced pair of parentheses inside the string, while "text\\)" puts an
  // escaped one in the stream; an unescaped lone parenthesis would end the string early and spill
  // the remaining words out as operators.
  static const char* words[] = {"the",   "quick", "brown", "fox",  "jumps", "over",
                                "lazy",  "dog",   "PDF",   "page", "(note)", "text\\)",
                                "value", "total", "2024",  "and",  "of",    "in"};
  out += words[r.Below(sizeof words / sizeof *words)];
}

std::string MakeContentStream() {
  std::string s;
  // Size is tested only between blocks, so the last one runs past the target; the slack holds it
  // without a reallocation.
  s.reserve(kTargetBytes + 4096);
  Rand r;
  while (s.size() < kTargetBytes) {
    // Two of the four values lead to text, so about half of the blocks are text.
    switch (r.Below(4)) {
      case 0:
      case 1: {  // a text block
        // The number follows the name directly, giving for example "/F7 " and then the font size.
        s += "BT\n/F";
        AppendInt(s, r, 9);
        AppendReal(s, r, 24, 1);
        s += "Tf\n";
        AppendReal(s, r, 600, 2);
        AppendReal(s, r, 800, 2);
        s += "Td\n";
        for (unsigned line = 0, n = 3 + r.Below(6); line < n; ++line) {
          if (r.Below(2)) {
            s += '(';
            // The word count is drawn once, in the initialiser, giving 2 to 9 words; drawing it in
            // the condition would change the bound on each pass.
            for (unsigned w = 0, k = 2 + r.Below(8); w < k; ++w) {
              AppendWord(s, r);
              s += ' ';
            }
            s += ") Tj\n0 -14.4 Td\n";
          } else {
            s += '[';
            for (unsigned w = 0, k = 2 + r.Below(6); w < k; ++w) {
              s += '(';
              AppendWord(s, r);
              // The minus sign joins the number that follows, so an entry reads like "(fox)-120 ".
              s += ")-";
              AppendInt(s, r, 300);
            }
            s += "<0041004200430044> ] TJ\nT*\n";
          }
        }
        s += "ET\n";
        break;
      }
      case 2: {  // a path
        // Each q is matched by a Q in the same block, so saved graphics states don't pile up over
        // the stream.
        s += "q\n";
        AppendReal(s, r, 1, 3);
        AppendReal(s, r, 1, 3);
        AppendReal(s, r, 1, 3);
        s += r.Below(2) ? "rg\n" : "RG\n";
        AppendReal(s, r, 3, 2);
        s += "w\n";
        AppendReal(s, r, 600, 2);
        AppendReal(s, r, 800, 2);
        s += "m\n";
        for (unsigned seg = 0, n = 2 + r.Below(10); seg < n; ++seg) {
          const bool curve = r.Below(3) == 0;
          // A curve takes three points, six operands; a line takes one point, two operands.
          for (int k = 0; k < (curve ? 6 : 2); ++k) AppendReal(s, r, 800, 2);
          s += curve ? "c\n" : "l\n";
        }
        s += r.Below(2) ? "h f\nQ\n" : "S\nQ\n";
        break;
      }
      default: {  // state changes, images and rectangles
        s += "q 1 0 0 1 ";
        AppendReal(s, r, 600, 2);
        AppendReal(s, r, 800, 2);
        s += "cm /GS";
        AppendInt(s, r, 4);
        s += "gs\n";
        AppendReal(s, r, 600, 2);
        AppendReal(s, r, 800, 2);
        AppendReal(s, r, 200, 2);
        AppendReal(s, r, 200, 2);
        s += "re f\n/Im";
        AppendInt(s, r, 12);
        s += "Do Q\n";
        break;
      }
    }
  }
  return s;
}

void BM_TokenizeContentStream(benchmark::State& state) {
  // Static, because the library may call this function several times while settling the iteration
  // count; the stream is built once, outside the timed loop.
  static const std::string content = MakeContentStream();
  size_t operators = 0;
  for (auto _ : state) {
    operators += kyv::bench::TokenizeContent(content);
    benchmark::DoNotOptimize(operators);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) *
                          static_cast<int64_t>(content.size()));
  // The count covers all iterations, and kIsRate divides it by the elapsed time.
  state.counters["operators/s"] =
      benchmark::Counter(static_cast<double>(operators), benchmark::Counter::kIsRate);
  state.counters["stream_MB"] = static_cast<double>(content.size()) / (1 << 20);
}
BENCHMARK(BM_TokenizeContentStream)->Unit(benchmark::kMillisecond);

}  // namespace
