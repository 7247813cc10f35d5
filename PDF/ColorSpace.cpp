/*
 * Resolves colour-space objects to implementations and forwards calls to them. A handle built from
 * an object tries the library-wide device spaces first, then an implementation already shared for
 * that object, and creates one last. Queries and conversions pass through a null check that
 * throws, so the implementations are not called through a null handle. Handles of one object share
 * one implementation, so a base or alternate set through one handle shows in the others.
 */
#include "PDF/ColorSpace.h"

#include <cstring>

#include "Common/ColorPoint.h"
#include "Common/Exception.h"
#include "PDF/Color/ColorSpaceImpl.h"
#include "PDF/Color/ColorSpaceWithTransfer.h"
#include "PDF/Color/DeviceColorSpaces.h"
#include "PDF/Color/ObjEntries.h"
#include "SDF/DocumentResourceCache.h"
#include "SDF/Name.h"
#include "SDF/Obj.h"

namespace kyv {
namespace PDF {

namespace {

constexpr const char* kFile = "PDF/ColorSpace";

// Returns the pointer it was given, so that the macro below can test and call in one expression.
// The line number in the exception is that of this throw for every caller; the function name is
// what tells them apart.
Color::ColorSpaceImpl* Checked(Color::ColorSpaceImpl* impl, const char* function) {
  if (!impl) throw Common::Exception("mp_impl", __LINE__, kFile, function, "NULL ColorSpace", 0);
  return impl;
}

// The argument has to be a string literal, because it is joined to the prefix at compile time.
// GetImpl() is looked up where the macro is used, which ties it to the member functions of the
// handle.
#define KYV_CS_IMPL(op) Checked(GetImpl(), "kyv::PDF::ColorSpace::" op)

// The device names stand for the library-wide spaces: every page names them,
// and they need neither a document cache entry nor a lock.
bool DeviceNameSpace(SDF::Obj* direct, ColorSpace& out) {
  if (!direct->IsName()) return false;
  const char* name = direct->GetName();
  if (!name) return false;
  if (!std::strcmp(name, "DeviceRGB") || !std::strcmp(name, "RGB")) {
    out = ColorSpace::CreateDeviceRGB();
  } else if (!std::strcmp(name, "DeviceGray") || !std::strcmp(name, "G")) {
    out = ColorSpace::CreateDeviceGray();
  } else if (!std::strcmp(name, "DeviceCMYK") || !std::strcmp(name, "CMYK")) {
    out = ColorSpace::CreateDeviceCMYK();
  } else if (!std::strcmp(name, "Pattern")) {
    out = ColorSpace::CreatePattern();
  } else {
    // `out` is untouched here, and the constructor goes on to the document's shared spaces.
    return false;
  }
  return true;
}

void LinkShared(SDF::SharedResourceLink& link, SDF::Obj* key) {
  SDF::SharedResourceLink found;
  if (!SDF::FindSharedResource(key, found)) return;
  // The cache can hold resources of other kinds under an object, so the type is tested once, here.
  // GetImpl relies on this test for its unchecked cast. The look-up goes into a local link first,
  // which leaves `link` as it was when this throws.
  if (!dynamic_cast<Color::ColorSpaceImpl*>(found.GetResource())) {
    throw Common::Exception("v", __LINE__, kFile, "kyv::PDF::ColorSpace::ColorSpace", "Corrupt CS", 0);
  }
  link = found;
}

}  // namespace

ColorSpace::ColorSpace(Color::ColorSpaceImpl* impl) {
  if (impl) SDF::AttachSharedResource(m_link, impl, true);
}

ColorSpace::ColorSpace(SDF::Obj* cs) {
  SDF::Obj* direct = Color::Direct(cs);
  if (!direct) return;
  // This assigns to the handle under construction, which is possible because m_link, a member, is
  // already initialised when the body runs.
  if (DeviceNameSpace(direct, *this)) return;
  LinkShared(m_link, direct);
  // An empty link at this point means that no implementation is shared for the object yet, so the
  // next line makes one. If creation throws, nothing has been attached.
  if (GetImpl()) return;
  SDF::AttachSharedResource(m_link, Color::ColorSpaceImpl::Create(direct));
}

ColorSpace::ColorSpace(SDF::Obj* cs, SDF::Obj* transfer, SDF::Obj* key) {
  SDF::Obj* direct_key = Color::Direct(key);
  // A hit on the key ends the construction before `cs` and `transfer` are looked at. One key
  // therefore has to stand for one pairing of space and transfer functions; the same key with
  // other functions would give back the first wrapper. With a null key there is no look-up and a
  // new wrapper is built each time.
  if (direct_key) LinkShared(m_link, direct_key);
  if (GetImpl()) return;
  SDF::Obj* direct = Color::Direct(cs);
  if (!direct) return;
  // The wrapper takes the space over, also when its construction fails.
  // Without a key it is shared with nobody: the plain space owns its object's
  // cache entry.
  auto* wrapper = new Color::ColorSpaceWithTransfer(direct_key, Color::ColorSpaceImpl::Create(direct), transfer);
  SDF::AttachSharedResource(m_link, wrapper);
}

ColorSpace& ColorSpace::operator=(const ColorSpace& other) {
  m_link.AssignHandle(other.m_link);
  return *this;
}

ColorSpace ColorSpace::MakeDetached(Color::ColorSpaceImpl* impl) {
  ColorSpace cs;
  cs.m_link.AttachDetached(impl);
  return cs;
}

ColorSpace ColorSpace::CreateDeviceGray() { return Color::GetDeviceColorSpaces()->GetDeviceGray(); }
ColorSpace ColorSpace::CreateDeviceRGB() { return Color::GetDeviceColorSpaces()->GetDeviceRGB(); }
ColorSpace ColorSpace::CreateDeviceCMYK() { return Color::GetDeviceColorSpaces()->GetDeviceCMYK(); }
ColorSpace ColorSpace::CreatePattern() { return Color::GetDeviceColorSpaces()->GetPattern(); }

Color::ColorSpaceImpl* ColorSpace::GetImpl() const noexcept {
  // Only colour-space implementations are ever linked into a colour-space
  // handle.
  return static_cast<Color::ColorSpaceImpl*>(m_link.GetResource());
}

ColorSpace::Type ColorSpace::GetType() const {
  // The implementations return their family in the codes of Type, as Separation does with
  // kSeparation, so a cast is enough. A new family needs a code in that enum.
  return static_cast<Type>(KYV_CS_IMPL("GetType")->GetType());
}

int ColorSpace::GetComponentNum() const { return KYV_CS_IMPL("GetComponentNum")->GetComponentNum(); }

void ColorSpace::InitColor(ColorPoint& out) const { KYV_CS_IMPL("InitColor")->InitColor(out); }

void ColorSpace::InitComponentRanges(std::vector<double>& low, std::vector<double>& range) const {
  KYV_CS_IMPL("InitComponentRanges")->InitComponentRanges(low, range);
}

void ColorSpace::Convert2Gray(const ColorPoint& in, ColorPoint& out) const {
  KYV_CS_IMPL("Convert2Gray")->Convert2Gray(in, out);
}
void ColorSpace::Convert2RGB(const ColorPoint& in, ColorPoint& out) const {
  KYV_CS_IMPL("Convert2RGB")->Convert2RGB(in, out);
}
void ColorSpace::Convert2CMYK(const ColorPoint& in, ColorPoint& out) const {
  KYV_CS_IMPL("Convert2CMYK")->Convert2CMYK(in, out);
}
void ColorSpace::Convert2Gray(const Byte* in, UInt64 in_count, Byte* out) const {
  KYV_CS_IMPL("Convert2Gray")->Convert2Gray(in, in_count, out);
}
void ColorSpace::Convert2RGB(const Byte* in, UInt64 in_count, Byte* out) const {
  KYV_CS_IMPL("Convert2RGB")->Convert2RGB(in, in_count, out);
}
void ColorSpace::Convert2CMYK(const Byte* in, UInt64 in_count, Byte* out) const {
  KYV_CS_IMPL("Convert2CMYK")->Convert2CMYK(in, in_count, out);
}

ColorSpace ColorSpace::GetAlternateColorSpace() const {
  return KYV_CS_IMPL("GetAlternateColorSpace")->GetAlternateColorSpace();
}
void ColorSpace::SetAlternateColorSpace(const ColorSpace& cs) {
  KYV_CS_IMPL("SetAlternateColorSpace")->SetAlternateColorSpace(cs);
}
ColorSpace ColorSpace::GetBaseColorSpace() const {
  return KYV_CS_IMPL("GetBaseColorSpace")->GetBaseColorSpace();
}
void ColorSpace::SetBaseColorSpace(const ColorSpace& cs) {
  KYV_CS_IMPL("SetBaseColorSpace")->SetBaseColorSpace(cs);
}
int ColorSpace::GetHighVal() const { return KYV_CS_IMPL("GetHighVal")->GetHighVal(); }
const Byte* ColorSpace::GetLookupTable() const { return KYV_CS_IMPL("GetLookupTable")->GetLookupTable(); }
void ColorSpace::GetBaseColor(Byte index, ColorPoint& out) const {
  KYV_CS_IMPL("GetBaseColor")->GetBaseColor(index, out);
}
int ColorSpace::GetBaseCompNum() const { return KYV_CS_IMPL("GetBaseCompNum")->GetBaseCompNum(); }
Function ColorSpace::GetTintFunction() const { return KYV_CS_IMPL("GetTintFunction")->GetTintFunction(); }
bool ColorSpace::IsAll() const { return KYV_CS_IMPL("IsAll")->IsAll(); }
bool ColorSpace::IsNone() const { return KYV_CS_IMPL("IsNone")->IsNone(); }
const int* ColorSpace::GetCmykChannelMap() const {
  return KYV_CS_IMPL("GetCmykChannelMap")->GetCmykChannelMap();
}
const int* ColorSpace::GetChannelCmykMap() const {
  return KYV_CS_IMPL("GetChannelCmykMap")->GetChannelCmykMap();
}

// Looks at the target itself and then one level below it, no deeper. With family kDeviceRGB, an
// Indexed space over DeviceRGB gets `cs` as its base, while a Pattern over a Separation whose
// alternate is DeviceRGB stays as it is.
void ColorSpace::ReplaceColorSpaceOfType(ColorSpace& target, const ColorSpace& cs, int family) {
  Color::ColorSpaceImpl* impl = target.GetImpl();
  if (!impl) return;
  const int type = impl->GetType();
  if (type == family) {
    // Only this handle is pointed elsewhere; other handles of the old space keep it.
    target = cs;
    return;
  }
  if (type == kIndexed || type == kPattern) {
    ColorSpace base = impl->GetBaseColorSpace();
    // Here the implementation itself is changed, so every handle that shares it sees the new base.
    // The null test comes first because GetType throws on a null handle.
    if (base.GetImpl() && base.GetType() == family) impl->SetBaseColorSpace(cs);
  } else if (type == kSeparation || type == kDeviceN) {
    ColorSpace alternate = impl->GetAlternateColorSpace();
    // A null `cs` does nothing for a Separation, which keeps its alternate, whereas the direct
    // match above would make the target null.
    if (alternate.GetImpl() && alternate.GetType() == family) impl->SetAlternateColorSpace(cs);
  }
}

SDF::Obj* ColorSpace::GetSDFObj() const {
  Color::ColorSpaceImpl* impl = GetImpl();
  return impl ? impl->GetSDFObj() : nullptr;
}

}  // namespace PDF
}  // namespace kyv
