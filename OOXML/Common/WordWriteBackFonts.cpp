#include "OOXML/Common/WordWriteBackFonts.h"

#include <cstdio>
#include <fstream>
#include <map>
#include <set>
#include <string_view>
#include <utility>

#define XXH_INLINE_ALL
#include <xxhash.h>

#include "Common/XorShiftRandom.h"
#include "Filters/ExtBufInputFilter.h"
#include "Filters/FilterReader.h"
#include "Filters/FilterWriter.h"
#include "Filters/MemoryFilter.h"
#include "FontSupport/FontDescription.h"
#include "FontSupport/SystemFontProvider.h"
#include "Layout/FlowDocument/FlowModel.h"
#include "Layout/FlowDocument/SimpleReference.h"
#include "Layout/FlowDocument/iResourceProvider.h"
#include "OOXML/Common/WordElementAccess.h"
#include "OOXML/Common/WordWriteBack.h"
#include "OPC/ContentTypes.h"
#include "OPC/Package.h"
#include "OPC/Part.h"
#include "OPC/PartContent.h"
#include "OPC/Relationships.h"
#include "OOXML/schema/ParserRoot.h"
#include "OOXML/schema/SchemaIds.h"

namespace kyv {
namespace OOXML {
namespace {

constexpr const char* kWordNs = "http://schemas.openxmlformats.org/wordprocessingml/2006/main";
constexpr const char* kRelNs = "http://schemas.openxmlformats.org/officeDocument/2006/relationships";
constexpr const char* kFontTableType = "http://schemas.openxmlformats.org/officeDocument/2006/relationships/fontTable";
constexpr const char* kFontTableContent =
    "application/vnd.openxmlformats-officedocument.wordprocessingml.fontTable+xml";
constexpr const char* kFontType = "http://schemas.openxmlformats.org/officeDocument/2006/relationships/font";
constexpr const char* kObfuscatedFontContent = "application/vnd.openxmlformats-officedocument.obfuscatedFont";
// A font file larger than this is not embedded: it would swell every copy
// of the document, and no text face comes near it.
constexpr UInt64 kMaxEmbeddedFontBytes = UInt64(64) << 20;

// The offset and length of table `tag` of an sfnt font, checked against the
// data's size; {0, 0} when it has none.
std::pair<size_t, size_t> FindTable(const UInt8* data, size_t size, UInt32 tag) {
  if (size < 12) return {0, 0};
  const UInt32 count = BigEndian16(data + 4);
  if (12 + size_t(count) * 16 > size) return {0, 0};
  for (UInt32 i = 0; i < count; ++i) {
    const UInt8* rec = data + 12 + size_t(i) * 16;
    if (BigEndian32(rec) != tag) continue;
    const size_t offset = BigEndian32(rec + 8), length = BigEndian32(rec + 12);
    if (offset > size || length > size - offset) return {0, 0};
    return {offset, length};
  }
  return {0, 0};
}

constexpr UInt32 Tag(const char (&t)[5]) {
  return (UInt32(UInt8(t[0])) << 24) | (UInt32(UInt8(t[1])) << 16) | (UInt32(UInt8(t[2])) << 8) | UInt8(t[3]);
}

// A TrueType or OpenType font whose table directory lies inside the data.
bool IsSfnt(const UInt8* data, size_t size) {
  if (size < 12) return false;
  const UInt32 version = BigEndian32(data);
  if (version != 0x00010000u && version != Tag("true") && version != Tag("OTTO")) return false;
  return 12 + size_t(BigEndian16(data + 4)) * 16 <= size;
}

XML::ParserBranchBase* FindOrInsert(XML::ParserBranchBase& parent, UInt16 name) {
  if (XML::ParserBranchBase* e = WordAccess::FirstChild(&parent, name)) return e;
  return InsertInSchemaOrder(parent, name);
}

std::string Hex(UInt32 v, int digits) {
  char buffer[16];
  std::snprintf(buffer, sizeof buffer, "%0*X", digits, v);
  return buffer;
}

void WriteSignature(XML::ParserBranchBase& font, const FontSignature& s) {
  const StringRef ns(kWordNs);
  if (s.has_os2) {
    std::string panose;
    for (UInt8 b : s.panose) panose += Hex(b, 2);
    if (XML::ParserBranchBase* e = FindOrInsert(font, Name::panose1)) e->OnAttribute(ns, StringRef("val"), StringRef(panose));
    if (XML::ParserBranchBase* e = FindOrInsert(font, Name::family))
      e->OnAttribute(ns, StringRef("val"), StringRef(FontFamilyFromPanose(s.panose)));
  }
  if (!s.scalable) FindOrInsert(font, Name::notTrueType);
  if (XML::ParserBranchBase* e = FindOrInsert(font, Name::pitch))
    e->OnAttribute(ns, StringRef("val"), StringRef(s.fixed_width ? "fixed" : "variable"));
  if (s.has_os2 && s.os2_version != 0) {
    if (XML::ParserBranchBase* e = FindOrInsert(font, Name::sig)) {
      static const char* const kUsb[4] = {"usb0", "usb1", "usb2", "usb3"};
      for (int i = 0; i < 4; ++i) e->OnAttribute(ns, StringRef(kUsb[i]), StringRef(Hex(s.unicode_ranges[i], 8)));
      e->OnAttribute(ns, StringRef("csb0"), StringRef(Hex(s.code_page_ranges[0], 8)));
      e->OnAttribute(ns, StringRef("csb1"), StringRef(Hex(s.code_page_ranges[1], 8)));
    }
  }
}

UInt16 EmbedElement(bool bold, bool italic) {
  if (bold) return italic ? Name::embedBoldItalic : Name::embedBold;
  return italic ? Name::embedItalic : Name::embedRegular;
}

std::string StyleName(const UsedFont& f) {
  std::string name = f.face;
  if (f.bold && f.italic) name += " Bold Italic";
  else if (f.bold) name += " Bold";
  else if (f.italic) name += " Italic";
  return name;
}

bool SameFamily(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c; };
    if (lower(a[i]) != lower(b[i])) return false;
  }
  return true;
}

}  // namespace

