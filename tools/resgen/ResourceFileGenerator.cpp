// kyv_resgen: writes the library's built-in resource file at build time.
//
// The resource file is a small PDF file without a catalog. Its trailer holds
//   F     the 14 standard fonts: Type 1 font dictionaries with their programs,
//   C     the predefined CMaps by name,
//   JS    the scripting implementation ("compiled.js"),
//   ICC   the default CMYK output profile,
//   Info, ID and Size.
// The CMaps are stored as the tables a parse of their text makes (Subtype
// KyvTables), which a run copies in place instead of lexing the text, and
// Flate-compressed with their decoded length (DL), which inflates in one step
// about ten times as fast as LZMA unpacks: a CJK page pays for its CMaps on
// every run, the file's size only once. The scripting
// implementation is LZMA-compressed under the private filter name "_kyvLZMA"
// (five property bytes, then the raw LZMA data with its end mark). The font
// programs and the profile are stored plain: the
// encrypted part of a Type 1 program does not compress, and a plain stream is
// used in place, so a run pays nothing to unpack a font or the profile.
// Colour management copies the profile straight from the program's memory
// without opening the document.
//
// The inputs are files that Debian packages install: the URW base-35 Type 1
// fonts with their AFM files, the CMap resources of the poppler data package
// and the CMYK profile of the Ghostscript data package. Besides the PDF file the
// tool writes a C++ source that links the file into the program and records its
// address and size.
//
// Usage: kyv_resgen --fonts DIR --cmaps DIR --cmyk FILE --pdf OUT --cpp OUT
#include <algorithm>
#include <cctype>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include <libdeflate.h>

extern "C" {
#include "LzmaEnc.h"
}

namespace {

namespace fs = std::filesystem;

[[noreturn]] void Fail(const std::string& message) { throw std::runtime_error(message); }

std::string ReadFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) Fail("cannot open " + path.string());
  std::ostringstream bytes;
  bytes << in.rdbuf();
  if (!in && !in.eof()) Fail("cannot read " + path.string());
  return bytes.str();
}

// Writes through a temporary file, so that an interrupted run leaves no
// truncated output that a later build would take as up to date.
void WriteFile(const fs::path& path, const std::string& bytes) {
  std::error_code ec;
  fs::create_directories(path.parent_path(), ec);
  fs::path temp = path;
  temp += ".tmp";
  {
    std::ofstream out(temp, std::ios::binary | std::ios::trunc);
    if (!out) Fail("cannot create " + temp.string());
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    if (!out) Fail("cannot write " + temp.string());
  }
  fs::rename(temp, path);
}

// ---------------------------------------------------------------------------
// Compression

void* LzmaAlloc(void*, size_t size) { return std::malloc(size); }
void LzmaFree(void*, void* address) { std::free(address); }

std::string LzmaCompress(const std::string& data) {
  CLzmaEncProps props;
  LzmaEncProps_Init(&props);
  props.level = 9;
  // A dictionary no larger than the data keeps the decoder's allocation small.
  UInt32 dict = 1u << 12;
  while (dict < data.size() && dict < (1u << 24)) dict <<= 1;
  props.dictSize = dict;
  props.reduceSize = static_cast<UInt32>(data.size());
  props.writeEndMark = 1;
  props.numThreads = 1;

  ISzAlloc alloc = {&LzmaAlloc, &LzmaFree};
  std::vector<Byte> out(data.size() + data.size() / 2 + 1024);
  SizeT out_len = out.size();
  Byte header[LZMA_PROPS_SIZE];
  SizeT header_len = LZMA_PROPS_SIZE;
  SRes res = LzmaEncode(out.data(), &out_len, reinterpret_cast<const Byte*>(data.data()),
                        data.size(), &props, header, &header_len, 1, nullptr, &alloc, &alloc);
  if (res != SZ_OK || header_len != LZMA_PROPS_SIZE) Fail("LZMA encoding failed");
  std::string result(reinterpret_cast<const char*>(header), header_len);
  result.append(reinterpret_cast<const char*>(out.data()), out_len);
  return result;
}

// Flate at libdeflate's strongest level: a few percent smaller than zlib's.
std::string FlateCompress(const std::string& data) {
  libdeflate_compressor* c = libdeflate_alloc_compressor(12);
  if (c == nullptr) Fail("Flate encoding failed");
  std::string out(libdeflate_zlib_compress_bound(c, data.size()), '\0');
  const size_t n = libdeflate_zlib_compress(c, data.data(), data.size(), out.data(), out.size());
  libdeflate_free_compressor(c);
  if (n == 0) Fail("Flate encoding failed");
  out.resize(n);
  return out;
}

// ---------------------------------------------------------------------------
// AFM files

struct GlyphMetrics {
  int code = -1;
  int width = 0;
  int bbox[4] = {0, 0, 0, 0};
};

struct AfmFile {
  std::map<std::string, std::string> header;
  std::map<std::string, GlyphMetrics> glyphs;

  double Number(const char* key, double fallback) const {
    auto it = header.find(key);
    return it == header.end() ? fallback : std::strtod(it->second.c_str(), nullptr);
  }
  std::vector<int> Numbers(const char* key) const {
    std::vector<int> values;
    auto it = header.find(key);
    if (it == header.end()) return values;
    std::istringstream in(it->second);
    double v;
    while (in >> v) values.push_back(static_cast<int>(v));
    return values;
  }
  const GlyphMetrics* Glyph(const char* name) const {
    auto it = glyphs.find(name);
    return it == glyphs.end() ? nullptr : &it->second;
  }
};

std::string Trim(const std::string& s) {
  size_t b = s.find_first_not_of(" \t\r\n");
  if (b == std::string::npos) return "";
  size_t e = s.find_last_not_of(" \t\r\n");
  return s.substr(b, e - b + 1);
}

