// The XML form of objects.
#include <cmath>
#include <cstdio>
#include <limits>
#include <string>

#include "Common/Exception.h"
#include "Filters/ExtBufInputFilter.h"
#include "Filters/Filter.h"
#include "Filters/FilterReader.h"
#include "Filters/XMLWriter.h"
#include "SDF/Dict.h"
#include "SDF/Name.h"
#include "SDF/Obj.h"
#include "SDF/Stream.h"

namespace kyv {
namespace SDF {

namespace {

constexpr size_t kMaxXmlNesting = 1000;
// References are written in place wherever they are met, so a graph whose
// parts are shared (pages that refer to their parent, which lists them all)
// can ask for exponentially many elements. One outermost call writes at most
// this many; a stream counts as kStreamWeight elements for its data.
constexpr UInt64 kMaxXmlElements = 200000;
constexpr UInt64 kStreamWeight = 100;
thread_local UInt64 t_xml_elements = 0;

void CountXmlElements(UInt64 n) {
  t_xml_elements += n;
  if (t_xml_elements > kMaxXmlElements) {
    KYV_THROW("elements <= 200000", "The XML form of the object is too large");
  }
}
constexpr UInt32 kMaxPlainWindow = 4095;

bool IsPlainByte(UChar c) {
  if (c == '\t' || c == '\n' || c == '\r') return true;
  if (c < 0x20 || c >= 0x7F) return false;
  return c != '"' && c != '&' && c != '<' && c != '>';
}

bool IsPlain(const UChar* p, UInt32 n) {
  if (n > kMaxPlainWindow) return false;
  for (UInt32 i = 0; i < n; ++i)
    if (!IsPlainByte(p[i])) return false;
  return true;
}

// Integral when it equals its truncation to 32 bits, within 2^-52 of the
// larger magnitude; values outside the 32-bit range never are.
bool IsIntegral32(double v, Int32& out) {
  if (!(v >= -2147483648.0 && v <= 2147483647.0)) return false;
  const Int32 t = static_cast<Int32>(v);
  const double larger = std::max(std::fabs(v), std::fabs(double(t)));
  if (std::fabs(v - t) > larger * std::ldexp(1.0, -52)) return false;
  out = t;
  return true;
}

// Keeps a container in the visited set while its element is written.
class PathGuard {
public:
  PathGuard(std::set<const Obj*>& visited, const Obj* obj) : m_visited(visited), mp_obj(obj) {
    m_visited.insert(obj);
  }
  ~PathGuard() { m_visited.erase(mp_obj); }
  PathGuard(const PathGuard&) = delete;
  PathGuard& operator=(const PathGuard&) = delete;

private:
  std::set<const Obj*>& m_visited;
  const Obj* mp_obj;
};

void WriteEntries(Filters::XMLWriter& xml, const Obj* dict, std::set<const Obj*>& visited) {
  for (auto it = dict->DictBegin(); it != dict->DictEnd(); ++it)
    it->second->WriteXFDF(xml, it->first->GetName(), visited);
}

void WriteStreamData(Filters::XMLWriter& xml, const Obj* stream) {
  std::unique_ptr<Filters::Filter> decoded;
  try {
    decoded = stream->GetDecodedStream();
    Filters::FilterReader reader(decoded.get());
    reader.Peek();  // fills the first window
    const UInt32 n = reader.BytesInWindow();
    const UChar* window = n ? reinterpret_cast<const UChar*>(reader.TryPeekBytes(Int32(n))) : nullptr;
    if (n == 0 || (window && IsPlain(window, n))) {
      xml.AddAttribute("MODE", "FILTERED");
      xml.AddAttribute("ENCODING", "ASCII");
      xml.WriteElement("DATA", reader, false, true);
      return;
    }
  } catch (const Common::Exception&) {
    // Data that cannot be decoded is left out.
    return;
  }
  decoded.reset();
  std::unique_ptr<Filters::Filter> raw = stream->GetRawStream(true);
  Filters::FilterReader reader(raw.get());
  xml.AddAttribute("MODE", "RAW");
  xml.AddAttribute("ENCODING", "HEX");
  xml.WriteElement("DATA", reader, true, false);
}

}  // namespace

void Obj::WriteXFDF(Filters::XMLWriter& xml, const char* key,
                    std::set<const Obj*>& visited) const {
  // The outermost call starts with an empty path.
  if (visited.empty()) t_xml_elements = 0;
  CountXmlElements(1);
  const Obj* obj = this;
  if (IsIndirect()) {
    if (IsFree()) return;
    obj = GetDirect(true);
    if (obj == nullptr || obj == this) return;
  }
  const int kind = obj->GetType();
  const bool container = kind == kDict || kind == kArray || kind == kStream;
  if (container) {
    if (visited.count(obj)) return;
    if (visited.size() >= kMaxXmlNesting)
      KYV_THROW("depth <= 1000", "Exceeds maximum nesting level");
  }
  if (key) xml.AddAttribute("KEY", key);
  switch (kind) {
    case kNull:
      xml.StartElement("NULL");
      xml.EndElement();
      break;
    case kBool:
      xml.AddAttribute("VAL", obj->GetBool() ? "true" : "false");
      xml.StartElement("BOOL");
      xml.EndElement();
      break;
    case kNumber: {
      const double v = obj->GetNumber();
      Int32 i = 0;
      if (IsIntegral32(v, i)) {
        xml.AddAttribute("VAL", std::to_string(i));
        xml.StartElement("INT");
      } else {
        char buf[400];
        std::snprintf(buf, sizeof buf, "%f", v);
        xml.AddAttribute("VAL", buf);
        xml.StartElement("FIXED");
      }
      xml.EndElement();
      break;
    }
    case kName:
      xml.AddAttribute("VAL", obj->GetName());
      xml.StartElement("NAME");
      xml.EndElement();
      break;
    case kString: {
      const std::string text = obj->GetAsPDFText();
      const bool plain =
          IsPlain(reinterpret_cast<const UChar*>(text.data()), static_cast<UInt32>(text.size()));
      Filters::ExtBufInputFilter source(text.data(), static_cast<UInt32>(text.size()));
      Filters::FilterReader reader(&source);
      xml.AddAttribute("ENCODING", plain ? "ASCII" : "HEX");
      xml.WriteElement("STRING", reader, !plain, plain);
      break;
    }
    case kArray: {
      PathGuard guard(visited, obj);
      xml.StartElement("ARRAY");
      for (int i = 0, n = obj->Size(); i < n; ++i) obj->GetAt(i)->WriteXFDF(xml, nullptr, visited);
      xml.EndElement();
      break;
    }
    case kDict: {
      PathGuard guard(visited, obj);
      xml.StartElement("DICT");
      WriteEntries(xml, obj, visited);
      xml.EndElement();
      break;
    }
    case kStream: {
      PathGuard guard(visited, obj);
      CountXmlElements(kStreamWeight);
      xml.StartElement("STREAM");
      WriteEntries(xml, static_cast<const Stream*>(obj)->GetDict(), visited);
      WriteStreamData(xml, obj);
      xml.EndElement();
      break;
    }
    default:
      break;
  }
}

}  // namespace SDF
}  // namespace kyv