std::string MakeFontKey(const UInt8* data, size_t size) {
  const size_t take = std::min(size, kFontKeyHashBytes);
  const UInt32 hash = take != 0 ? XXH32(data, take, kFontKeyHashSeed) : 0;
  // The generator takes a zero seed from the clock; a zero hash must give
  // the same key on every run like any other.
  Common::XorShiftRandom random(hash != 0 ? hash : kFontKeyHashSeed);
  UInt8 bytes[16];
  for (int i = 0; i < 4; ++i) {
    const UInt32 w = random.Next();
    // Memory order, as the words lie in the generator's output buffer.
    for (int b = 0; b < 4; ++b) bytes[i * 4 + b] = static_cast<UInt8>(w >> (8 * b));
  }
  std::string key = "{";
  for (int i = 0; i < 16; ++i) {
    if (i == 4 || i == 6 || i == 8 || i == 10) key += '-';
    key += Hex(bytes[i], 2);
  }
  key += '}';
  return key;
}

bool ObfuscateFontBytes(std::vector<UInt8>& bytes, const std::string& key) {
  if (bytes.size() <= 32 || key.size() != 38 || key.front() != '{' || key.back() != '}') return false;
  const auto digit = [](char c) -> Int32 {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
  };
  std::string hex;
  for (size_t i = 1; i + 1 < key.size(); ++i) {
    const bool dash = i == 9 || i == 14 || i == 19 || i == 24;
    if (dash != (key[i] == '-') || (!dash && digit(key[i]) < 0)) return false;
    if (!dash) hex += key[i];
  }
  UInt8 k[16];
  for (int i = 0; i < 16; ++i) k[i] = static_cast<UInt8>(digit(hex[2 * i]) * 16 + digit(hex[2 * i + 1]));
  // The key's bytes from its last to its first, over the first 32 bytes.
  for (int i = 0; i < 32; ++i) bytes[i] ^= k[15 - (i % 16)];
  return true;
}

FontEmbedding EmbeddingPermission(const UInt8* data, size_t size) {
  if (data == nullptr || !IsSfnt(data, size)) return FontEmbedding::eNotSfnt;
  const auto [at, length] = FindTable(data, size, Tag("OS/2"));
  // Without an OS/2 table nothing restricts the font.
  if (length < 10) return FontEmbedding::eAllowed;
  const UInt32 fs_type = BigEndian16(data + at + 8);
  // Bit 1 alone is "restricted licence": no embedding at all. Older tables
  // may set it beside a more permissive bit, which then wins. Bit 9 allows
  // bitmaps only, and a font part carries outlines.
  if ((fs_type & 0x000F) == 0x0002 || (fs_type & 0x0200) != 0) return FontEmbedding::eForbidden;
  return FontEmbedding::eAllowed;
}

