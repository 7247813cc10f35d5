#include "PDF/Font/SystemSubstitute.h"

#include <ft2build.h>
#include FT_FREETYPE_H

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <map>
#include <mutex>
#include <string_view>
#include <sstream>

#include "FontSupport/FontDescription.h"
#include "FontSupport/FontFileRegistration.h"
#include "FontSupport/FreeTypeFace.h"
#include "FontSupport/FreeTypeLibrary.h"
#include "FontSupport/SystemFontProvider.h"

namespace kyv {
namespace PDF {

namespace {

struct Range {
  UInt32 first, last;
};

// The code points the standard Latin fonts carry.
constexpr Range kStandardRepertoire[] = {
    {0x20, 0x7F},     {0xA0, 0x100},    {0x131, 0x131},   {0x141, 0x143},   {0x152, 0x154},
    {0x160, 0x162},   {0x178, 0x178},   {0x17D, 0x17F},   {0x192, 0x192},   {0x2C6, 0x2C9},
    {0x2D8, 0x2DE},   {0x3BC, 0x3BC},   {0x2013, 0x2015}, {0x2018, 0x201F}, {0x2020, 0x2023},
    {0x2026, 0x2026}, {0x2030, 0x2030}, {0x2039, 0x203B}, {0x2044, 0x2044}, {0x20AC, 0x20AC},
    {0x2122, 0x2122}, {0x2212, 0x2212}, {0x2215, 0x2215}, {0x2219, 0x2219}, {0xFB01, 0xFB03},
    {0xFEFF, 0xFEFF},
};

bool InRepertoire(UInt32 cp) {
  for (const Range& r : kStandardRepertoire)
    if (cp >= r.first && cp <= r.last) return true;
  return false;
}

std::string Lower(std::string s) {
  for (char& c : s)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return s;
}

bool Has(const std::string& s, const char* word) { return s.find(word) != std::string::npos; }

std::string WithoutSubsetTag(const std::string& name) {
  const size_t plus = name.find('+');
  return plus != std::string::npos && plus < 7 ? name.substr(plus + 1) : name;
}

// The description fontconfig is asked with: the name's family and style
// words, then bold, italic, fixed pitch and serif from the descriptor and
// from the words of the name, and the script of a CID collection.
FontSupport::FontDescription MakeDescription(const SubstituteRequest& request) {
  FontSupport::FontDescription d;
  const std::string name = WithoutSubsetTag(request.name);
  if (!name.empty()) d.ParseName(StringRef(name));
  const std::string lower = Lower(std::string(d.GetName().ToStdString()));
  const std::string whole = Lower(name);
  const bool bold = (request.flags & (1u << 18)) != 0 || request.weight > 600 ||
                    (whole.size() >= 4 && whole.compare(whole.size() - 4, 4, "bold") == 0);
  if (bold) d.SetStyleFlags(FontSupport::kWeightBold);
  if (request.flags & 64) d.SetStyleFlags(FontSupport::kStyleItalic);
  if ((request.flags & 1) != 0 || Has(lower, "consolas") || Has(lower, "mono") || Has(lower, "courier") ||
      Has(lower, "typewriter") || (Has(lower, "source") && Has(lower, "code")))
    d.SetStyleFlags(FontSupport::kStyleMonospace);
  if ((request.flags & 2) != 0 || Has(lower, "times") || Has(lower, "roman") || Has(lower, "palatino") ||
      Has(lower, "georgia") || Has(lower, "cambria") || (Has(lower, "serif") && !Has(lower, "sans")))
    d.SetStyleFlags(FontSupport::kStyleSerif);
  const std::string& o = request.ordering;
  if (o.compare(0, 5, "Japan") == 0) d.SetLanguage(FontSupport::kLangJapanese);
  else if (o.compare(0, 5, "Korea") == 0) d.SetLanguage(FontSupport::kLangKorean);
  else if (o.compare(0, 4, "CNS1") == 0) d.SetLanguage(FontSupport::kLangTraditionalChinese);
  else if (o.compare(0, 3, "GB1") == 0) d.SetLanguage(FontSupport::kLangSimplifiedChinese);
  return d;
}

}  // namespace

bool InStandardRepertoire(const std::vector<UInt32>& code_points) {
  for (UInt32 cp : code_points)
    if (cp >= 0x20 && !InRepertoire(cp)) return false;
  return true;
}

namespace {

std::vector<UInt32> WantedCodePoints(const std::vector<UInt32>& code_points) {
  std::vector<UInt32> wanted;
  for (UInt32 cp : code_points)
    if (cp >= 0x20 && cp != 0xFEFF && cp != 0x200B && cp != 0xF8FF) wanted.push_back(cp);
  // A face's coverage comes in order with a few code points after it: only
  // those are sorted and merged in, since sorting thousands of code points
  // again for every font request cost more than the ranking it looks up.
  const auto sorted_end = std::is_sorted_until(wanted.begin(), wanted.end());
  if (sorted_end != wanted.end()) {
    std::sort(sorted_end, wanted.end());
    std::inplace_merge(wanted.begin(), sorted_end, wanted.end());
  }
  wanted.erase(std::unique(wanted.begin(), wanted.end()), wanted.end());
  return wanted;
}

// The code points spelled out as the key has them ("32,33,"): a face's
// coverage is thousands of them, and a string made for each one cost more
// than the digest of the whole key.
void AppendCodePoints(const std::vector<UInt32>& code_points, std::string* key) {
  key->reserve(key->size() + code_points.size() * 6);
  char digits[16];
  for (UInt32 cp : code_points) {
    const auto end = std::to_chars(digits, digits + sizeof digits, cp).ptr;
    key->append(digits, end);
    key->push_back(',');
  }
}

// ---- Choices kept across runs ----
// A ranking asks fontconfig, whose start (every configuration file parsed,
// its font caches read, the library itself loaded) costs a one-page run more
// than drawing the page. The choices are kept in a small file while every
// file and folder they depend on keeps its time and size.

constexpr char kStoreHeader[] = "rastavo font substitutes 1";
constexpr size_t kMostStoredChoices = 2048;

UInt64 Fnv(const std::string& text, UInt64 h) {
  for (unsigned char c : text) {
    h ^= c;
    h *= 0x100000001b3ull;
  }
  return h;
}

// The environment that points fontconfig (or the cache folder) elsewhere.
UInt64 EnvironmentDigest() {
  UInt64 h = 0xcbf29ce484222325ull;
  for (const char* name : {"FONTCONFIG_FILE", "FONTCONFIG_PATH", "FONTCONFIG_SYSROOT", "HOME", "XDG_CONFIG_HOME",
                           "XDG_DATA_HOME", "XDG_DATA_DIRS"}) {
    const char* value = std::getenv(name);
    h = Fnv(std::string(name) + "=" + (value ? value : "\x01") + "\n", h);
  }
  return h;
}

// A path's time and size as the store writes them; "-" when it is missing.
std::string StampOf(const std::string& path) {
  struct stat info;
  if (::stat(path.c_str(), &info) != 0) return "-";
  return std::to_string(Int64(info.st_mtim.tv_sec)) + "." + std::to_string(Int64(info.st_mtim.tv_nsec)) + ":" +
         std::to_string(Int64(info.st_size));
}

std::string Unescaped(const std::string& field) {
  std::string out;
  for (size_t i = 0; i < field.size(); ++i) {
    if (field[i] == '\\' && i + 1 < field.size()) {
      ++i;
      out += field[i] == 't' ? '\t' : field[i] == 'n' ? '\n' : field[i];
    } else {
      out += field[i];
    }
  }
  return out;
}

std::string Escaped(const std::string& field) {
  std::string out;
  for (char c : field) {
    if (c == '\\') out += "\\\\";
    else if (c == '\t') out += "\\t";
    else if (c == '\n') out += "\\n";
    else out += c;
  }
  return out;
}

std::vector<std::string> Fields(const std::string& line) {
  std::vector<std::string> fields;
  size_t start = 0;
  for (;;) {
    const size_t tab = line.find('\t', start);
    fields.push_back(Unescaped(line.substr(start, tab == std::string::npos ? std::string::npos : tab - start)));
    if (tab == std::string::npos) return fields;
    start = tab + 1;
  }
}

// The running program's file; empty when unknown.
std::string ProgramPath() {
  std::string program(4096, '\0');
  const ssize_t n = ::readlink("/proc/self/exe", program.data(), program.size());
  return n > 0 && size_t(n) < program.size() ? program.substr(0, size_t(n)) : std::string();
}

// The files and folders a choice depends on besides fontconfig's own list:
// the running program (a new build may rank otherwise) and the user's
// configuration places, also while they do not exist.
std::vector<std::string> FixedInputs() {
  std::vector<std::string> inputs;
  const std::string program = ProgramPath();
  if (!program.empty()) inputs.push_back(program);
  const char* home = std::getenv("HOME");
  const char* xdg = std::getenv("XDG_CONFIG_HOME");
  const std::string config = xdg && *xdg ? std::string(xdg) : home && *home ? std::string(home) + "/.config" : "";
  if (!config.empty()) {
    inputs.push_back(config + "/fontconfig");
    inputs.push_back(config + "/fontconfig/fonts.conf");
    inputs.push_back(config + "/fontconfig/conf.d");
  }
  if (home && *home) {
    inputs.push_back(std::string(home) + "/.fonts.conf");
    inputs.push_back(std::string(home) + "/.fonts.conf.d");
    inputs.push_back(std::string(home) + "/.fonts");
  }
  for (const char* dir : {"/etc/fonts", "/etc/fonts/conf.d"}) inputs.push_back(dir);
  return inputs;
}

}  // namespace

std::string SubstituteStorePath() {
  if (const char* set = std::getenv("RASTAVO_SUBSTITUTE_CACHE")) return set;
  // One file per program, so that two programs (two builds) do not take
  // turns replacing one.
  char program[24];
  std::snprintf(program, sizeof program, "-%016llx",
                static_cast<unsigned long long>(Fnv(ProgramPath(), 0xcbf29ce484222325ull)));
  const char* xdg = std::getenv("XDG_CACHE_HOME");
  if (xdg && *xdg == '/') return std::string(xdg) + "/rastavo/font-substitutes" + program;
  const char* home = std::getenv("HOME");
  if (home && *home == '/') return std::string(home) + "/.cache/rastavo/font-substitutes" + program;
  return std::string();
}

std::string SubstituteKeyDigest(const std::string& key) {
  char text[40];
  std::snprintf(text, sizeof text, "%016llx%016llx", static_cast<unsigned long long>(Fnv(key, 0xcbf29ce484222325ull)),
                static_cast<unsigned long long>(Fnv(key, 0x84222325cbf29ce4ull)));
  return text;
}

bool ReadSubstituteStore(const std::string& path, std::map<std::string, std::optional<SubstituteFace>>& choices) {
  choices.clear();
  if (path.empty()) return false;
  // Far past what any store we write holds: a larger file is not ours.
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0 || st.st_size > (1 << 20)) return false;
  std::ifstream in(path, std::ios::binary);
  std::string line;
  if (!in || !std::getline(in, line) || line != kStoreHeader) return false;
  const auto digits = [](const std::string& t) {
    return !t.empty() && t.size() <= 9 && std::all_of(t.begin(), t.end(), [](char c) { return c >= '0' && c <= '9'; });
  };
  if (!std::getline(in, line) || line != "env\t" + std::to_string(EnvironmentDigest())) return false;
  while (std::getline(in, line)) {
    const std::vector<std::string> f = Fields(line);
    if (f.size() == 3 && f[0] == "input") {
      if (StampOf(f[2]) != f[1]) {
        choices.clear();
        return false;
      }
    } else if (choices.size() >= kMostStoredChoices) {
      choices.clear();
      return false;
    } else if (f.size() == 6 && f[0] == "face" && f[1].size() == 32 && (f[2] == "0" || f[2] == "1") && digits(f[3])) {
      SubstituteFace face;
      face.covers_all = f[2] == "1";
      face.index = UInt32(std::strtoul(f[3].c_str(), nullptr, 10));
      face.path = f[4];
      face.family = f[5];
      choices[f[1]] = face;
    } else if (f.size() == 2 && f[0] == "none" && f[1].size() == 32) {
      choices[f[1]] = std::nullopt;
    } else {
      choices.clear();
      return false;
    }
  }
  return true;
}

std::vector<StampedInput> StampSubstituteInputs(const std::vector<std::string>& inputs) {
  std::vector<StampedInput> stamped;
  stamped.reserve(inputs.size());
  for (const std::string& input : inputs) stamped.push_back({input, StampOf(input)});
  return stamped;
}

bool WriteSubstituteStore(const std::string& path, const std::vector<std::string>& inputs,
                          const std::map<std::string, std::optional<SubstituteFace>>& choices) {
  return WriteSubstituteStore(path, StampSubstituteInputs(inputs), choices);
}

bool WriteSubstituteStore(const std::string& path, const std::vector<StampedInput>& inputs,
                          const std::map<std::string, std::optional<SubstituteFace>>& choices) {
  if (path.empty()) return false;
  const size_t slash = path.rfind('/');
  if (slash != std::string::npos && slash > 0) {
    const std::string folder = path.substr(0, slash);
    const size_t parent = folder.rfind('/');
    if (parent != std::string::npos && parent > 0) ::mkdir(folder.substr(0, parent).c_str(), 0700);
    ::mkdir(folder.c_str(), 0700);
  }
  std::ostringstream out;
  out << kStoreHeader << "\nenv\t" << EnvironmentDigest() << "\n";
  for (const StampedInput& input : inputs) out << "input\t" << input.stamp << "\t" << Escaped(input.path) << "\n";
  for (const auto& [digest, face] : choices) {
    if (face)
      out << "face\t" << digest << "\t" << (face->covers_all ? 1 : 0) << "\t" << face->index << "\t"
          << Escaped(face->path) << "\t" << Escaped(face->family) << "\n";
    else
      out << "none\t" << digest << "\n";
  }
  // Written aside and moved in place, so that runs side by side never read
  // half a file.
  const std::string temp = path + ".tmp-" + std::to_string(::getpid());
  {
    std::ofstream file(temp, std::ios::binary | std::ios::trunc);
    if (!file) return false;
    file << out.str();
    if (!file.flush()) {
      file.close();
      std::remove(temp.c_str());
      return false;
    }
  }
  if (std::rename(temp.c_str(), path.c_str()) != 0) {
    std::remove(temp.c_str());
    return false;
  }
  return true;
}

namespace {

// Every file and folder fontconfig's answers depend on, once it is started.
std::vector<std::string> StoreInputs() {
  std::vector<std::string> inputs = FixedInputs();
  for (const std::string& file : FontSupport::SystemFontProvider::GetConfigurationFiles()) {
    inputs.push_back(file);
    const size_t slash = file.rfind('/');
    if (slash != std::string::npos && slash > 0) inputs.push_back(file.substr(0, slash));
  }
  for (const std::string& folder : FontSupport::SystemFontProvider::GetFontFolders()) inputs.push_back(folder);
  std::sort(inputs.begin(), inputs.end());
  inputs.erase(std::unique(inputs.begin(), inputs.end()), inputs.end());
  return inputs;
}

// The store as this process knows it: read at the first ranking, written as
// choices are added. Writes come in doubling batches, so that a run ranking
// many fonts does not write the whole file for each; what a batch has not
// written yet goes when the caller says (a document done, a page failed,
// the library terminated), or at exit. A process that registered font
// files of its own neither reads nor writes it.
class ChoiceStore {
 public:
  ~ChoiceStore() { Write(); }

