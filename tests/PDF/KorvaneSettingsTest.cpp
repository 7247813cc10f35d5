// The process-wide settings of the library: colour-management mode, default
// device profiles and the font configuration file.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>

#include "Common/Exception.h"
#include "Common/ResourceRegistry.h"
#include "Common/StringRef.h"
#include "Common/UString.h"
#include "CMS/ColorProfileSettings.h"
#include "PDF/FontSubstConfig.h"
#include "PDF/Korvane.h"

namespace kyv {
namespace {

// Gives each test a newly initialized library and a temporary folder of its own, and puts the
// process-wide colour mode back afterwards. The helpers write input files into the folder and turn
// exceptions into values that can be compared.
class KorvaneSettingsTest : public ::testing::Test {
protected:
  void SetUp() override {
    char pattern[] = "/tmp/korvane_settings_XXXXXX";
    // mkdtemp writes the folder's name over the X characters, so the pattern has to be a writable
    // array and not a string literal.
    ASSERT_NE(mkdtemp(pattern), nullptr);
    m_folder = pattern;
    m_color_management = Korvane::GetColorManagementMode();
    // Terminating first clears the profiles and font entries that earlier tests in the process may
    // have set.
    Korvane::Terminate(0);
    Korvane::Initialize(nullptr);
  }
  void TearDown() override {
    Korvane::Terminate(0);
    // The mode outlives a termination: later tests in this process must not
    // inherit the one these tests set.
    Korvane::SetColorManagement(m_color_management);
    std::filesystem::remove_all(m_folder);
  }
  Int32 m_color_management = 0;

  // An ICC profile header of `size` bytes for the data colour space `space`.
  std::string WriteProfile(const std::string& name, const char* space, size_t size = 128,
                           const char* signature = "acsp") {
    // The bytes are zero except for the colour space at 16 and the signature at 36. Both strings
    // must have four characters, or replace would change the length of the file. A size of 100
    // still gets both fields but falls short of the 128 bytes of an ICC header.
    std::string bytes(size, '\0');
    if (size >= 40) {
      bytes.replace(16, 4, space);
      bytes.replace(36, 4, signature);
    }
    // The stream is a temporary, so the file is closed by the end of this statement, before the
    // caller gets its path.
    std::ofstream(m_folder + "/" + name, std::ios::binary) << bytes;
    return m_folder + "/" + name;
  }

  std::string Write(const std::string& name, const std::string& text) {
    std::ofstream(m_folder + "/" + name, std::ios::binary) << text;
    return m_folder + "/" + name;
  }

  // The texts of a caught exception; three empty strings mean that the call did not throw.
  struct Failure {
    std::string condition, function, message;
  };
  // Runs one of the profile setters on a path. The texts are copied into strings because the
  // exception ends with its handler; exceptions of other types pass through and fail the test.
  static Failure FailureOf(void (*call)(const UString&), const std::string& path) {
    try {
      call(UString(StringRef(path)));
    } catch (const Common::Exception& e) {
      return {e.GetCondition(), e.GetFunction(), e.GetMessage()};
    }
    return {};
  }
  // Returns the message of a failed load, or an empty string if the file loaded.
  static std::string ConfigMessage(const std::string& path) {
    try {
      Korvane::LoadConfigFile(path.c_str());
    } catch (const Common::Exception& e) {
      return e.GetMessage();
    }
    return "";
  }

  // Needs a colour manager: with management off GetColorManager returns null, so tests go back to
  // mode 0 before they call this or Cmyk().
  static std::shared_ptr<const PDF::IccProfile> Rgb() {
    return PDF::GetColorManager()->GetDefaultRGBProfile();
  }
  static std::shared_ptr<const PDF::IccProfile> Cmyk() {
    return PDF::GetColorManager()->GetDefaultCMYKProfile();
  }

