// Writes the single-byte code page tables of font support as C++ arrays.
//
// The Windows, IBM and Macintosh pages come from ICU's converters; Adobe
// StandardEncoding and the Symbol encoding come from the URW Type 1 fonts
// (fonts-urw-base35), whose built-in encodings FreeType exposes as a character
// map next to the Unicode map it derives from the glyph names.
//
// usage: kyv_cpgen <output.cpp> <NimbusSans-Regular.t1> <StandardSymbolsPS.t1>
#include <ft2build.h>
#include FT_FREETYPE_H
#include <unicode/ucnv.h>
#include <unicode/unorm2.h>
#include <unicode/uset.h>

#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>
#include <utility>
#include <vector>

namespace {

using Entry = std::pair<unsigned, unsigned>;  // (unicode, byte)

[[noreturn]] void Fail(const std::string& why) {
  std::fprintf(stderr, "kyv_cpgen: %s\n", why.c_str());
  std::exit(1);
}

// What Windows itself answers for bytes its code page leaves undefined.
unsigned UndefinedByte(const char* page, unsigned b) {
  const std::string name(page);
  if (name == "windows-874") {
    if (b >= 0xDB && b <= 0xDE) return 0xF8C1 + (b - 0xDB);
    if (b >= 0xFC) return 0xF8C5 + (b - 0xFC);
  }
  if (name == "windows-1253") {
    if (b == 0xAA) return 0xF8F9;
    if (b == 0xD2) return 0xF8FA;
    if (b == 0xFF) return 0xF8FB;
  }
  return b;
}

std::vector<Entry> IcuPage(const char* converter, bool best_fit) {
  UErrorCode status = U_ZERO_ERROR;
  UConverter* cnv = ucnv_open(converter, &status);
  if (U_FAILURE(status)) Fail(std::string("no ICU converter ") + converter);
  std::vector<Entry> entries;
  for (unsigned b = 0; b < 256; ++b) {
    status = U_ZERO_ERROR;
    ucnv_reset(cnv);
    ucnv_setToUCallBack(cnv, UCNV_TO_U_CALLBACK_STOP, nullptr, nullptr, nullptr, &status);
    const char in = static_cast<char>(b);
    UChar out[4];
    status = U_ZERO_ERROR;
    const int32_t n = ucnv_toUChars(cnv, out, 4, &in, 1, &status);
    unsigned u = (U_SUCCESS(status) && n == 1) ? out[0] : UndefinedByte(converter, b);
    entries.emplace_back(u, b);
  }
  if (best_fit) {
    // Fallbacks map further characters to a byte that shows something similar.
    USet* all = uset_openEmpty();
    USet* round = uset_openEmpty();
    status = U_ZERO_ERROR;
    ucnv_getUnicodeSet(cnv, all, UCNV_ROUNDTRIP_AND_FALLBACK_SET, &status);
    ucnv_getUnicodeSet(cnv, round, UCNV_ROUNDTRIP_SET, &status);
    uset_removeAll(all, round);
    ucnv_setFallback(cnv, true);
    const int32_t ranges = uset_getItemCount(all);
    for (int32_t i = 0; i < ranges; ++i) {
      UChar32 start = 0, end = 0;
      status = U_ZERO_ERROR;
      if (uset_getItem(all, i, &start, &end, nullptr, 0, &status) != 0) continue;
      for (UChar32 cp = start; cp <= end && cp <= 0xFFFF; ++cp) {
        const UChar in = static_cast<UChar>(cp);
        char out[4];
        status = U_ZERO_ERROR;
        ucnv_reset(cnv);
        const int32_t n = ucnv_fromUChars(cnv, out, 4, &in, 1, &status);
        if (U_SUCCESS(status) && n == 1) entries.emplace_back(cp, static_cast<unsigned char>(out[0]));
      }
    }
    uset_close(all);
    uset_close(round);
    // Letters with diacritics fall back to their base letter when the page
    // has it (U+0100 A with macron shows as A), as Windows' best fit does.
    std::map<unsigned, unsigned> byte_of;
    for (const Entry& e : entries) byte_of.emplace(e.first, e.second);
    const UNormalizer2* nfd = unorm2_getNFDInstance(&status);
    for (UChar32 cp = 0xA0; cp <= 0xFFFF && U_SUCCESS(status); ++cp) {
      if (byte_of.count(static_cast<unsigned>(cp)) != 0) continue;
      UChar decomposition[8];
      UErrorCode ds = U_ZERO_ERROR;
      const int32_t n = unorm2_getDecomposition(nfd, cp, decomposition, 8, &ds);
      if (U_FAILURE(ds) || n < 2) continue;
      auto base = byte_of.find(decomposition[0]);
      if (base == byte_of.end() || decomposition[0] >= 0x80) continue;
      entries.emplace_back(cp, base->second);
      byte_of.emplace(cp, base->second);
    }
    // Stroked D has no decomposition; it shows as Eth.
    if (byte_of.count(0x0110) == 0) entries.emplace_back(0x0110, 0xD0);
  }
  ucnv_close(cnv);
  return entries;
}

// code -> Unicode through the font's built-in encoding and its glyph names.
std::vector<Entry> Type1Encoding(FT_Library lib, const char* path, FT_Encoding encoding) {
  FT_Face face = nullptr;
  if (FT_New_Face(lib, path, 0, &face) != 0) Fail(std::string("cannot open ") + path);
  std::map<FT_UInt, unsigned> unicode_of_glyph;
  if (FT_Select_Charmap(face, FT_ENCODING_UNICODE) != 0) Fail("no Unicode map in font");
  FT_UInt gid = 0;
  for (FT_ULong cp = FT_Get_First_Char(face, &gid); gid != 0; cp = FT_Get_Next_Char(face, cp, &gid)) {
    if (cp <= 0xFFFF) unicode_of_glyph.emplace(gid, static_cast<unsigned>(cp));
  }
  if (FT_Select_Charmap(face, encoding) != 0) Fail("font lacks its built-in encoding");
  std::vector<Entry> entries;
  for (unsigned code = 0x20; code < 256; ++code) {
    const FT_UInt g = FT_Get_Char_Index(face, code);
    if (g == 0) continue;
    auto it = unicode_of_glyph.find(g);
    if (it != unicode_of_glyph.end()) entries.emplace_back(it->second, code);
  }
  FT_Done_Face(face);
  return entries;
}

void Write(FILE* f, const char* name, const std::vector<Entry>& entries) {
  std::fprintf(f, "extern const CodePageEntry %s[] = {\n", name);
  for (size_t i = 0; i < entries.size(); ++i) {
    std::fprintf(f, "{0x%04X,0x%02X,0},%s", entries[i].first, entries[i].second, (i % 6 == 5) ? "\n" : "");
  }
  std::fprintf(f, "};\nextern const UInt32 %sCount = %zu;\n\n", name, entries.size());
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 4) Fail("usage: kyv_cpgen <output.cpp> <standard font> <symbol font>");
  FT_Library lib = nullptr;
  if (FT_Init_FreeType(&lib) != 0) Fail("FreeType init failed");

