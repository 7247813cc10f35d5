#pragma once
// Small EMF and WMF pictures written byte by byte for tests, fuzz seeds and
// benchmarks: records are appended with their fields, and the header's
// counts and sizes are completed at the end.
#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <string>
#include <vector>

namespace kyv {
namespace testing {

class EmfBuilder {
public:
  // Bounds in device pixels, frame in 0.01 mm (0 = derived from the bounds
  // at 96 dpi); the reference device is 1000 x 1000 pixels on 264 mm.
  EmfBuilder(int32_t left, int32_t top, int32_t right, int32_t bottom, uint16_t handles = 8,
             bool explicit_frame = false, int32_t fl = 0, int32_t ft = 0, int32_t fr = 0, int32_t fb = 0) {
    m_handles = handles;
    Begin(1);
    I32({left, top, right, bottom});
    if (explicit_frame) {
      I32({fl, ft, fr, fb});
    } else {
      // 1000 px over 264 mm: one pixel is 26.4 hundredths of a millimetre.
      auto f = [](int32_t v) { return static_cast<int32_t>(v * 264LL / 10); };
      I32({f(left), f(top), f(right), f(bottom)});
    }
    U32(0x464D4520);
    U32(0x10000);
    U32(0);  // bytes
    U32(0);  // records
    U16(handles);
    U16(0);
    U32(0), U32(0), U32(0);  // description, palette
    I32({1000, 1000, 264, 264});
    End();
  }
  EmfBuilder& Rec(uint32_t type, std::initializer_list<int32_t> fields) {
    Begin(type);
    I32(fields);
    End();
    return *this;
  }
  // A record with raw bytes after the type and size.
  EmfBuilder& Raw(uint32_t type, const std::vector<uint8_t>& body) {
    Begin(type);
    m_bytes.insert(m_bytes.end(), body.begin(), body.end());
    End();
    return *this;
  }
  EmfBuilder& Eof() {
    Begin(14);
    I32({0, 16, 20});
    End();
    return *this;
  }
  // A solid brush and a pen of a colour 0x00BBGGRR, selected.
  EmfBuilder& SolidBrush(uint32_t handle, uint32_t colorref) {
    Rec(39, {int32_t(handle), 0, int32_t(colorref), 0});
    return Rec(37, {int32_t(handle)});
  }
  EmfBuilder& Pen(uint32_t handle, uint32_t style, int32_t width, uint32_t colorref) {
    Rec(38, {int32_t(handle), int32_t(style), width, 0, int32_t(colorref)});
    return Rec(37, {int32_t(handle)});
  }
  EmfBuilder& Rectangle(int32_t l, int32_t t, int32_t r, int32_t b) { return Rec(43, {l, t, r, b}); }
  // EXTTEXTOUTW of ASCII text at (x, y), without spacing values.
  EmfBuilder& TextOut(int32_t x, int32_t y, const std::string& text) {
    Begin(84);
    I32({0, 0, -1, -1, 1});
    F32(1), F32(1);
    I32({x, y, int32_t(text.size()), 76, 0, 0, 0, -1, -1, 0});
    for (char c : text) U16(static_cast<uint8_t>(c));
    End();
    return *this;
  }
  // A font of a face, height (negative: em) and weight, selected.
  EmfBuilder& FontW(uint32_t handle, const std::string& face, int32_t height, int32_t weight = 400) {
    Begin(82);
    I32({int32_t(handle), height, 0, 0, 0, weight});
    for (int i = 0; i < 8; ++i) m_bytes.push_back(0);
    for (int i = 0; i < 32; ++i) U16(i < int(face.size()) ? uint8_t(face[i]) : 0);
    End();
    return Rec(37, {int32_t(handle)});
  }

  std::vector<uint8_t> Bytes() const {
    std::vector<uint8_t> out = m_bytes;
    const uint32_t size = static_cast<uint32_t>(out.size());
    std::memcpy(&out[48], &size, 4);
    std::memcpy(&out[52], &m_records, 4);
    return out;
  }

  // Field writers, for records built piece by piece.
  void Begin(uint32_t type) {
    m_start = m_bytes.size();
    U32(type);
    U32(0);
  }
  void End() {
    while ((m_bytes.size() - m_start) % 4) m_bytes.push_back(0);
    const uint32_t n = static_cast<uint32_t>(m_bytes.size() - m_start);
    std::memcpy(&m_bytes[m_start + 4], &n, 4);
    ++m_records;
  }
  void I32(std::initializer_list<int32_t> v) {
    for (int32_t x : v) U32(static_cast<uint32_t>(x));
  }
  void U32(uint32_t v) {
    for (int i = 0; i < 4; ++i) m_bytes.push_back(static_cast<uint8_t>(v >> (8 * i)));
  }
  void U16(uint16_t v) {
    m_bytes.push_back(static_cast<uint8_t>(v));
    m_bytes.push_back(static_cast<uint8_t>(v >> 8));
  }
  void F32(float f) {
    uint32_t v;
    std::memcpy(&v, &f, 4);
    U32(v);
  }
  std::vector<uint8_t>& Data() { return m_bytes; }

private:
  std::vector<uint8_t> m_bytes;
  size_t m_start = 0;
  uint32_t m_records = 0;
  uint16_t m_handles = 0;
};

class WmfBuilder {
public:
  // With `inch` > 0 a placeable header with that box comes first.
  explicit WmfBuilder(uint16_t inch = 0, int16_t l = 0, int16_t t = 0, int16_t r = 0, int16_t b = 0) {
    if (inch > 0) {
      U32(0x9AC6CDD7u);
      U16(0);
      for (int16_t v : {l, t, r, b}) U16(static_cast<uint16_t>(v));
      U16(inch);
      U32(0);
      U16(0);
    }
    U16(1), U16(9), U16(0x300);
    U32(0);  // size, unused
    U16(0);
    U32(0);
    U16(0);
  }
  WmfBuilder& Rec(uint16_t function, std::initializer_list<int16_t> params) {
    U32(static_cast<uint32_t>(3 + params.size()));
    U16(function);
    for (int16_t p : params) U16(static_cast<uint16_t>(p));
    return *this;
  }
  WmfBuilder& RawRec(uint16_t function, const std::vector<uint8_t>& params) {
    U32(static_cast<uint32_t>(3 + (params.size() + 1) / 2));
    U16(function);
    m_bytes.insert(m_bytes.end(), params.begin(), params.end());
    if (params.size() % 2) m_bytes.push_back(0);
    return *this;
  }
  WmfBuilder& Eof() { return Rec(0x0000, {}); }
  std::vector<uint8_t> Bytes() const { return m_bytes; }
  void U32(uint32_t v) {
    for (int i = 0; i < 4; ++i) m_bytes.push_back(static_cast<uint8_t>(v >> (8 * i)));
  }
  void U16(uint16_t v) {
    m_bytes.push_back(static_cast<uint8_t>(v));
    m_bytes.push_back(static_cast<uint8_t>(v >> 8));
  }

private:
  std::vector<uint8_t> m_bytes;
};

}  // namespace testing
}  // namespace kyv
