#include "PDF/FontSubstConfig.h"

#include <map>
#include <mutex>
#include <string>

#include "Common/RecursiveLock.h"
#include "Common/ResourceRegistry.h"
#include "Common/StringRef.h"
#include "Filters/StdFile.h"
#include "PDF/ConfigXml.h"

namespace kyv {
namespace PDF {

namespace {

std::mutex gl_subst_mutex;
std::map<std::string, std::string> gl_subst_fonts;

std::string Lower(const std::string& utf8) {
  return UString(StringRef(utf8)).ToLower().ConvertToUtf8();
}

// The resource file index of a character collection; -1 for an unknown one.
Int32 CollectionIndex(const std::string& collection) {
  static const struct {
    const char* name;
    Int32 index;
  } kCollections[] = {
      {"identity", kResourceFileIdentity}, {"japan1", kResourceFileJapan1},
      {"japan2", kResourceFileJapan2},     {"gb1", kResourceFileGB1},
      {"cns1", kResourceFileCNS1},         {"korea1", kResourceFileKorea1},
  };
  for (const auto& entry : kCollections) {
    if (collection == entry.name) return entry.index;
  }
  return -1;
}

void ReadSubst(const XmlElement& element) {
  enum Kind { kNone, kName, kCollection } kind = kNone;
  std::string value;
  for (const auto& [attribute_name, attribute_value] : element.attributes) {
    const std::string key = Lower(attribute_name);
    if (key == "name" || key == "collection") {
      if (kind != kNone) continue;  // the first one decides
      kind = key == "name" ? kName : kCollection;
      value = kind == kName ? attribute_value : Lower(attribute_value);
    } else if (key == "file" && kind != kNone) {
      if (kind == kName) {
        RegisterSubstituteFont(value, attribute_value);
      } else {
        Int32 index = CollectionIndex(value);
        if (index >= 0) SetResourceFile(index, UString(StringRef(attribute_value)));
      }
    }
  }
}

}  // namespace

void ReadFontSubstConfig(const std::vector<std::unique_ptr<XmlElement>>& siblings, size_t first) {
  Common::RecursiveLockGuard guard(GetGlobalRecursiveLock());
  for (size_t i = first; i < siblings.size(); ++i) {
    if (Lower(siblings[i]->name) == "subst") ReadSubst(*siblings[i]);
  }
}

void RegisterSubstituteFont(const std::string& name, const std::string& path) {
  // Opening checks the file now, so that a broken configuration is reported
  // where it is loaded rather than when a page needs the font.
  { Filters::StdFile check(path.c_str(), Filters::StdFile::e_read_mode); }
  std::lock_guard<std::mutex> hold(gl_subst_mutex);
  gl_subst_fonts[name] = path;
}

std::string GetSubstituteFontFile(const std::string& name) {
  std::lock_guard<std::mutex> hold(gl_subst_mutex);
  auto found = gl_subst_fonts.find(name);
  return found == gl_subst_fonts.end() ? std::string() : found->second;
}

void ClearSubstituteFonts() {
  std::lock_guard<std::mutex> hold(gl_subst_mutex);
  gl_subst_fonts.clear();
}

}  // namespace PDF
}  // namespace kyv
