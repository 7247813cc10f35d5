/*
 * Builds four document-independent colour spaces and keeps them in one process-wide record. The
 * record is created under a lock on first request, read without a lock afterwards, and can be
 * deleted and created anew.
 */
#include "PDF/Color/DeviceColorSpaces.h"

#include <atomic>
#include <mutex>

#include "PDF/Color/DeviceCMYK.h"
#include "PDF/Color/DeviceGray.h"
#include "PDF/Color/DeviceRGB.h"
#include "PDF/Color/Pattern.h"
#include "SDF/NameId.h"

namespace kyv {
namespace PDF {
namespace Color {

namespace {

// Every family other than the three device ones yields a Pattern space.
ColorSpaceImpl* MakeDeviceSpace(SDF::Obj* name, int family) {
  switch (family) {
    case ColorSpace::kDeviceGray:
      return new DeviceGray(name);
    case ColorSpace::kDeviceRGB:
      return new DeviceRGB(name);
    case ColorSpace::kDeviceCMYK:
      return new DeviceCMYK(name);
    default:
      return new Pattern(name);
  }
}

std::mutex g_record_mutex;
// Written only while `g_record_mutex` is held; readers may load it without the lock.
std::atomic<DeviceColorSpaces*> g_record{nullptr};

}  // namespace

DeviceColorSpaces::DeviceColorSpaces(ImplFactory factory)
    : m_gray_name(SDF::NameId::DeviceGray),
      m_rgb_name(SDF::NameId::DeviceRGB),
      m_cmyk_name(SDF::NameId::DeviceCMYK),
      m_pattern_name(SDF::NameId::Pattern) {
  if (!factory) factory = &MakeDeviceSpace;
  m_gray.reset(factory(&m_gray_name, ColorSpace::kDeviceGray));
  m_gray_cs = std::make_unique<ColorSpace>(ColorSpace::MakeDetached(m_gray.get()));
  m_rgb.reset(factory(&m_rgb_name, ColorSpace::kDeviceRGB));
  m_rgb_cs = std::make_unique<ColorSpace>(ColorSpace::MakeDetached(m_rgb.get()));
  m_cmyk.reset(factory(&m_cmyk_name, ColorSpace::kDeviceCMYK));
  m_cmyk_cs = std::make_unique<ColorSpace>(ColorSpace::MakeDetached(m_cmyk.get()));
  m_pattern.reset(factory(&m_pattern_name, ColorSpace::kPattern));
  m_pattern_cs = std::make_unique<ColorSpace>(ColorSpace::MakeDetached(m_pattern.get()));
}

DeviceColorSpaces::~DeviceColorSpaces() {
  // Each handle refers to the implementation next to it, so it goes first. The names are members
  // and outlive this body, which the implementations made over them need.
  m_pattern_cs.reset();
  m_pattern.reset();
  m_cmyk_cs.reset();
  m_cmyk.reset();
  m_rgb_cs.reset();
  m_rgb.reset();
  m_gray_cs.reset();
  m_gray.reset();
}

DeviceColorSpaces* GetDeviceColorSpaces() {
  // The acquire load pairs with the release store below, so a thread that sees the pointer also
  // sees the finished record.
  DeviceColorSpaces* record = g_record.load(std::memory_order_acquire);
  if (record) return record;
  std::lock_guard<std::mutex> guard(g_record_mutex);
  // Looked up again under the lock, because another thread may have created the record in between.
  record = g_record.load(std::memory_order_relaxed);
  if (!record) {
    record = new DeviceColorSpaces();
    g_record.store(record, std::memory_order_release);
  }
  return record;
}

void DestroyDeviceColorSpaces() {
  std::lock_guard<std::mutex> guard(g_record_mutex);
  delete g_record.exchange(nullptr, std::memory_order_acq_rel);
}

}  // namespace Color
}  // namespace PDF
}  // namespace kyv
