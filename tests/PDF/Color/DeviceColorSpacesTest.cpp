#include "PDF/Color/DeviceColorSpaces.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Common/Exception.h"
#include "PDF/Color/ColorSpaceImpl.h"
#include "PDF/ColorSpace.h"
#include "SDF/Name.h"
#include "SDF/Obj.h"

namespace kyv {
namespace PDF {
namespace Color {
namespace {

std::vector<std::string>* g_deleted = nullptr;

// A device space that notes its destruction.
class WatchedSpace : public ColorSpaceImpl {
public:
  WatchedSpace(SDF::Obj* name, int family) : ColorSpaceImpl(name), m_family(family) {}
  ~WatchedSpace() override { g_deleted->push_back(GetSDFObj()->GetName()); }
  int GetType() const override { return m_family; }
  int GetComponentNum() const override { return 1; }

private:
  int m_family;
};

ColorSpaceImpl* MakeWatched(SDF::Obj* name, int family) { return new WatchedSpace(name, family); }

TEST(DeviceColorSpacesTest, SpacesAreMadeFromTheirNamesOutsideAnyDocument) {
  DeviceColorSpaces record;
  struct Case {
    const ColorSpace& cs;
    ColorSpace::Type type;
    int components;
    const char* name;
  };
  const Case cases[] = {
      {record.GetDeviceGray(), ColorSpace::kDeviceGray, 1, "DeviceGray"},
      {record.GetDeviceRGB(), ColorSpace::kDeviceRGB, 3, "DeviceRGB"},
      {record.GetDeviceCMYK(), ColorSpace::kDeviceCMYK, 4, "DeviceCMYK"},
      {record.GetPattern(), ColorSpace::kPattern, 1, "Pattern"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(c.cs.GetType(), c.type);
    EXPECT_EQ(c.cs.GetComponentNum(), c.components);
    EXPECT_STREQ(c.cs.GetSDFObj()->GetName(), c.name);
    EXPECT_EQ(c.cs.GetImpl()->GetDoc(), nullptr);
    EXPECT_TRUE(c.cs.GetLink().IsDetached());
  }
}

TEST(DeviceColorSpacesTest, DestructionRunsFromPatternToDeviceGray) {
  std::vector<std::string> deleted;
  g_deleted = &deleted;
  {
    DeviceColorSpaces record(&MakeWatched);
    // A copy taken before the record goes shares its implementation and
    // neither locks nor deletes anything.
    ColorSpace copy = record.GetDeviceRGB();
    EXPECT_EQ(copy.GetImpl(), record.GetDeviceRGB().GetImpl());
    EXPECT_TRUE(copy.GetLink().IsDetached());
    EXPECT_EQ(copy.GetLink().GetNext(), nullptr);
    { ColorSpace another(copy); }
    EXPECT_TRUE(deleted.empty());
  }
  EXPECT_EQ(deleted, (std::vector<std::string>{"Pattern", "DeviceCMYK", "DeviceRGB", "DeviceGray"}));
  g_deleted = nullptr;
}

TEST(DeviceColorSpacesTest, ProcessRecordIsMadeOnceAndRemadeAfterTermination) {
  DeviceColorSpaces* first = GetDeviceColorSpaces();
  EXPECT_EQ(GetDeviceColorSpaces(), first);
  EXPECT_EQ(ColorSpace::CreateDeviceCMYK().GetImpl(), first->GetDeviceCMYK().GetImpl());
  DestroyDeviceColorSpaces();
  DeviceColorSpaces* second = GetDeviceColorSpaces();
  ASSERT_NE(second, nullptr);
  EXPECT_EQ(ColorSpace::CreateDeviceGray().GetType(), ColorSpace::kDeviceGray);
}

TEST(DeviceColorSpacesTest, NullHandleFailsItsQueriesButNotGetSDFObj) {
  ColorSpace none;
  EXPECT_EQ(none.GetSDFObj(), nullptr);
  try {
    none.GetComponentNum();
    FAIL() << "no exception";
  } catch (const Common::Exception& e) {
    EXPECT_STREQ(e.GetMessage(), "NULL ColorSpace");
    EXPECT_STREQ(e.GetCondition(), "mp_impl");
  }
  // A detached handle assigned into a null one stays detached.
  none = ColorSpace::CreateDeviceRGB();
  EXPECT_TRUE(none.GetLink().IsDetached());
  EXPECT_EQ(none.GetType(), ColorSpace::kDeviceRGB);
}

}  // namespace
}  // namespace Color
}  // namespace PDF
}  // namespace kyv
