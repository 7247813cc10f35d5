/*
 * Exercises the opening of documents and the process-wide settings, using small files written to a
 * temporary folder. Open gives a Document, and Reopen makes a further instance that reads the same
 * file even after its name has passed to another one. The setters check a profile or configuration
 * file before they keep its path for GetSettings, and the values also reach the library's own
 * state. Because the settings are static, the fixture resets them around each test.
 */
#include "Apps/DocumentAccess.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "Common/Exception.h"
#include "Common/StringRef.h"
#include "Common/UString.h"
#include "CMS/ColorProfileSettings.h"
#include "PDF/FontSubstConfig.h"
#include "PDF/Korvane.h"
#include "cli/RenderPdfKit.h"

namespace rastavo {
namespace {

class DocumentAccessTest : public ::testing::Test {
protected:
  void SetUp() override {
    // An array, not a pointer to a literal, because mkdtemp writes the folder's real name over the
    // X's.
    char pattern[] = "/tmp/rastavo_access_XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    m_folder = pattern;
    DocumentAccess::ResetSettings();
  }
  void TearDown() override {
    // The settings may hold paths into the folder removed next, and later tests must not meet
    // them.
    DocumentAccess::ResetSettings();
    std::filesystem::remove_all(m_folder);
  }

  // A profile header of `size` bytes for the data colour space `space`.
  std::string WriteProfile(const std::string& name, const char* space, size_t size = 128,
                           const char* signature = "acsp") {
    std::string header(size, '\0');
    // The two fields sit at bytes 16 to 19 and 36 to 39 of an ICC header, so a string under 40
    // bytes cannot hold both. `space` must have four characters, as in "RGB ", to keep the length.
    if (size >= 40) {
      header.replace(16, 4, space);
      header.replace(36, 4, signature);
    }
    std::ofstream(m_folder + "/" + name, std::ios::binary) << header;
    return m_folder + "/" + name;
  }

  // An empty result means that the call accepted the path without throwing.
  static std::string Message(void (*call)(const kyv::UString&), const std::string& path) {
    try {
      call(kyv::UString(kyv::StringRef(path)));
    } catch (const kyv::Common::Exception& e) {
      return e.GetMessage();
    }
    return "";
  }

