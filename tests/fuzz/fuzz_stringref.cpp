// Feeds arbitrary bytes to the byte-view parsers and decoders: they may throw
// the library's exceptions but must never read or write out of bounds.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

#include "Common/Exception.h"
#include "Common/StringRef.h"
#include "Common/StringStream.h"
#include "Common/UString.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace kyv;
  // The cap also keeps the narrowing of the size to UInt32 exact.
  if (size > 4096) return 0;
  const StringRef text(reinterpret_cast<const char*>(data), static_cast<UInt32>(size));
  UInt32 u = 0;
  Int32 i = 0;
  double d = 0;
  bool b = false;
  text.ToUInt32(&u);
  text.HexToUInt32(&u);
  text.ToInt32(&i);
  text.ToHexInt32(&i);
  text.ToDouble(&d);
  text.ToBool(&b);
  // A second view, so that text still covers the whole input for the calls below.
  StringRef walk = text;
  walk.ConsumeUInt32(&u);
  walk.ConsumeDouble(&d);
  auto [head, tail] = text.SplitAtFirst(' ');
  (void)head.Find(tail);
  (void)text.FindFirstOf(tail);
  (void)text.Split(',');
  (void)text.SplitAtCaseChange();
  (void)text.EditDistance(head.SubStr(0, 64), true);
  // A throw skips the rest of its block, so the unrelated calls further down have blocks of their
  // own.
  try {
    (void)text.EqualsNoCase(tail);
    (void)text.CountCodePoints();
    (void)text.AdvanceCodePoints(5);
    // The loop ends only because each pop shortens the view or throws.
    StringRef cps = text;
    while (!cps.IsEmpty()) cps.PopFrontCodePoint();
  } catch (const Common::Exception&) {
  }
  StdStringStream sink;
  try {
    text.ToUpper(sink);
  } catch (const Common::Exception&) {
  }
  try {
    text.Base64Decoded(sink);
  } catch (const Common::Exception&) {
  }
  text.PercentDecoded(sink);
  try {
    UString decoded(text);
    (void)decoded.ConvertToUtf32();
    (void)decoded.ConvertToUtf8();
  } catch (const Common::Exception&) {
  }
  // An odd last byte is dropped: 5 bytes give 2 units and 4 copied bytes. Copying avoids reading
  // data as 16-bit units at an unaligned address.
  std::u16string raw(size / 2, u'\0');
  std::memcpy(raw.data(), data, raw.size() * 2);
  UString units(raw);
  (void)units.ConvertToUtf32();
  // Up to 2048 units meet 16 bytes of room, so the size passed with the buffer has to hold.
  char out[16];
  try {
    units.ConvertToUtf8(out, sizeof out, true);
  } catch (const Common::Exception&) {
  }
  return 0;
}