  std::string m_folder;
};

TEST_F(KorvaneSettingsTest, TheDefaultProfilesAreTheBuiltInOnes) {
  ASSERT_NE(PDF::GetColorManager(), nullptr);
  EXPECT_EQ(Rgb()->source, PDF::IccProfile::kBuiltinSRGB);
  const auto cmyk = Cmyk();
  EXPECT_EQ(cmyk->source, PDF::IccProfile::kBuiltinCMYK);
  ASSERT_GT(cmyk->Size(), 128u);
  EXPECT_EQ(std::memcmp(cmyk->Bytes() + 36, "acsp", 4), 0);
  EXPECT_EQ(std::memcmp(cmyk->Bytes() + 16, "CMYK", 4), 0);
  // The header's declared size is the size of the data.
  const Byte* d = cmyk->Bytes();
  EXPECT_EQ((UInt32(d[0]) << 24 | UInt32(d[1]) << 16 | UInt32(d[2]) << 8 | d[3]), cmyk->Size());
  // Kept where the program holds it rather than copied for every run.
  EXPECT_TRUE(cmyk->data.empty());
  const std::vector<Byte> copy = PDF::GetBuiltinCMYKProfileData();
  // The sizes must agree before memcmp reads that many bytes from both.
  ASSERT_EQ(copy.size(), cmyk->Size());
  EXPECT_EQ(std::memcmp(copy.data(), cmyk->Bytes(), copy.size()), 0);
}

TEST_F(KorvaneSettingsTest, OnlyTheThreeModesAreAccepted) {
  // Values outside the three modes read back as 0, and a colour manager is there for them.
  for (Int32 mode : {3, -1, 7}) {
    Korvane::SetColorManagement(mode);
    EXPECT_EQ(Korvane::GetColorManagementMode(), 0) << mode;
    EXPECT_TRUE(PDF::HasColorManager());
  }
  // The system's colour management does not exist here: it means off.
  Korvane::SetColorManagement(PDF::kColorManagementSystem);
  EXPECT_EQ(Korvane::GetColorManagementMode(), 1);
  EXPECT_EQ(PDF::GetColorManager(), nullptr);
}

TEST_F(KorvaneSettingsTest, SettingTheModeInForceKeepsTheProfiles) {
  const std::string rgb = WriteProfile("rgb.icc", "RGB ");
  Korvane::SetDefaultDeviceRGBProfile(UString(StringRef(rgb)));
  // Mode 0 is already in force, so this call must leave the profile set above alone.
  Korvane::SetColorManagement(0);
  EXPECT_EQ(Rgb()->path.ConvertToUtf8(), rgb);
  // A mode change drops them; switching back gives the built-in ones.
  Korvane::SetColorManagement(2);
  EXPECT_EQ(PDF::GetColorManager(), nullptr);
  Korvane::SetColorManagement(0);
  EXPECT_EQ(Rgb()->source, PDF::IccProfile::kBuiltinSRGB);
}

TEST_F(KorvaneSettingsTest, WithColourManagementOffProfilesAreIgnoredWithoutError) {
  Korvane::SetColorManagement(2);
  // The file does not exist. In mode 0 the same call fails with "Unable to open file", as the next
  // test shows; here the path is not even looked at as an error.
  EXPECT_EQ(FailureOf(Korvane::SetDefaultDeviceRGBProfile, m_folder + "/none.icc").message, "");
  Korvane::SetColorManagement(0);
  EXPECT_EQ(Rgb()->source, PDF::IccProfile::kBuiltinSRGB);
}

TEST_F(KorvaneSettingsTest, UnusableProfilesFailAndKeepThePreviousOne) {
  const std::string rgb = WriteProfile("rgb.icc", "RGB ");
  const std::string cmyk = WriteProfile("cmyk.icc", "CMYK");
  Korvane::SetDefaultDeviceRGBProfile(UString(StringRef(rgb)));

  // A file that cannot be opened has a message of its own, apart from the one for files that open
  // but hold no usable profile.
  Failure missing = FailureOf(Korvane::SetDefaultDeviceRGBProfile, m_folder + "/none.icc");
  EXPECT_EQ(missing.condition, "false");
  EXPECT_EQ(missing.function, "kyv::Korvane::SetDefaultDeviceRGBProfile");
  EXPECT_EQ(missing.message, "Unable to open file");

  // Ways to be unusable: the wrong colour space for the setter, in both directions, a header cut
  // short, a wrong signature, an empty file, and a folder in place of a file.
  const struct {
    std::string path;
    void (*call)(const UString&);
    const char* function;
  } kBad[] = {
      {cmyk, Korvane::SetDefaultDeviceRGBProfile, "kyv::Korvane::SetDefaultDeviceRGBProfile"},
      {WriteProfile("short.icc", "RGB ", 100), Korvane::SetDefaultDeviceRGBProfile,
       "kyv::Korvane::SetDefaultDeviceRGBProfile"},
      {WriteProfile("unsigned.icc", "RGB ", 128, "xxxx"), Korvane::SetDefaultDeviceRGBProfile,
       "kyv::Korvane::SetDefaultDeviceRGBProfile"},
      {Write("empty.icc", ""), Korvane::SetDefaultDeviceRGBProfile,
       "kyv::Korvane::SetDefaultDeviceRGBProfile"},
      {m_folder, Korvane::SetDefaultDeviceRGBProfile, "kyv::Korvane::SetDefaultDeviceRGBProfile"},
      {rgb, Korvane::SetDefaultDeviceCMYKProfile, "kyv::Korvane::SetDefaultDeviceCMYKProfile"},
  };
  for (const auto& bad : kBad) {
    SCOPED_TRACE(bad.path);
    Failure failure = FailureOf(bad.call, bad.path);
    EXPECT_EQ(failure.message, "Bad profile");
    EXPECT_EQ(failure.condition, "prof.get()");
    EXPECT_EQ(failure.function, bad.function);
  }
  // After all the failures the RGB profile is still the one set at the start, and CMYK, for which
  // no setting succeeded, is still the built-in one.
  EXPECT_EQ(Rgb()->path.ConvertToUtf8(), rgb);
  EXPECT_EQ(Cmyk()->source, PDF::IccProfile::kBuiltinCMYK);
}

TEST_F(KorvaneSettingsTest, EachProfileReplacementRaisesItsGenerationOnly) {
  const std::string cmyk = WriteProfile("cmyk.icc", "CMYK", 300);
  // The pointer is kept across both settings below, which change the profiles inside the manager
  // and leave the manager itself in place.
  PDF::ColorProfileSettings* manager = PDF::GetColorManager();
  const UInt32 rgb_before = manager->GetRGBGeneration();
  const UInt32 cmyk_before = manager->GetCMYKGeneration();
  Korvane::SetDefaultDeviceCMYKProfile(UString(StringRef(cmyk)));
  const auto first = Cmyk();
  Korvane::SetDefaultDeviceCMYKProfile(UString(StringRef(cmyk)));
  // The same path set twice is loaded twice. The first profile is still held here, so the second
  // cannot have been given its address.
  EXPECT_NE(Cmyk(), first);
  EXPECT_EQ(Cmyk()->data.size(), 300u);
  EXPECT_EQ(manager->GetCMYKGeneration(), cmyk_before + 2);
  EXPECT_EQ(manager->GetRGBGeneration(), rgb_before);
}

TEST_F(KorvaneSettingsTest, AMissingConfigurationIsReportedAndAFolderFailsToRead) {
  try {
    Korvane::LoadConfigFile((m_folder + "/none.xml").c_str());
    FAIL();
  } catch (const Common::Exception& e) {
    EXPECT_STREQ(e.GetCondition(), "boost::filesystem::exists(path)");
    EXPECT_STREQ(e.GetFunction(), "kyv::Korvane::LoadConfigFile");
    EXPECT_STREQ(e.GetMessage(), "Failed to find specified Korvane configuration file.");
  }
  EXPECT_EQ(ConfigMessage(""), "Failed to find specified Korvane configuration file.");
  // A folder exists, so it passes the check for a missing file and fails later, with some other
  // message.
  EXPECT_NE(ConfigMessage(m_folder), "");
  EXPECT_NE(ConfigMessage(m_folder), "Failed to find specified Korvane configuration file.");
  EXPECT_EQ(ConfigMessage(Write("bad.xml", "<config><fonts>")), "XML Parsing error");
  EXPECT_EQ(ConfigMessage(Write("deep.xml", std::string(5000, '<'))), "XML Parsing error");
  // Well-formed XML, 1000 elements deep, is refused as well: the parser limits the depth of
  // nesting.
  std::string deep;
  for (int i = 0; i < 1000; ++i) deep += "<a>";
  for (int i = 0; i < 1000; ++i) deep += "</a>";
  EXPECT_EQ(ConfigMessage(Write("nested.xml", deep)), "XML Parsing error");
}

TEST_F(KorvaneSettingsTest, SubstitutionEntriesAreReadWhateverTheLetterCaseOfTheNames) {
  const std::string font = "/usr/share/fonts/truetype/dejavu/DejaVuSansMono.ttf";  // FreeType must read it
  const std::string cjk = Write("cjk.otf", "font");
  // Mixes entries to be taken with entries to be passed over. The one with file ahead of name
  // points to a file that does not exist, yet the load succeeds; in the next test a missing file
  // after the name makes it throw. A nested subst, an unknown collection and an element of another
  // name are skipped without error too.
  const std::string config = Write(
      "config.xml",
      "<?xml version=\"1.0\"?>\n"
      "<CONFIG><Fonts>\n"
      "  <subst file=\"" + m_folder + "/ignored.pfb\" name=\"Early\"/>\n"
      "  <SUBST NAME=\"Frutiger\" file=\"" + font + "\"/>\n"
      "  <subst name=\"Second\" collection=\"japan1\" file=\"" + font + "\"><subst name=\"Child\" file=\"" + font + "\"/></subst>\n"
      "  <subst collection=\"Japan1\" file=\"" + cjk + "\"/>\n"
      "  <subst collection=\"klingon\" file=\"" + cjk + "\"/>\n"
      "  <other name=\"Other\" file=\"" + font + "\"/>\n"
      "</Fonts></CONFIG>\n");
  Korvane::LoadConfigFile(config.c_str());
  EXPECT_EQ(PDF::GetSubstituteFontFile("Frutiger"), font);
  // This entry has both a name and a collection, and its file is registered under the name.
  EXPECT_EQ(PDF::GetSubstituteFontFile("Second"), font);
  EXPECT_EQ(PDF::GetSubstituteFontFile("Early"), "");
  EXPECT_EQ(PDF::GetSubstituteFontFile("Child"), "");
  EXPECT_EQ(PDF::GetSubstituteFontFile("Other"), "");
  // The file holds just the word font, so an entry for a collection records the path without
  // needing a readable font.
  EXPECT_EQ(GetResourceFile(kResourceFileJapan1).ConvertToUtf8(), cjk);
  // Termination forgets them.
  Korvane::Terminate(0);
  EXPECT_EQ(PDF::GetSubstituteFontFile("Frutiger"), "");
}

TEST_F(KorvaneSettingsTest, FontsOutsideConfigAreIgnoredAndABadFileKeepsEarlierEntries) {
  const std::string font = "/usr/share/fonts/truetype/dejavu/DejaVuSansMono.ttf";  // FreeType must read it
  // The root element is not config, so nothing is taken from the file, but loading it is no error.
  Korvane::LoadConfigFile(Write("outside.xml", "<root><fonts><subst name=\"Outside\" file=\"" +
                                                   font + "\"/></fonts></root>")
                              .c_str());
  EXPECT_EQ(PDF::GetSubstituteFontFile("Outside"), "");

  // Entries take effect one by one as they are read: First is registered, Missing throws because
  // its file does not exist, and Later is not reached. What was registered before the failure
  // stays.
  const std::string broken = Write(
      "broken.xml", "<config><fonts><subst name=\"First\" file=\"" + font +
                        "\"/><subst name=\"Missing\" file=\"" + m_folder +
                        "/none.pfb\"/><subst name=\"Later\" file=\"" + font + "\"/></fonts></config>");
  EXPECT_NE(ConfigMessage(broken), "");
  EXPECT_EQ(PDF::GetSubstituteFontFile("First"), font);
  EXPECT_EQ(PDF::GetSubstituteFontFile("Missing"), "");
  EXPECT_EQ(PDF::GetSubstituteFontFile("Later"), "");
}

}  // namespace
}  // namespace kyv