  // The kept choice for `digest`, read from the file the first time.
  std::optional<std::optional<SubstituteFace>> Find(const std::string& digest) {
    std::lock_guard<std::mutex> hold(mutex_);
    if (!read_) {
      read_ = true;
      path_ = SubstituteStorePath();
      ReadSubstituteStore(path_, choices_);
      saved_ = choices_.size();
    }
    auto kept = choices_.find(digest);
    if (kept == choices_.end()) return std::nullopt;
    return kept->second;
  }

  // Called before a ranking: the inputs are stamped then, not when the file
  // is written, so that a change made while the run ranks is seen by the
  // next run.
  void StampInputs() {
    std::lock_guard<std::mutex> hold(mutex_);
    if (stamped_ || path_.empty()) return;
    stamped_ = true;
    try {
      inputs_ = StampSubstituteInputs(StoreInputs());
    } catch (const std::exception&) {
      path_.clear();  // nothing reliable to stamp: keep nothing
    }
  }

  void Add(const std::string& digest, const std::optional<SubstituteFace>& face) {
    {
      std::lock_guard<std::mutex> hold(mutex_);
      if (path_.empty() || !stamped_) return;
      if (choices_.size() >= kMostStoredChoices) {
        choices_.clear();
        saved_ = 0;
      }
      choices_[digest] = face;
      ++unsaved_;
      if (saved_ > 0 && unsaved_ < saved_) return;
    }
    Write();
  }

