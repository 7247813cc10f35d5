// The libraries opened on demand that call FreeType themselves (HarfBuzz,
// fontconfig) must reach the same FreeType as the program: a face made by
// one copy and read by another is memory neither copy understands.

#include <gtest/gtest.h>

#include <dlfcn.h>

#include <string>

#include <ft2build.h>
#include FT_FREETYPE_H

namespace {

// The file of the loaded object that holds the address.
std::string ObjectOf(const void* address) {
  Dl_info info{};
  if (address == nullptr || dladdr(address, &info) == 0 || info.dli_fname == nullptr) return std::string();
  return info.dli_fname;
}

TEST(FreeTypeBinding, TheFunctionsOtherLibrariesCallAreTheProgramsOwn) {
  const std::string program_freetype = ObjectOf(reinterpret_cast<const void*>(&FT_Init_FreeType));
  ASSERT_FALSE(program_freetype.empty());
  // What HarfBuzz reads of variable fonts and fontconfig of Type 1 and BDF
  // fonts: none of these does the program call itself.
  for (const char* name : {"FT_Get_MM_Var", "FT_Done_MM_Var", "FT_Get_Var_Blend_Coordinates",
                           "FT_Set_Var_Design_Coordinates", "FT_Get_PS_Font_Info", "FT_Get_BDF_Property",
                           "FT_Get_Sfnt_Table", "FT_Load_Glyph"}) {
    const std::string found = ObjectOf(dlsym(RTLD_DEFAULT, name));
    EXPECT_EQ(found, program_freetype) << name;
  }
}

}  // namespace
