/*
 * Rebuilds one PDF object tree from its XML spelling by keeping a stack of half-built objects. A
 * start element pushes the object that the factory for its tag makes, text gathers in a shared
 * buffer, and an end element pops the object and attaches it to the one below. The outermost
 * object stays on the stack, and Process hands it over once parsing ends. A DATA element instead
 * turns the dictionary below it into an indirect stream of the document. ReadCustomAppearance runs
 * the chain from Base64 text to finished object.
 */
#include "FDF/CustomApParser.h"

#include <cerrno>
#include <cctype>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>

#include "Common/Base64.h"
#include "Common/Exception.h"
#include "Filters/ASCIIHexDecode.h"
#include "Filters/ExtBufInputFilter.h"
#include "Filters/FilterReader.h"
#include "Filters/FlateEncode.h"
#include "SDF/Array.h"
#include "SDF/Bool.h"
#include "SDF/Dict.h"
#include "SDF/Indirect.h"
#include "SDF/Name.h"
#include "SDF/Null.h"
#include "SDF/Number.h"
#include "SDF/SDFDoc.h"
#include "SDF/Str.h"
#include "SDF/StreamDataWriter.h"

namespace kyv {
namespace FDF {

namespace {

constexpr char kSource[] = "FDF/CustomApParser";

bool IsXmlSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

std::string WithoutWhitespace(const std::string& text) {
  std::string out;
  out.reserve(text.size());
  for (char c : text)
    if (!std::isspace(static_cast<unsigned char>(c))) out.push_back(c);
  return out;
}

// Decimal integer with leading blanks and a sign; text after the digits is
// ignored. Errors are of the common family so that only the appearance that
// holds them is dropped.
double ReadInt(const char* text) {
  // Null text becomes an empty string, which has no digits and so takes the same error path as
  // words do.
  const char* p = text ? text : "";
  // strtoll sets errno on failure but does not clear it on success, so a stale ERANGE would reject
  // a good number.
  errno = 0;
  char* end = nullptr;
  const long long v = std::strtoll(p, &end, 10);
  if (end == p)
    throw Common::Exception("false", __LINE__, kSource, "kyv::FDF::CustomApParser::SetNewElement",
                            "%s", "invalid stoi argument");
  // long long is wider than Int32, so the bounds need their own test: "12abc" gives 12, while
  // "3000000000" parses without ERANGE and is still refused.
  if (errno == ERANGE || v < std::numeric_limits<Int32>::min() ||
      v > std::numeric_limits<Int32>::max())
    throw Common::Exception("false", __LINE__, kSource, "kyv::FDF::CustomApParser::SetNewElement",
                            "%s", "stoi argument out of range");
  return double(v);
}

double ReadFixed(const char* text) {
  const char* p = text ? text : "";
  errno = 0;
  char* end = nullptr;
  const double v = std::strtod(p, &end);
  if (end == p)
    throw Common::Exception("false", __LINE__, kSource, "kyv::FDF::CustomApParser::SetNewElement",
                            "%s", "invalid stod argument");
  // strtod accepts the words "inf" and "nan" without setting errno, so the isfinite test is what
  // refuses them.
  if (errno == ERANGE || !std::isfinite(v))
    throw Common::Exception("false", __LINE__, kSource, "kyv::FDF::CustomApParser::SetNewElement",
                            "%s", "stod argument out of range");
  return v;
}

const char* RequireVal(const char* val) {
  if (!val)
    throw Common::Exception("val", __LINE__, kSource, "kyv::FDF::CustomApParser::SetNewElement",
                            "%s", "Missing VAL attribute in custom AP object");
  return val;
}

// Stops at the first character that is not a hex digit, so callers strip white space first. An odd
// last digit is taken as the high half of a byte: "4A4" gives 0x4A and 0x40.
std::string HexBytes(const std::string& hex) {
  std::string out;
  int high = -1;
  for (char c : hex) {
    int v = -1;
    if (c >= '0' && c <= '9') v = c - '0';
    else if (c >= 'a' && c <= 'f') v = c - 'a' + 10;
    else if (c >= 'A' && c <= 'F') v = c - 'A' + 10;
    if (v < 0) break;
    if (high < 0) {
      high = v;
    } else {
      out.push_back(char(high * 16 + v));
      high = -1;
    }
  }
  if (high >= 0) out.push_back(char(high * 16));
  return out;
}

}  // namespace

// CreateStream puts an indirect stream into a stack entry, so clearing the stack, also when an
// exception unwinds it, must leave such entries alone.
void DirectObjDeleter::operator()(SDF::Obj* obj) const {
  if (obj && !obj->IsIndirect()) delete obj;
}

CustomApParser::CustomApParser(Filters::FilterReader* reader, SDF::SDFDoc* doc)
    : XMLParser(reader, false), m_doc(doc) {
  m_factories["DICT"] = [](const char*) -> SDF::Obj* { return new SDF::Dict(); };
  // A stream starts as a plain dictionary that collects its entries; CreateStream replaces it when
  // the DATA child ends.
  m_factories["STREAM"] = [](const char*) -> SDF::Obj* { return new SDF::Dict(); };
  m_factories["ARRAY"] = [](const char*) -> SDF::Obj* { return new SDF::Array(); };
  m_factories["NAME"] = [](const char* v) -> SDF::Obj* { return new SDF::Name(RequireVal(v)); };
  m_factories["INT"] = [](const char* v) -> SDF::Obj* {
    return new SDF::Number(ReadInt(RequireVal(v)));
  };
  m_factories["FIXED"] = [](const char* v) -> SDF::Obj* {
    return new SDF::Number(ReadFixed(RequireVal(v)));
  };
  m_factories["BOOL"] = [](const char* v) -> SDF::Obj* {
    return new SDF::Bool(std::string(RequireVal(v)) == "true");
  };
  // The value comes from the element's text, so the string stays empty until HandleEndElement
  // fills it in.
  m_factories["STRING"] = [](const char*) -> SDF::Obj* { return new SDF::Str(""); };
  // The Null only keeps the stack balanced. The flag tells HandleEndElement that the buffered text
  // is stream data.
  m_factories["DATA"] = [this](const char*) -> SDF::Obj* {
    m_reading_data = true;
    return new SDF::Null();
  };
  m_factories["NULL"] = [](const char*) -> SDF::Obj* { return new SDF::Null(); };
}

CustomApParser::~CustomApParser() = default;

void CustomApParser::HandleStartElement(const char* name, const char** attributes) {
  auto it = m_factories.find(name);
  if (it == m_factories.end())
    throw Common::Exception("i != m_factories.end()", __LINE__, kSource,
                            "kyv::FDF::CustomApParser::SetNewElement", "%s",
                            "Unknown SDF element or corrupt custom AP object");
  // The attribute list alternates names and values and ends with a null name, hence the step of
  // two in the loop.
  const char* val = nullptr;
  std::string key;
  for (int i = 0; attributes && attributes[i]; i += 2) {
    const std::string attr = attributes[i];
    if (attr == "VAL") {
      val = attributes[i + 1];
    } else if (attr == "KEY") {
      key = attributes[i + 1];
    } else if (attr == "ENCODING" || attr == "encoding") {
      m_ascii = std::string(attributes[i + 1]) == "ASCII";
    } else if (attr == "MODE") {
      m_filtered = std::string(attributes[i + 1]) == "FILTERED";
    }
  }
  if (std::strcmp(name, "STRING") == 0) {
    // The object writer spells strings that are not plain text as hex.
    const char* enc = nullptr;
    for (int i = 0; attributes && attributes[i]; i += 2)
      if (std::strcmp(attributes[i], "ENCODING") == 0 || std::strcmp(attributes[i], "encoding") == 0)
        enc = attributes[i + 1];
    // Worked out afresh for each STRING, so a hex string does not affect a plain one that follows
    // it.
    m_string_hex = enc && std::strcmp(enc, "HEX") == 0;
  }
  // The object has an owner before the stack grows, so a failing emplace_back does not leak it. If
  // the factory throws, nothing has been pushed.
  OwnedObj obj(it->second(val));
  m_curObj.emplace_back(std::move(key), std::move(obj));
  m_last_was_text = false;
}

void CustomApParser::HandleCharacterData(const char* text, Int32 length) {
  const std::string chunk(text, size_t(length));
  bool blank = true, newline = false;
  for (char c : chunk) {
    if (!IsXmlSpace(c)) blank = false;
    if (c == '\n' || c == '\r') newline = true;
  }
  // The chunks "ab", "\n", "  ", "cd" give "ab\ncd": the first blank chunk adds the line feed and
  // clears m_last_was_text, so the indentation after it adds nothing.
  if (blank) {
    // Line structure survives as single line feeds; indentation does not.
    if (newline && m_last_was_text && !m_buffer.empty() && m_buffer.back() != '\n')
      m_buffer.push_back('\n');
    m_last_was_text = false;
    return;
  }
  // The limit also keeps the later casts of the buffer size to UInt32 free of loss.
  if (m_buffer.size() + chunk.size() > (size_t(256) << 20))
    throw Common::Exception("size <= 256 MiB", __LINE__, kSource,
                            "kyv::FDF::CustomApParser::HandleCharacterData", "%s",
                            "Custom appearance data too large");
  m_buffer += chunk;
  m_last_was_text = true;
}

void CustomApParser::HandleEndElement(const char*) {
  m_last_was_text = false;
  if (m_curObj.size() <= 1) return;  // the outermost element stays as the result
  auto entry = std::move(m_curObj.back());
  m_curObj.pop_back();
  // The DATA placeholder is already popped here, so CreateStream finds the enclosing dictionary on
  // top of the stack.
  if (m_reading_data) {
    CreateStream();
    m_reading_data = false;
    return;  // the placeholder goes with `entry`
  }
  if (entry.second->IsString() && !m_buffer.empty()) {
    if (m_string_hex) m_buffer = HexBytes(WithoutWhitespace(m_buffer));
    entry.second->SetString(UString(StringRef(m_buffer)));
    m_buffer.clear();
  }
  // The entry gives up the child only after the parent has taken it, so the child has an owner
  // throughout. The key counts for dictionaries and is ignored for arrays.
  SDF::Obj* parent = m_curObj.back().second.get();
  SDF::Obj* child = entry.second.get();
  if (parent->IsDict()) {
    parent->Put(SDF::Name(entry.first.c_str()), child);
  } else {
    parent->PushBack(child);
  }
  (void)entry.second.release();
}

void CustomApParser::CreateStream() {
  OwnedObj& holder = m_curObj.back().second;
  if (!holder || !holder->IsDict() || holder->IsIndirect())
    throw Common::Exception("streamPlaceholder->IsDict()", __LINE__, kSource,
                            "kyv::FDF::CustomApParser::createStream", "%s",
                            "Invalid custom AP: no dict inside the stream");
  std::unique_ptr<SDF::Dict> dict(static_cast<SDF::Dict*>(holder.release()));
  // The filter is looked up when DATA ends, so a Filter entry has to come before DATA to be
  // handled here. It is cloned because the entry itself is erased next.
  SDF::Obj* given_filter = dict->FindObj("Filter");
  OwnedObj kept_filter(given_filter ? given_filter->Clone() : nullptr);
  dict->Erase("Filter");
  SDF::Indirect* stream = nullptr;
  if (!m_ascii) {
    const std::string hex = WithoutWhitespace(m_buffer);
    auto input = std::make_unique<Filters::ExtBufInputFilter>(hex.data(), UInt32(hex.size()));
    Filters::ASCIIHexDecode decoder(std::move(input), 256);
    Filters::FilterReader reader(&decoder);
    stream = SDF::StreamDataWriter::CreateIndirectHelper(*m_doc, &reader, nullptr, 0, nullptr,
                                                         dict.release(), nullptr);
    // Hex data still has its original encoding once the digits are decoded, so the original filter
    // goes back unchanged.
    if (kept_filter) stream->Put("Filter", kept_filter.release());
  } else {
    auto encoder = std::make_unique<Filters::FlateEncode>(nullptr, -1, 4096, false, false);
    stream = SDF::StreamDataWriter::CreateIndirectHelper(*m_doc, nullptr, m_buffer.data(),
                                                         UInt32(m_buffer.size()),
                                                         std::move(encoder), dict.release(), nullptr);
    // The bytes are Flate-compressed here, so FlateDecode comes first. Data
    // written decoded (MODE FILTERED) no longer has the filter it names.
    if (kept_filter && !m_filtered) {
      // Readers undo filters in array order. A kept ASCII85Decode gives [FlateDecode
      // ASCII85Decode], and a kept array [A B] gives [FlateDecode A B].
      auto* filters = new SDF::Array();
      filters->PushBackName("FlateDecode");
      if (kept_filter->IsArray()) {
        for (int i = 0; i < kept_filter->Size(); ++i) filters->PushBack(kept_filter->GetAt(i)->Clone());
      } else {
        filters->PushBack(kept_filter->Clone());
      }
      stream->Put("Filter", filters);
    } else if (m_filtered) {
      // These parameters describe the filter that was dropped and would otherwise be applied to
      // FlateDecode.
      stream->Erase("DecodeParms");
    }
  }
  m_curObj.back().second.reset(stream);
  m_buffer.clear();
}

OwnedObj CustomApParser::Process() {
  ParseToEnd();
  // Zero objects means that no element was read; a complete document leaves just its outermost
  // object.
  if (m_curObj.size() != 1)
    throw Common::Exception("m_curObj.size() == 1", __LINE__, kSource,
                            "kyv::FDF::CustomApParser::Process",
                            "Custom appearance parser logic error: %d objects left on the stack",
                            int(m_curObj.size()));
  return std::move(m_curObj.back().second);
}

SDF::Obj* ReadCustomAppearance(const std::string& base64_text, SDF::SDFDoc* doc) {
  const std::string xml = Base64Decode(WithoutWhitespace(base64_text));
  Filters::ExtBufInputFilter input(xml.data(), UInt32(xml.size()));
  Filters::FilterReader reader(&input);
  CustomApParser parser(&reader, doc);
  // The caller gets a bare pointer and has to attach the object to something or destroy it.
  return parser.Process().release();
}

}  // namespace FDF
}  // namespace kyv
