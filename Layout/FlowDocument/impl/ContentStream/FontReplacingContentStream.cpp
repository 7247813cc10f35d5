/*
 * Sits in front of a content handler and swaps fonts where the requested face does not cover the
 * text. SetFont decides whether substitution is needed, finds a replacement through the cache or
 * the providers, and leaves the outcome in members that DrawGlyphs reads. DrawGlyphs then splits
 * each run by face and switches fonts on the target as needed. Both keep m_face_on_target equal to
 * the face last sent on, which is what lets DrawGlyphs leave out redundant font changes.
 */
#include "Layout/FlowDocument/impl/ContentStream/FontReplacingContentStream.h"

#include <cmath>
#include <cstdio>
#include <cstring>

#include "Common/Exception.h"
#include "Common/Saturate.h"
#include "FontSupport/FreeTypeFace.h"
#include "Layout/FlowDocument/ConversionRunInfo.h"

namespace kyv {
namespace Layout {

using FontSupport::FontRequest;

namespace {

bool StartsWith(StringRef a, StringRef b) {
  return a.Size() >= b.Size() && std::memcmp(a.Data(), b.Data(), b.Size()) == 0;
}

UInt32 FaceSize(const FT::FreeTypeFace* face) {
  // Sizes are in 1/64 pt, so a missing face counts as 12 pt.
  if (face == nullptr) return 12 * 64;
  const auto size = face->GetCharSize();
  return static_cast<UInt32>(std::max(size.first, size.second));
}

constexpr auto Clamp = Common::ClampToInt32;

// A glyph advance of `face` in 1/40 pt.
Int32 AdvanceOf(const FT::FreeTypeFace& face, UInt32 gid) {
  // An advance of 600 in a 1000-unit em at 12 pt gives 0.6 * 768 / 64 * 40 = 288. The cap avoids
  // an out-of-range cast to Int32, which would be undefined.
  const double upem = face.GetUnitsPerEm();
  if (upem <= 0) return 0;
  const double v = face.GetGlyphAdvance(gid) / upem * FaceSize(&face) / 64.0 * 40.0;
  return v > 2e9 ? 2000000000 : static_cast<Int32>(std::nearbyint(v));
}

}  // namespace

FontReplacingContentStream::FontReplacingContentStream(iContentHandler* target, ConversionRunInfo* run_info)
    : PassThroughContentHandler(target), m_run_info(run_info) {}

FontReplacingContentStream::~FontReplacingContentStream() = default;

FontRequest FontReplacingContentStream::NameAfterFace(const FontRequest& request, StringRef family) {
  FontRequest copy(request);
  const StringRef name = request.GetName();
  // An empty family is a prefix of any name, so it leaves the request unchanged.
  if (StartsWith(name, family) || StartsWith(family, name)) return copy;
  const std::string joined = name.ToStdString() + family.ToStdString();
  copy.SetName(StringRef(joined));
  return copy;
}

// Asks the providers in order, at the requested face's size and resolution, and stops at the first
// acceptable face. If want_covering is set and none covers the text, the result is the answer of
// the last provider asked, which may be a partial face or null. A provider that throws
// Common::Exception counts as having no answer.
std::shared_ptr<FT::FreeTypeFace> FontReplacingContentStream::AskProviders(const FontRequest& request,
                                                                          bool want_covering) {
  const UInt32 size = m_requested_face ? FaceSize(m_requested_face) : 12 * 64;
  const UInt32 resolution = m_requested_face ? m_requested_face->GetResolution() : 96;
  std::shared_ptr<FT::FreeTypeFace> last;
  for (const auto& provider : m_providers) {
    if (!provider) continue;
    ++m_provider_queries;
    try {
      last = provider->GetFace(request, size, resolution);
    } catch (const Common::Exception&) {
      last.reset();
    }
    if (last && (!want_covering || last->Covers(request.GetCoverage()))) return last;
  }
  return last;
}

void FontReplacingContentStream::SetFont(const FontSupport::FontDescription& request, const TextMetrics& metrics,
                                         void* face_ptr) {
  auto* face = static_cast<FT::FreeTypeFace*>(face_ptr);
  m_substituting = false;
  // Must be set before AskProviders runs, which reads the size and resolution from it.
  m_requested_face = face;
  m_face_on_target = face;
  if (face != nullptr && face->Covers(request.GetCoverage())) {
    const std::string family = face->GetFamilyName();
    PassThroughContentHandler::SetFont(NameAfterFace(request, StringRef(family)), metrics, face);
    return;
  }
  m_substituting = true;
  m_set_request = request;
  m_metrics = metrics;
  auto cached = m_replacement_cache.find(request);
  std::shared_ptr<FT::FreeTypeFace> r = cached != m_replacement_cache.end() ? cached->second : nullptr;
  FT::FreeTypeFace* use = face;
  std::shared_ptr<FT::FreeTypeFace> keep;
  // m_handled holds requests that ended with no face at all, so the providers are not asked about
  // them again. Otherwise a cached face wins; failing that, a covering face is sought first, and
  // the looser request is tried only if that returned null.
  if (m_handled.count(request) == 0) {
    if (r) {
      use = r.get();
    } else {
      FontRequest ask(request);
      FontSupport::AskWithoutFallback(ask);
      keep = AskProviders(ask, true);
      if (!keep) {
        keep = AskProviders(FontSupport::WithoutCodePoints(request), false);
      }
      if (keep) {
        m_replacement_cache.emplace(request, keep);
        r = keep;
        use = keep.get();
      }
    }
  }
  // Holds a reference so that the raw pointer given to the target stays valid while this font is
  // set.
  m_replacement = r;
  if (use == nullptr) {
    m_replacement_coverage.Clear();
    m_handled.insert(request);
  } else {
    m_replacement_coverage.Assign(use->GetCoverage());
  }
  FontRequest named(request);
  if (use != nullptr) named = NameAfterFace(request, StringRef(use->GetFamilyName()));
  m_replacement_request = named;
  m_face_on_target = use;
  PassThroughContentHandler::SetFont(named, metrics, use);
}

void FontReplacingContentStream::Warn(const std::vector<UInt32>& missing) {
  if (m_run_info == nullptr || missing.empty()) return;
  const std::string font = m_set_request.GetName().ToStdString();
  std::string chars;
  for (UInt32 cp : missing) {
    // Each pair of font and character is reported once in this object's lifetime; a call with
    // nothing new adds no warning.
    if (!m_warned.insert({font, cp}).second) continue;
    char buf[16];
    std::snprintf(buf, sizeof buf, "%sU+%04X", chars.empty() ? "" : " ", cp);
    chars += buf;
  }
  if (chars.empty()) return;
  m_run_info->AddWarning("font \"" + font + "\" has no glyph for " + chars + "; drawn as missing glyphs");
}

void FontReplacingContentStream::DrawGlyphs(const FT::cGlyphPos* glyphs, UInt32 count) {
  if (!m_substituting || count == 0 || glyphs == nullptr) {
    PassThroughContentHandler::DrawGlyphs(glyphs, count);
    return;
  }
  // Each item goes to the requested face (which may draw its missing glyph)
  // or to the replacement face.
  std::vector<FT::cGlyphPos> items(glyphs, glyphs + count);
  std::vector<bool> replaced(count, false);
  std::vector<UInt32> missing;
  FT::FreeTypeFace* requested = m_requested_face;
  FT::FreeTypeFace* replacement = m_replacement.get();
  for (UInt32 i = 0; i < count; ++i) {
    const UInt32 cp = static_cast<UInt32>(items[i].code);
    if (requested != nullptr && requested->HasCharacter(cp)) continue;
    // Without a replacement the coverage set may describe the requested face itself, hence the
    // separate null check.
    if (m_replacement_coverage.Contains(cp) && replacement != nullptr && cp != 0) {
      UInt32 code = cp;
      // Moves a symbol code to the 0xF000 block: with a symbol base of 0xF100, 0xF141 becomes
      // 0xF041.
      if (replacement->IsSymbolic() && (code & 0xFF00) == (replacement->GetSymbolBase() & 0xFF00)) {
        code = 0xF000 | (code & 0xFF);
      }
      const UInt32 gid = replacement->GetGlyphIndex(code);
      items[i].glyph = static_cast<Int32>(gid);
      items[i].advance = AdvanceOf(*replacement, gid);
      replaced[i] = true;
    } else {
      // No face shows it: the requested face's missing glyph, same advance.
      items[i].glyph = 0;
      if (!CharacterSet::IsIgnorable(cp)) missing.push_back(cp);
    }
  }
  Warn(missing);
  Int32 pen_x = 0, pen_y = 0;
  UInt32 start = 0;
  while (start < count) {
    UInt32 end = start + 1;
    while (end < count && replaced[end] == replaced[start]) ++end;
    FT::FreeTypeFace* face = replaced[start] ? replacement : requested;
    if (face != m_face_on_target) {
      PassThroughContentHandler::SetFont(replaced[start] ? m_replacement_request : m_set_request, m_metrics, face);
      m_face_on_target = face;
    }
    // Item positions are relative to the pen at the start of the run, so each piece moves the pen
    // to its first item and is rebased on it. Items at x 0, 300 and 600 with the middle one
    // replaced give moves of 300 and 300, and a final -600 brings the pen back. The differences
    // are taken in 64 bits and clamped, as they can exceed Int32.
    const Int32 dx = Clamp(Int64(items[start].x) - pen_x), dy = Clamp(Int64(items[start].y) - pen_y);
    if (dx != 0 || dy != 0) PassThroughContentHandler::MoveBy(dx, dy);
    pen_x = items[start].x;
    pen_y = items[start].y;
    for (UInt32 i = start; i < end; ++i) {
      items[i].x = Clamp(Int64(items[i].x) - pen_x);
      items[i].y = Clamp(Int64(items[i].y) - pen_y);
    }
    PassThroughContentHandler::DrawGlyphs(items.data() + start, end - start);
    start = end;
  }
  if (pen_x != 0 || pen_y != 0) PassThroughContentHandler::MoveBy(Clamp(-Int64(pen_x)), Clamp(-Int64(pen_y)));
}

}  // namespace Layout
}  // namespace kyv
