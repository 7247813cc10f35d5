#include "Layout/FlowDocument/Hyphenator.h"

#include <cctype>
#include <cstdlib>
#include <map>
#include <mutex>

#include "Filters/Filter.h"
#include "Layout/FlowDocument/TextUtf8.h"
#include "Qestra/global/Hyphenator.h"
#include "Qestra/global/ResourceFile.h"

namespace kyv {
namespace Layout {

namespace {

std::mutex& CacheLock() {
  static std::mutex lock;
  return lock;
}
// Loaded once per language for the process (a pattern set takes far longer
// to build than a whole page to lay out); languages without patterns are
// remembered as such.
// Never destroyed: releasing a dictionary at exit would reach the pattern
// cache of the hyphenator, which may be gone by then.
std::map<std::string, std::shared_ptr<Hyphenator>>& Cache() {
  static auto* cache = new std::map<std::string, std::shared_ptr<Hyphenator>>();
  return *cache;
}

// The longest word the hyphenator looks at, in UTF-16 units.
constexpr size_t kMaxWord = 250;
// The patterns mark points next to the word's ends too ("s-tatistics",
// "register-s"): a line keeps at least two letters before a hyphen and
// carries at least two after it, three in English, as TeX's settings for
// the pattern sets have it.
constexpr UInt32 kMinLettersBefore = 2;
constexpr UInt32 kMinLettersAfter = 2;
constexpr UInt32 kMinLettersAfterEnglish = 3;

}  // namespace

Hyphenator::~Hyphenator() {
  if (m_dict != nullptr) Qestra::yzvHyphenDictRelease(m_dict);
}

std::shared_ptr<Hyphenator> Hyphenator::Get(StringRef language) {
  std::string key;
  for (UInt32 i = 0; i < language.Size() && key.size() < 2; ++i) {
    const char c = language[i];
    if (!std::isalpha(static_cast<unsigned char>(c))) break;
    key.push_back(static_cast<char>(std::tolower(static_cast<unsigned char>(c))));
  }
  if (key.size() != 2) return nullptr;
  std::lock_guard<std::mutex> hold(CacheLock());
  auto known = Cache().find(key);
  if (known != Cache().end()) return known->second;
  std::shared_ptr<Hyphenator>& slot = Cache()[key];
  Qestra::yzvHyphenDict* dict = nullptr;
  if (key == "en") {
    dict = Qestra::yzvHyphenDictAcquire(nullptr, nullptr);
  } else {
    const std::string name = "hyph-" + key + ".tex";
    // Only a pattern file in the resource folders: a bare name must not
    // reach whatever the working folder holds.
    char* found = nullptr;
    Filters::Filter* probe = Qestra::xqdOpenResourceFile(name.c_str(), &found);
    delete probe;
    if (found != nullptr) {
      dict = Qestra::yzvHyphenDictAcquire(found, nullptr);
      std::free(found);
    }
  }
  if (dict == nullptr) return nullptr;
  std::shared_ptr<Hyphenator> made(
      new Hyphenator(dict, kMinLettersBefore, key == "en" ? kMinLettersAfterEnglish : kMinLettersAfter));
  slot = made;
  return made;
}

std::vector<bool> Hyphenator::Hyphenate(StringRef word) const {
  std::vector<UInt32> cps;
  UInt32 pos = 0;
  while (pos < word.Size()) cps.push_back(Utf8Next(word, pos));
  std::vector<bool> flags(cps.size(), false);
  if (m_dict == nullptr || cps.size() < 2) return flags;
  // UTF-16 units with the code point each unit belongs to.
  std::u16string units;
  std::vector<size_t> owner;
  for (size_t i = 0; i < cps.size() && units.size() < kMaxWord; ++i) {
    UInt32 c = cps[i];
    if (c >= 0x10000) {
      c -= 0x10000;
      units.push_back(static_cast<char16_t>(0xD800 + (c >> 10)));
      units.push_back(static_cast<char16_t>(0xDC00 + (c & 0x3FF)));
      owner.push_back(i);
      owner.push_back(i);
    } else {
      units.push_back(static_cast<char16_t>(c));
      owner.push_back(i);
    }
  }
  std::vector<int32_t> values(units.size() + 4, 0);
  if (!Qestra::yzvHyphenateWord(m_dict, units.c_str(), values.data())) return flags;
  for (size_t k = 0; k + 1 < units.size(); ++k) {
    if ((values[k] & 1) && owner[k] != owner[k + 1]) flags[owner[k]] = true;
  }
  // flags[i] breaks after i + 1 letters, leaving size - i - 1.
  for (size_t i = 0; i < flags.size(); ++i) {
    if (i + 1 < m_min_before || flags.size() - i - 1 < m_min_after) flags[i] = false;
  }
  return flags;
}

}  // namespace Layout
}  // namespace kyv
