#pragma once
// Builds small binary presentations record by record, inside a compound
// file made by the test-side builder.
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "StructuredStorage/CfbTestKit.h"
#include "StructuredStorage/Common/b2x_stream.h"
#include "StructuredStorage/Reader/StructuredStorageReader.h"
#include "office_b2x/PresentationProcessing/PptFileFormat/PowerpointDocument.h"

namespace kyv::ppt_testing {

using Bytes = std::vector<UInt8>;

inline void Append16(Bytes& b, UInt16 v) {
  b.push_back(static_cast<UInt8>(v));
  b.push_back(static_cast<UInt8>(v >> 8));
}
inline void Append32(Bytes& b, UInt32 v) {
  for (int i = 0; i < 4; ++i) b.push_back(static_cast<UInt8>(v >> (8 * i)));
}
inline Bytes U32s(std::initializer_list<UInt32> values) {
  Bytes b;
  for (UInt32 v : values) Append32(b, v);
  return b;
}

// One record: header, then body. Containers have version 0xF.
inline Bytes Rec(UInt16 type, const Bytes& body, UInt16 instance = 0, UInt8 version = 0) {
  Bytes b;
  Append16(b, static_cast<UInt16>(version | (instance << 4)));
  Append16(b, type);
  Append32(b, static_cast<UInt32>(body.size()));
  b.insert(b.end(), body.begin(), body.end());
  return b;
}
inline Bytes Box(UInt16 type, std::initializer_list<Bytes> children, UInt16 instance = 0) {
  Bytes body;
  for (const Bytes& c : children) body.insert(body.end(), c.begin(), c.end());
  return Rec(type, body, instance, 0xF);
}

inline Bytes SlidePersist(UInt32 persistId, UInt32 slideId) {
  return Rec(0x03F3, U32s({persistId, 0, 0, slideId, 0}));
}
inline Bytes TextHeader(UInt32 type) { return Rec(0x0F9F, U32s({type})); }
inline Bytes TextChars(const std::u16string& text) {
  Bytes body;
  for (char16_t c : text) Append16(body, c);
  return Rec(0x0FA0, body);
}
inline Bytes TextBytes(const std::string& text) { return Rec(0x0FA8, Bytes(text.begin(), text.end())); }
inline Bytes DocAtom(UInt32 notesMaster = 0, UInt32 handout = 0) {
  Bytes body = U32s({5760, 4320, 4320, 5760, 1, 2, notesMaster, handout});
  Append16(body, 1);
  Append16(body, 0);
  body.insert(body.end(), {0, 0, 0, 0});
  return Rec(0x03E9, body);
}
inline Bytes SlideAtomRec(Int32 geom, UInt32 masterId) {
  Bytes body = U32s({static_cast<UInt32>(geom)});
  for (int i = 0; i < 8; ++i) body.push_back(static_cast<UInt8>(i));
  Append32(body, masterId);
  Append32(body, 0);
  Append16(body, 0);
  Append16(body, 0);
  return Rec(0x03EF, body);
}

// A "PowerPoint Document" stream: persist objects placed one after the
// other, then one user edit per directory (oldest first).
class PptBuilder {
public:
  // Places an object and returns its offset.
  UInt32 Put(const Bytes& record) {
    const UInt32 at = static_cast<UInt32>(m_stream.size());
    m_stream.insert(m_stream.end(), record.begin(), record.end());
    return at;
  }
  // Appends a persist directory of (id, offset) runs and its user edit;
  // returns the edit's offset.
  UInt32 Edit(const std::vector<std::pair<UInt32, std::vector<UInt32>>>& runs, UInt32 docPersistId,
              UInt32 lastEdit, std::optional<UInt32> cryptId = std::nullopt) {
    Bytes dir;
    for (const auto& [id, offsets] : runs) {
      Append32(dir, id | (static_cast<UInt32>(offsets.size()) << 20));
      for (UInt32 o : offsets) Append32(dir, o);
    }
    const UInt32 dirAt = Put(Rec(0x1772, dir));
    Bytes edit = U32s({0});
    Append16(edit, 0);
    edit.push_back(0);
    edit.push_back(3);
    Append32(edit, lastEdit);
    Append32(edit, dirAt);
    Append32(edit, docPersistId);
    Append32(edit, 100);
    Append16(edit, 1);
    Append16(edit, 0);
    if (cryptId) Append32(edit, *cryptId);
    return Put(Rec(0x0FF5, edit));
  }
  Bytes& Stream() { return m_stream; }

private:
  Bytes m_stream;
};

inline Bytes CurrentUserStream(UInt32 editOffset, UInt32 token = 0xE391C05Fu) {
  Bytes body = U32s({20, token, editOffset});
  Append16(body, 4);
  Append16(body, 0x03F4);
  body.push_back(3);
  body.push_back(0);
  Append16(body, 0);
  for (char c : std::string("user")) body.push_back(static_cast<UInt8>(c));
  Append32(body, 8);
  return Rec(0x0FF6, body);
}

inline Bytes Compound(const Bytes& currentUser, const Bytes& document) {
  b2x_testing::CfbBuilder cfb;
  cfb.AddStream(0, u"Current User", currentUser);
  cfb.AddStream(0, u"PowerPoint Document", document);
  return cfb.Build();
}

// Opens a compound file's bytes as a presentation.
inline std::unique_ptr<b2xtranslator::PptFileFormat::PowerpointDocument> Open(
    const Bytes& file, const UString& password = UString()) {
  b2x_streamreader source(file);
  b2xtranslator::StructuredStorage::Reader::StructuredStorageReader reader(source);
  return std::make_unique<b2xtranslator::PptFileFormat::PowerpointDocument>(&reader, password);
}

// The committed LibreOffice decks (data/README.md) and the slide texts
// LibreOffice's PDF of each gives through pdftotext.
struct DeckExpectation {
  const char* file;
  std::vector<std::vector<const char*>> slides;
};
inline const std::vector<DeckExpectation>& LibreOfficeDecks() {
  static const std::vector<DeckExpectation> decks = {
      {"three_slides.ppt",
       {{"Alpha heading", "first body line"}, {"Bravo heading", "second body line"}, {"Charlie heading"}}},
      {"unicode_text.ppt", {{"Grüße aus Köln", "naïve café – €5"}, {"Ελληνικά και русский"}}},
  };
  return decks;
}
inline std::string FixtureDir() {
  return std::string(KYV_TEST_DATA_DIR) + "/../office_b2x/PresentationProcessing/PptFileFormat/data/";
}
// Beside the repository; KYV_OFFICE_CORPUS names another place (a worktree's).
inline std::string OfficeCorpusPpt() {
  const char* other = std::getenv("KYV_OFFICE_CORPUS");
  return (other ? std::string(other) : std::string(KYV_CORPUS_DIR) + "/../office-corpus") + "/ppt/";
}
// The file's bytes; empty when it cannot be read.
inline Bytes ReadBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return Bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

}  // namespace kyv::ppt_testing
