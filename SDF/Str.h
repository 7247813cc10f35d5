#pragma once
#include <string>
#include <vector>

#include "SDF/Name.h"
#include "SDF/Obj.h"
#include "SDF/ObjBlockCache.h"

namespace kyv {
namespace SDF {

// A PDF string: any bytes, text or binary, zero bytes included. A string read
// from an encrypted file holds the decrypted bytes; the stored ones can be
// fetched again with GetRawBuffer.
class Str : public Obj {
public:
  Str() = default;
  Str(const Str& other);
  // The text's PDF text form: PDFDocEncoding when every character has a
  // code there, else FE FF and UTF-16BE.
  explicit Str(const UString& text);
  explicit Str(const char* text);
  Str(const char* data, UInt32 size);
  Str(const UChar* data, UInt32 size);
  explicit Str(std::vector<UInt8> bytes) noexcept;
  KYV_SDF_CACHED_BLOCKS

  // The byte vector itself, for readers that decrypt it in place.
  std::vector<UInt8>& GetBytes() noexcept { return m_bytes; }
  const std::vector<UInt8>& GetBytes() const noexcept { return m_bytes; }

  int GetType() const override { return kString; }
  void Accept(ObjVisitor& visitor) override;
  Obj* Clone() const override;
  void Write(Filters::FilterWriter& out, const WriteOptions* options = nullptr) const override;
  // Writes bytes as a literal string, as Write does for a string of no
  // document, without making the string object.
  static void WriteLiteral(Filters::FilterWriter& out, const UChar* data, size_t size);

  bool IsString() const override { return true; }
  int Size() const override { return static_cast<int>(m_bytes.size()); }
  const UChar* GetBuffer() const override;
  std::vector<UInt8> GetRawBuffer() const override;
  void GetAsPDFText(UString& out) const override;
  std::string GetAsPDFText() const override;
  void SetString(const UString& text) override;
  void SetString(const char* data, UInt32 size) override;

private:
  std::vector<UInt8> m_bytes;
};

}  // namespace SDF
}  // namespace kyv
