/*
 * Parses the PDF file that is built into the program with a small reader, ResourceFile, and checks
 * that its fonts, CMaps, scripts and colour profile are whole. Most tests take an object number
 * from a sub-dictionary of the trailer, turn it into an offset through the cross-reference table,
 * and read the dictionary text or stream bytes found there. The suite parses the file once and
 * shares the result read-only. The last tests go through ResImpl and Resource instead; these share
 * one process-wide document, so each test first puts it into the state it needs.
 */
#include "PDF/KorvaneResources.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstring>
#include <map>
#include <memory>
#include <regex>
#include <sstream>
#include <set>
#include <string>
#include <vector>

#include "Common/Exception.h"
#include "Filters/ExtBufInputFilter.h"
#include "Filters/FilterReader.h"
#include "Filters/FlateDecode.h"
#include "Filters/LZMADecode.h"
#include "PDF/Font/CMap.h"
#include "SDF/Name.h"
#include "SDF/Obj.h"

namespace kyv {
namespace PDF {
namespace {

// Compared as a set with the names in the trailer's font dictionary, so the order here is free,
// but a missing or additional name on either side fails.
const char* const kStandardFonts[] = {
    "Courier",      "Courier-Bold",          "Courier-BoldOblique", "Courier-Oblique",
    "Helvetica",    "Helvetica-Bold",        "Helvetica-BoldOblique", "Helvetica-Oblique",
    "Symbol",       "Times-Bold",            "Times-BoldItalic",    "Times-Italic",
    "Times-Roman",  "ZapfDingbats"};

// The predefined CMaps; Debian's poppler-data installs every one of them.
const char* const kCMaps[] = {
    "83pv-RKSJ-H", "90ms-RKSJ-H", "90ms-RKSJ-UCS2", "90ms-RKSJ-V", "90msp-RKSJ-H",
    "90msp-RKSJ-V", "90pv-RKSJ-H", "90pv-RKSJ-UCS2", "90pv-RKSJ-UCS2C", "Add-RKSJ-H",
    "Add-RKSJ-V", "Adobe-CNS1-B5pc", "Adobe-CNS1-ETen-B5", "Adobe-CNS1-H-CID",
    "Adobe-CNS1-H-Host", "Adobe-CNS1-H-Mac", "Adobe-CNS1-UCS2", "Adobe-GB1-GBK-EUC",
    "Adobe-GB1-GBpc-EUC", "Adobe-GB1-H-CID", "Adobe-GB1-H-Host", "Adobe-GB1-H-Mac",
    "Adobe-GB1-UCS2", "Adobe-Japan1-90ms-RKSJ", "Adobe-Japan1-90pv-RKSJ", "Adobe-Japan1-H-CID",
    "Adobe-Japan1-H-Host", "Adobe-Japan1-H-Mac", "Adobe-Japan1-PS-H", "Adobe-Japan1-PS-V",
    "Adobe-Japan1-UCS2", "Adobe-Korea1-H-CID", "Adobe-Korea1-H-Host", "Adobe-Korea1-H-Mac",
    "Adobe-Korea1-KSCms-UHC", "Adobe-Korea1-KSCpc-EUC", "Adobe-Korea1-UCS2", "B5pc-H",
    "B5pc-UCS2", "B5pc-UCS2C", "B5pc-V", "CNS-EUC-H", "CNS-EUC-V", "ETHK-B5-H", "ETHK-B5-V",
    "ETen-B5-H", "ETen-B5-UCS2", "ETen-B5-V", "ETenms-B5-H", "ETenms-B5-V", "EUC-H", "EUC-V",
    "Ext-RKSJ-H", "Ext-RKSJ-V", "GB-EUC-H", "GB-EUC-V", "GBK-EUC-H", "GBK-EUC-UCS2",
    "GBK-EUC-V", "GBK2K-H", "GBK2K-V", "GBKp-EUC-H", "GBKp-EUC-V", "GBT-EUC-H", "GBT-EUC-V",
    "GBpc-EUC-H", "GBpc-EUC-UCS2", "GBpc-EUC-UCS2C", "GBpc-EUC-V", "H", "HKdla-B5-H",
    "HKdla-B5-V", "HKdlb-B5-H", "HKdlb-B5-V", "HKgccs-B5-H", "HKgccs-B5-V", "HKm314-B5-H",
    "HKm314-B5-V", "HKm471-B5-H", "HKm471-B5-V", "HKscs-B5-H", "HKscs-B5-V", "Identity-H",
    "Identity-V", "KSC-EUC-H", "KSC-EUC-V", "KSCms-UHC-H", "KSCms-UHC-HW-H", "KSCms-UHC-HW-V",
    "KSCms-UHC-UCS2", "KSCms-UHC-V", "KSCpc-EUC-H", "KSCpc-EUC-UCS2", "KSCpc-EUC-UCS2C",
    "UCS2-90ms-RKSJ", "UCS2-90pv-RKSJ", "UCS2-B5pc", "UCS2-ETen-B5", "UCS2-GBK-EUC",
    "UCS2-GBpc-EUC", "UCS2-KSCms-UHC", "UCS2-KSCpc-EUC", "UniCNS-UCS2-H", "UniCNS-UCS2-V",
    "UniCNS-UTF16-H", "UniCNS-UTF16-V", "UniGB-UCS2-H", "UniGB-UCS2-V", "UniGB-UTF16-H",
    "UniGB-UTF16-V", "UniJIS-UCS2-H", "UniJIS-UCS2-HW-H", "UniJIS-UCS2-HW-V", "UniJIS-UCS2-V",
    "UniJIS-UTF16-H", "UniJIS-UTF16-V", "UniKS-UCS2-H", "UniKS-UCS2-V", "UniKS-UTF16-H",
    "UniKS-UTF16-V", "V"};

// A reader of just enough of the resource file's structure to find its
// objects: the classic cross-reference table, the trailer, and each object's
// dictionary text and stream data.
class ResourceFile {
public:
  // Works from the end of the file to its tables: the last startxref gives the offset of the xref
  // table, whose head gives the first object number and the count, followed by entries of fixed
  // size. Any departure from that shape throws, so a ResourceFile that exists has a fully read
  // table.
  ResourceFile()
      : m_bytes(reinterpret_cast<const char*>(gl_builtin_resource_data),
                static_cast<size_t>(gl_builtin_resource_size)) {
    // Searched from the end, since the word could also turn up earlier in stream data.
    size_t sx = m_bytes.rfind("startxref");
    if (sx == std::string::npos) throw std::runtime_error("no startxref");
    // Skips the nine letters of the keyword; stoul then passes over the line break and stops at
    // the first character that is not a digit, so the 24 characters may run past the number.
    size_t xref = std::stoul(m_bytes.substr(sx + 9, 24));
    if (m_bytes.compare(xref, 5, "xref\n") != 0) throw std::runtime_error("no xref table");
    size_t pos = xref + 5;
    size_t first = std::stoul(m_bytes.substr(pos, 16));
    pos = m_bytes.find(' ', pos) + 1;
    size_t count = std::stoul(m_bytes.substr(pos, 16));
    pos = m_bytes.find('\n', pos) + 1;
    // Starting at 0 makes an entry's index in m_entries its object number, which Object() relies
    // on.
    if (first != 0) throw std::runtime_error("the table does not start at 0");
    for (size_t i = 0; i < count; ++i, pos += 20) {
      std::string entry = m_bytes.substr(pos, 20);
      // Stepping by 20 bytes holds only if each line ends in two characters; a one-byte line end
      // would shift the entries that follow.
      if (entry.size() != 20 || entry.compare(18, 2, "\r\n") != 0)
        throw std::runtime_error("bad xref entry");
      // In "0000000017 00000 n" the first ten digits are the offset, 17, and the character at
      // index 17 is the type, n.
      m_entries.push_back({std::stoul(entry.substr(0, 10)), entry[17]});
    }
    // Searched from the end of the table, so that the same word in an earlier stream is not taken
    // for the trailer.
    size_t trailer = m_bytes.find("trailer", pos);
    m_trailer = m_bytes.substr(trailer, sx - trailer);
  }

