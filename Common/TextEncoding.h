#pragma once
// Byte encodings of text: decoding bytes in one of the library's eight
// encodings into UTF-16, and the encoders back to PDF text-string bytes,
// escaped ASCII and the bytes of a PDF name.
#include <string>

#include "Common/Types.h"

namespace kyv {

class StringRef;
class UString;
class iStringStream;

enum class TextEncoding : Int32 {
  kAscii = 0,           // one byte a character; 0x80-0xFF give U+0080-U+00FF
  kPDFDocEncoding = 1,
  kWinAnsi = 2,         // Windows code page 1252
  kPDFText = 3,         // UTF-16BE/LE after a BOM, UTF-8 after EF BB BF, else PDFDocEncoding
  kUTF16BE = 4,         // with an optional leading FE FF
  kUTF8 = 5,
  kName = 6,            // the name form: undecodable bytes as \xHH, see below
  kRaw = 7,             // as kAscii; a string built from it records no encoding
};

// Single-byte tables. Undefined codes give U+FFFD; PDFDocEncoding 0x00 gives 0.
Unicode PDFDocEncodingToUnicode(UInt8 byte);
Unicode WinAnsiToUnicode(UInt8 byte);
// The PDFDocEncoding byte of a unit; false when it has none (U+0000, U+00A0
// and U+00AD among them).
bool UnicodeToPDFDocEncoding(Unicode unit, UInt8* byte);

// Replaces `out` with the decoded text. A negative len means the bytes end at
// their first zero byte. Null bytes throw kyv::Common::Exception; malformed
// UTF-8 throws kyv::Uni::UnicodeException.
//
// The name form holds the bytes of a PDF name so that they can be rebuilt:
// valid UTF-8 stands as its characters; otherwise each byte from 0x80 stands
// as backslash, 'x' and two upper-case hex digits. A backslash followed by
// 'x' in the bytes is doubled in both cases.
void DecodeText(std::u16string& out, const char* bytes, Int32 len, TextEncoding enc);

// The same into the UTF-16 buffer of a string; its flag byte is untouched.
void IMPL_KYV_UStringAssignAscii(UString* target, const char* bytes, Int32 len, TextEncoding enc);

// PDF text-string bytes: PDFDocEncoding when every unit has a byte and
// force_unicode is false, otherwise FE FF and UTF-16BE. With a null `out` the
// size needed, otherwise the bytes written (at most capacity).
Int32 EncodePDFText(const Unicode* units, Int32 count, char* out, Int32 capacity,
                    bool force_unicode);

// ASCII with escapes: units above 127 (255 with latin1) become backslash, 'U'
// and four upper-case hex digits. With a null `out` the size needed,
// otherwise the bytes written; both include the terminator when asked for.
Int32 EncodeAscii(const Unicode* units, Int32 count, char* out, Int32 capacity, bool terminate,
                  bool latin1);

// The name form back to its bytes, appended to the sink (which is not
// cleared); returns the sink's whole content. A broken escape throws
// kyv::Common::Exception "UString does not represent a name".
StringRef ConvertToName(const Unicode* units, UInt32 count, iStringStream& sink);
StringRef ConvertToName(const UString& text, iStringStream& sink);

// Appends the UTF-8 form of the units to the sink.
void WriteUtf8(iStringStream& sink, const Unicode* units, UInt32 count);

}  // namespace kyv