  std::vector<Entry> adobe_standard = Type1Encoding(lib, argv[2], FT_ENCODING_ADOBE_STANDARD);
  std::vector<Entry> symbol = Type1Encoding(lib, argv[3], FT_ENCODING_ADOBE_CUSTOM);
  // Symbol fonts' character maps place their codes at U+F000 + code.
  const size_t symbol_codes = symbol.size();
  for (size_t i = 0; i < symbol_codes; ++i) symbol.emplace_back(0xF000 | symbol[i].second, symbol[i].second);
  FT_Done_FreeType(lib);

  FILE* f = std::fopen(argv[1], "w");
  if (f == nullptr) Fail(std::string("cannot write ") + argv[1]);
  std::fprintf(f, "// Generated by kyv_cpgen from ICU's converters and the URW Type 1 fonts.\n");
  std::fprintf(f, "#include \"FontSupport/CodePageTable.h\"\n\nnamespace kyv {\nnamespace FontSupport {\n\n");
  Write(f, "kGenIBM850", IcuPage("ibm-850", false));
  Write(f, "kGen874", IcuPage("windows-874", false));
  const char* windows[] = {"1250", "1251", "1252", "1253", "1254", "1255", "1256", "1257", "1258"};
  for (const char* page : windows) {
    Write(f, (std::string("kGen") + page).c_str(),
          IcuPage((std::string("windows-") + page).c_str(), std::string(page) == "1252"));
  }
  Write(f, "kGenMacintosh", IcuPage("macintosh", false));
  Write(f, "kGenAdobeStandard", adobe_standard);
  Write(f, "kGenSymbol", symbol);
  std::fprintf(f, "}  // namespace FontSupport\n}  // namespace kyv\n");
  return std::fclose(f) == 0 ? 0 : 1;
}