  // One write at a time, each taking the choices as they stand when it
  // starts, so that a later write always holds what an earlier one did.
  void Write() {
    std::lock_guard<std::mutex> writing(write_mutex_);
    try {
      std::string path;
      std::vector<StampedInput> inputs;
      std::map<std::string, std::optional<SubstituteFace>> choices;
      {
        std::lock_guard<std::mutex> hold(mutex_);
        if (unsaved_ == 0 || path_.empty()) return;
        path = path_;
        inputs = inputs_;
        choices = choices_;
        saved_ = choices_.size();
        unsaved_ = 0;
      }
      WriteSubstituteStore(path, inputs, choices);
    } catch (const std::exception&) {
      // Not kept: the next run ranks again.
    }
  }

 private:
  std::mutex mutex_;
  std::mutex write_mutex_;
  // Changed only under mutex_.
  bool read_ = false;
  bool stamped_ = false;
  std::string path_;
  std::vector<StampedInput> inputs_;
  std::map<std::string, std::optional<SubstituteFace>> choices_;
  size_t saved_ = 0;
  size_t unsaved_ = 0;
};

ChoiceStore& Store() {
  static ChoiceStore store;
  return store;
}

// Documents repeat their fonts page after page: a ranking is made once per
// key, and once per installation while the store holds it.
std::optional<SubstituteFace> RankOnce(const std::string& key, const FontSupport::FontDescription& desc,
                                       const std::vector<UInt32>& wanted) {
  static std::mutex mutex;
  // Kept by the key's digest, as the store keeps them: a key spells out
  // thousands of code points, and a batch's keys held past their documents
  // raised its peak memory.
  static std::map<std::string, std::optional<SubstituteFace>> cache;
  ChoiceStore& store = Store();
  const std::string digest = SubstituteKeyDigest(key);
  {
    std::lock_guard<std::mutex> hold(mutex);
    auto found = cache.find(digest);
    if (found != cache.end()) return found->second;
  }
  const bool keep = !FontSupport::AnyFontFilesRegistered();
  if (keep) {
    if (auto kept = store.Find(digest)) {
      std::lock_guard<std::mutex> hold(mutex);
      if (cache.size() > 4096) cache.clear();
      cache.emplace(digest, *kept);
      return *kept;
    }
    store.StampInputs();
  }
  std::optional<SubstituteFace> result;
  try {
    FontSupport::SystemFontProvider provider;
    auto match = provider.Rank(desc, wanted);
    if (match && !match->font.path.empty()) {
      SubstituteFace face;
      face.path = match->font.path;
      face.index = match->font.index;
      face.family = match->font.family + (match->font.style.empty() ? "" : " " + match->font.style);
      face.covers_all = match->covers_all;
      result = face;
    }
  } catch (const std::exception&) {
    result.reset();
  }
  {
    std::lock_guard<std::mutex> hold(mutex);
    if (cache.size() > 4096) cache.clear();
    cache.emplace(digest, result);
  }
  if (keep) store.Add(digest, result);
  return result;
}

}  // namespace

std::optional<SubstituteFace> ChooseSystemFace(const SubstituteRequest& request,
                                               const std::vector<UInt32>& code_points) {
  const std::vector<UInt32> wanted = WantedCodePoints(code_points);
  std::string key = request.name + '\n' + std::to_string(request.flags) + '\n' +
                    std::to_string(request.weight) + '\n' + request.ordering + '\n';
  AppendCodePoints(wanted, &key);
  return RankOnce(key, MakeDescription(request), wanted);
}

std::optional<SubstituteFace> ChooseDescribedFace(const FontSupport::FontDescription& desc,
                                                  const std::vector<UInt32>& code_points) {
  const std::string described = desc.ToHexString().ToStringRef().ToStdString();
  // Every font made from a description asks with its face's whole coverage.
  // The answers are kept by the request as it comes (the description and a
  // digest of its code points), before those thousands of code points are
  // sorted and spelled out into the ranking's key, which gives the same
  // request the same answer.
  const std::string_view points(reinterpret_cast<const char*>(code_points.data()),
                                code_points.size() * sizeof(UInt32));
  const std::string request = described + '\n' + std::to_string(code_points.size()) + '\n' +
                              std::to_string(std::hash<std::string_view>()(points));
  static std::mutex mutex;
  static std::map<std::string, std::optional<SubstituteFace>> answered;
  {
    std::lock_guard<std::mutex> hold(mutex);
    auto found = answered.find(request);
    if (found != answered.end()) return found->second;
  }
  const std::vector<UInt32> wanted = WantedCodePoints(code_points);
  std::string key = "desc\n" + described + '\n';
  AppendCodePoints(wanted, &key);
  std::optional<SubstituteFace> result = RankOnce(key, desc, wanted);
  std::lock_guard<std::mutex> hold(mutex);
  if (answered.size() >= 4096) answered.clear();
  answered.emplace(request, result);
  return result;
}

void SaveSubstituteChoices() { Store().Write(); }

std::shared_ptr<FT::FreeTypeFace> OpenSubstituteFace(const std::shared_ptr<FT::FreeTypeLibrary>& library,
                                                     const std::string& path, UInt32 index) {
  if (!library || path.empty()) return nullptr;
  auto face = library->OpenFaceFromFile(path, std::to_string(index));
  if (!face || face->GetFTFace() == nullptr || face->GetFTFace()->num_glyphs <= 0) return nullptr;
  return face;
}

}  // namespace PDF
}  // namespace kyv