  // One line of the table: the object's byte offset from the start of the file, and n for an
  // object in use or f for a free one.
  struct Entry {
    size_t offset;
    char type;
  };

  const std::string& Bytes() const { return m_bytes; }
  const std::vector<Entry>& Entries() const { return m_entries; }
  const std::string& Trailer() const { return m_trailer; }

  // The "/Name n 0 R" pairs of a sub-dictionary of the trailer.
  std::map<std::string, int> TrailerDict(const std::string& key) const {
    std::map<std::string, int> out;
    // The space and << must follow the key directly, so "F" does not match a longer name that
    // starts with F. A missing dictionary gives an empty map and no exception; callers check for
    // what they need.
    size_t at = m_trailer.find("/" + key + " <<");
    if (at == std::string::npos) return out;
    // Ends at the first >>, which is right for these dictionaries as long as they hold plain
    // references and no dictionary of their own.
    size_t end = m_trailer.find(">>", at);
    std::string body = m_trailer.substr(at, end - at);
    // "/Helvetica 12 0 R" yields the pair Helvetica and 12. The dictionary's own key is not picked
    // up, because << follows it and not a number.
    static const std::regex kPair(R"(/([^\s/<>\[\]()]+) (\d+) 0 R)");
    for (std::sregex_iterator it(body.begin(), body.end(), kPair), e; it != e; ++it)
      out[(*it)[1]] = std::stoi((*it)[2]);
    return out;
  }