bool ReadFontSignature(const UInt8* data, size_t size, FontSignature& out) {
  out = FontSignature();
  if (data == nullptr || !IsSfnt(data, size)) return false;
  out.scalable = FindTable(data, size, Tag("glyf")).second != 0 || FindTable(data, size, Tag("CFF ")).second != 0 ||
                 FindTable(data, size, Tag("CFF2")).second != 0;
  if (const auto [at, length] = FindTable(data, size, Tag("post")); length >= 16) out.fixed_width = BigEndian32(data + at + 12) != 0;
  const auto [at, length] = FindTable(data, size, Tag("OS/2"));
  if (length >= 58) {
    const UInt8* os2 = data + at;
    out.has_os2 = true;
    out.os2_version = static_cast<UInt16>(BigEndian16(os2));
    for (int i = 0; i < 10; ++i) out.panose[i] = os2[32 + i];
    for (int i = 0; i < 4; ++i) out.unicode_ranges[i] = BigEndian32(os2 + 42 + 4 * i);
    if (out.os2_version >= 1 && length >= 86) {
      out.code_page_ranges[0] = BigEndian32(os2 + 78);
      out.code_page_ranges[1] = BigEndian32(os2 + 82);
    }
  }
  return true;
}

const char* FontFamilyFromPanose(const UInt8 panose[10]) {
  const UInt8 kind = panose[0], serif = panose[1], proportion = panose[3];
  if (kind >= 4) return "decorative";
  if (kind == 3) return "script";
  if (proportion == 9) return "modern";
  switch (serif) {
    case 0: case 1: case 11: case 12: case 13: case 15: return "swiss";
    default: return "roman";
  }
}

std::vector<UsedFont> CollectUsedFonts(Layout::SimpleFlowDocument& doc) {
  std::set<UsedFont> found;
  std::vector<Layout::iContentNode*> roots;
  doc.GetAllContentRoots(roots);
  const Layout::iTextStyle* fallback = doc.GetDefaultParagraphStyle();
  // An explicit stack: documents nest without bound. Each entry carries the
  // style of the paragraph it is in, for runs without a style of their own.
  std::vector<std::pair<const Layout::iContentElement*, const Layout::iTextStyle*>> stack;
  for (auto it = roots.rbegin(); it != roots.rend(); ++it) stack.emplace_back(*it, fallback);
  std::set<const Layout::iContentElement*> seen;
  while (!stack.empty()) {
    const auto [e, inherited] = stack.back();
    stack.pop_back();
    if (e == nullptr || !seen.insert(e).second) continue;
    const Layout::iTextStyle* style = inherited;
    if (const auto* p = dynamic_cast<const Layout::SimpleParagraph*>(e)) {
      if (const Layout::iParagraphStyle* ps = p->GetStyleReference().Resolve()) style = ps;
    } else if (const auto* run = dynamic_cast<const Layout::SimpleTextRun*>(e)) {
      const Layout::iTextStyle* rs = run->GetTextStyleRef().Resolve();
      if (rs == nullptr) rs = style;
      if (rs != nullptr) {
        // As the run writer names the face: without control characters,
        // which no XML text may hold.
        std::string face;
        for (char c : rs->GetFontFace().ToStringView())
          if (static_cast<unsigned char>(c) >= 0x20) face += c;
        if (!face.empty()) found.insert({std::move(face), rs->GetBold(), rs->GetItalic()});
      }
      continue;
    } else if (const auto* note = dynamic_cast<const Layout::SimpleReference*>(e)) {
      stack.emplace_back(note->GetNoteContent(), fallback);
      continue;
    }
    if (const auto* node = dynamic_cast<const Layout::iContentNode*>(e)) {
      std::vector<const Layout::iContentElement*> children;
      for (const Layout::iContentElement* c = node->FirstChild(); c != nullptr; c = c->GetNextSibling())
        children.push_back(c);
      for (auto c = children.rbegin(); c != children.rend(); ++c) stack.emplace_back(*c, style);
    }
  }
  return {found.begin(), found.end()};
}

