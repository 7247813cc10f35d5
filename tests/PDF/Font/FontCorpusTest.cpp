// Every font reachable from the corpus's pages (their resources and the
// resources of their form XObjects) is created and asked for the glyphs,
// widths, outlines and text of its codes: no crash, no exception.
#include <gtest/gtest.h>

#include <cstdio>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "Common/Exception.h"
#include "Common/UString.h"
#include "FontSupport/FreeTypeFace.h"
#include "PDF/BuiltinFont.h"
#include "PDF/Font.h"
#include "PDF/Font/FontImpl.h"
#include "PDF/Font/FontKinds.h"
#include "PDF/Page.h"
#include "PDF/PDFDoc.h"
#include "SDF/Name.h"
#include "SDF/Obj.h"
#include "support/CorpusManifest.h"

namespace kyv {
namespace PDF {
namespace {

// Opens the corpus documents one after another and walks the resources of their first pages, down
// through forms and Type 3 fonts, to reach each font dictionary. Walk does the descent and passes
// new fonts to Exercise, which makes a Font and calls its query methods for a range of codes,
// ignoring the values they return. Both write into one Tally that lives for the whole run.
// Exceptions thrown by a font are gathered there and become test failures after the last file,
// while the counts are just printed.
constexpr Int32 kMaxPagesPerFile = 40;

// Of these members only failures can turn the test red; the maps and counters feed the printed
// summary.
struct Tally {
  std::map<std::string, int> by_kind;
  std::map<std::string, int> load_errors;
  std::vector<std::string> failures;
  int fonts = 0;
  int substituted = 0;
  int collection_substitutes = 0;
};

// The names stand in the order of the Font::Type values 0 to 6, so a change to that enumeration
// needs the same change here. Values outside the range give "?".
const char* KindName(Font::Type type) {
  static const char* const names[] = {"Type1", "TrueType", "MMType1", "Type3", "Type0", "CIDType0", "CIDType2"};
  return type >= 0 && type <= 6 ? names[type] : "?";
}

void Exercise(const std::string& file, SDF::Obj* dict, Tally& tally) {
  try {
    Font font(dict);
    ++tally.fonts;
    std::string kind = KindName(font.GetType());
    if (font.GetType() == Font::e_Type0) {
      FontImpl* impl = font.GetFontImpl();
      auto* t0 = dynamic_cast<Type0Font*>(impl);
      if (t0 && t0->GetDescendant()) {
        kind += std::string("/") + KindName(static_cast<Font::Type>(t0->GetDescendant()->GetType()));
        t0->GetDescendant()->IsEmbedded();
        if (t0->GetDescendant()->HasCollectionSubstitute()) ++tally.collection_substitutes;
      }
    }
    ++tally.by_kind[kind];
    font.GetName();
    bool embedded = font.IsEmbedded();
    std::string error = font.GetLoadError();
    // Cutting the message to 60 characters lets errors that differ only in their tail share one
    // count.
    if (!error.empty()) ++tally.load_errors[error.substr(0, 60)];
    // Type 3 fonts are left out because their glyphs are content streams in the font dictionary,
    // with no font program to embed.
    if (!embedded && font.GetType() != Font::e_Type3) ++tally.substituted;
    UInt32 unicode[8];
    if (font.IsSimple()) {
      for (UInt32 code = 0; code < 256; ++code) {
        font.GetWidth(code);
        UInt32 index;
        font.GetGlyphIndex(code, index);
        font.GetGlyphOutline(code);
        font.MapToUnicode(code, unicode, 8);
      }
    } else {
      // A few codes of every length, through the encoding.
      const UChar bytes[] = {0x00, 0x01, 0x00, 0x24, 0x00, 0x44, 0x01, 0x00, 0x20, 0x41, 0x82, 0xA0,
                             0xA4, 0xA2, 0x30, 0x42, 0x4E, 0x00, 0xFF, 0xFF};
      size_t at = 0;
      while (at < sizeof bytes) {
        UInt32 code = 0;
        // NextCode returns the number of bytes it used, and zero has to end the loop or it would
        // not advance. Under a two-byte encoding the 20 bytes give ten codes, 0x0001, 0x0024,
        // 0x0044 and so on to 0xFFFF; other encodings cut the same bytes differently.
        UInt32 n = font.NextCode(bytes + at, sizeof bytes - at, code);
        if (n == 0) break;
        at += n;
        font.GetWidth(code);
        UInt32 index;
        font.GetGlyphIndex(code, index);
        font.GetGlyphOutline(code);
        font.MapToUnicode(code, unicode, 8);
      }
      for (UInt32 code = 0; code < 64; ++code) font.GetGlyphOutline(code);
    }
  } catch (const std::exception& e) {
    // An exception ends the queries for this font alone; the walk goes on with the next one.
    tally.failures.push_back(file + ": " + e.what());
  }
}

void Walk(const std::string& file, SDF::Obj* resources, std::set<const SDF::Obj*>& seen, int depth, Tally& tally) {
  // The insertion into seen comes last on purpose of order: null is ruled out before GetDirect is
  // called, and a dictionary met below level 6 is not marked, so a shorter path can still visit
  // it. The set also stops forms whose resources lead back to themselves.
  if (resources == nullptr || !resources->IsDict() || depth > 6 || !seen.insert(resources->GetDirect(true)).second)
    return;
  SDF::Obj* fonts = resources->FindObj("Font");
  if (fonts != nullptr && fonts->IsDict()) {
    for (auto it = fonts->DictBegin(); it != fonts->DictEnd(); ++it) {
      SDF::Obj* dict = it->second;
      // Fonts go into the same set as resource dictionaries, so one shared by many pages is
      // exercised once per document.
      if (dict == nullptr || !dict->IsDict() || !seen.insert(dict->GetDirect(true)).second) continue;
      Exercise(file, dict, tally);
      // Type 3 glyphs have resources of their own.
      Walk(file, dict->FindObj("Resources"), seen, depth + 1, tally);
    }
  }
  SDF::Obj* xobjects = resources->FindObj("XObject");
  if (xobjects != nullptr && xobjects->IsDict()) {
    for (auto it = xobjects->DictBegin(); it != xobjects->DictEnd(); ++it) {
      SDF::Obj* x = it->second;
      if (x == nullptr || !x->IsStream()) continue;
      SDF::Obj* subtype = x->FindObj("Subtype");
      if (subtype == nullptr || !subtype->IsName() || std::string(subtype->GetName()) != "Form") continue;
      Walk(file, x->FindObj("Resources"), seen, depth + 1, tally);
    }
  }
}

TEST(FontCorpus, EveryPageFontGivesGlyphsWidthsAndText) {
  const std::vector<testing::CorpusFile> rows = testing::ReadCorpusManifest();
  if (rows.empty()) GTEST_SKIP() << "no corpus manifest at " << KYV_CORPUS_DIR;
  InitBuiltinFontTables();
  Tally tally;
  int files = 0;
  for (const testing::CorpusFile& row : rows) {
    try {
      PDFDoc doc(row.Path().c_str());
      bool readable = doc.InitSecurityHandler(nullptr);
      // The first attempt is made without a password; the manifest's password is tried only if
      // that fails. A file neither opens is not counted.
      if (!readable && !row.KnownPassword().empty())
        readable = doc.InitStdSecurityHandler(UString(StringRef(row.KnownPassword().c_str())));
      if (!readable) continue;
      ++files;
      // Made anew for each document, because the set holds object addresses and these mean nothing
      // once their document is closed.
      std::set<const SDF::Obj*> seen;
      Int32 count = std::min(doc.GetPageCount(), kMaxPagesPerFile);
      for (Int32 p = 1; p <= count; ++p) {
        SDF::Obj* resources = nullptr;
        try {
          resources = doc.GetPage(p).GetResourceDict();
        } catch (const Common::Exception&) {
          continue;  // a page without resources has no fonts
        }
        Walk(row.file, resources, seen, 0, tally);
      }
    } catch (const Common::Exception&) {
      // Files that do not open are the document tests' business.
    }
  }
  std::printf("font corpus: %d files, %d fonts, %d without a usable program (%d CID fonts drawn by an "
              "installed font of their collection, the rest by a standard font)\n",
              files, tally.fonts, tally.substituted, tally.collection_substitutes);
  for (const auto& [kind, n] : tally.by_kind) std::printf("  kind %-20s %d\n", kind.c_str(), n);
  for (const auto& [error, n] : tally.load_errors) std::printf("  load error %d x %s\n", n, error.c_str());
  for (const std::string& f : tally.failures) ADD_FAILURE() << f;
}

}  // namespace
}  // namespace PDF
}  // namespace kyv
