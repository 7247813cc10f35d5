/*
 * Carries the resources that annotation appearances borrow from their page across a rewrite of the
 * page's resources. The gathering call walks the appearance streams and the forms they draw, scans
 * their content for names and resolves each through the enclosing forms before trying the page;
 * what only the page supplies is cloned and noted with the streams using it. The restoring call
 * puts the clones back, into the page where the name is free and otherwise into the using streams.
 * Those streams are held by plain pointers, so they must still exist at that point.
 */
#include "Qestra/xqd/xqappearanceresources.h"

#include <algorithm>
#include <cstddef>
#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "SDF/Name.h"
#include "SDF/Obj.h"

namespace kyv::Qestra {
namespace {

// An appearance is a small stream; one larger than this is not scanned, and
// every name the page holds counts as named by it.
constexpr size_t kMaxScannedBytes = size_t(8) << 20;
// Forms drawing forms: deeper nesting is not followed.
constexpr int kMaxDepth = 16;
// The scan collects bare names without their category, so each name is tried under all of these.
constexpr const char* kCategories[] = {"Font",    "XObject", "ExtGState", "ColorSpace",
                                       "Pattern", "Shading", "Properties"};

bool IsDictLike(SDF::Obj* obj) { return obj && (obj->IsDict() || obj->IsStream()); }

// An image's data holds no names; only forms are read for them.
bool IsForm(SDF::Obj* xobject) {
  SDF::Obj* subtype = xobject && xobject->IsStream() ? xobject->FindObj("Subtype") : nullptr;
  return subtype && subtype->IsName() && std::string(subtype->GetName()) == "Form";
}

bool IsSpace(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\f' || c == '\0'; }
bool IsDelimiter(char c) {
  return c == '(' || c == ')' || c == '<' || c == '>' || c == '[' || c == ']' || c == '{' || c == '}' ||
         c == '/' || c == '%';
}
int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// The names a content stream mentions outside its strings, comments and
// inline image data; false when the stream could not be read whole.
bool NamesIn(SDF::Obj* stream, std::set<std::string>& names) {
  std::string data;
  bool whole = false;
  try {
    whole = xqStreamReadDecoded(stream, &data, kMaxScannedBytes);
  } catch (...) {
    // What was read so far is still scanned; returning false makes Visit add the page's own names.
    whole = false;
  }
  const size_t n = data.size();
  size_t i = 0;
  while (i < n) {
    const char c = data[i];
    if (c == '%') {
      while (i < n && data[i] != '\r' && data[i] != '\n') ++i;
    } else if (c == '(') {
      // Parentheses nest inside a string and a backslash hides the next character, so (a\)b) ends
      // at its last parenthesis and a slash inside is not taken for a name.
      int depth = 0;
      for (; i < n; ++i) {
        if (data[i] == '\\') {
          ++i;
        } else if (data[i] == '(') {
          ++depth;
        } else if (data[i] == ')' && --depth == 0) {
          ++i;
          break;
        }
      }
    } else if (c == '/') {
      std::string name;
      for (++i; i < n && !IsSpace(data[i]) && !IsDelimiter(data[i]); ++i) {
        // F#31 becomes F1, as 3 * 16 + 1 is 49, the code of the character 1; a # without two hex
        // digits after it stays in the name.
        if (data[i] == '#' && i + 2 < n && HexValue(data[i + 1]) >= 0 && HexValue(data[i + 2]) >= 0) {
          name.push_back(char(HexValue(data[i + 1]) * 16 + HexValue(data[i + 2])));
          i += 2;
        } else {
          name.push_back(data[i]);
        }
      }
      names.insert(std::move(name));
    } else if (IsSpace(c) || IsDelimiter(c)) {
      ++i;
    } else {
      const size_t start = i;
      while (i < n && !IsSpace(data[i]) && !IsDelimiter(data[i])) ++i;
      // Inline image data runs to an EI standing alone.
      if (i - start == 2 && data.compare(start, 2, "ID") == 0) {
        // Steps over the one byte after ID, then looks for EI with white space before it and white
        // space, a delimiter or the end after it; image bytes must not be read as names.
        for (++i; i + 1 < n; ++i) {
          if (data[i] == 'E' && data[i + 1] == 'I' && IsSpace(data[i - 1]) &&
              (i + 2 >= n || IsSpace(data[i + 2]) || IsDelimiter(data[i + 2]))) {
            i += 2;
            break;
          }
        }
      }
    }
  }
  return whole;
}

struct Walk {
  SDF::Obj* page_resources;
  XQAppearanceResources* out;
  std::set<SDF::Obj*> seen;
  // Holds positions in out->entries rather than pointers, which would not survive the vector
  // growing.
  std::map<std::pair<std::string, std::string>, size_t> index;
};

void Record(Walk& w, const std::string& category, const std::string& name, SDF::Obj* value, SDF::Obj* user) {
  const auto key = std::make_pair(category, name);
  auto found = w.index.find(key);
  if (found == w.index.end()) {
    SDF::Obj* values = w.out->values.get();
    SDF::Obj* group = values->FindObj(category.c_str());
    if (!group || !group->IsDict()) group = values->PutDict(category.c_str());
    // Cloned once, at the first sighting; later sightings only add their stream to the users.
    group->PutClone(name.c_str(), value);
    found = w.index.emplace(key, w.out->entries.size()).first;
    w.out->entries.push_back({category, name, {}});
  }
  auto& users = w.out->entries[found->second].users;
  if (std::find(users.begin(), users.end(), user) == users.end()) users.push_back(user);
}

// `chain`: the resources of the forms around this one, outermost first.
void Visit(Walk& w, SDF::Obj* form, std::vector<SDF::Obj*> chain, int depth) {
  // The depth is tested before the stream is marked as seen, so one refused for its depth can
  // still be visited by a shorter way. The mark ends the walk when forms draw each other in a
  // circle.
  if (!form || !form->IsStream() || depth > kMaxDepth || !w.seen.insert(form).second) return;
  SDF::Obj* own = xqObjDirect(form->FindObj("Resources"));
  // `chain` is a copy, so this entry ends with the call and sibling forms do not see it; null
  // marks a form without resources of its own.
  chain.push_back(IsDictLike(own) ? own : nullptr);
  std::set<std::string> names;
  if (!NamesIn(form, names)) {
    // Not read whole: whatever the page holds may be named in the rest.
    for (const char* category : kCategories) {
      SDF::Obj* group = xqObjDirect(xqDictFind(w.page_resources, category));
      if (!IsDictLike(group)) continue;
      for (const auto& entry : xqDictEntries(group)) names.insert(entry.first);
    }
  }
  for (const std::string& name : names) {
    for (const char* category : kCategories) {
      SDF::Obj* value = nullptr;
      // Innermost first: a name supplied by this form or a surrounding one needs nothing from the
      // page and is not recorded.
      for (auto level = chain.rbegin(); level != chain.rend() && !value; ++level) {
        SDF::Obj* group = *level ? xqObjDirect(xqDictFind(*level, category)) : nullptr;
        if (IsDictLike(group)) value = group->FindObj(name.c_str());
      }
      if (!value) {
        SDF::Obj* group = xqObjDirect(xqDictFind(w.page_resources, category));
        value = IsDictLike(group) ? group->FindObj(name.c_str()) : nullptr;
        if (value) Record(w, category, name, value, form);
      }
      // Forms are followed wherever their name was found, since one held by the appearance may
      // itself draw on the page's resources.
      if (value && category == std::string("XObject") && IsForm(xqObjDirect(value))) {
        Visit(w, xqObjDirect(value), chain, depth + 1);
      }
    }
  }
}

}  // namespace

XQAppearanceResources xqAppearanceResourcesOf(SDF::Obj* page_dict, SDF::Obj* page_resources) {
  XQAppearanceResources kept;
  page_resources = xqObjDirect(page_resources);
  if (!IsDictLike(page_dict) || !IsDictLike(page_resources)) return kept;
  SDF::Obj* annots = xqObjDirect(page_dict->FindObj("Annots"));
  if (!annots || !annots->IsArray()) return kept;
  kept.values = xqDictCreateFree();
  // With no entries gathered, the restoring call returns at once and changes nothing.
  if (!kept.values) return kept;
  Walk w{page_resources, &kept, {}, {}};
  for (int i = 0; i < annots->Size(); ++i) {
    SDF::Obj* annot = xqObjDirect(annots->GetAt(i));
    SDF::Obj* ap = IsDictLike(annot) ? xqObjDirect(annot->FindObj("AP")) : nullptr;
    if (!IsDictLike(ap)) continue;
    for (const char* kind : {"N", "R", "D"}) {
      SDF::Obj* look = xqObjDirect(ap->FindObj(kind));
      if (!look) continue;
      if (look->IsStream()) {
        Visit(w, look, {}, 0);
      } else if (look->IsDict()) {
        // One appearance per state.
        for (const auto& entry : xqDictEntries(look)) Visit(w, xqObjDirect(entry.second), {}, 0);
      }
    }
  }
  return kept;
}

void xqAppearanceResourcesRestore(SDF::Obj* page_dict, const XQAppearanceResources& kept) {
  if (kept.entries.empty() || !kept.values || !IsDictLike(page_dict)) return;
  SDF::Obj* resources = xqObjDirect(page_dict->FindObj("Resources"));
  if (!IsDictLike(resources)) resources = page_dict->PutDict("Resources");
  for (const auto& entry : kept.entries) {
    SDF::Obj* values = kept.values->FindObj(entry.category.c_str());
    SDF::Obj* value = values ? values->FindObj(entry.name.c_str()) : nullptr;
    if (!value) continue;
    SDF::Obj* group = xqObjDirect(resources->FindObj(entry.category.c_str()));
    if (!IsDictLike(group)) group = resources->PutDict(entry.category.c_str());
    SDF::Obj* now = group->FindObj(entry.name.c_str());
    if (!now) {
      group->PutClone(entry.name.c_str(), value);
      continue;
    }
    // The name leads to the same object as before, so there is nothing to put back.
    if (xqObjDirect(now) == xqObjDirect(value)) continue;
    // The written content took the name for something else: the appearances
    // naming it hold it themselves.
    for (SDF::Obj* user : entry.users) {
      SDF::Obj* own = xqObjDirect(user->FindObj("Resources"));
      if (!IsDictLike(own)) own = user->PutDict("Resources");
      SDF::Obj* own_group = xqObjDirect(own->FindObj(entry.category.c_str()));
      if (!IsDictLike(own_group)) own_group = own->PutDict(entry.category.c_str());
      // With F1 now another font in the page, each user gets the old F1 in its own resources; a
      // name it already holds there is kept.
      if (!own_group->FindObj(entry.name.c_str())) own_group->PutClone(entry.name.c_str(), value);
    }
  }
}

}  // namespace kyv::Qestra