AfmFile ReadAfm(const fs::path& path) {
  AfmFile afm;
  std::istringstream in(ReadFile(path));
  std::string line;
  bool in_metrics = false;
  while (std::getline(in, line)) {
    line = Trim(line);
    if (line.rfind("StartCharMetrics", 0) == 0) {
      in_metrics = true;
      continue;
    }
    if (line.rfind("EndCharMetrics", 0) == 0) {
      in_metrics = false;
      continue;
    }
    if (!in_metrics) {
      size_t space = line.find(' ');
      if (space != std::string::npos && !afm.header.count(line.substr(0, space)))
        afm.header[line.substr(0, space)] = Trim(line.substr(space + 1));
      continue;
    }
    // C code ; WX width ; N name ; B llx lly urx ury ; ...
    GlyphMetrics g;
    std::string name;
    std::istringstream fields(line);
    std::string field;
    while (std::getline(fields, field, ';')) {
      std::istringstream f(field);
      std::string key;
      f >> key;
      if (key == "C") f >> g.code;
      else if (key == "WX") f >> g.width;
      else if (key == "N") f >> name;
      else if (key == "B") f >> g.bbox[0] >> g.bbox[1] >> g.bbox[2] >> g.bbox[3];
    }
    if (!name.empty()) afm.glyphs[name] = g;
  }
  if (afm.glyphs.empty()) Fail("no glyph metrics in " + path.string());
  return afm;
}

// ---------------------------------------------------------------------------
// Type 1 font programs

struct Type1Program {
  std::string bytes;
  size_t length1 = 0;  // clear-text part, up to and including "eexec" and its white space
  size_t length2 = 0;  // the binary, encrypted part
  size_t length3 = 0;  // the trailer: 512 zeros and cleartomark
};

