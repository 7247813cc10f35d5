#pragma once
#include "Common/Types.h"

namespace kyv {
namespace PDF {

// The base encodings of simple fonts, and the built-in encodings of the two
// symbol fonts.
enum class EncodingKind { kStandard, kWinAnsi, kMacRoman, kMacExpert, kSymbol, kZapfDingbats };

// 256 glyph names by code, null where the encoding has none. The tables are
// static; the Standard, Symbol and ZapfDingbats ones are the standard fonts'.
const char* const* GetEncodingTable(EncodingKind kind);

// The kind an Encoding or BaseEncoding name stands for; false for any name
// but the four predefined encodings.
bool EncodingKindFromName(const char* name, EncodingKind& kind);

}  // namespace PDF
}  // namespace kyv
