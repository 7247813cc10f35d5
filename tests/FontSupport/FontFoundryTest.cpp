#include <gtest/gtest.h>

#include "FontSupport/FontFoundry.h"
#include "FontSupport/FreeTypeLibrary.h"
#include "FontTestFiles.h"

using namespace kyv;
using namespace kyv::FontSupport;

namespace {

TEST(FontFoundry, NoticeTextLeftmostMatchDecides) {
  EXPECT_EQ(FoundryFromNotice(""), kFoundryUnknown);
  EXPECT_EQ(FoundryFromNotice("(c) FOUNDER Electronics"), kFoundryFounder);
  // Two known names occur here, and the one that starts first in the text wins.
  EXPECT_EQ(FoundryFromNotice("ZhongYi, later GreatWall"), kFoundryZhongYi);
  EXPECT_EQ(FoundryFromNotice("by greatwall"), kFoundryGreatWall);
  EXPECT_EQ(FoundryFromNotice("SinoType Technology"), kFoundrySinoType);
  EXPECT_EQ(FoundryFromNotice("Digitized data copyright Monotype"), kFoundryUnknown);
}

TEST(FontFoundry, InstalledFaceWithoutKnownVendor) {
  KYV_REQUIRE_FONT(kyv_test_fonts::kDejaVuSans);
  FT::FreeTypeLibrary lib;
  auto face = lib.OpenFaceFromFile(kyv_test_fonts::kDejaVuSans);
  EXPECT_EQ(GetFontFoundry(*face), kFoundryUnknown);
  // No Monotype tag to strip: the family stays as it is.
  EXPECT_EQ(face->GetFamilyName(true), "DejaVu Sans");
}

}  // namespace
