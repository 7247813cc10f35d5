/*
 * Reads a text input to its end, decodes it to UTF-8 and fills a flow document with paragraphs and
 * runs, taking fonts, page size and margins from the conversion options. The options reader checks
 * types and replaces unfit values with defaults, while the converter checks ranges. Construction
 * converts nothing: the first request for the initial, complete or remaining document does it all,
 * and a completion flag prevents a second pass. The raw getter never starts the conversion. The
 * converter keeps only a pointer to the options reader, which in turn points to the option set, so
 * both must outlive its use.
 */
#include "Layout/FlowDocument/impl/Text2FlowConverter.h"

#include <algorithm>
#include <cmath>

#include "Common/Exception.h"
#include "Common/Options/KeyValuePair.h"
#include "Common/Options/OptionsBase.h"
#include "Common/UnicodeUtils.h"
#include "Filters/Filter.h"
#include "Layout/FlowDocument/ConversionRunInfo.h"
#include "Layout/FlowDocument/FlowModel.h"
#include "Layout/FlowDocument/SimpleParagraphStyle.h"
#include "Layout/FlowDocument/impl/PaginationDescription.h"
#include "Layout/FlowDocument/TextUtf8.h"

namespace kyv {
namespace Layout {

namespace {

// The numeric keys of the text conversion with their defaults.
struct NumberKey {
  const char* key;
  double fallback;
};
// These defaults serve the early type check and its warnings. ApplyPageOptions and ConvertText
// pass their own literals, so a changed default has to be changed in both places.
const NumberKey kNumberKeys[] = {{"BytesPerBite", 2048}, {"FontSize", 12},    {"LineHeightMultiplier", 1.15},
                                 {"MarginBottom", 1.25}, {"MarginLeft", 1.25}, {"MarginRight", 1.25},
                                 {"MarginTop", 1.25},    {"PageHeight", 11},   {"PageWidth", 8.5}};

std::string NumberText(double v) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%g", v);
  return buf;
}


// Tests for the bit pattern 10xxxxxx: 0x82 masks to 0x80 and matches, while the lead byte 0xC3
// masks to 0xC0 and does not.
bool IsContinuation(UInt8 b) { return (b & 0xC0) == 0x80; }

}  // namespace

// ---- Options ----

Text2PDFOptions::Text2PDFOptions(OptionsBase& options, ConversionRunInfo* run_info)
    : m_options(&options), m_run_info(run_info) {
  // The key names are copied once, so HasKey does not see a key added to the option set later.
  const FlexVector<StringRef> keys = options.GetKeys();
  for (UInt32 i = 0; i < keys.Size(); ++i) m_keys.push_back(keys[static_cast<Int32>(i)].ToStdString());
  std::sort(m_keys.begin(), m_keys.end());
  // Every key the text conversion knows is read once now, so that a wrong
  // type is reported before the layout starts.
  for (const NumberKey& k : kNumberKeys) GetNumber(StringRef(k.key), k.fallback);
  GetString(StringRef("FontFace"), StringRef("Arial"));
  GetBool(StringRef("UseSourceCodeFormatting"), false);
}

Text2PDFOptions::~Text2PDFOptions() = default;

bool Text2PDFOptions::HasKey(StringRef key) const {
  const std::string k = key.ToStdString();
  return std::find(m_keys.begin(), m_keys.end(), k) != m_keys.end();
}

void Text2PDFOptions::AddWarning(std::string text) {
  if (std::find(m_warnings.begin(), m_warnings.end(), text) != m_warnings.end()) return;
  // Only warnings raised while run information is set are passed on; earlier ones stay in
  // m_warnings and are not sent again by SetRunInfo.
  if (m_run_info != nullptr) m_run_info->AddWarning(text);
  m_warnings.push_back(std::move(text));
}

void Text2PDFOptions::Warn(StringRef key, const char* expected, const std::string& fallback) {
  const std::string k = key.ToStdString();
  // Repeats are dropped by key, not by text, so the first read decides which default the warning
  // names.
  if (std::find(m_warned.begin(), m_warned.end(), k) != m_warned.end()) return;
  m_warned.push_back(k);
  AddWarning("Option \"" + k + "\" is not " + expected + "; the default " + fallback + " is used");
}

double Text2PDFOptions::GetNumber(StringRef key, double fallback) {
  if (!HasKey(key)) return fallback;
  KeyValuePair v;
  m_options->GetValue(key, v);
  // Only the type is checked here; a negative or huge number is returned as it is, and the callers
  // test its range.
  if (!v.IsNumber()) {
    Warn(key, "a number", NumberText(fallback));
    return fallback;
  }
  return v.GetDouble();
}

std::string Text2PDFOptions::GetString(StringRef key, StringRef fallback) {
  if (!HasKey(key)) return fallback.ToStdString();
  KeyValuePair v;
  m_options->GetValue(key, v);
  if (!v.IsString()) {
    std::string shown(1, '"');
    shown += fallback.ToStdString();
    shown += '"';
    Warn(key, "a string", shown);
    return fallback.ToStdString();
  }
  return v.GetString().ToStdString();
}

bool Text2PDFOptions::GetBool(StringRef key, bool fallback) {
  if (!HasKey(key)) return fallback;
  KeyValuePair v;
  m_options->GetValue(key, v);
  if (!v.IsBool()) {
    Warn(key, "a boolean", fallback ? "true" : "false");
    return fallback;
  }
  return v.GetBool();
}

// ---- The provider ----

Text2FlowConverter::Text2FlowConverter(Text2PDFOptions& options, std::unique_ptr<Filters::Filter> input,
                                       Int32 encoding, bool source_code)
    : m_encoding(encoding), m_options(&options), m_source_code(source_code), m_input(std::move(input)) {
  // Refused before the document is created. The input has already moved into its member, so the
  // throw releases it.
  if (m_encoding == Common::UTFEncodingDetector::eUnknown)
    throw Common::Exception("m_ecoding != Common::UTFEncodingDetector::eUnknown", __LINE__,
                            "Layout/FlowDocument/impl/Text2FlowConverter",
                            "kyv::Layout::Text2FlowConverter::Text2FlowConverter", "Unknown encoding");
  m_doc = std::make_unique<SimpleFlowDocument>();
  m_description = std::make_unique<PaginationDescription>();
}

Text2FlowConverter::~Text2FlowConverter() {
  // The document goes last. Spelling out the order keeps it independent of how the members are
  // declared.
  m_input.reset();
  m_description.reset();
  m_doc.reset();
}

SimpleFlowDocument* Text2FlowConverter::GetCompleteFlowDoc() {
  // On a first call the conversion applies the page options a second time. This does no harm, as
  // the same values are set and AddWarning drops repeated texts.
  ApplyPageOptions();
  return GetInitialFlowDoc();
}

SimpleFlowDocument* Text2FlowConverter::GetInitialFlowDoc() {
  if (!m_complete) GetRemainingFlowDoc();
  return m_doc.get();
}

SimpleFlowDocument* Text2FlowConverter::GetRawFlowDoc() { return m_doc.get(); }

PaginationDescription* Text2FlowConverter::GetPaginationDescription() { return m_description.get(); }

void Text2FlowConverter::GetRemainingFlowDoc() {
  if (m_complete) return;
  ConvertText();
  // Set only once ConvertText has returned: if it throws, IsComplete stays false and the input is
  // kept.
  m_complete = true;
  // The runs hold their own copies: the input is not read again.
  m_input.reset();
}

void Text2FlowConverter::ApplyPageOptions() {
  if (!m_description) return;
  Text2PDFOptions& o = *m_options;
  double width = o.GetNumber(StringRef("PageWidth"), 8.5);
  double height = o.GetNumber(StringRef("PageHeight"), 11);
  double left = o.GetNumber(StringRef("MarginLeft"), 1.25);
  double top = o.GetNumber(StringRef("MarginTop"), 1.25);
  double right = o.GetNumber(StringRef("MarginRight"), 1.25);
  double bottom = o.GetNumber(StringRef("MarginBottom"), 1.25);
  // A page the paginator cannot fill (no size, or margins that leave no
  // room) would only end in a failed run: the defaults stand in.
  constexpr double kMaxInches = 200;
  // The tests are negated so that a NaN fails them too. One bad dimension replaces both, so 0 by
  // 14 becomes 8.5 by 11.
  if (!(width > 0 && width <= kMaxInches) || !(height > 0 && height <= kMaxInches)) {
    width = 8.5;
    height = 11;
    o.AddWarning("The page size is not usable; 8.5 by 11 inches is used");
  }
  const bool margins_ok = left >= 0 && top >= 0 && right >= 0 && bottom >= 0 && left + right < width &&
                          top + bottom < height;
  if (!margins_ok) {
    // A quarter of the shorter side leaves at least half of each dimension free. On a page 2
    // inches wide and 11 high, margins of 1.25 do not fit and become 0.5.
    left = top = right = bottom = std::min(1.25, std::min(width, height) / 4);
    o.AddWarning("The margins leave no room on the page; margins of " + NumberText(left) + " inches are used");
  }
  SimpleSectionDescription& d = m_description->GetDefaultSectionDescription();
  // Inches become points at 72 to the inch: 8.5 by 11 gives 612 by 792, and a margin of 1.25 gives
  // 90.
  d.SetPageSize(width * 72, height * 72);
  d.SetMargins(left * 72, top * 72, right * 72, bottom * 72);
}

std::string Text2FlowConverter::DecodeToUtf8(const UInt8* data, size_t size, Int32 encoding) {
  std::string out;
  using D = Common::UTFEncodingDetector;
  // The range tests need the detector's values of each family to lie together between the two
  // ends. An encoding in neither range is decoded as UTF-8.
  const bool utf16 = encoding >= D::eUTF16LEBOM && encoding <= D::eUTF16BE;
  const bool utf32 = encoding >= D::eUTF32LEBOM && encoding <= D::eUTF32BE;
  const bool big = encoding == D::eUTF16BEBOM || encoding == D::eUTF16BE || encoding == D::eUTF32BEBOM ||
                   encoding == D::eUTF32BE;
  if (utf16) {
    // A two-byte unit can need three bytes in UTF-8, hence half as much again.
    out.reserve(size + size / 2);
    // An odd last byte is dropped, as are up to three left over in the UTF-32 branch.
    const size_t units = size / 2;
    auto unit = [&](size_t i) -> UInt32 {
      return big ? (UInt32(data[2 * i]) << 8) | data[2 * i + 1] : (UInt32(data[2 * i + 1]) << 8) | data[2 * i];
    };
    for (size_t i = 0; i < units; ++i) {
      UInt32 u = unit(i);
      if (u >= 0xD800 && u <= 0xDBFF && i + 1 < units) {
        const UInt32 lo = unit(i + 1);
        if (lo >= 0xDC00 && lo <= 0xDFFF) {
          // Joins a surrogate pair: D83D DE00 gives 0x10000 + 0xF400 + 0x200 = 0x1F600. The extra
          // ++i steps over the low half.
          u = 0x10000 + ((u - 0xD800) << 10) + (lo - 0xDC00);
          ++i;
        }
      }
      Utf8Append(out, u);
    }
  } else if (utf32) {
    out.reserve(size);
    const size_t units = size / 4;
    for (size_t i = 0; i < units; ++i) {
      const UInt8* b = data + 4 * i;
      const UInt32 u = big ? (UInt32(b[0]) << 24) | (UInt32(b[1]) << 16) | (UInt32(b[2]) << 8) | b[3]
                           : (UInt32(b[3]) << 24) | (UInt32(b[2]) << 16) | (UInt32(b[1]) << 8) | b[0];
      Utf8Append(out, u);
    }
  } else {
    // Bytes that are no UTF-8 (a byte-order mark over Latin-1 text, say)
    // become U+FFFD, so that every run holds valid text.
    out.reserve(size);
    size_t i = 0;
    while (i < size) {
      const UInt8 b = data[i];
      if (b < 0x80) {
        out += static_cast<char>(b);
        ++i;
        continue;
      }
      size_t len = 0;
      UInt32 cp = 0;
      // The lead byte sets the length and gives its payload bits. C0, C1, stray continuation bytes
      // and F5 upwards match no case and leave len at 0, which marks them invalid.
      if (b >= 0xC2 && b <= 0xDF) len = 2, cp = b & 0x1F;
      else if (b >= 0xE0 && b <= 0xEF) len = 3, cp = b & 0x0F;
      else if (b >= 0xF0 && b <= 0xF4) len = 4, cp = b & 0x07;
      // A sequence cut off by the end of the data fails here, before the loop could read past it.
      bool ok = len != 0 && i + len <= size;
      for (size_t k = 1; ok && k < len; ++k) {
        if (!IsContinuation(data[i + k])) ok = false;
        else cp = (cp << 6) | (data[i + k] & 0x3F);
      }
      // Refuses overlong forms, surrogates and values above 10FFFF: E0 80 80 decodes to 0 and ED
      // A0 80 to D800. Two-byte forms need no test, since C2 already starts at 0x80.
      if (ok && ((len == 3 && (cp < 0x800 || (cp >= 0xD800 && cp <= 0xDFFF))) ||
                 (len == 4 && (cp < 0x10000 || cp > 0x10FFFF))))
        ok = false;
      if (ok) {
        out.append(reinterpret_cast<const char*>(data + i), len);
        i += len;
      } else {
        Utf8Append(out, 0xFFFD);
        // Moves on by one byte only, so that a valid character right after a broken one is kept:
        // E2 82 41 gives two U+FFFD and then "A".
        ++i;
      }
    }
  }
  return out;
}

std::vector<StringRef> Text2FlowConverter::SplitLines(StringRef text) {
  std::vector<StringRef> lines;
  const char* s = text.Data();
  size_t n = text.Size();
  size_t pos = 0;
  // The body runs once even for empty text, which gives the single empty line. "a\r\n\nb" gives
  // "a", an empty line and "b"; "a\n" gives only "a".
  do {
    size_t end = pos;
    while (end < n && s[end] != '\r' && s[end] != '\n') ++end;
    lines.emplace_back(s + pos, static_cast<UInt32>(end - pos));
    if (end >= n) break;
    pos = end + ((s[end] == '\r' && end + 1 < n && s[end + 1] == '\n') ? 2 : 1);
  } while (pos < n);
  return lines;
}

std::vector<StringRef> Text2FlowConverter::SplitRuns(StringRef line) {
  std::vector<StringRef> runs;
  const UInt8* s = reinterpret_cast<const UInt8*>(line.Data());
  const size_t n = line.Size();
  size_t seg_start = 0;
  // An empty line yields no runs. Only a space ends a word, and each further space counts as a
  // word of its own, so "a  b" has three; a tab stays inside its word.
  while (seg_start < n) {
    // The segment: up to kWordsPerSegment words, each ending after its space.
    size_t seg_end = seg_start;
    UInt32 words = 0;
    while (seg_end < n && words < kWordsPerSegment) {
      while (seg_end < n && s[seg_end] != ' ') ++seg_end;
      if (seg_end < n) ++seg_end;
      ++words;
    }
    size_t pos = seg_start;
    while (pos < seg_end) {
      size_t cut = seg_end;
      if (seg_end - pos > kMaxRunBytes) {
        // A segment of 2500 ASCII bytes becomes runs of 1000, 1000 and 500. If a three-byte
        // character starts at offset 999, the cut moves back from 1000 to 999.
        cut = pos + kMaxRunBytes;
        // Never inside a character: back to the byte that starts it.
        while (cut > pos && IsContinuation(s[cut])) --cut;
        // With nothing but continuation bytes back to pos, the rest of the segment is taken whole,
        // over the limit, so that the loop still advances.
        if (cut == pos) cut = seg_end;
      }
      runs.emplace_back(line.Data() + pos, static_cast<UInt32>(cut - pos));
      pos = cut;
    }
    seg_start = seg_end;
  }
  return runs;
}

void Text2FlowConverter::ConvertText() {
  ApplyPageOptions();
  Text2PDFOptions& o = *m_options;
  iParagraphStyle& style = *m_doc->GetDefaultParagraphStyle();
  double line_height = o.GetNumber(StringRef("LineHeightMultiplier"), 1.15);
  // Unlike an unusable page size, a line height or font size out of range is replaced without a
  // warning.
  if (!(line_height > 0 && line_height <= 100)) line_height = 1.15;
  double font_size = o.GetNumber(StringRef("FontSize"), 12);
  if (!(font_size > 0 && font_size <= 1638)) font_size = 12;
  style.SetLineHeightMultiple(line_height);
  style.SetFontSize(font_size);
  style.SetDiscretionaryLigatures(true);
  style.SetKerning(true);
  style.SetContextualLigatures(true);
  style.SetStandardLigatures(true);
  style.SetHistoricalLigatures(true);
  style.SetContextualAlternates(true);
  // Source code formatting fixes the font, so the FontFace option has no effect in this branch.
  if (m_source_code) {
    style.SetFontFace(StringRef("Consolas"));
    style.SetSpacesPerTab(4);
    style.SetLineBreakingRule(3);
  } else {
    style.SetFontFace(StringRef(o.GetString(StringRef("FontFace"), StringRef("Arial"))));
  }

  std::vector<UInt8> raw;
  if (m_input) {
    std::unique_ptr<Filters::Filter> it = m_input->CreateInputIterator();
    // Without an iterator the input itself is read and consumed.
    Filters::Filter& f = it ? *it : *m_input;
    for (;;) {
      const UInt32 n = f.Size();
      if (n == 0) break;
      // Checked before the chunk is added, so the buffer never grows past the limit.
      if (raw.size() + n > kMaxTextBytes)
        throw Common::Exception("size <= kMaxTextBytes", __LINE__, "Layout/FlowDocument/impl/Text2FlowConverter",
                                "kyv::Layout::Text2FlowConverter::ConvertText",
                                "The text is larger than %llu bytes", static_cast<unsigned long long>(kMaxTextBytes));
      raw.insert(raw.end(), f.Begin(), f.Begin() + n);
      f.Consume(n);
    }
  }
  std::string text = DecodeToUtf8(raw.data(), raw.size(), m_encoding);
  // The swap gives the buffer's memory back before the paragraphs are built; clear() would keep
  // its capacity.
  std::vector<UInt8>().swap(raw);
  // A byte-order mark tells the encoding; it is no text to show.
  size_t skip = 0;
  // Tested after decoding, so a leading mark from UTF-16 or UTF-32 input is caught as well, being
  // EF BB BF by now.
  if (text.size() >= 3 && static_cast<UInt8>(text[0]) == 0xEF && static_cast<UInt8>(text[1]) == 0xBB &&
      static_cast<UInt8>(text[2]) == 0xBF)
    skip = 3;
  // The size fits 32 bits: at most 512 MiB is read, and decoding at worst triples it, when single
  // bad bytes each become a three-byte U+FFFD.
  const StringRef body(text.data() + skip, static_cast<UInt32>(text.size() - skip));
  DocumentSection& section = *m_doc->GetCurrentSection();
  // Empty input still gives one paragraph, without runs, because SplitLines returns at least one
  // line.
  for (const StringRef& line : SplitLines(body)) {
    SimpleParagraph* p = section.AddParagraph();
    for (const StringRef& run : SplitRuns(line)) p->AddTextRun(run);
  }
}

}  // namespace Layout
}  // namespace kyv
