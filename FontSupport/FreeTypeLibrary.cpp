/*
 * Opens font faces on demand and reuses them. A GetFace call resolves the request to a source,
 * looks for a live face of the same size and resolution, and otherwise loads bytes through the
 * data cache, builds a face, tests its coverage and records it. Source entries hold faces weakly,
 * so a face lives only as long as a caller or the recent list holds it. Faces leaving the caches
 * are parked in containers declared ahead of the lock guard, so that they are destroyed once the
 * face lock is free. The OpenFace functions skip this matching and build a new face on each call.
 */
#include "FontSupport/FreeTypeLibrary.h"

#include <algorithm>
#include <cstdlib>

#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_DRIVER_H
#include FT_MODULE_H
#include FT_SYSTEM_H

#include "FontSupport/CachedFontProvider.h"
#include "FontSupport/FreeTypeException.h"

namespace kyv {
namespace FT {

// The lock first: it is destroyed after the library, whose faces take it.
std::mutex gl_ft_lock;
std::shared_ptr<FreeTypeLibrary> gl_ft_lib;

namespace {

// Guards the pointer gl_ft_lib, not the library behind it. As a function-local static it is
// constructed on first use, so it is ready whenever one of the three functions below is called.
std::mutex& GlobalLibraryMutex() {
  static std::mutex m;
  return m;
}

void* FtAlloc(FT_Memory, long size) { return std::malloc(static_cast<size_t>(size)); }
void FtFree(FT_Memory, void* block) { std::free(block); }
void* FtRealloc(FT_Memory, long, long new_size, void* block) {
  return std::realloc(block, static_cast<size_t>(new_size));
}

}  // namespace

// Builds the library before taking the mutex, so an exception from the constructor leaves the
// current global library in place.
void CreateGlobalLibrary(const UString& web_root) {
  auto lib = std::make_shared<FreeTypeLibrary>(web_root);
  lib->SetGlobalLock(&gl_ft_lock);
  // Declared outside the locked block: if this is the last reference to the previous library, its
  // destructor runs after the mutex is released.
  std::shared_ptr<FreeTypeLibrary> old;
  {
    std::lock_guard<std::mutex> hold(GlobalLibraryMutex());
    old = std::move(gl_ft_lib);
    gl_ft_lib = std::move(lib);
  }
}

void ReleaseGlobalLibrary() {
  std::shared_ptr<FreeTypeLibrary> old;
  // Locals are destroyed in reverse order, so this guard unlocks before `old` lets go of the
  // library. Swapping the two declarations would run the library's destructor under the mutex.
  std::lock_guard<std::mutex> hold(GlobalLibraryMutex());
  old = std::move(gl_ft_lib);
  gl_ft_lib.reset();
}

// Checking and creating under one lock keeps two first callers from each making a library. The
// returned copy keeps the library alive even if ReleaseGlobalLibrary runs meanwhile.
std::shared_ptr<FreeTypeLibrary> GetGlobalLibrary() {
  std::lock_guard<std::mutex> hold(GlobalLibraryMutex());
  if (!gl_ft_lib) {
    gl_ft_lib = std::make_shared<FreeTypeLibrary>(UString());
    gl_ft_lib->SetGlobalLock(&gl_ft_lock);
  }
  return gl_ft_lib;
}

FreeTypeLibrary::FreeTypeLibrary(const UString& web_root)
    : m_data_cache(kDataCacheCapacity), m_web_root(web_root) {
  // FreeType keeps the pointer to this record and allocates through it until FT_Done_Library, so
  // the record must outlive the library. It does: members are destroyed after the destructor's
  // body has run.
  m_memory = std::make_unique<FT_MemoryRec_>();
  m_memory->user = this;
  m_memory->alloc = FtAlloc;
  m_memory->free = FtFree;
  m_memory->realloc = FtRealloc;
  FT_Library lib = nullptr;
  const FT_Error error = FT_New_Library(m_memory.get(), &lib);
  if (error != 0) {
    throw FreeTypeException("Freetype Library Inititialization Failed: ", "FreeTypeLibrary",
                            __LINE__, error);
  }
  // FT_New_Library starts with no modules. They must be added before the property below is set,
  // because the "cff" module has to be present to receive it.
  FT_Add_Default_Modules(lib);
  m_ft_library = lib;
  FT_Bool no_darkening = 1;
  FT_Property_Set(lib, "cff", "no-stem-darkening", &no_darkening);
  m_cached_provider = std::make_unique<FontSupport::CachedFontProvider>(this);
}

FreeTypeLibrary::~FreeTypeLibrary() {
  // Order matters: the recent list holds the strong references, and its faces must be released
  // while the FreeType library still exists. FT_Done_Library destroys any face still open, which
  // would leave its owner with a dangling pointer.
  m_sources.clear();
  m_recent_faces.clear();
  m_source_entries.clear();
  m_cached_provider.reset();
  FT_Done_Library(m_ft_library);
  m_named_coverage.clear();
}

// Locks in a fixed order, the global lock first and the create lock inside it. The pointer is
// cleared through the reference, so a second call on the same variable does nothing.
void FreeTypeLibrary::DoneFace(FT_FaceRec_*& face) {
  if (face == nullptr) return;
  if (m_global_lock != nullptr) {
    std::lock_guard<std::mutex> hold(*m_global_lock);
    std::lock_guard<std::mutex> create(m_create_lock);
    FT_Done_Face(face);
  } else {
    std::lock_guard<std::mutex> create(m_create_lock);
    FT_Done_Face(face);
  }
  face = nullptr;
}

void FreeTypeLibrary::DoneUnsharedFace(FT_FaceRec_*& face) {
  if (face == nullptr) return;
  std::lock_guard<std::mutex> create(m_create_lock);
  FT_Done_Face(face);
  face = nullptr;
}

// Call with m_face_lock held. The result points into m_sources and is valid only until that
// element is erased, which is why GetFace copies it at once.
const FontSource* FreeTypeLibrary::FindSource(const FontSupport::FontDescription& request) {
  auto it = m_sources.find(request);
  if (it == m_sources.end()) return nullptr;
  if (!it->second.GetName().IsEmpty() && it->second.ProviderExpired()) {
    // The entry goes first, since its key is read from the element erased next. Other requests may
    // still name this source; they find no entry for it until a face is registered again.
    m_source_entries.erase(it->second);
    m_sources.erase(it);
    return nullptr;
  }
  return &it->second;
}

// Walks the half-open range of remembered requests between the two bounds and accepts the first
// live face whose source covers the requested characters. Size and resolution must match exactly:
// a face opened at 640 (10 points in 26.6) and 96 dpi does not serve 640 at 72 dpi.
std::shared_ptr<FreeTypeFace> FreeTypeLibrary::FindCompatibleFace(
    const FontSupport::FontDescription& request, UInt32 size, UInt32 resolution) {
  const auto bounds = request.CoverageIndependentBounds();
  for (auto it = m_sources.lower_bound(bounds.first); it != m_sources.end() && it->first < bounds.second;
       ++it) {
    auto entry = m_source_entries.find(it->second);
    if (entry == m_source_entries.end() || !entry->second.coverage.Covers(request.GetCoverage())) continue;
    for (const auto& weak : entry->second.faces) {
      std::shared_ptr<FreeTypeFace> face = weak.lock();
      if (face && face->IsSize(static_cast<Int32>(size), resolution)) return face;
    }
  }
  return nullptr;
}

// Tries the source's name, then the request key under which RegisterFace stores data of unnamed
// sources, and only then reads from the source. The result may be null.
std::shared_ptr<FontSupport::FontData> FreeTypeLibrary::LoadFontData(
    const FontSource& source, const FontSupport::FontDescription& request) {
  std::shared_ptr<FontSupport::FontData> data = m_data_cache.Lookup(source.GetName());
  if (!data) data = m_data_cache.Lookup(request.GetRequestKey());
  if (!data) data = source.ReadData();
  return data;
}

void FreeTypeLibrary::RegisterFace(const FontSupport::FontDescription& request,
                                   const std::shared_ptr<FreeTypeFace>& face, bool add) {
  const FontSource& source = face->GetSource();
  // A source without a name cannot serve as a key for later lookups, so only its bytes are kept,
  // under the request's key.
  if (source.GetName().IsEmpty()) {
    m_data_cache.Insert(request.GetRequestKey(), face->GetSharedData());
    return;
  }
  if (request.m_remember_match) m_sources[request] = source;
  SourceEntry& entry = m_source_entries[source];
  if (add) entry.faces.push_back(face);
  // The first face registered for a source sets the entry's coverage; later faces do not overwrite
  // it while it is non-empty.
  if (entry.coverage.IsEmpty()) entry.coverage.Assign(face->GetCoverage());
  if (face->HasSymbolMap() && entry.symbol_map.IsEmpty()) entry.symbol_map = *face->GetSymbolMap();
  m_data_cache.Insert(source.GetName(), face->GetSharedData());
}

void FreeTypeLibrary::PushRecent(const std::shared_ptr<FreeTypeFace>& face,
                                 std::deque<std::shared_ptr<FreeTypeFace>>& dropped) {
  auto it = std::find(m_recent_faces.begin(), m_recent_faces.end(), face);
  if (it != m_recent_faces.end()) {
    m_recent_faces.erase(it);
  } else {
    // Makes room before the insertion: with 8 faces held, 8 > 7 drops the oldest, leaving 7, and
    // the push below restores 8. A face already listed is just moved to the front, so nothing is
    // dropped.
    while (m_recent_faces.size() > kRecentFaces - 1) {
      dropped.push_back(std::move(m_recent_faces.back()));
      m_recent_faces.pop_back();
    }
  }
  m_recent_faces.push_front(face);
}

std::shared_ptr<FreeTypeFace> FreeTypeLibrary::GetFace(const FontSupport::FontDescription& request,
                                                       UInt32 size, UInt32 resolution) {
  return GetFace(FontSource(), request, size, resolution, nullptr, nullptr);
}

std::shared_ptr<FreeTypeFace> FreeTypeLibrary::GetFace(FontSource source,
                                                       const FontSupport::FontDescription& request,
                                                       UInt32 size, UInt32 resolution,
                                                       std::shared_ptr<FontSupport::FontData> data,
                                                       const FontSupport::SymbolMap* symbol_map) {
  std::shared_ptr<FreeTypeFace> face;
  // Faces released after the lock is dropped: a face's destructor takes
  // gl_ft_lock, which is never held together with the face lock.
  std::deque<std::shared_ptr<FreeTypeFace>> dropped;
  {
    std::lock_guard<std::mutex> hold(m_face_lock);
    if (source.GetName().IsEmpty()) {
      if (const FontSource* known = FindSource(request)) source = *known;
    }
    if (request.m_find_compatible) {
      face = FindCompatibleFace(request, size, resolution);
      if (face) {
        PushRecent(face, dropped);
        return face;
      }
    }
    auto entry = m_source_entries.find(source);
    if (entry != m_source_entries.end()) {
      // A known source that lacks the characters is refused here, before any data is loaded or a
      // face is built.
      if (!entry->second.coverage.Covers(request.GetCoverage())) return nullptr;
      auto& faces = entry->second.faces;
      // Expired references are pruned on each lookup, so the list does not grow with faces that
      // are long gone.
      faces.erase(std::remove_if(faces.begin(), faces.end(), [](const auto& w) { return w.expired(); }),
                  faces.end());
      for (const auto& weak : faces) {
        std::shared_ptr<FreeTypeFace> known = weak.lock();
        if (known && known->IsSize(static_cast<Int32>(size), resolution)) {
          // Passing false avoids listing the face twice, while still remembering this request's
          // source and putting the data into the cache again.
          RegisterFace(request, known, false);
          PushRecent(known, dropped);
          return known;
        }
      }
    }
    if (!data || data->IsEmpty()) data = LoadFontData(source, request);
    if (!data) return nullptr;
    face = std::make_shared<FreeTypeFace>(this, data, source, static_cast<Int32>(size), resolution);
    if (symbol_map != nullptr) {
      face->SetSymbolMap(symbol_map->ranges.data(), static_cast<UInt32>(symbol_map->ranges.size()),
                         StringRef(symbol_map->family));
    } else if (entry != m_source_entries.end()) {
      face->SetCoverage(entry->second.coverage);
    }
    if (!face->Covers(request.GetCoverage())) {
      // Parked rather than destroyed here, because m_face_lock is still held. The rejected face is
      // not registered, so it leaves no entry behind.
      dropped.push_back(std::move(face));
      return nullptr;
    }
    RegisterFace(request, face, true);
    PushRecent(face, dropped);
  }
  return face;
}

void FreeTypeLibrary::Forget(const FontSupport::FontDescription& request, UInt32 size,
                             UInt32 resolution) {
  // Must stand before the guard: the collected strong references are then released after
  // m_face_lock, as face destruction requires.
  std::vector<std::shared_ptr<FreeTypeFace>> dropped;
  std::lock_guard<std::mutex> hold(m_face_lock);
  const FontSource* source = FindSource(request);
  if (source != nullptr) {
    auto entry = m_source_entries.find(*source);
    if (entry != m_source_entries.end()) {
      auto& faces = entry->second.faces;
      faces.erase(std::remove_if(faces.begin(), faces.end(),
                                 [&](const std::weak_ptr<FreeTypeFace>& w) {
                                   std::shared_ptr<FreeTypeFace> f = w.lock();
                                   if (!f) return true;
                                   const bool same = f->IsSize(static_cast<Int32>(size), resolution);
                                   if (same) dropped.push_back(std::move(f));
                                   return same;
                                 }),
                  faces.end());
    }
  }
  m_sources.erase(request);
}

std::shared_ptr<FreeTypeFace> FreeTypeLibrary::OpenFaceFromMemory(
    std::shared_ptr<FontSupport::FontData> data, StringRef face_id, Int32 char_size, UInt32 resolution) {
  if (!data || data->IsEmpty()) {
    throw FreeTypeException("data != nullptr", __FILE__, __LINE__, FT_Err_Invalid_Argument);
  }
  FontSource source(StringRef(), nullptr);
  source.SetFaceId(face_id);
  return std::make_shared<FreeTypeFace>(this, std::move(data), source, char_size, resolution);
}

// Copies the bytes into shared data first, so the caller may free its buffer as soon as this
// returns.
std::shared_ptr<FreeTypeFace> FreeTypeLibrary::OpenFaceFromMemory(const UInt8* data, UInt32 size,
                                                                  StringRef face_id, Int32 char_size,
                                                                  UInt32 resolution) {
  if (data == nullptr || size == 0) {
    throw FreeTypeException("data != nullptr", __FILE__, __LINE__, FT_Err_Invalid_Argument);
  }
  auto copy = std::make_shared<FontSupport::FontData>(size);
  std::copy(data, data + size, copy->Data());
  return OpenFaceFromMemory(std::move(copy), face_id, char_size, resolution);
}

std::shared_ptr<FreeTypeFace> FreeTypeLibrary::OpenFaceFromFile(StringRef path, StringRef face_id,
                                                                Int32 char_size, UInt32 resolution) {
  FontSource source(path, GetFileDataProvider());
  source.SetFaceId(face_id);
  std::shared_ptr<FontSupport::FontData> data;
  {
    std::lock_guard<std::mutex> hold(m_face_lock);
    data = m_data_cache.Lookup(path);
  }
  if (!data) data = source.ReadData();
  if (!data) return nullptr;
  auto face = std::make_shared<FreeTypeFace>(this, data, source, char_size, resolution);
  std::lock_guard<std::mutex> hold(m_face_lock);
  // Cached only after the face was built, so data that makes the constructor throw is not stored.
  // The path is the key, so a later GetFace for a source of that name can find the bytes.
  m_data_cache.Insert(path, data);
  return face;
}

UString FreeTypeLibrary::GetWebFontRoot() const {
  std::lock_guard<std::mutex> hold(m_face_lock);
  return m_web_root;
}

void FreeTypeLibrary::SetWebFontRoot(const UString& root) {
  std::lock_guard<std::mutex> hold(m_face_lock);
  m_web_root = root;
}

void FreeTypeLibrary::SetNamedCoverage(const UString& name, const CharacterSet& set) {
  std::lock_guard<std::mutex> hold(m_coverage_lock);
  m_named_coverage[name.ConvertToUtf8()].Assign(set);
}

// Returns a copy, so the result stays valid after the lock is released. An unknown name gives an
// empty set; HasNamedCoverage tells that apart from a stored empty one.
CharacterSet FreeTypeLibrary::GetNamedCoverage(const UString& name) const {
  std::lock_guard<std::mutex> hold(m_coverage_lock);
  auto it = m_named_coverage.find(name.ConvertToUtf8());
  return it == m_named_coverage.end() ? CharacterSet() : it->second;
}

bool FreeTypeLibrary::HasNamedCoverage(const UString& name) const {
  std::lock_guard<std::mutex> hold(m_coverage_lock);
  return m_named_coverage.count(name.ConvertToUtf8()) != 0;
}

UInt64 FreeTypeLibrary::GetDataCacheTotal() const {
  std::lock_guard<std::mutex> hold(m_face_lock);
  return m_data_cache.GetTotal();
}

size_t FreeTypeLibrary::GetRecentFaceCount() const {
  std::lock_guard<std::mutex> hold(m_face_lock);
  return m_recent_faces.size();
}

// Compares addresses only and does not dereference `face`, so it can be asked about a face that
// may already have been destroyed.
bool FreeTypeLibrary::IsRecent(const FreeTypeFace* face) const {
  std::lock_guard<std::mutex> hold(m_face_lock);
  for (const auto& f : m_recent_faces) {
    if (f.get() == face) return true;
  }
  return false;
}

}  // namespace FT
}  // namespace kyv