bool IsPsSpace(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\f'; }

Type1Program SplitType1(const fs::path& path) {
  Type1Program p;
  p.bytes = ReadFile(path);
  const std::string& b = p.bytes;
  if (b.rfind("%!PS-AdobeFont", 0) != 0 && b.rfind("%!FontType1", 0) != 0)
    Fail(path.string() + " is not a Type 1 font program");
  size_t eexec = b.find("eexec");
  if (eexec == std::string::npos) Fail("no eexec section in " + path.string());
  size_t start = eexec + 5;
  while (start < b.size() && IsPsSpace(b[start])) ++start;
  // The encrypted part must be binary; a hexadecimal one would need converting.
  if (start + 4 > b.size() ||
      std::all_of(b.begin() + static_cast<long>(start), b.begin() + static_cast<long>(start + 4),
                  [](char c) { return std::isxdigit(static_cast<unsigned char>(c)) != 0; }))
    Fail("the eexec section of " + path.string() + " is not binary");

  // The trailer is the last 512 zeros (line breaks between them allowed) before
  // cleartomark, and what follows.
  size_t mark = b.rfind("cleartomark");
  if (mark == std::string::npos || mark < start) Fail("no cleartomark in " + path.string());
  size_t pos = mark;
  int zeros = 0;
  while (pos > start && zeros < 512) {
    char c = b[pos - 1];
    if (c == '0') ++zeros;
    else if (!IsPsSpace(c)) break;
    --pos;
  }
  if (zeros != 512) Fail("the trailer of " + path.string() + " lacks its 512 zeros");
  p.length1 = start;
  p.length2 = pos - start;
  p.length3 = b.size() - pos;
  return p;
}

// Type 1 encryption: the eexec section starts from 55665, each charstring
// from 4330.
std::string Type1Decrypt(const char* data, size_t size, uint16_t r) {
  std::string plain(size, '\0');
  for (size_t i = 0; i < size; ++i) {
    const unsigned char c = static_cast<unsigned char>(data[i]);
    plain[i] = static_cast<char>(c ^ (r >> 8));
    r = static_cast<uint16_t>((c + r) * 52845u + 22719u);
  }
  return plain;
}

std::string Type1Encrypt(const std::string& plain, uint16_t r) {
  std::string cipher(plain.size(), '\0');
  for (size_t i = 0; i < plain.size(); ++i) {
    const unsigned char c = static_cast<unsigned char>(static_cast<unsigned char>(plain[i]) ^ (r >> 8));
    cipher[i] = static_cast<char>(c);
    r = static_cast<uint16_t>((c + r) * 52845u + 22719u);
  }
  return cipher;
}

// Stores the charstrings and subroutines in the clear (/lenIV -1), their
// four leading bytes dropped: a face then reads each as it lies instead of
// decrypting all of them whenever the program is opened, about a third of
// the cost of opening a standard font. The glyph programs are unchanged. A
// program that already sets lenIV, or has no binary entries, is kept as it
// is; an entry running past the program stops the build.
void StoreCharStringsPlain(Type1Program& p, const fs::path& path) {
  const std::string plain = Type1Decrypt(p.bytes.data() + p.length1, p.length2, 55665);
  const size_t private_at = plain.find("/Private");
  if (private_at == std::string::npos || plain.find("/lenIV") != std::string::npos) return;
  std::string out;
  out.reserve(plain.size());
  size_t copied = 0, pos = 0, entries = 0;
  // Each binary entry reads "<length> RD <bytes>" (or "-|"); the search goes
  // on after the bytes, so that it never looks inside one.
  while (true) {
    size_t rd = plain.find(" RD ", pos), bar = plain.find(" -| ", pos);
    const size_t at = std::min(rd, bar);
    if (at == std::string::npos) break;
    size_t digits = at;
    while (digits > 0 && std::isdigit(static_cast<unsigned char>(plain[digits - 1]))) --digits;
    if (digits == at || digits == 0 || !IsPsSpace(plain[digits - 1])) {
      pos = at + 1;
      continue;
    }
    const size_t length = std::strtoul(plain.c_str() + digits, nullptr, 10);
    const size_t data = at + 4;
    if (length < 4 || data + length > plain.size()) Fail("a charstring of " + path.string() + " overruns the program");
    out.append(plain, copied, digits - copied);
    out += std::to_string(length - 4);
    out.append(plain, at, 4);
    out += Type1Decrypt(plain.data() + data, length, 4330).substr(4);
    copied = pos = data + length;
    ++entries;
  }
  if (entries == 0) return;
  out.append(plain, copied, std::string::npos);
  // One more entry in the private dictionary, right after its "begin".
  const size_t size_at = out.find("/Private");
  const size_t begin = out.find("begin", size_at);
  if (begin == std::string::npos) return;
  char* end = nullptr;
  const long declared = std::strtol(out.c_str() + size_at + 8, &end, 10);
  if (end == nullptr || std::strncmp(end, " dict", 5) != 0) return;
  const size_t number_at = size_at + 8, number_end = static_cast<size_t>(end - out.c_str());
  out.insert(begin + 5, "\n/lenIV -1 def");
  out.replace(number_at, number_end - number_at, " " + std::to_string(declared + 1));
  const std::string cipher = Type1Encrypt(out, 55665);
  p.bytes = p.bytes.substr(0, p.length1) + cipher + p.bytes.substr(p.length1 + p.length2);
  p.length2 = cipher.size();
}

// The private dictionary's dominant vertical stem width, read from the
// decrypted eexec section; 0 when the program does not give one.
int ReadStdVW(const Type1Program& p) {
  const std::string plain = Type1Decrypt(p.bytes.data() + p.length1, p.length2, 55665);
  size_t at = plain.find("/StdVW");
  if (at == std::string::npos) return 0;
  size_t open = plain.find('[', at);
  if (open == std::string::npos || open > at + 16) return 0;
  return static_cast<int>(std::strtod(plain.c_str() + open + 1, nullptr));
}

// ---------------------------------------------------------------------------
// PDF writing

std::string NameToken(const std::string& name) {
  std::string out = "/";
  for (unsigned char c : name) {
    if (c < 0x21 || c > 0x7E || std::strchr("#()<>[]{}/%", c)) {
      char hex[4];
      std::snprintf(hex, sizeof hex, "#%02X", c);
      out += hex;
    } else {
      out += static_cast<char>(c);
    }
  }
  return out;
}

std::string Ref(int num) { return std::to_string(num) + " 0 R"; }

// Appends " /name num 0 R" to the text of a dictionary.
void AppendEntry(std::string& dict, const std::string& name, int num) {
  dict += ' ';
  dict += NameToken(name);
  dict += ' ';
  dict += Ref(num);
}

std::string HexString(const std::string& bytes) {
  static const char kHex[] = "0123456789ABCDEF";
  std::string out = "<";
  for (unsigned char c : bytes) {
    out += kHex[c >> 4];
    out += kHex[c & 15];
  }
  return out + ">";
}

class PdfWriter {
public:
  PdfWriter() { m_out = "%PDF-1.6\n%\xE2\xE3\xCF\xD3\n"; }

  int Reserve() {
    m_offsets.push_back(0);
    return static_cast<int>(m_offsets.size());
  }

  void WriteObject(int num, const std::string& body) {
    Begin(num);
    m_out += body;
    m_out += "\nendobj\n";
  }

  // `dict` holds the entries between << and >> apart from Length.
  void WriteStream(int num, const std::string& dict, const std::string& data) {
    Begin(num);
    m_out += "<<" + dict + " /Length " + std::to_string(data.size()) + ">>\nstream\n";
    m_data_offsets[num] = m_out.size();
    m_out += data;
    m_out += "\nendstream\nendobj\n";
  }

  size_t DataOffset(int num) const { return m_data_offsets.at(num); }

  std::string Finish(const std::string& trailer_entries) {
    for (size_t i = 0; i < m_offsets.size(); ++i)
      if (m_offsets[i] == 0) Fail("object " + std::to_string(i + 1) + " was never written");
    size_t xref = m_out.size();
    char line[32];
    m_out += "xref\n0 " + std::to_string(m_offsets.size() + 1) + "\n";
    m_out += "0000000000 65535 f\r\n";
    for (size_t offset : m_offsets) {
      std::snprintf(line, sizeof line, "%010zu 00000 n\r\n", offset);
      m_out += line;
    }
    // Equal halves of the ID, derived from the body so that a rebuild from the
    // same inputs gives the same file.
    std::string id = Digest(m_out);
    m_out += "trailer\n<<" + trailer_entries + " /ID [" + HexString(id) + HexString(id) +
             "] /Size " + std::to_string(m_offsets.size() + 1) + ">>\nstartxref\n" +
             std::to_string(xref) + "\n%%EOF\n";
    return m_out;
  }

private:
  void Begin(int num) {
    if (num < 1 || static_cast<size_t>(num) > m_offsets.size() || m_offsets[num - 1] != 0)
      Fail("bad object number " + std::to_string(num));
    m_offsets[num - 1] = m_out.size();
    m_out += std::to_string(num) + " 0 obj\n";
  }

  static std::string Digest(const std::string& bytes) {
    std::string out;
    for (uint64_t seed : {0xcbf29ce484222325ull, 0x84222325cbf29ce4ull}) {
      uint64_t h = seed;
      for (unsigned char c : bytes) h = (h ^ c) * 0x100000001b3ull;
      for (int i = 0; i < 8; ++i) out += static_cast<char>(h >> (8 * i));
    }
    return out;
  }

  std::string m_out;
  std::vector<size_t> m_offsets;
  std::map<int, size_t> m_data_offsets;
};

const char* kLzmaFilter = " /Filter /_kyvLZMA";

// ---------------------------------------------------------------------------
// The standard fonts

struct StandardFont {
  const char* name;
  const char* file;  // URW base-35 equivalent
  bool serif;
  bool symbolic;
};

const StandardFont kStandardFonts[] = {
    {"Courier", "NimbusMonoPS-Regular", true, false},
    {"Courier-Bold", "NimbusMonoPS-Bold", true, false},
    {"Courier-BoldOblique", "NimbusMonoPS-BoldItalic", true, false},
    {"Courier-Oblique", "NimbusMonoPS-Italic", true, false},
    {"Helvetica", "NimbusSans-Regular", false, false},
    {"Helvetica-Bold", "NimbusSans-Bold", false, false},
    {"Helvetica-BoldOblique", "NimbusSans-BoldItalic", false, false},
    {"Helvetica-Oblique", "NimbusSans-Italic", false, false},
    {"Symbol", "StandardSymbolsPS", false, true},
    {"Times-Bold", "NimbusRoman-Bold", true, false},
    {"Times-BoldItalic", "NimbusRoman-BoldItalic", true, false},
    {"Times-Italic", "NimbusRoman-Italic", true, false},
    {"Times-Roman", "NimbusRoman-Regular", true, false},
    {"ZapfDingbats", "D050000L", false, true},
};

std::string FormatNumber(double v) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%.2f", v);
  std::string s = buf;
  while (s.back() == '0') s.pop_back();
  if (s.back() == '.') s.pop_back();
  return s == "-0" ? "0" : s;
}