  // The object's text up to "stream" or "endobj".
  std::string Dict(int num) const {
    size_t begin = Object(num);
    // An object without a stream meets its endobj before the next object's stream; if no stream
    // follows at all, find returns npos, the largest size_t, and min still picks endobj. For a
    // stream object the text stops ahead of the binary data.
    size_t end = std::min(m_bytes.find("stream\n", begin), m_bytes.find("endobj", begin));
    return m_bytes.substr(begin, end - begin);
  }

  // Returns the first integer that follows the key and one space, and throws if there is none. The
  // space keeps "Length" from matching /Length1, which stands in the same dictionary for font
  // programs.
  static int IntValue(const std::string& dict, const std::string& key) {
    std::smatch m;
    std::regex re("/" + key + R"( (-?\d+))");
    if (!std::regex_search(dict, m, re)) throw std::runtime_error("no " + key);
    return std::stoi(m[1]);
  }
  // Like IntValue, but the number must be part of a reference: "/FontFile 15 0 R" gives 15, while
  // "/FontFile 15" throws.
  static int RefValue(const std::string& dict, const std::string& key) {
    std::smatch m;
    std::regex re("/" + key + R"( (\d+) 0 R)");
    if (!std::regex_search(dict, m, re)) throw std::runtime_error("no " + key);
    return std::stoi(m[1]);
  }

  // The stream's encoded bytes, in place in the program's memory.
  std::pair<const Byte*, UInt32> StreamData(int num) const {
    size_t begin = Object(num);
    // The data starts after the seven bytes of the keyword and its single line feed.
    size_t data = m_bytes.find("stream\n", begin) + 7;
    UInt32 length = static_cast<UInt32>(IntValue(Dict(num), "Length"));
    // The ten bytes after the data must be the line break and endstream; a Length that is off by
    // even one byte lands elsewhere and throws.
    if (m_bytes.compare(data + length, 10, "\nendstream") != 0)
      throw std::runtime_error("the stream length is wrong");
    // m_bytes is a copy from the first byte on, so an offset found in it is valid in the built-in
    // array too. Pointing there lets a test compare the address itself.
    return {gl_builtin_resource_data + data, length};
  }

