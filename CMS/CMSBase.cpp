/*
 * Keeps one colour back end for the process in step with the library's colour settings, and caches
 * in it the default profiles and the six standard transforms. GetCMS takes the global recursive
 * lock and runs Sync, which compares the mode and the two profile generations with those last
 * seen, then rebuilds the back end or drops just the outdated profile. Profiles and transforms are
 * made lazily under the back end's own two mutexes. Changes raise an atomic epoch that holders of
 * derived tables can compare.
 */
#include "CMS/CMSBase.h"

#include <atomic>

#include "CMS/LittleCMS.h"
#include "Common/RecursiveLock.h"
#include "CMS/ColorProfileSettings.h"

namespace kyv {
namespace CMS {

namespace {

// All under the global recursive lock.
struct CMSState {
  CMSPtr cms;
  // The settings the back end was made for, and their profile generations.
  const PDF::ColorProfileSettings* settings = nullptr;
  UInt32 rgb_generation = 0;
  UInt32 cmyk_generation = 0;
};

// Allocated once and never freed, so calls during static destruction still find it.
CMSState& State() {
  static CMSState* state = new CMSState();
  return *state;
}

// Compare it for equality only, as one change may add more than one: the first GetCMS that makes a
// back end takes it from 1 to 2 in Retire and to 3 at the end of Sync.
std::atomic<UInt64> g_epoch{1};
std::atomic<UInt64> g_standard_fetches{0};

thread_local UInt64 t_bulk_run = 0;

void Retire(CMSState& state) {
  state.cms.reset();
  state.settings = nullptr;
  g_epoch.fetch_add(1, std::memory_order_acq_rel);
}

// Makes the back end follow the library settings; returns whether it changed.
bool Sync(CMSState& state) {
  PDF::ColorProfileSettings* settings = PDF::GetColorManager();
  if (!settings) {
    if (!state.cms) return false;
    Retire(state);
    return true;
  }
  const int type = settings->GetMode();
  bool changed = false;
  // Another settings object forces a rebuild even in the same mode, since its generations can't be
  // compared with those stored from the old one.
  if (!state.cms || state.settings != settings || state.cms->GetCMSType() != type) {
    Retire(state);
    state.cms = CreateCMS(type);
    if (!state.cms) return true;
    state.cms->SetDefaultProfileSources(settings->GetDefaultRGBProfile(),
                                        settings->GetDefaultCMYKProfile());
    state.settings = settings;
    state.rgb_generation = settings->GetRGBGeneration();
    state.cmyk_generation = settings->GetCMYKGeneration();
    changed = true;
  }
  const UInt32 rgb = settings->GetRGBGeneration();
  const UInt32 cmyk = settings->GetCMYKGeneration();
  // New sources go in before the resets below: a null default makes the next request call
  // MakeDefaultRGBProfile or MakeDefaultCMYKProfile, which could otherwise still find the old
  // sources.
  if (rgb != state.rgb_generation || cmyk != state.cmyk_generation) {
    state.cms->SetDefaultProfileSources(settings->GetDefaultRGBProfile(),
                                        settings->GetDefaultCMYKProfile());
  }
  if (rgb != state.rgb_generation) {
    state.rgb_generation = rgb;
    state.cms->SetDefaultRGBProfile(nullptr);
    changed = true;
  }
  if (cmyk != state.cmyk_generation) {
    state.cmyk_generation = cmyk;
    state.cms->SetDefaultCMYKProfile(nullptr);
    changed = true;
  }
  if (changed) g_epoch.fetch_add(1, std::memory_order_acq_rel);
  return changed;
}

}  // namespace

CMSBase::~CMSBase() = default;

UInt64 BulkRunPixels() { return t_bulk_run; }

// Scopes nest by restoring the saved value: with 200 set inside 50000, the thread reads 200, then
// 50000 again once the inner scope ends.
BulkRunScope::BulkRunScope(UInt64 pixels) : m_saved(t_bulk_run) { t_bulk_run = pixels; }
BulkRunScope::~BulkRunScope() { t_bulk_run = m_saved; }

TransformPtr CMSBase::GetStandard(Slot slot) {
  // Held while the transform is built, so two threads can't build the same one and a profile
  // replaced meanwhile can't leave an outdated transform in the slot. The profile getters lock
  // m_profile_mutex inside it; the setters use the same order, which prevents deadlock.
  std::lock_guard<std::mutex> hold(m_transform_mutex);
  g_standard_fetches.fetch_add(1, std::memory_order_relaxed);
  TransformPtr& stored = m_transforms[slot];
  if (stored) return stored;
  ProfilePtr src;
  ProfilePtr dst;
  switch (slot) {
    case kCMYK2RGB:
      src = GetDefaultCMYKProfile();
      dst = GetDefaultRGBProfile();
      break;
    case kRGB2CMYK:
      src = GetDefaultRGBProfile();
      dst = GetDefaultCMYKProfile();
      break;
    case kGray2RGB:
      src = GetGrayProfile();
      dst = GetDefaultRGBProfile();
      break;
    case kGray2CMYK:
      src = GetGrayProfile();
      dst = GetDefaultCMYKProfile();
      break;
    case kXYZ2RGB:
      src = GetXYZProfile();
      dst = GetDefaultRGBProfile();
      break;
    default:
      src = GetXYZProfile();
      dst = GetDefaultCMYKProfile();
      break;
  }
  if (src && dst) stored = CreateTransform(*src, *dst);
  return stored;
}

UInt64 StandardTransformFetchesForTesting() { return g_standard_fetches.load(std::memory_order_relaxed); }

TransformPtr CMSBase::GetRGB2CMYKTransform() { return GetStandard(kRGB2CMYK); }
TransformPtr CMSBase::GetCMYK2RGBTransform() { return GetStandard(kCMYK2RGB); }
TransformPtr CMSBase::GetGray2RGBTransform() { return GetStandard(kGray2RGB); }
TransformPtr CMSBase::GetGray2CMYKTransform() { return GetStandard(kGray2CMYK); }
TransformPtr CMSBase::GetXYZ2RGBTransform() { return GetStandard(kXYZ2RGB); }
TransformPtr CMSBase::GetXYZ2CMYKTransform() { return GetStandard(kXYZ2CMYK); }

// MakeDefaultRGBProfile runs with m_profile_mutex held, and one thread can't lock a std::mutex
// twice, so an override must not call the default-profile getters or setters.
ProfilePtr CMSBase::GetDefaultRGBProfile() {
  std::lock_guard<std::mutex> hold(m_profile_mutex);
  if (!m_rgb) m_rgb = MakeDefaultRGBProfile();
  return m_rgb;
}

ProfilePtr CMSBase::GetDefaultCMYKProfile() {
  std::lock_guard<std::mutex> hold(m_profile_mutex);
  if (!m_cmyk) m_cmyk = MakeDefaultCMYKProfile();
  return m_cmyk;
}

void CMSBase::SetDefaultRGBProfile(ProfilePtr profile) {
  std::lock_guard<std::mutex> hold_transforms(m_transform_mutex);
  std::lock_guard<std::mutex> hold_profiles(m_profile_mutex);
  m_rgb = std::move(profile);
  // These are the four slots with RGB at either end; kGray2CMYK and kXYZ2CMYK don't involve it and
  // stay.
  m_transforms[kCMYK2RGB].reset();
  m_transforms[kRGB2CMYK].reset();
  m_transforms[kGray2RGB].reset();
  m_transforms[kXYZ2RGB].reset();
}

void CMSBase::SetDefaultCMYKProfile(ProfilePtr profile) {
  std::lock_guard<std::mutex> hold_transforms(m_transform_mutex);
  std::lock_guard<std::mutex> hold_profiles(m_profile_mutex);
  m_cmyk = std::move(profile);
  m_transforms[kCMYK2RGB].reset();
  m_transforms[kRGB2CMYK].reset();
  m_transforms[kGray2CMYK].reset();
  m_transforms[kXYZ2CMYK].reset();
}

CMSPtr GetCMS() {
  Common::RecursiveLockGuard guard(GetGlobalRecursiveLock());
  CMSState& state = State();
  // The standard transforms (and the built-in CMYK profile, which must be
  // decompressed) are made when first used: a run that meets no CMYK does
  // not pay for them.
  Sync(state);
  return state.cms;
}

void ResetCMS() { GetCMS(); }

std::unique_ptr<CMSBase> CreateCMS(int type) {
  // Mode 1 names the platform's own engine, which Linux lacks: no back end.
  if (type == PDF::kColorManagementLittleCMS) return std::make_unique<LittleCMS>();
  return nullptr;
}

// The mode isn't touched, so a later GetCMS builds a new back end if a colour manager exists or
// can be made.
void DestroyCMS() {
  Common::RecursiveLockGuard guard(GetGlobalRecursiveLock());
  CMSState& state = State();
  state.cms.reset();
  state.settings = nullptr;
  g_epoch.fetch_add(1, std::memory_order_acq_rel);
}

UInt64 GetCMSEpoch() {
  // Bring the back end in line first, so that a mode change shows at once.
  GetCMS();
  return g_epoch.load(std::memory_order_acquire);
}

}  // namespace CMS
}  // namespace kyv
