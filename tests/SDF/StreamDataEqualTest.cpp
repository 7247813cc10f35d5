/*
 * Builds one small PDF in memory and checks which pairs of its streams StreamDataEqual calls
 * equal. The same bytes are stored plainly and as hex, next to a copy with one byte changed, an
 * empty stream, a one-byte stream and a longer pair. A table of object numbers drives the
 * comparisons.
 */
#include "SDF/StreamDataEqual.h"

#include <gtest/gtest.h>

#include <string>

#include "Common/RefPtr.h"
#include "DocTestSupport.h"
#include "SDF/Indirect.h"
#include "SDF/Name.h"
#include "SDF/Obj.h"
#include "SDF/SDFDoc.h"

namespace kyv {
namespace SDF {
namespace {

std::string StreamBody(const std::string& data, const std::string& extra = "") {
  // /Length counts the stored form: the hex copy of 1024 bytes gives 2049, two digits for each
  // byte and the closing '>'.
  return "<< /Length " + std::to_string(data.size()) + extra + " >>\nstream\n" + data + "\nendstream";
}

std::string Hex(const std::string& data) {
  static const char digits[] = "0123456789ABCDEF";
  std::string out;
  // Taking bytes as unsigned keeps values from 0x80 up from becoming negative indexes; 'a' (0x61)
  // gives "61".
  for (unsigned char c : data) {
    out += digits[c >> 4];
    out += digits[c & 15];
  }
  return out + ">";
}

TEST(StreamDataEqual, ComparesDecodedData) {
  std::string data(1024, 'x');
  for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<char>('a' + i % 26);
  std::string last = data;
  // Byte 1023 alone changes, from 'j' to '!', so a comparison that stopped early would call
  // objects 3 and 5 equal.
  last.back() = '!';
  // These 2052 bytes begin with all of data, so objects 3 and 8 differ only by where they end.
  const std::string longer = data + data + "tail";
  const std::string pdf = doctest::PdfBuilder()
                              .Obj(1, "<< /Type /Catalog /Pages 2 0 R >>")
                              .Obj(2, "<< /Type /Pages /Kids [] /Count 0 >>")
                              .Obj(3, StreamBody(data))
                              .Obj(4, StreamBody(Hex(data), " /Filter /ASCIIHexDecode"))
                              .Obj(5, StreamBody(last))
                              .Obj(6, StreamBody(""))
                              .Obj(7, StreamBody("a"))
                              .Obj(8, StreamBody(longer))
                              .Obj(9, StreamBody(Hex(longer), " /Filter /ASCIIHexDecode"))
                              .Build();
  RefPtr<SDFDoc> doc(new SDFDoc(pdf.data(), static_cast<UInt32>(pdf.size()), false, 0));
  auto at = [&](UInt32 num) -> Obj& { return *doc->GetObj(num)->GetDirect(true); };
  struct Case {
    UInt32 a, b;
    bool equal;
  };
  const Case cases[] = {
      {3, 3, true},  {3, 4, true},  {3, 5, false}, {6, 7, false},
      {6, 6, true},  {8, 9, true},  {3, 8, false}, {4, 9, false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(StreamDataEqual(at(c.a), at(c.b)), c.equal) << c.a << " vs " << c.b;
  }
  // Something that is not a stream has no decoded data to compare.
  EXPECT_ANY_THROW(StreamDataEqual(at(1), at(3)));
}

}  // namespace
}  // namespace SDF
}  // namespace kyv
