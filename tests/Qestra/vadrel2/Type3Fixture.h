// A page in a nameless Type 3 font of drawn letters, for the tests of text
// set again in a font whose glyphs no installed face has.
#pragma once

#include <string>

#include "support/PdfText.h"

namespace kyv::Qestra::test {

// A page in a Type 3 font of three drawn letters, with no name and no
// resources of its own: its "b" shows a letter in the page's Helvetica.
// `content` is the page's content, which names it /T3.
inline std::string Type3Pdf(const std::string& content = "BT 10 20 Td /T3 14 Tf (abc cab) Tj ET") {
  const std::string glyph_a = "0.6 0 0 0 0.5 0.7 d1 0.05 0 0.45 0.7 re f";
  const std::string glyph_b = "0.6 0 d0 BT /H 0.9 Tf (b) Tj ET";
  const std::string glyph_c = "0.6 0 0 0 0.5 0.5 d1 0.05 0 0.45 0.5 re f";
  const std::string glyph_space = "0.3 0 0 0 0 0 d1";
  std::string unused;  // the codes from 33 to 96
  for (int code = 33; code < 97; ++code) unused += "0 ";
  auto stream = [](const std::string& data) {
    return "<< /Length " + std::to_string(data.size()) + " >>\nstream\n" + data + "\nendstream";
  };
  return ::kyv::testing::PdfFromObjects({
      "<< /Type /Catalog /Pages 2 0 R >>",
      "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
      "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 300 50] /Contents 4 0 R"
      " /Resources << /Font << /T3 5 0 R /H 6 0 R >> >> >>",
      stream(content),
      "<< /Type /Font /Subtype /Type3 /FontBBox [0 0 1 1] /FontMatrix [1 0 0 1 0 0]"
      " /CharProcs << /a 7 0 R /b 8 0 R /c 9 0 R /space 10 0 R >>"
      " /Encoding << /Type /Encoding /Differences [32 /space 97 /a /b /c] >>"
      " /FirstChar 32 /LastChar 99 /Widths [0.3 " + unused + "0.6 0.6 0.6] >>",
      "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>",
      stream(glyph_a),
      stream(glyph_b),
      stream(glyph_c),
      stream(glyph_space),
  });
}

}  // namespace kyv::Qestra::test