// Writes the font program, descriptor and font dictionary; returns the font
// dictionary's number.
int WriteFont(PdfWriter& pdf, const StandardFont& font, const fs::path& dir) {
  AfmFile afm = ReadAfm(dir / (std::string(font.file) + ".afm"));
  const fs::path program_path = dir / (std::string(font.file) + ".t1");
  Type1Program program = SplitType1(program_path);
  StoreCharStringsPlain(program, program_path);

  int widths[256] = {};
  int max_width = 0;
  for (const auto& [name, g] : afm.glyphs) {
    if (g.code >= 0 && g.code < 256) widths[g.code] = g.width;
    max_width = std::max(max_width, g.width);
  }
  long sum = 0;
  int used = 0;
  for (int w : widths)
    if (w > 0) sum += w, ++used;
  int avg_width = used ? static_cast<int>((sum + used / 2) / used) : 0;

  std::vector<int> bbox = afm.Numbers("FontBBox");
  if (bbox.size() != 4) Fail(std::string("no FontBBox for ") + font.file);
  // These AFM files leave Ascender and Descender at 0; the extent of 'd' and 'p'
  // is what those keys mean for a text font, the font box for a symbol font.
  int ascent = static_cast<int>(afm.Number("Ascender", 0));
  int descent = static_cast<int>(afm.Number("Descender", 0));
  if (ascent == 0 || descent == 0) {
    const GlyphMetrics* d = afm.Glyph("d");
    const GlyphMetrics* p = afm.Glyph("p");
    ascent = !font.symbolic && d ? d->bbox[3] : bbox[3];
    descent = !font.symbolic && p ? p->bbox[1] : bbox[1];
  }
  double italic_angle = afm.Number("ItalicAngle", 0);
  bool fixed = afm.header.count("IsFixedPitch") && afm.header["IsFixedPitch"] == "true";
  int flags = (fixed ? 1 : 0) | (font.serif ? 2 : 0) | (font.symbolic ? 4 : 32) |
              (italic_angle != 0 ? 64 : 0);
  int stem_v = ReadStdVW(program);
  if (stem_v <= 0) stem_v = 80;
  int cap_height = static_cast<int>(afm.Number("CapHeight", bbox[3]));

  int file_num = pdf.Reserve();
  int desc_num = pdf.Reserve();
  int font_num = pdf.Reserve();

  pdf.WriteStream(file_num,
                  " /Length1 " + std::to_string(program.length1) +
                      " /Length2 " + std::to_string(program.length2) + " /Length3 " +
                      std::to_string(program.length3),
                  program.bytes);

  std::string desc = "<</Type /FontDescriptor /FontName " + NameToken(font.name) +
                     " /Flags " + std::to_string(flags) + " /FontBBox [" +
                     std::to_string(bbox[0]) + " " + std::to_string(bbox[1]) + " " +
                     std::to_string(bbox[2]) + " " + std::to_string(bbox[3]) + "]" +
                     " /ItalicAngle " + FormatNumber(italic_angle) + " /Ascent " +
                     std::to_string(ascent) + " /Descent " + std::to_string(descent) +
                     " /CapHeight " + std::to_string(cap_height) + " /AvgWidth " +
                     std::to_string(avg_width) + " /MaxWidth " + std::to_string(max_width) +
                     " /StemV " + std::to_string(stem_v) + " /FontFile " + Ref(file_num) +
                     ">>";
  pdf.WriteObject(desc_num, desc);

  std::string dict = "<</Type /Font /Subtype /Type1 /BaseFont " + NameToken(font.name) +
                     " /FirstChar 0 /LastChar 255 /Widths [";
  for (int i = 0; i < 256; ++i) {
    if (i) dict += (i % 16 == 0) ? "\n" : " ";
    dict += std::to_string(widths[i]);
  }
  dict += "] /FontDescriptor " + Ref(desc_num) + ">>";
  pdf.WriteObject(font_num, dict);
  return font_num;
}

// ---------------------------------------------------------------------------
// The predefined CMaps

const char* const kCMapNames[] = {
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
    "UniKS-UTF16-V", "V",
};

// The CMap resources sit in the folder itself or one level down, one folder
// per character collection.
std::optional<fs::path> FindCMap(const fs::path& dir, const std::string& name) {
  std::error_code ec;
  if (fs::is_regular_file(dir / name, ec)) return dir / name;
  std::vector<fs::path> found;
  for (const auto& entry : fs::directory_iterator(dir, ec))
    if (entry.is_directory(ec) && fs::is_regular_file(entry.path() / name, ec))
      found.push_back(entry.path() / name);
  if (found.empty()) return std::nullopt;
  std::sort(found.begin(), found.end());
  return found.front();
}

// The text of a "(...)" string or the number that follows `key` in `text`.
std::string ValueAfter(const std::string& text, const std::string& key) {
  size_t at = text.find(key);
  if (at == std::string::npos) return "";
  size_t i = at + key.size();
  while (i < text.size() && IsPsSpace(text[i])) ++i;
  if (i < text.size() && text[i] == '(') {
    size_t close = text.find(')', i);
    return close == std::string::npos ? "" : text.substr(i + 1, close - i - 1);
  }
  size_t end = i;
  while (end < text.size() && !IsPsSpace(text[end])) ++end;
  return text.substr(i, end - i);
}

