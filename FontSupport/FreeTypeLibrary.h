#pragma once
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "Common/StringRef.h"
#include "Common/Types.h"
#include "Common/UString.h"
#include "FontSupport/CharacterSet.h"
#include "FontSupport/FontDataCache.h"
#include "FontSupport/FontDescription.h"
#include "FontSupport/FontSource.h"
#include "FontSupport/FreeTypeFace.h"

struct FT_LibraryRec_;
struct FT_MemoryRec_;

namespace kyv {
namespace FontSupport {
class CachedFontProvider;
}
namespace FT {

// The one FreeType library of the process and what FreeType faces share: the
// font data cache (100 MiB), which source answered which request, the faces
// opened from each source (weakly), the eight most recent faces (strongly),
// and the named coverage of system fonts.
//
// Locks: m_face_lock guards the face and data caches; m_coverage_lock the
// named coverage; gl_ft_lock (process-wide) serialises FreeType calls on
// shared faces and FT_Done_Face. The face and coverage locks are never held
// together with gl_ft_lock.
class FreeTypeLibrary {
public:
  static constexpr UInt64 kDataCacheCapacity = 104857600;  // 100 MiB
  static constexpr size_t kRecentFaces = 8;

  // Creates the FreeType library with our memory record and the default
  // modules, stem darkening off. Throws FreeTypeException on failure.
  explicit FreeTypeLibrary(const UString& web_root = UString());
  ~FreeTypeLibrary();
  FreeTypeLibrary(const FreeTypeLibrary&) = delete;
  FreeTypeLibrary& operator=(const FreeTypeLibrary&) = delete;

  FT_LibraryRec_* get() const { return m_ft_library; }
  void SetGlobalLock(std::mutex* lock) { m_global_lock = lock; }
  std::mutex* GetGlobalLock() const { return m_global_lock; }
  FontSupport::CachedFontProvider* GetCachedFontProvider() const { return m_cached_provider.get(); }

  // The face for a request from the default source (a source remembered for
  // an equal request, or the data cache); empty when none answers.
  std::shared_ptr<FreeTypeFace> GetFace(const FontSupport::FontDescription& request, UInt32 size,
                                        UInt32 resolution);
  // The face for a request from a given source. `data` may be null (loaded
  // through the data cache or the source's provider); `symbol_map` may be
  // null. Empty when no data is found or the face does not cover the request.
  std::shared_ptr<FreeTypeFace> GetFace(FontSource source, const FontSupport::FontDescription& request,
                                        UInt32 size, UInt32 resolution,
                                        std::shared_ptr<FontSupport::FontData> data,
                                        const FontSupport::SymbolMap* symbol_map);
  void Forget(const FontSupport::FontDescription& request, UInt32 size, UInt32 resolution);

  // Uncached faces: an embedded font program (the face keeps `data` alive)
  // and a font file (face_id as in FontSource: "0", "2", "0 Bold").
  std::shared_ptr<FreeTypeFace> OpenFaceFromMemory(std::shared_ptr<FontSupport::FontData> data,
                                                   StringRef face_id = StringRef(),
                                                   Int32 char_size = 0, UInt32 resolution = 72);
  std::shared_ptr<FreeTypeFace> OpenFaceFromMemory(const UInt8* data, UInt32 size,
                                                   StringRef face_id = StringRef(),
                                                   Int32 char_size = 0, UInt32 resolution = 72);
  // Null when the file cannot be read.
  std::shared_ptr<FreeTypeFace> OpenFaceFromFile(StringRef path, StringRef face_id = StringRef(),
                                                 Int32 char_size = 0, UInt32 resolution = 72);

  // Releases a face's FreeType object (under gl_ft_lock when set).
  void DoneFace(FT_FaceRec_*& face);
  // Releases a FreeType object that no other thread has seen (a face that
  // failed during construction) without gl_ft_lock, which callers may hold.
  void DoneUnsharedFace(FT_FaceRec_*& face);
  // Serialises the creation and release of FreeType faces, which change the
  // library's driver lists. Innermost: nothing else is locked under it.
  std::mutex& GetCreateLock() { return m_create_lock; }

  UString GetWebFontRoot() const;
  void SetWebFontRoot(const UString& root);

  void SetNamedCoverage(const UString& name, const CharacterSet& set);
  CharacterSet GetNamedCoverage(const UString& name) const;
  bool HasNamedCoverage(const UString& name) const;

  // Diagnostics and tests.
  UInt64 GetDataCacheTotal() const;
  size_t GetRecentFaceCount() const;
  bool IsRecent(const FreeTypeFace* face) const;

private:
  struct SourceEntry {
    std::vector<std::weak_ptr<FreeTypeFace>> faces;
    CharacterSet coverage;
    FontSupport::SymbolMap symbol_map;
  };

  const FontSource* FindSource(const FontSupport::FontDescription& request);
  std::shared_ptr<FreeTypeFace> FindCompatibleFace(const FontSupport::FontDescription& request,
                                                   UInt32 size, UInt32 resolution);
  std::shared_ptr<FontSupport::FontData> LoadFontData(const FontSource& source,
                                                      const FontSupport::FontDescription& request);
  void RegisterFace(const FontSupport::FontDescription& request,
                    const std::shared_ptr<FreeTypeFace>& face, bool add);
  // Faces pushed out go to `dropped`, released by the caller after the lock.
  void PushRecent(const std::shared_ptr<FreeTypeFace>& face,
                  std::deque<std::shared_ptr<FreeTypeFace>>& dropped);

  std::map<FontSupport::FontDescription, FontSource> m_sources;
  std::map<FontSource, SourceEntry> m_source_entries;
  std::deque<std::shared_ptr<FreeTypeFace>> m_recent_faces;
  FontSupport::FontDataCache m_data_cache;
  std::unique_ptr<FontSupport::CachedFontProvider> m_cached_provider;
  FT_LibraryRec_* m_ft_library = nullptr;
  std::unique_ptr<FT_MemoryRec_> m_memory;
  UString m_web_root;
  std::mutex* m_global_lock = nullptr;
  mutable std::mutex m_face_lock;
  mutable std::mutex m_coverage_lock;
  std::mutex m_create_lock;
  std::map<std::string, CharacterSet> m_named_coverage;
};

// The process-wide library, set by CreateGlobalLibrary (library
// initialisation) and emptied by ReleaseGlobalLibrary (termination).
extern std::shared_ptr<FreeTypeLibrary> gl_ft_lib;
// Serialises FreeType calls on faces shared between threads. Not recursive.
extern std::mutex gl_ft_lock;

void CreateGlobalLibrary(const UString& web_root);
void ReleaseGlobalLibrary();
// gl_ft_lib, created (with gl_ft_lock as its global lock) on first use when
// library initialisation has not created it.
std::shared_ptr<FreeTypeLibrary> GetGlobalLibrary();

// Holds gl_ft_lock for a scope. A face must not be released while its thread
// holds the guard: releasing takes the same (non-recursive) lock.
class FreeTypeLockGuard {
public:
  FreeTypeLockGuard() : m_lock(gl_ft_lock) {}
  FreeTypeLockGuard(const FreeTypeLockGuard&) = delete;
  FreeTypeLockGuard& operator=(const FreeTypeLockGuard&) = delete;

private:
  std::lock_guard<std::mutex> m_lock;
};

}  // namespace FT
}  // namespace kyv