  std::string m_folder;
};

TEST_F(DocumentAccessTest, AMissingFileDoesNotOpen) {
  EXPECT_THROW(DocumentAccess::Open(m_folder + "/missing.pdf"), kyv::Common::Exception);
}

TEST_F(DocumentAccessTest, ASecondInstanceReadsTheFileTheFirstRead) {
  const std::string path = m_folder + "/doc.pdf";
  std::ofstream(path, std::ios::binary) << cli::MakePdf(std::vector<cli::PdfPage>(3));
  std::unique_ptr<Document> doc = DocumentAccess::Open(path);
  ASSERT_TRUE(doc->InitSecurityHandler());
  ASSERT_TRUE(doc->CanReopen());
  // Another file takes the name: the instances made afterwards still read
  // the one opened first.
  const std::string other = m_folder + "/other.pdf";
  std::ofstream(other, std::ios::binary) << cli::MakePdf(std::vector<cli::PdfPage>(5));
  std::filesystem::rename(other, path);
  std::unique_ptr<Document> twin = doc->Reopen();
  ASSERT_NE(twin, nullptr);
  ASSERT_TRUE(twin->InitSecurityHandler());
  // Separate PDF objects over the same file: 3 pages come from the old contents, 5 would mean that
  // the path was read again.
  EXPECT_NE(twin->GetPDFDoc(), doc->GetPDFDoc());
  EXPECT_EQ(twin->GetPageCount(), 3);
  // A second instance can itself be read again.
  std::unique_ptr<Document> third = twin->Reopen();
  ASSERT_NE(third, nullptr);
  // Dropping the middle instance first shows that the third does not depend on it.
  twin.reset();
  ASSERT_TRUE(third->InitSecurityHandler());
  EXPECT_EQ(third->GetPageCount(), 3);
  // The path itself now gives the 5-page file, so the replacement did take place.
  EXPECT_EQ(DocumentAccess::Open(path)->GetPageCount(), 5);
}

TEST_F(DocumentAccessTest, ProfilesAreCheckedForTheirColourSpaceBeforeTheyAreKept) {
  const std::string rgb = WriteProfile("rgb.icc", "RGB ");
  const std::string cmyk = WriteProfile("cmyk.icc", "CMYK");
  const std::string short_one = WriteProfile("short.icc", "RGB ", 100);
  const std::string unsigned_one = WriteProfile("unsigned.icc", "RGB ", 128, "xxxx");

  EXPECT_EQ(Message(DocumentAccess::SetDefaultDeviceRGBProfile, m_folder + "/none.icc"),
            "Unable to open file");
  EXPECT_EQ(Message(DocumentAccess::SetDefaultDeviceRGBProfile, cmyk), "Bad profile");
  // 100 bytes hold both fields correctly, so it is the length that fails here; the next profile
  // has the full 128 but a wrong signature.
  EXPECT_EQ(Message(DocumentAccess::SetDefaultDeviceRGBProfile, short_one), "Bad profile");
  EXPECT_EQ(Message(DocumentAccess::SetDefaultDeviceRGBProfile, unsigned_one), "Bad profile");
  EXPECT_EQ(Message(DocumentAccess::SetDefaultDeviceCMYKProfile, rgb), "Bad profile");
  EXPECT_TRUE(DocumentAccess::GetSettings().rgb_profile.empty());

  EXPECT_EQ(Message(DocumentAccess::SetDefaultDeviceRGBProfile, rgb), "");
  EXPECT_EQ(Message(DocumentAccess::SetDefaultDeviceCMYKProfile, cmyk), "");
  EXPECT_EQ(DocumentAccess::GetSettings().rgb_profile, rgb);
  EXPECT_EQ(DocumentAccess::GetSettings().cmyk_profile, cmyk);
}

TEST_F(DocumentAccessTest, WithColourManagementOffProfilesAreIgnored) {
  DocumentAccess::SetColorManagement(7);  // not a mode
  EXPECT_EQ(DocumentAccess::GetSettings().color_management, 0);
  DocumentAccess::SetColorManagement(2);
  // The same missing file gives "Unable to open file" in the profile test; in mode 2 the path is
  // not even checked.
  EXPECT_EQ(Message(DocumentAccess::SetDefaultDeviceRGBProfile, m_folder + "/none.icc"), "");
  EXPECT_TRUE(DocumentAccess::GetSettings().rgb_profile.empty());
}

TEST_F(DocumentAccessTest, AConfigurationMustExist) {
  try {
    DocumentAccess::LoadConfigFile((m_folder + "/none.xml").c_str());
    FAIL();
  } catch (const kyv::Common::Exception& e) {
    EXPECT_STREQ(e.GetMessage(), "Failed to find specified Korvane configuration file.");
  }
  std::ofstream(m_folder + "/config.xml") << "<config/>";
  DocumentAccess::LoadConfigFile((m_folder + "/config.xml").c_str());
  EXPECT_EQ(DocumentAccess::GetSettings().config_file, m_folder + "/config.xml");
}

TEST_F(DocumentAccessTest, SettingsReachTheLibrary) {
  const std::string rgb = WriteProfile("rgb.icc", "RGB ");
  DocumentAccess::SetDefaultDeviceRGBProfile(kyv::UString(kyv::StringRef(rgb)));
  EXPECT_EQ(kyv::PDF::GetColorManager()->GetDefaultRGBProfile()->path.ConvertToUtf8(), rgb);

  // A file FreeType reads: a configured file that holds no font registers nothing.
  std::filesystem::copy_file("/usr/share/fonts/truetype/dejavu/DejaVuSansMono.ttf", m_folder + "/font.pfb");
  std::ofstream(m_folder + "/fonts.xml")
      << "<config><fonts><subst name=\"Frutiger\" file=\"" << m_folder << "/font.pfb\"/>"
      << "</fonts></config>";
  DocumentAccess::LoadConfigFile((m_folder + "/fonts.xml").c_str());
  EXPECT_EQ(kyv::PDF::GetSubstituteFontFile("Frutiger"), m_folder + "/font.pfb");
  // The substitute table belongs to the library, so the entry is removed here before its font file
  // is deleted.
  kyv::PDF::ClearSubstituteFonts();

  // Comes last because mode 2 leaves no colour manager, and the profile check above reads through
  // it.
  DocumentAccess::SetColorManagement(2);
  EXPECT_EQ(kyv::Korvane::GetColorManagementMode(), 2);
  EXPECT_EQ(kyv::PDF::GetColorManager(), nullptr);
}

}  // namespace
}  // namespace rastavo