bool IsPlainText(const std::string& s) {
  return !s.empty() && std::all_of(s.begin(), s.end(), [](char c) {
    return std::isalnum(static_cast<unsigned char>(c)) || c == '-' || c == '_' || c == '.';
  });
}

// ---------------------------------------------------------------------------
// The predefined CMaps in parsed form
//
// The library parses a CMap's text into sorted tables; these reproduce that
// parse here, so that a run copies the tables in place of lexing hundreds of
// kilobytes of text. The form: "KCM2", then in 32-bit little-endian
//   numbers WMode, name, registry, ordering and usecmap name (each a length
//   and its bytes) and the count of code-space ranges (9 bytes each: length,
//   low bytes, high bytes); then in variable-length numbers the counts and
//   the entries of the CID ranges and notdef ranges (low, high, CID), the
//   Unicode ranges (low, high, first string, string count), the strings
//   (offset, length) and the code points. Lows, CIDs, first strings, offsets
//   and code points are differences from what the entry before leads to.
// A text this reading does not take as plainly well-formed (a glyph name, an
// entry the library would report) is stored as text instead: the library
// parses it as before.

namespace compact {

constexpr size_t kMaxEntries = 1u << 20;
constexpr size_t kMaxUnicodeLength = 32;

bool IsSpace(unsigned char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\f' || c == '\0'; }
bool IsDelimiter(unsigned char c) { return std::strchr("()<>[]{}/%", c) != nullptr && c != 0; }
bool IsRegular(unsigned char c) { return !IsSpace(c) && !IsDelimiter(c); }
int HexValue(unsigned char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

struct Token {
  enum Kind { kEnd, kHex, kString, kName, kNumber, kOperator, kArrayOpen, kArrayClose, kDictOpen, kDictClose };
  Kind kind = kEnd;
  std::string text;
  double number = 0;
};

class Lexer {
public:
  explicit Lexer(const std::string& s) : m_p(s.data()), m_end(s.data() + s.size()) {}

  Token Next() {
    Token t;
    for (;;) {
      while (m_p < m_end && IsSpace(static_cast<unsigned char>(*m_p))) ++m_p;
      if (m_p < m_end && *m_p == '%') {
        while (m_p < m_end && *m_p != '\n' && *m_p != '\r') ++m_p;
        continue;
      }
      break;
    }
    if (m_p >= m_end) return t;
    const char c = *m_p;
    if (c == '<') {
      if (m_p + 1 < m_end && m_p[1] == '<') {
        m_p += 2;
        t.kind = Token::kDictOpen;
        return t;
      }
      ++m_p;
      t.kind = Token::kHex;
      int high = -1;
      while (m_p < m_end && *m_p != '>') {
        int v = HexValue(static_cast<unsigned char>(*m_p++));
        if (v < 0) continue;
        if (high < 0) {
          high = v;
        } else {
          t.text.push_back(static_cast<char>(high * 16 + v));
          high = -1;
        }
      }
      if (high >= 0) t.text.push_back(static_cast<char>(high * 16));
      if (m_p < m_end) ++m_p;
      return t;
    }
    if (c == '>') {
      m_p += (m_p + 1 < m_end && m_p[1] == '>') ? 2 : 1;
      t.kind = Token::kDictClose;
      return t;
    }
    if (c == '[' || c == ']') {
      ++m_p;
      t.kind = c == '[' ? Token::kArrayOpen : Token::kArrayClose;
      return t;
    }
    if (c == '(') {
      ++m_p;
      t.kind = Token::kString;
      int depth = 1;
      while (m_p < m_end) {
        unsigned char d = static_cast<unsigned char>(*m_p++);
        if (d == '\\' && m_p < m_end) {
          unsigned char e = static_cast<unsigned char>(*m_p++);
          if (e == 'n') d = '\n';
          else if (e == 'r') d = '\r';
          else if (e == 't') d = '\t';
          else if (e >= '0' && e <= '7') {
            int v = e - '0';
            for (int k = 0; k < 2 && m_p < m_end && *m_p >= '0' && *m_p <= '7'; ++k) v = v * 8 + (*m_p++ - '0');
            d = static_cast<unsigned char>(v);
          } else {
            d = e;
          }
        } else if (d == '(') {
          ++depth;
        } else if (d == ')' && --depth == 0) {
          break;
        }
        t.text.push_back(static_cast<char>(d));
      }
      return t;
    }
    if (c == '/') {
      ++m_p;
      t.kind = Token::kName;
      const char* start = m_p;
      while (m_p < m_end && IsRegular(static_cast<unsigned char>(*m_p))) ++m_p;
      t.text.assign(start, static_cast<size_t>(m_p - start));
      return t;
    }
    if (c == '{' || c == '}' || c == ')') {
      ++m_p;
      t.kind = Token::kOperator;
      t.text.assign(1, c);
      return t;
    }
    const char* start = m_p;
    while (m_p < m_end && IsRegular(static_cast<unsigned char>(*m_p))) ++m_p;
    t.text.assign(start, static_cast<size_t>(m_p - start));
    char* end = nullptr;
    double v = std::strtod(t.text.c_str(), &end);
    if (!t.text.empty() && end == t.text.c_str() + t.text.size() &&
        (std::isdigit(static_cast<unsigned char>(t.text[0])) || t.text[0] == '-' || t.text[0] == '+' ||
         t.text[0] == '.')) {
      t.kind = Token::kNumber;
      t.number = v;
    } else {
      t.kind = Token::kOperator;
    }
    return t;
  }

private:
  const char* m_p;
  const char* m_end;
};

struct CidRange {
  uint32_t low, high, cid;
};
struct UniRange {
  uint32_t low, high, first, count;
};
struct UniString {
  uint32_t offset, length;
};
struct Space {
  uint8_t bytes, low[4], high[4];
};

struct Tables {
  std::string name, registry, ordering, parent;
  int wmode = 0;
  int uses = 0;
  bool plain = true;  // nothing the library would report or look up
  std::vector<Space> spaces;
  std::vector<CidRange> cids, notdefs;
  std::vector<UniRange> unicode;
  std::vector<UniString> strings;
  std::vector<uint32_t> points;
};

bool CidValue(const Token& t, uint32_t& cid) {
  if (t.kind != Token::kNumber || !(t.number >= 0 && t.number <= 4294967295.0)) return false;
  cid = static_cast<uint32_t>(t.number);
  return true;
}

bool Code(Tables& m, const Token& t, uint32_t& value) {
  if (t.kind != Token::kHex) return false;
  if (t.text.empty() || t.text.size() > 4) {
    m.plain = false;
    return false;
  }
  value = 0;
  for (char c : t.text) value = (value << 8) | static_cast<unsigned char>(c);
  return true;
}

uint32_t Utf16ToCodePoints(const std::string& s, std::vector<uint32_t>& out) {
  const size_t start = out.size();
  if (s.size() == 1) {
    out.push_back(static_cast<unsigned char>(s[0]));
    return 1;
  }
  size_t i = 0;
  while (i + 1 < s.size() && out.size() - start < kMaxUnicodeLength) {
    uint32_t u = (static_cast<unsigned char>(s[i]) << 8) | static_cast<unsigned char>(s[i + 1]);
    i += 2;
    if (u >= 0xD800 && u <= 0xDBFF && i + 1 < s.size()) {
      uint32_t lo = (static_cast<unsigned char>(s[i]) << 8) | static_cast<unsigned char>(s[i + 1]);
      if (lo >= 0xDC00 && lo <= 0xDFFF) {
        u = 0x10000 + ((u - 0xD800) << 10) + (lo - 0xDC00);
        i += 2;
      }
    }
    out.push_back(u);
  }
  return static_cast<uint32_t>(out.size() - start);
}

bool IsMappingBlock(const std::string& kind) {
  return kind == "bfrange" || kind == "bfchar" || kind == "cidchar" || kind == "cidrange";
}

void AddSpace(Tables& m, const std::string& low, const std::string& high) {
  if (low.empty() || low.size() > 4 || low.size() != high.size() || m.spaces.size() >= 256) return;
  Space space{static_cast<uint8_t>(low.size()), {}, {}};
  for (size_t i = 0; i < low.size(); ++i) {
    space.low[i] = static_cast<uint8_t>(low[i]);
    space.high[i] = static_cast<uint8_t>(high[i]);
    if (space.low[i] > space.high[i]) return;
  }
  m.spaces.push_back(space);
}

void ReadBlock(Tables& m, Lexer& lex, const std::string& kind) {
  std::vector<Token> items;
  std::vector<std::vector<std::string>> arrays;
  const std::string end = "end" + kind;
  bool closed = false;
  for (;;) {
    Token t = lex.Next();
    if (t.kind == Token::kEnd) break;
    if (t.kind == Token::kOperator && t.text == end) {
      closed = true;
      break;
    }
    if (t.kind == Token::kOperator && t.text.compare(0, 3, "end") == 0) break;
    if (t.kind == Token::kArrayOpen) {
      std::vector<std::string> values;
      for (;;) {
        Token a = lex.Next();
        if (a.kind == Token::kEnd || a.kind == Token::kArrayClose) break;
        if (a.kind == Token::kHex && values.size() < 65536) values.push_back(a.text);
      }
      t.number = static_cast<double>(arrays.size());
      arrays.push_back(std::move(values));
    }
    items.push_back(std::move(t));
    if (items.size() > 3 * 10000) break;
  }
  if (!closed && IsMappingBlock(kind)) m.plain = false;
  if (kind == "codespacerange") {
    for (size_t i = 0; i + 1 < items.size(); i += 2)
      if (items[i].kind == Token::kHex && items[i + 1].kind == Token::kHex)
        AddSpace(m, items[i].text, items[i + 1].text);
  } else if (kind == "cidrange" || kind == "notdefrange") {
    auto& list = kind == "cidrange" ? m.cids : m.notdefs;
    for (size_t i = 0; i + 2 < items.size(); i += 3) {
      uint32_t lo, hi, cid;
      if (items[i].kind != Token::kHex || items[i + 1].kind != Token::kHex || !Code(m, items[i], lo) ||
          !Code(m, items[i + 1], hi) || !CidValue(items[i + 2], cid) || hi < lo || list.size() >= kMaxEntries)
        continue;
      list.push_back({lo, hi, cid});
    }
  } else if (kind == "cidchar") {
    for (size_t i = 0; i + 1 < items.size(); i += 2) {
      uint32_t code, cid;
      if (!Code(m, items[i], code) || !CidValue(items[i + 1], cid) || m.cids.size() >= kMaxEntries) continue;
      m.cids.push_back({code, code, cid});
    }
  } else if (kind == "bfrange") {
    for (size_t i = 0; i + 2 < items.size(); i += 3) {
      uint32_t lo, hi;
      if (items[i].kind != Token::kHex || items[i + 1].kind != Token::kHex || !Code(m, items[i], lo) ||
          !Code(m, items[i + 1], hi) || hi < lo || m.unicode.size() >= kMaxEntries)
        continue;
      UniRange range{lo, hi, static_cast<uint32_t>(m.strings.size()), 0};
      const size_t points = m.points.size();
      const Token& dst = items[i + 2];
      auto add = [&m](uint32_t length, size_t offset) {
        m.strings.push_back({static_cast<uint32_t>(offset), length});
      };
      if (dst.kind == Token::kHex) {
        add(Utf16ToCodePoints(dst.text, m.points), points);
        range.count = 1;
      } else if (dst.kind == Token::kArrayOpen) {
        const auto& values = arrays[static_cast<size_t>(dst.number)];
        uint64_t count = std::min<uint64_t>(values.size(), uint64_t(hi) - lo + 1);
        if (count == 0) continue;
        for (uint64_t k = 0; k < count; ++k) {
          const size_t at = m.points.size();
          add(Utf16ToCodePoints(values[k], m.points), at);
        }
        range.count = static_cast<uint32_t>(count);
        range.high = lo + static_cast<uint32_t>(count) - 1;
        if (count == 1) add(0, m.points.size()), range.count = 2;
      } else {
        continue;
      }
      if (m.strings[range.first].length == 0) {
        m.plain = false;
        continue;
      }
      m.unicode.push_back(range);
    }
  } else if (kind == "bfchar") {
    for (size_t i = 0; i + 1 < items.size(); i += 2) {
      uint32_t code;
      if (!Code(m, items[i], code) || m.unicode.size() >= kMaxEntries) continue;
      const size_t points = m.points.size();
      uint32_t n = 0;
      if (items[i + 1].kind == Token::kHex) n = Utf16ToCodePoints(items[i + 1].text, m.points);
      else m.plain = false;  // a glyph name: the library looks it up
      if (n == 0) {
        m.plain = false;
        m.points.resize(points);
        continue;
      }
      m.unicode.push_back({code, code, static_cast<uint32_t>(m.strings.size()), 1});
      m.strings.push_back({static_cast<uint32_t>(points), n});
    }
  }
}

Tables Parse(const std::string& text) {
  Tables m;
  Lexer lex(text);
  std::vector<Token> recent;
  for (;;) {
    Token t = lex.Next();
    if (t.kind == Token::kEnd) break;
    if (t.kind != Token::kOperator) {
      recent.push_back(std::move(t));
      if (recent.size() > 8) recent.erase(recent.begin());
      continue;
    }
    const std::string& op = t.text;
    if (op == "def" && recent.size() >= 2) {
      const Token& key = recent[recent.size() - 2];
      const Token& value = recent.back();
      if (key.kind == Token::kName) {
        if (key.text == "CMapName" && value.kind == Token::kName && m.name.empty()) m.name = value.text;
        else if (key.text == "WMode" && value.kind == Token::kNumber) m.wmode = value.number == 1 ? 1 : 0;
        else if (key.text == "Registry" && value.kind == Token::kString) m.registry = value.text;
        else if (key.text == "Ordering" && value.kind == Token::kString) m.ordering = value.text;
      }
    } else if (op == "usecmap") {
      if (recent.size() == 1 && recent.back().kind == Token::kName) m.parent = recent.back().text, ++m.uses;
      else m.plain = false;
    } else if (op.size() > 5 && op.compare(0, 5, "begin") == 0 && op != "begincmap") {
      const std::string kind = op.substr(5);
      if (IsMappingBlock(kind) && (recent.empty() || recent.back().kind != Token::kNumber)) m.plain = false;
      ReadBlock(m, lex, kind);
    }
    recent.clear();
  }
  if (m.uses > 1) m.plain = false;
  // Sorted as the library sorts them once parsed.
  auto by_low = [](const CidRange& a, const CidRange& b) { return a.low < b.low; };
  std::stable_sort(m.cids.begin(), m.cids.end(), by_low);
  std::stable_sort(m.notdefs.begin(), m.notdefs.end(), by_low);
  std::stable_sort(m.unicode.begin(), m.unicode.end(),
                   [](const UniRange& a, const UniRange& b) { return a.low < b.low; });
  return m;
}

void Put(std::string& out, uint32_t v) {
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<char>(v >> (8 * i)));
}
void Put(std::string& out, const std::string& s) {
  Put(out, static_cast<uint32_t>(s.size()));
  out += s;
}
// Seven bits a byte, low bits first, the top bit set on all bytes but the last.
void PutVar(std::string& out, uint64_t v) {
  while (v >= 0x80) out.push_back(static_cast<char>(v | 0x80)), v >>= 7;
  out.push_back(static_cast<char>(v));
}
// A difference, its sign in the lowest bit.
void PutDelta(std::string& out, uint32_t value, uint32_t expected) {
  const int64_t d = int64_t{value} - int64_t{expected};
  PutVar(out, d < 0 ? (uint64_t(-d) << 1) - 1 : uint64_t(d) << 1);
}

std::string Serialize(const Tables& m) {
  std::string out = "KCM2";
  Put(out, static_cast<uint32_t>(m.wmode));
  Put(out, m.name);
  Put(out, m.registry);
  Put(out, m.ordering);
  Put(out, m.parent);
  Put(out, static_cast<uint32_t>(m.spaces.size()));
  for (const Space& s : m.spaces) {
    out.push_back(static_cast<char>(s.bytes));
    out.append(reinterpret_cast<const char*>(s.low), 4);
    out.append(reinterpret_cast<const char*>(s.high), 4);
  }
  // Entries as differences from the one before: most ranges follow on from
  // the last, so most differences take a byte.
  for (const auto* list : {&m.cids, &m.notdefs}) {
    PutVar(out, list->size());
    uint32_t low = 0, cid = 0;
    for (const CidRange& r : *list) {
      PutDelta(out, r.low, low);
      PutVar(out, r.high - r.low);
      PutDelta(out, r.cid, cid);
      low = r.low, cid = r.cid;
    }
  }
  PutVar(out, m.unicode.size());
  uint32_t low = 0, first = 0;
  for (const UniRange& r : m.unicode) {
    PutDelta(out, r.low, low);
    PutVar(out, r.high - r.low);
    PutDelta(out, r.first, first);
    PutVar(out, r.count);
    low = r.low, first = r.first + r.count;
  }
  PutVar(out, m.strings.size());
  uint32_t offset = 0;
  for (const UniString& s : m.strings) {
    PutDelta(out, s.offset, offset);
    PutVar(out, s.length);
    offset = s.offset + s.length;
  }
  PutVar(out, m.points.size());
  uint32_t point = 0;
  for (uint32_t p : m.points) PutDelta(out, p, point), point = p;
  return out;
}

}  // namespace compact

int WriteCMap(PdfWriter& pdf, const std::string& name, const fs::path& path) {
  std::string text = ReadFile(path);
  std::string dict = " /Type /CMap /CMapName " + NameToken(name);
  std::string registry = ValueAfter(text, "/Registry");
  std::string ordering = ValueAfter(text, "/Ordering");
  std::string supplement = ValueAfter(text, "/Supplement");
  if (IsPlainText(registry) && IsPlainText(ordering) && IsPlainText(supplement))
    dict += " /CIDSystemInfo <</Registry (" + registry + ") /Ordering (" + ordering +
            ") /Supplement " + supplement + ">>";
  if (ValueAfter(text, "/WMode") == "1") dict += " /WMode 1";
  size_t use = text.find(" usecmap");
  if (use != std::string::npos) {
    size_t slash = text.rfind('/', use);
    std::string parent = slash == std::string::npos ? "" : text.substr(slash + 1, use - slash - 1);
    if (IsPlainText(parent)) dict += " /UseCMap " + NameToken(parent);
  }
  // The parsed tables when the text is plain, else the text itself.
  const compact::Tables tables = compact::Parse(text);
  if (tables.plain) {
    text = compact::Serialize(tables);
    dict += " /Subtype /KyvTables";
  }
  int num = pdf.Reserve();
  pdf.WriteStream(num, dict + " /Filter /FlateDecode /DL " + std::to_string(text.size()), FlateCompress(text));
  return num;
}

// ---------------------------------------------------------------------------

struct Options {
  fs::path fonts, cmaps, cmyk, pdf, cpp;
};

Options ParseArguments(int argc, char** argv) {
  Options o;
  for (int i = 1; i + 1 < argc; i += 2) {
    std::string key = argv[i];
    fs::path value = argv[i + 1];
    if (key == "--fonts") o.fonts = value;
    else if (key == "--cmaps") o.cmaps = value;
    else if (key == "--cmyk") o.cmyk = value;
    else if (key == "--pdf") o.pdf = value;
    else if (key == "--cpp") o.cpp = value;
    else Fail("unknown option " + key);
  }
  if (o.fonts.empty() || o.cmaps.empty() || o.cmyk.empty() || o.pdf.empty() || o.cpp.empty())
    Fail("usage: kyv_resgen --fonts DIR --cmaps DIR --cmyk FILE --pdf OUT --cpp OUT");
  return o;
}

std::string CppSource(const fs::path& pdf_path, size_t size, size_t profile_offset,
                      size_t profile_size) {
  std::string path = fs::absolute(pdf_path).string();
  if (path.find_first_of("\"\\\n") != std::string::npos)
    Fail("the output path cannot be quoted for the assembler: " + path);
  std::ostringstream out;
  out << "// Generated by kyv_resgen: the built-in resource file, linked into the program.\n"
         "#include \"PDF/KorvaneResources.h\"\n\n"
         "__asm__(\n"
         "    \".pushsection .rodata.kyv_resource_file,\\\"a\\\",@progbits\\n\"\n"
         "    \".balign 16\\n\"\n"
         "    \".globl kyv_resource_file_bytes\\n\"\n"
         "    \".hidden kyv_resource_file_bytes\\n\"\n"
         "    \"kyv_resource_file_bytes:\\n\"\n"
         "    \".incbin \\\""
      << path
      << "\\\"\\n\"\n"
         "    \".byte 0\\n\"\n"
         "    \".popsection\\n\");\n\n"
         "extern \"C\" __attribute__((visibility(\"hidden\"))) const unsigned char "
         "kyv_resource_file_bytes[];\n\n"
         "namespace kyv {\n"
         "namespace PDF {\n\n"
         "const Byte* const gl_builtin_resource_data = kyv_resource_file_bytes;\n"
         "const Int32 gl_builtin_resource_size = "
      << size
      << ";\n"
         "const UInt32 gl_builtin_cmyk_profile_offset = "
      << profile_offset
      << ";\n"
         "const UInt32 gl_builtin_cmyk_profile_size = "
      << profile_size
      << ";\n\n"
         "}  // namespace PDF\n"
         "}  // namespace kyv\n";
  return out.str();
}

int Run(const Options& o) {
  PdfWriter pdf;
  int info = pdf.Reserve();
  pdf.WriteObject(info,
                  "<</Creator (kyv_resgen) /Producer (Korvane) /Title (Korvane resources)>>");

  std::string fonts;
  for (const StandardFont& font : kStandardFonts)
    AppendEntry(fonts, font.name, WriteFont(pdf, font, o.fonts));

  std::string cmaps;
  std::vector<std::string> missing;
  for (const char* name : kCMapNames) {
    std::optional<fs::path> path = FindCMap(o.cmaps, name);
    if (!path) {
      missing.push_back(name);
      continue;
    }
    AppendEntry(cmaps, name, WriteCMap(pdf, name, *path));
  }

  // The scripting implementation is not built yet: an empty program.
  int js = pdf.Reserve();
  pdf.WriteStream(js, kLzmaFilter, LzmaCompress(""));

  std::string profile = ReadFile(o.cmyk);
  int icc = pdf.Reserve();
  pdf.WriteStream(icc, " /N 4 /Alternate /DeviceCMYK", profile);
  size_t profile_offset = pdf.DataOffset(icc);

  std::string trailer = " /F <<";
  trailer += fonts;
  trailer += ">> /C <<";
  trailer += cmaps;
  trailer += ">> /JS <</compiled.js " + Ref(js) + ">> /ICC <</DefaultCMYK " + Ref(icc) +
             ">> /Info " + Ref(info);
  std::string bytes = pdf.Finish(trailer);
  if (bytes.size() > 0x7FFFFFFF) Fail("the resource file is too large");

  WriteFile(o.pdf, bytes);
  WriteFile(o.cpp, CppSource(o.pdf, bytes.size(), profile_offset, profile.size()));

  std::printf("kyv_resgen: %zu bytes, %zu fonts, %zu CMaps", bytes.size(),
              std::size(kStandardFonts), std::size(kCMapNames) - missing.size());
  if (!missing.empty()) {
    std::printf(" (not installed:");
    for (const auto& m : missing) std::printf(" %s", m.c_str());
    std::printf(")");
  }
  std::printf("\n");
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  try {
    return Run(ParseArguments(argc, argv));
  } catch (const std::exception& e) {
    std::fprintf(stderr, "kyv_resgen: %s\n", e.what());
    return 1;
  }
}