FontFileLookup InstalledFontFiles() {
  return [](const std::string& face, bool bold, bool italic) -> std::shared_ptr<const std::vector<UInt8>> {
    FontSupport::FontDescription request;
    request.SetName(StringRef(face));
    UInt16 style = bold ? FontSupport::kWeightBold : FontSupport::kWeightRegular;
    if (italic) style |= FontSupport::kStyleItalic;
    request.SetStyleFlags(style);
    const std::optional<FontSupport::SystemFontMatch> match = FontSupport::SystemFontProvider().Match(request);
    if (!match || match->font.index != 0 || !SameFamily(match->font.family, face)) return nullptr;
    // A regular face is no bold one, nor an upright one italic: the reader
    // would take it for the real style.
    const bool is_bold = FontSupport::WeightToOpenType(match->font.weight) >= 600;
    if (is_bold != bold || match->font.italic != italic) return nullptr;
    std::ifstream in(match->font.path, std::ios::binary | std::ios::ate);
    if (!in) return nullptr;
    const std::streamoff size = in.tellg();
    if (size <= 0 || static_cast<UInt64>(size) > kMaxEmbeddedFontBytes) return nullptr;
    auto bytes = std::make_shared<std::vector<UInt8>>(static_cast<size_t>(size));
    in.seekg(0);
    if (!in.read(reinterpret_cast<char*>(bytes->data()), size)) return nullptr;
    return bytes;
  };
}

Int32 FontEmbeddingLevelOf(OPC::Part& main) {
  OPC::Relationships* rels = main.GetRelationshipsIfAny();
  OPC::Part* settings = rels != nullptr ? rels->GetPartByType(OPC::Relationships::Query::ByTypeSuffix("/settings")) : nullptr;
  if (settings == nullptr) return 1;
  const std::string text = ReadPartText(*settings);
  ParserRoot root(std::make_unique<Filters::ExtBufInputFilter>(text.data(), static_cast<UInt32>(text.size())),
                  StringRef("settings"));
  root.Parse(-1);
  XML::ParserBranchBase* s = root.GetDocumentElement();
  if (s == nullptr || s->m_element_id != Name::settings) return 1;
  const auto on = [s](UInt16 name) {
    const auto* e = dynamic_cast<const w::CT::OnOff*>(WordAccess::FirstChild(s, name));
    return e != nullptr && (!e->m_val.IsSet() || e->m_val.IsTrue());
  };
  if (!on(Name::embedTrueTypeFonts)) return 1;
  return on(Name::embedSystemFonts) ? 3 : 2;
}