  // The stream's bytes through our own LZMA decoder.
  std::string DecodeLzma(int num) const {
    auto [data, length] = StreamData(num);
    // The input filter reads the encoded bytes where they lie and belongs to the decoder. The
    // decoder is declared before the reader and so outlives it.
    Filters::LZMADecode decoder(std::make_unique<Filters::ExtBufInputFilter>(data, length), 65536,
                                nullptr);
    Filters::FilterReader reader(decoder);
    std::vector<UInt8> out;
    reader.ReadAll(out);
    return std::string(out.begin(), out.end());
  }

  // The stream's bytes through our own Flate decoder.
  std::string DecodeFlate(int num) const {
    auto [data, length] = StreamData(num);
    Filters::FlateDecode decoder(std::make_unique<Filters::ExtBufInputFilter>(data, length), 65536, false);
    Filters::FilterReader reader(decoder);
    std::vector<UInt8> out;
    reader.ReadAll(out);
    // Built from a range and not from a C string, so that zero bytes in the decoded data are kept;
    // the binary CMap tables need this.
    return std::string(out.begin(), out.end());
  }

private:
  // Turns an object number into its offset. With three entries, 1 and 2 are valid; 0, which heads
  // the free list, negative numbers and numbers past the table throw.
  size_t Object(int num) const {
    if (num <= 0 || static_cast<size_t>(num) >= m_entries.size())
      throw std::runtime_error("no object " + std::to_string(num));
    return m_entries[static_cast<size_t>(num)].offset;
  }

  // Positions in this string are file offsets.
  std::string m_bytes;
  std::vector<Entry> m_entries;
  // The text from the word trailer up to startxref.
  std::string m_trailer;
};

// Parses the file once for the whole suite, since the tests here only read the result.
class KorvaneResourcesTest : public ::testing::Test {
protected:
  static void SetUpTestSuite() { s_file = new ResourceFile(); }
  static void TearDownTestSuite() {
    delete s_file;
    s_file = nullptr;
  }
  static const ResourceFile& File() { return *s_file; }

