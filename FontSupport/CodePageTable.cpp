// The built-in code page rows. The long tables (Windows, IBM, Macintosh,
// Adobe Standard, Symbol) are generated at build time from Debian packages;
// the Wingdings and Webdings entries, which no package ships, are written out
// here for the codes whose Unicode equivalents are established.
#include <utility>

#include "FontSupport/CodePageTable.h"

namespace kyv {
namespace FontSupport {

// Declares a table and its length together: the argument kGen874 yields kGen874[] and
// kGen874Count. The explicit extern is needed because a const at namespace scope is otherwise
// private to its source file, and the separate count because the array's bound is unknown here.
#define KYV_GENERATED_PAGE(name)            \
  extern const CodePageEntry name[];        \
  extern const UInt32 name##Count;
KYV_GENERATED_PAGE(kGenIBM850)
KYV_GENERATED_PAGE(kGen874)
KYV_GENERATED_PAGE(kGen1250)
KYV_GENERATED_PAGE(kGen1251)
KYV_GENERATED_PAGE(kGen1252)
KYV_GENERATED_PAGE(kGen1253)
KYV_GENERATED_PAGE(kGen1254)
KYV_GENERATED_PAGE(kGen1255)
KYV_GENERATED_PAGE(kGen1256)
KYV_GENERATED_PAGE(kGen1257)
KYV_GENERATED_PAGE(kGen1258)
KYV_GENERATED_PAGE(kGenMacintosh)
KYV_GENERATED_PAGE(kGenAdobeStandard)
KYV_GENERATED_PAGE(kGenSymbol)
#undef KYV_GENERATED_PAGE

namespace {

// Rows run Unicode value, byte, zero. They are not strictly in byte order (0xA7 stands before
// 0xA1) and one Unicode value may serve two bytes (0x25AA for 0xA0 and 0xA7), so a search must not
// assume sorted or unique keys.
const CodePageEntry kWingdings1[] = {
    {0x270F, 0x21, 0}, {0x2702, 0x22, 0}, {0x2701, 0x23, 0}, {0x260E, 0x28, 0}, {0x2706, 0x29, 0},
    {0x2709, 0x2A, 0}, {0x270D, 0x3F, 0}, {0x270C, 0x41, 0}, {0x261C, 0x45, 0}, {0x261E, 0x46, 0},
    {0x261D, 0x47, 0}, {0x261F, 0x48, 0}, {0x263A, 0x4A, 0}, {0x2639, 0x4C, 0}, {0x2620, 0x4E, 0},
    {0x2690, 0x4F, 0}, {0x2708, 0x51, 0}, {0x263C, 0x52, 0}, {0x2744, 0x54, 0}, {0x271E, 0x56, 0},
    {0x2720, 0x58, 0}, {0x2721, 0x59, 0}, {0x262A, 0x5A, 0}, {0x262F, 0x5B, 0}, {0x0950, 0x5C, 0},
    {0x2638, 0x5D, 0}, {0x2648, 0x5E, 0}, {0x2649, 0x5F, 0}, {0x264A, 0x60, 0}, {0x264B, 0x61, 0},
    {0x264C, 0x62, 0}, {0x264D, 0x63, 0}, {0x264E, 0x64, 0}, {0x264F, 0x65, 0}, {0x2650, 0x66, 0},
    {0x2651, 0x67, 0}, {0x2652, 0x68, 0}, {0x2653, 0x69, 0}, {0x25CF, 0x6C, 0}, {0x25A0, 0x6E, 0},
    {0x25A1, 0x6F, 0}, {0x2751, 0x71, 0}, {0x2752, 0x72, 0}, {0x25C6, 0x75, 0}, {0x2756, 0x76, 0},
    {0x2B25, 0x77, 0}, {0x2327, 0x78, 0}, {0x2318, 0x7A, 0}, {0x2740, 0x7B, 0}, {0x273F, 0x7C, 0},
    {0x275D, 0x7D, 0}, {0x275E, 0x7E, 0}, {0x24EA, 0x80, 0}, {0x2460, 0x81, 0}, {0x2461, 0x82, 0},
    {0x2462, 0x83, 0}, {0x2463, 0x84, 0}, {0x2464, 0x85, 0}, {0x2465, 0x86, 0}, {0x2466, 0x87, 0},
    {0x2467, 0x88, 0}, {0x2468, 0x89, 0}, {0x2469, 0x8A, 0}, {0x24FF, 0x8B, 0}, {0x2776, 0x8C, 0},
    {0x2777, 0x8D, 0}, {0x2778, 0x8E, 0}, {0x2779, 0x8F, 0}, {0x277A, 0x90, 0}, {0x277B, 0x91, 0},
    {0x277C, 0x92, 0}, {0x277D, 0x93, 0}, {0x277E, 0x94, 0}, {0x277F, 0x95, 0}, {0x00B7, 0x9E, 0},
    {0x2022, 0x9F, 0}, {0x25AA, 0xA0, 0}, {0x25AA, 0xA7, 0}, {0x25CB, 0xA1, 0}, {0x25C9, 0xA4, 0}, {0x25CE, 0xA5, 0},
    {0x25FB, 0xA8, 0}, {0x2726, 0xAA, 0}, {0x2605, 0xAB, 0}, {0x2736, 0xAC, 0}, {0x2734, 0xAD, 0},
    {0x2739, 0xAE, 0}, {0x2735, 0xAF, 0}, {0x2316, 0xB1, 0}, {0x27E1, 0xB2, 0}, {0x2311, 0xB3, 0},
    {0x272A, 0xB5, 0}, {0x2730, 0xB6, 0}, {0x232B, 0xD5, 0}, {0x2326, 0xD6, 0}, {0x27A2, 0xD8, 0},
    {0x27B2, 0xDC, 0}, {0x2794, 0xE8, 0}, {0x21E6, 0xEF, 0}, {0x21E8, 0xF0, 0}, {0x21E7, 0xF1, 0},
    {0x21E9, 0xF2, 0}, {0x2B04, 0xF3, 0}, {0x21F3, 0xF4, 0}, {0x2717, 0xFB, 0}, {0x2713, 0xFC, 0},
    {0x2612, 0xFD, 0}, {0x2611, 0xFE, 0}, {0x229E, 0xFF, 0},
};

// Only three bytes are mapped; any other byte has no entry in this page.
const CodePageEntry kWingdings2[] = {
    {0x261B, 0x41, 0}, {0x261A, 0x42, 0}, {0x2042, 0xF9, 0},
};

const CodePageEntry kWingdings3[] = {
    {0x2B60, 0x21, 0}, {0x2B62, 0x22, 0}, {0x2B61, 0x23, 0}, {0x2B63, 0x24, 0}, {0x25BF, 0xF0, 0},
};

// The space is listed explicitly because nothing fills in bytes that a table leaves out.
const CodePageEntry kWebdings[] = {
    {0x0020, 0x20, 0}, {0x2714, 0x61, 0}, {0x267F, 0xE9, 0},
};

// Adobe StandardEncoding shows these further characters with the same glyphs.
const CodePageEntry kAdobeStandardExtra[] = {
    {0x00A0, 0x20, 0}, {0x00AD, 0x2D, 0}, {0x2215, 0xA4, 0}, {0x2219, 0xB4, 0}, {0x02C9, 0xC5, 0},
};

template <size_t N>
constexpr UInt32 CountOf(const CodePageEntry (&)[N]) {
  // N is deduced from the array type, so the count follows edits to a table. The generated pages
  // have no known bound here and would not compile with this; they use their own Count constants.
  return static_cast<UInt32>(N);
}

// Adobe Standard: the generated entries followed by the extra ones.
const CodePageEntry* AdobeStandardEntries(UInt32* count) {
  // Joined once, on the first call; later calls return the same pointer and count. The array is
  // never freed, so rows may point into it for the life of the program.
  static const std::pair<const CodePageEntry*, UInt32> joined = [] {
    const UInt32 n = kGenAdobeStandardCount + CountOf(kAdobeStandardExtra);
    // The entries start uninitialised, and the two loops together fill all n of them.
    CodePageEntry* all = new CodePageEntry[n];
    for (UInt32 i = 0; i < kGenAdobeStandardCount; ++i) all[i] = kGenAdobeStandard[i];
    // The extra entries must come last, because the first entry for a byte decides its Unicode
    // value. Placed in front, they would make byte 0x20 read as U+00A0 instead of only letting
    // U+00A0 be found at 0x20.
    for (UInt32 i = 0; i < CountOf(kAdobeStandardExtra); ++i) {
      all[kGenAdobeStandardCount + i] = kAdobeStandardExtra[i];
    }
    return std::pair<const CodePageEntry*, UInt32>(all, n);
  }();
  *count = joined.second;
  return joined.first;
}

}  // namespace

const CodePageRow& GetCodePageRow(UInt32 index) {
  // The table is filled on the first call and reused afterwards, so returned references stay
  // valid.
  static const CodePageRow* rows = [] {
    // Static, since the lambda returns a pointer to it that must outlive the call.
    static CodePageRow table[kCodePageRowCount];
    // Indexes 0 and 3 to 12 get no page below and keep this row; its count of 0 means the null
    // entries pointer is not to be read.
    for (CodePageRow& r : table) r = CodePageRow{"Invalid", 0, nullptr};
    // Name, count and entries of a row must belong to the same table, as readers have only the
    // count to tell where the entries end.
    table[kCodePageWingdings3] = {"Wingdings3", CountOf(kWingdings3), kWingdings3};
    table[kCodePageWebdings] = {"Webdings", CountOf(kWebdings), kWebdings};
    table[kCodePageSymbol] = {"Symbol", kGenSymbolCount, kGenSymbol};
    table[kCodePageWingdings1] = {"Wingdings1", CountOf(kWingdings1), kWingdings1};
    table[kCodePageWingdings2] = {"Wingdings2", CountOf(kWingdings2), kWingdings2};
    table[kCodePageIBM850] = {"IBM850", kGenIBM850Count, kGenIBM850};
    table[kCodePage874] = {"874", kGen874Count, kGen874};
    table[kCodePage1250] = {"1250", kGen1250Count, kGen1250};
    table[kCodePage1251] = {"1251", kGen1251Count, kGen1251};
    table[kCodePage1252] = {"1252", kGen1252Count, kGen1252};
    table[kCodePage1253] = {"1253", kGen1253Count, kGen1253};
    table[kCodePage1254] = {"1254", kGen1254Count, kGen1254};
    table[kCodePage1255] = {"1255", kGen1255Count, kGen1255};
    table[kCodePage1256] = {"1256", kGen1256Count, kGen1256};
    table[kCodePage1257] = {"1257", kGen1257Count, kGen1257};
    table[kCodePage1258] = {"1258", kGen1258Count, kGen1258};
    table[kCodePageMacintosh] = {"Macintosh", kGenMacintoshCount, kGenMacintosh};
    UInt32 n = 0;
    // Called before the row is built, because it also sets n.
    const CodePageEntry* adobe = AdobeStandardEntries(&n);
    table[kCodePageAdobeStandard] = {"AdobeStandard", n, adobe};
    return table;
  }();
  // An index past the end falls back to row 0: 28 gives Adobe Standard, 29 gives "Invalid".
  return rows[index < kCodePageRowCount ? index : 0];
}

}  // namespace FontSupport
}  // namespace kyv