FontTableUpdate::FontTableUpdate(Layout::SimpleFlowDocument& doc, OPC::Package& package, OPC::Part& main,
                                 const std::vector<UsedFont>& used, Int32 level, const FontFileLookup& installed,
                                 const std::function<void(const std::string&)>& warn) {
  if (used.empty()) return;
  OPC::Relationships* main_rels = main.GetRelationships();
  OPC::Part* table = main_rels->GetPartByType(OPC::Relationships::Query::ByTypeSuffix("/fontTable"));
  std::string text;
  if (table != nullptr) {
    text = ReadPartText(*table);
    m_table_name = table->GetName().ToStdString();
  } else {
    text = std::string("<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n<w:fonts xmlns:w=\"") + kWordNs +
           "\" xmlns:r=\"" + kRelNs + "\"/>";
    m_table_name = main_rels->ResolveTarget(StringRef("fontTable.xml"));
  }
  ParserRoot root(std::make_unique<Filters::ExtBufInputFilter>(text.data(), static_cast<UInt32>(text.size())),
                  StringRef("fonts"));
  root.Parse(-1);
  XML::ParserBranchBase* fonts = root.GetDocumentElement();
  if (fonts == nullptr || fonts->m_element_id != Name::fonts) return;
  const OPC::Relationships* table_rels = table != nullptr ? table->GetRelationshipsIfAny() : nullptr;
  const std::string folder = m_table_name.substr(0, m_table_name.rfind('/') + 1);
  // Names and ids are searched for from where the last search ended: the
  // ones below are taken.
  UInt64 name_number = 0, id_number = 0;
  const auto next_name = [&]() {
    for (;;) {
      std::string name = folder + "fonts/font" + std::to_string(++name_number) + ".odttf";
      if (package.GetPart(StringRef(name)) == nullptr) return name;
    }
  };
  const auto next_id = [&]() {
    for (;;) {
      std::string id = "rId" + std::to_string(++id_number);
      if (table_rels == nullptr || !table_rels->FindFirst(OPC::Relationships::Query::ById(StringRef(id)))) return id;
    }
  };
  // The table's entries by name, the first of a name counting, looked up
  // once for all the faces used.
  std::map<std::string, XML::ParserBranchBase*, std::less<>> entries;
  for (XML::ParserBranchBase* c : fonts->GetChildren())
    if (const auto* font = dynamic_cast<const w::CT::Font*>(c); font != nullptr && font->m_name.IsSet())
      entries.try_emplace(std::string(font->m_name.Get().ToStringView()), c);
  // Each style is looked up once: the signature and the embedding of a new
  // face may ask for the same one.
  std::map<UsedFont, std::shared_ptr<const std::vector<UInt8>>> looked_up;
  const auto bytes_of = [&](const UsedFont& f) -> std::shared_ptr<const std::vector<UInt8>> {
    if (const std::shared_ptr<Layout::EmbeddedFont> e = doc.GetEmbeddedFont(StringRef(f.face), f.bold, f.italic);
        e != nullptr && e->HasData())
      return e->data;
    if (!installed) return nullptr;
    auto [it, added] = looked_up.try_emplace(f);
    if (added) it->second = installed(f.face, f.bold, f.italic);
    return it->second;
  };
  bool changed = false;
  for (const UsedFont& f : used) {
    const auto known = entries.find(f.face);
    XML::ParserBranchBase* entry = known != entries.end() ? known->second : nullptr;
    if (entry == nullptr) {
      entry = fonts->AppendChild(Name::font, Ns::w);
      if (entry == nullptr) continue;
      entries.emplace(f.face, entry);
      entry->OnAttribute(StringRef(kWordNs), StringRef("name"), StringRef(f.face));
      changed = true;
      // The face's signature lets a reader without the font pick a like one.
      std::shared_ptr<const std::vector<UInt8>> face = bytes_of({f.face, false, false});
      if (face == nullptr) face = bytes_of(f);
      FontSignature signature;
      if (face != nullptr && ReadFontSignature(face->data(), face->size(), signature)) WriteSignature(*entry, signature);
    }
    if (level < 2) continue;
    const UInt16 element = EmbedElement(f.bold, f.italic);
    if (WordAccess::FirstChild(entry, element) != nullptr) continue;
    const std::shared_ptr<const std::vector<UInt8>> bytes = bytes_of(f);
    if (bytes == nullptr || bytes->size() <= 32) continue;
    switch (EmbeddingPermission(bytes->data(), bytes->size())) {
      case FontEmbedding::eForbidden:
        warn("The font \"" + StyleName(f) + "\" does not allow embedding and is not embedded");
        continue;
      case FontEmbedding::eNotSfnt:
        warn("The font \"" + StyleName(f) + "\" is not a single TrueType or OpenType font and is not embedded");
        continue;
      case FontEmbedding::eAllowed: break;
    }
    XML::ParserBranchBase* embed = InsertInSchemaOrder(*entry, element);
    if (embed == nullptr) continue;
    NewFont font{next_id(), next_name(), *bytes};
    const std::string key = MakeFontKey(font.bytes.data(), font.bytes.size());
    ObfuscateFontBytes(font.bytes, key);
    embed->OnAttribute(StringRef(kRelNs), StringRef("id"), StringRef(font.id));
    embed->OnAttribute(StringRef(kWordNs), StringRef("fontKey"), StringRef(key));
    m_fonts.push_back(std::move(font));
    changed = true;
  }
  if (changed) m_xml = WriteRootText(root);
}

void FontTableUpdate::Apply(OPC::Package& package, OPC::Part& main) {
  if (m_xml.empty()) return;
  OPC::Relationships* main_rels = main.GetRelationships();
  OPC::Part* table = main_rels->GetPartByType(OPC::Relationships::Query::ByTypeSuffix("/fontTable"));
  if (table == nullptr) {
    table = package.AddPart(StringRef(m_table_name), StringRef(kFontTableContent), OPC::Package::kReplace);
    if (table == nullptr) return;
    main_rels->AddRelationshipTo(*table, StringRef(kFontTableType), StringRef());
  }
  if (!m_fonts.empty()) package.GetContentTypes().AddDefault(StringRef("odttf"), StringRef(kObfuscatedFontContent), false);
  OPC::Relationships* rels = table->GetRelationships();
  for (const NewFont& f : m_fonts) {
    OPC::Part* part = package.AddPart(StringRef(f.name), StringRef(kObfuscatedFontContent), OPC::Package::kReplace);
    if (part == nullptr) continue;
    part->SetBytes(f.bytes.data(), f.bytes.size());
    rels->AddRelationshipTo(*part, StringRef(kFontType), StringRef(f.id));
  }
  table->SetBytes(m_xml.data(), m_xml.size());
}

}  // namespace OOXML
}  // namespace kyv