  // Owned by the suite: created before its first test and deleted after its last, with tests
  // seeing it through a const reference.
  static ResourceFile* s_file;
};
ResourceFile* KorvaneResourcesTest::s_file = nullptr;

TEST_F(KorvaneResourcesTest, IsAPdf16FileWithAClassicTable) {
  const std::string& bytes = File().Bytes();
  // Stops the test here, because the size less 6 below would wrap around for a very short string.
  ASSERT_GT(bytes.size(), 1000u);
  EXPECT_EQ(bytes.compare(0, 8, "%PDF-1.6"), 0);
  EXPECT_EQ(bytes.compare(bytes.size() - 6, 6, "%%EOF\n"), 0);
  // The bytes are followed by a terminating zero, which the size leaves out.
  EXPECT_EQ(gl_builtin_resource_data[gl_builtin_resource_size], 0);

  const auto& entries = File().Entries();
  ASSERT_GT(entries.size(), 1u);
  // Entry 0 heads the list of free objects and has no object behind it, so the loop starts at 1.
  EXPECT_EQ(entries[0].type, 'f');
  for (size_t i = 1; i < entries.size(); ++i) {
    EXPECT_EQ(entries[i].type, 'n');
    // The length is that of the digits plus six for " 0 obj": object 12 compares the eight
    // characters "12 0 obj".
    EXPECT_EQ(bytes.compare(entries[i].offset, std::to_string(i).size() + 6,
                            std::to_string(i) + " 0 obj"),
              0)
        << "object " << i;
  }
  // Size counts entry 0 too, so it is one more than the highest object number.
  EXPECT_EQ(ResourceFile::IntValue(File().Trailer(), "Size"), static_cast<int>(entries.size()));
  // No catalog.
  EXPECT_EQ(File().Trailer().find("/Root"), std::string::npos);
}

TEST_F(KorvaneResourcesTest, TrailerHoldsTheFontsCMapsScriptsAndInfo) {
  std::map<std::string, int> fonts = File().TrailerDict("F");
  std::set<std::string> font_names;
  for (const auto& [name, num] : fonts) font_names.insert(name);
  // Comparing sets checks both directions: no font is missing and none has been added.
  EXPECT_EQ(font_names, std::set<std::string>(std::begin(kStandardFonts), std::end(kStandardFonts)));

  std::map<std::string, int> cmaps = File().TrailerDict("C");
  std::set<std::string> cmap_names;
  for (const auto& [name, num] : cmaps) cmap_names.insert(name);
  EXPECT_EQ(cmap_names, std::set<std::string>(std::begin(kCMaps), std::end(kCMaps)));

  std::map<std::string, int> js = File().TrailerDict("JS");
  ASSERT_EQ(js.size(), 1u);
  EXPECT_EQ(js.begin()->first, "compiled.js");
  EXPECT_EQ(File().DecodeLzma(js.begin()->second), "");

  std::string info = File().Dict(ResourceFile::RefValue(File().Trailer(), "Info"));
  for (const char* key : {"/Creator (", "/Producer (", "/Title ("})
    EXPECT_NE(info.find(key), std::string::npos) << key;

  std::smatch id;
  ASSERT_TRUE(std::regex_search(File().Trailer(), id,
                                std::regex(R"(/ID \[<([0-9A-F]{32})><([0-9A-F]{32})>\])")));
  // PDF keeps the first half of the ID for good and changes the second when a file is updated;
  // equal halves mark a file written in one go.
  EXPECT_EQ(id[1], id[2]);
}

TEST_F(KorvaneResourcesTest, FontDictionariesDescribeTheirPrograms) {
  for (const auto& [name, num] : File().TrailerDict("F")) {
    SCOPED_TRACE(name);
    std::string font = File().Dict(num);
    // The space after the name keeps Helvetica from matching the dictionary of Helvetica-Bold.
    EXPECT_NE(font.find("/Type /Font /Subtype /Type1 /BaseFont /" + name + " "), std::string::npos);
    EXPECT_EQ(ResourceFile::IntValue(font, "FirstChar"), 0);
    EXPECT_EQ(ResourceFile::IntValue(font, "LastChar"), 255);
    size_t open = font.find("/Widths [");
    ASSERT_NE(open, std::string::npos);
    // Takes the text between the brackets; 9 is the length of "/Widths [".
    std::istringstream widths(font.substr(open + 9, font.find(']', open) - open - 9));
    int count = 0;
    // Reading stops at the first thing that is not an integer, so a fraction such as 500.5 ends
    // the count early and the check for 256 fails.
    for (int w; widths >> w;) ++count;
    EXPECT_EQ(count, 256);

    std::string desc = File().Dict(ResourceFile::RefValue(font, "FontDescriptor"));
    EXPECT_NE(desc.find("/FontName /" + name + " "), std::string::npos);
    for (const char* key : {"Flags", "ItalicAngle", "Ascent", "Descent", "CapHeight", "AvgWidth",
                            "MaxWidth", "StemV"})
      EXPECT_NO_THROW(ResourceFile::IntValue(desc, key)) << key;
    EXPECT_NE(desc.find("/FontBBox ["), std::string::npos);

    // Stored plain: the encrypted program does not compress, and a plain
    // stream costs nothing to read.
    std::string file_dict = File().Dict(ResourceFile::RefValue(desc, "FontFile"));
    EXPECT_EQ(file_dict.find("/Filter"), std::string::npos);
  }
}

TEST_F(KorvaneResourcesTest, Type1ProgramsSplitIntoTheirThreeLengths) {
  for (const auto& [name, num] : File().TrailerDict("F")) {
    SCOPED_TRACE(name);
    // The program is two references away from the font: font to descriptor, descriptor to
    // FontFile.
    int file = ResourceFile::RefValue(
        File().Dict(ResourceFile::RefValue(File().Dict(num), "FontDescriptor")), "FontFile");
    std::string dict = File().Dict(file);
    size_t length1 = static_cast<size_t>(ResourceFile::IntValue(dict, "Length1"));
    size_t length2 = static_cast<size_t>(ResourceFile::IntValue(dict, "Length2"));
    size_t length3 = static_cast<size_t>(ResourceFile::IntValue(dict, "Length3"));

    auto [data, length] = File().StreamData(file);
    std::string program(reinterpret_cast<const char*>(data), length);
    EXPECT_EQ(program.compare(0, 14, "%!PS-AdobeFont"), 0);
    // The substr calls below cut at these lengths, so the sum must match before they run.
    ASSERT_EQ(program.size(), length1 + length2 + length3);
    // The clear text ends with eexec and its line break; the trailer is the
    // 512 zeros and cleartomark.
    EXPECT_NE(program.substr(length1 - 8, 8).find("eexec"), std::string::npos);
    std::string trailer = program.substr(length1 + length2);
    // A zero in first place shows that the encrypted part ends exactly where Length2 says.
    // Counting over the whole trailer leaves out the line breaks between the rows of zeros.
    EXPECT_EQ(trailer[0], '0');
    EXPECT_EQ(std::count(trailer.begin(), trailer.end(), '0'), 512);
    EXPECT_NE(trailer.find("cleartomark"), std::string::npos);
  }
}

namespace {

// Undoes the Type 1 cipher, whose key changes with the cipher bytes already read, so decoding has
// to begin at the first byte of the section. The four random bytes that open an eexec section stay
// in the result; the caller searches the text and is not disturbed by them.
std::string Type1Decrypt(const std::string& cipher, UInt16 r) {
  std::string plain(cipher.size(), '\0');
  for (size_t i = 0; i < cipher.size(); ++i) {
    // A plain char may be signed, and a byte of 128 or more would then enter the sum below as a
    // negative number.
    const unsigned char c = static_cast<unsigned char>(cipher[i]);
    plain[i] = static_cast<char>(c ^ (r >> 8));
    // With r at 55665, a cipher byte of 0 gives the plain byte 217, the high byte of r, and r
    // becomes 56284. The unsigned factor matters: the product can pass the range of a signed int,
    // but stays within 32 unsigned bits before it is cut to 16.
    r = static_cast<UInt16>((c + r) * 52845u + 22719u);
  }
  return plain;
}

}  // namespace

// The charstrings and subroutines lie in the clear (lenIV -1), so that
// opening a standard font decrypts only its eexec section. Each must still be
// a whole program: a glyph ends in endchar (or a seac), a subroutine in return.
TEST_F(KorvaneResourcesTest, Type1ProgramsKeepTheirCharStringsInTheClear) {
  for (const auto& [name, num] : File().TrailerDict("F")) {
    SCOPED_TRACE(name);
    int file = ResourceFile::RefValue(
        File().Dict(ResourceFile::RefValue(File().Dict(num), "FontDescriptor")), "FontFile");
    std::string dict = File().Dict(file);
    const size_t length1 = static_cast<size_t>(ResourceFile::IntValue(dict, "Length1"));
    const size_t length2 = static_cast<size_t>(ResourceFile::IntValue(dict, "Length2"));
    auto [data, length] = File().StreamData(file);
    // The string below is built from a raw pointer, so the bounds have to be settled first.
    ASSERT_GE(length, length1 + length2);
    const std::string plain =
        Type1Decrypt(std::string(reinterpret_cast<const char*>(data) + length1, length2), 55665);
    const std::regex private_dict("/Private \\d+ dict dup begin\n/lenIV -1 def\n");
    EXPECT_TRUE(std::regex_search(plain, private_dict));

    // Divides the program: binary entries before this point count as subroutines, those after it
    // as glyphs.
    const size_t charstrings = plain.find("/CharStrings");
    ASSERT_NE(charstrings, std::string::npos);
    int glyphs = 0, subrs = 0, whole = 0;
    for (size_t pos = 0;;) {
      // Each entry reads as a byte count, RD, one space and that many bytes. For "9 RD " this
      // finds the space before RD, the walk back collects the 9, and the data starts four
      // characters on.
      const size_t at = plain.find(" RD ", pos);
      if (at == std::string::npos) break;
      size_t digits = at;
      while (digits > 0 && std::isdigit(static_cast<unsigned char>(plain[digits - 1]))) --digits;
      // No count stands in front, so this is not an entry; the search goes on one character later.
      if (digits == at) {
        pos = at + 1;
        continue;
      }
      const size_t size = std::stoul(plain.substr(digits, at - digits));
      const size_t start = at + 4;
      ASSERT_LE(start + size, plain.size());
      // An empty entry has no last byte to read below.
      ASSERT_GT(size, 0u);
      const unsigned char last = static_cast<unsigned char>(plain[start + size - 1]);
      if (start < charstrings) {
        ++subrs;
        if (last == 11) ++whole;  // return
      } else {
        ++glyphs;
        if (last == 14 || last == 11) ++whole;  // endchar, or a tail in a subroutine
      }
      // Jumps over the binary data, in which the bytes of " RD " could occur by chance.
      pos = start + size;
    }
    // Without these two lower limits a program in which no entry was found would pass, with 0
    // equal to 0.
    EXPECT_GT(glyphs, 150);
    EXPECT_GT(subrs, 0);
    EXPECT_EQ(whole, glyphs + subrs);
  }
}

TEST_F(KorvaneResourcesTest, EveryCMapDecodesToItsResource) {
  for (const auto& [name, num] : File().TrailerDict("C")) {
    SCOPED_TRACE(name);
    std::string dict = File().Dict(num);
    EXPECT_NE(dict.find("/Type /CMap /CMapName /" + name + " "), std::string::npos);
    EXPECT_NE(dict.find("/Filter /FlateDecode"), std::string::npos);
    std::string text = File().DecodeFlate(num);
    // The decoded length lets the data inflate in one step.
    EXPECT_EQ(ResourceFile::IntValue(dict, "DL"), static_cast<int>(text.size()));
    // A CMap is stored either as binary tables or as PostScript text, and the subtype tells which;
    // the checks differ from here on.
    if (dict.find("/Subtype /KyvTables") != std::string::npos) {
      // The tables of the parsed text: they load into a CMap that reads
      // codes (its own or through the CMap it uses).
      ASSERT_EQ(text.compare(0, 4, "KCM2"), 0);
      // The text is declared outside this block and so outlives the CMap loaded from it.
      auto cmap = PDF::CMap::LoadPredefined(reinterpret_cast<const UChar*>(text.data()), text.size());
      ASSERT_NE(cmap, nullptr);
      EXPECT_FALSE(cmap->GetName().empty());
      EXPECT_TRUE(cmap->HasCodeSpace() || cmap->HasUnicode());
      EXPECT_TRUE(cmap->GetErrors().empty());
      // The checks below are for PostScript text, which the tables are not.
      continue;
    }
    EXPECT_EQ(text.compare(0, 14, "%!PS-Adobe-3.0"), 0);
    // Not every resource spells its own name (Adobe-CNS1-ETen-B5 calls itself
    // Adobe-CNS1-ETenms-B5), so only the shape is checked.
    EXPECT_NE(text.find("/CMapName /"), std::string::npos);
    EXPECT_NE(text.find("begincmap"), std::string::npos);
    EXPECT_NE(text.find("endcmap"), std::string::npos);
  }
}

TEST_F(KorvaneResourcesTest, DefaultCmykProfileLiesPlainInPlace) {
  std::map<std::string, int> icc = File().TrailerDict("ICC");
  // Checked first because operator[] below would insert a missing key with the value 0, and object
  // 0 throws.
  ASSERT_EQ(icc.count("DefaultCMYK"), 1u);
  auto [data, length] = File().StreamData(icc["DefaultCMYK"]);
  // Equal addresses, not just equal bytes: the offset constant has to lead straight to the
  // stream's data in the built-in array.
  EXPECT_EQ(data, gl_builtin_resource_data + gl_builtin_cmyk_profile_offset);
  EXPECT_EQ(length, gl_builtin_cmyk_profile_size);

  EXPECT_EQ(File().Dict(icc["DefaultCMYK"]).find("/Filter"), std::string::npos);
  const std::vector<UInt8> profile(data, data + length);
  ASSERT_GT(profile.size(), 128u);
  // The size is stored high byte first: 0, 0, 2, 12 means 524. The casts come before the shifts
  // because a byte would be promoted to a signed int.
  const UInt32 declared = (UInt32(profile[0]) << 24) | (UInt32(profile[1]) << 16) |
                          (UInt32(profile[2]) << 8) | profile[3];
  EXPECT_EQ(declared, profile.size());
  // Three ICC header fields of four characters each: the class prtr for an output device, the data
  // colour space CMYK and the connection space Lab, padded with a space.
  EXPECT_EQ(std::string(profile.begin() + 12, profile.begin() + 24), "prtrCMYKLab ");
  EXPECT_EQ(std::string(profile.begin() + 36, profile.begin() + 40), "acsp");
}

TEST_F(KorvaneResourcesTest, ANullFilterLeavesNoResourcesDocument) {
  EXPECT_FALSE(ResImpl::SetResourcesDocument(nullptr));
  EXPECT_EQ(ResImpl::gl_korvane_resources.Get(), nullptr);
}

// These need the document storage to open a document from an input filter.
TEST_F(KorvaneResourcesTest, InstallsTheBuiltinResourcesOnFirstUse) {
  // Drops any document an earlier test left, so that the lookup below has to install the built-in
  // one itself.
  ResImpl::SetResourcesDocument(nullptr);
  SDF::Obj* helvetica = Resource::FindBase14FontDict("Helvetica");
  ASSERT_NE(ResImpl::gl_korvane_resources.Get(), nullptr);
  ASSERT_NE(helvetica, nullptr);
  EXPECT_STREQ(helvetica->FindObj("BaseFont")->GetName(), "Helvetica");
  // A second lookup returns the same object and does not make a new one.
  EXPECT_EQ(Resource::FindBase14FontDict("Helvetica"), helvetica);
  // A name outside the fourteen gives null; no similar font is put in its place.
  EXPECT_EQ(Resource::FindBase14FontDict("Arial"), nullptr);
  EXPECT_NE(Resource::FindBase14FontDict("ZapfDingbats"), nullptr);
}

TEST_F(KorvaneResourcesTest, ReplacesAndDropsTheDocument) {
  // Makes a new filter for each call, since SetResourcesDocument takes ownership of the one it is
  // given.
  auto builtin = [] {
    return std::make_unique<Filters::ExtBufInputFilter>(
        gl_builtin_resource_data, static_cast<UInt32>(gl_builtin_resource_size));
  };
  EXPECT_TRUE(ResImpl::SetResourcesDocument(builtin()));
  // Installing over an existing document replaces it and succeeds as well.
  EXPECT_TRUE(ResImpl::SetResourcesDocument(builtin()));
  EXPECT_FALSE(ResImpl::SetResourcesDocument(nullptr));
  EXPECT_EQ(ResImpl::gl_korvane_resources.Get(), nullptr);

  static const char kNotPdf[] = "not a PDF file at all";
  // A document is in place before the failing call, so the null at the end shows that the failure
  // dropped it and did not fall back to it.
  EXPECT_TRUE(ResImpl::SetResourcesDocument(builtin()));
  EXPECT_THROW(ResImpl::SetResourcesDocument(
                   std::make_unique<Filters::ExtBufInputFilter>(kNotPdf, sizeof kNotPdf - 1)),
               Common::Exception);
  EXPECT_EQ(ResImpl::gl_korvane_resources.Get(), nullptr);
}

}  // namespace
}  // namespace PDF
}  // namespace kyv
