// Fuzzes CCITTFaxDecode: bytes 0-3 pick K, the flags, Columns, Rows and
// DamagedRowsBeforeError; the rest is the coded data.
#include "Filters/CCITTFaxDecode.h"
#include "ImageCodecFuzz.h"

using namespace kyv::Filters;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 4) return 0;
  return imgfuzz::Run([&] {
    const uint8_t f = data[0];
    const int k = static_cast<int>(f & 3) - 1;  // -1, 0, 1, 2
    const bool eol = f & 4, align = f & 8, eob = f & 16, black_is_1 = f & 32;
    // Mostly ordinary widths; now and then unusable ones.
    int columns = 1 + (((data[1] << 8) | data[2]) & 0x1FFF);
    if ((data[1] & 0xE0) == 0xE0) columns = (data[1] & 0x10) ? -columns : columns << 12;
    const int rows = (data[3] & 0x80) ? 0 : data[3] * 7;
    const int damaged = (f >> 6) & 3;
    CCITTFaxDecode d(std::make_unique<imgfuzz::WindowedSource>(data + 4, size - 4, imgfuzz::WindowFor(data[3])),
                     k, eol, align, columns, rows, eob, black_is_1, damaged);
    imgfuzz::Drain(d);
  });
}
