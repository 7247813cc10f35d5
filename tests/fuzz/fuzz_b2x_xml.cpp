// Loads arbitrary bytes as XML into the translator's node model, then drives
// the XML writer with calls chosen by the bytes, names and text taken from
// them, and serialises the result. Translator exceptions are expected; a
// crash, a hang or output that tinyxml2 cannot parse again is a finding.
#include <tinyxml2.h>

#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "StructuredStorage/Common/b2x_exception.h"
#include "StructuredStorage/Common/b2x_stream.h"
#include "office_b2x/TovalisGlue/b2x_xml.h"

using namespace kyv;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // The bytes as a document.
  auto loaded = std::make_shared<b2x_XmlDocument>();
  b2x_streamreader reader(std::vector<UInt8>(data, data + size));
  loaded->Load(&reader);

  b2x_streamwriter stream;
  auto writer = std::make_shared<b2x_XmlWriter>(&stream);
  writer->WriteStartDocument();
  writer->WriteStartElement("root");
  size_t pos = 0;
  auto take = [&](size_t n) {
    std::string s(reinterpret_cast<const char*>(data) + pos, std::min(n, size - pos));
    pos += s.size();
    return s;
  };
  int depth = 1;
  while (pos < size) {
    const uint8_t op = data[pos++];
    const size_t n = pos < size ? data[pos++] % 16 : 0;
    try {
      switch (op % 8) {
        case 0:
          if (depth < 64) {
            writer->WriteStartElement("e" + std::to_string(op));
            ++depth;
          }
          break;
        case 1: writer->WriteAttribute("a" + std::to_string(n), take(n)); break;
        case 2: writer->WriteString(take(n)); break;
        case 3: {
          const std::string raw = take(2 * n);
          std::u16string units(raw.size() / 2, u'\0');
          for (size_t i = 0; i < units.size(); ++i)
            units[i] = static_cast<char16_t>(static_cast<uint8_t>(raw[2 * i]) | (static_cast<uint8_t>(raw[2 * i + 1]) << 8));
          writer->WriteChars(units.data(), 0, static_cast<UInt32>(units.size()));
          break;
        }
        case 4:
          if (depth > 1) {
            writer->WriteEndElement();
            --depth;
          }
          break;
        case 5: writer->WriteElementString("s", take(n).c_str()); break;
        case 6:
          if (loaded->RootElement()->m_impl) writer->WriteToMe(loaded->RootElement());
          break;
        default: writer->WriteStartAttribute("p", "q" + std::to_string(n), ""); break;
      }
    } catch (const b2x_exception&) {
    } catch (const b2x_nullptr_exception&) {
    }
  }
  while (depth-- > 0) writer->WriteEndElement();
  writer->WriteEndDocument();
  writer->Flush();
  stream.SwitchToReading();
  stream.setPosition(0);
  const auto bytes = stream.ReadBytes(stream.getLength());
  tinyxml2::XMLDocument check;
  if (check.Parse(reinterpret_cast<const char*>(bytes.data()), bytes.size()) != tinyxml2::XML_SUCCESS)
    std::abort();
  return 0;
}
