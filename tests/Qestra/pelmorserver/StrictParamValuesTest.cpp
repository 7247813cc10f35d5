// Numbers and names a command takes are read whole and checked: a value
// read only up to its first letter, or taken out of range, acted on what
// no one asked for ("2e1" placed text at 2 points) under OK. Input files
// are read only when they are regular files: a FIFO held the server. Each
// refusal names the value.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "../vadrel2/FindFixture.h"
#include "ServerFixture.h"

namespace kyv::Qestra {
namespace strict_param_values {
namespace {

using test::Commands;
using test::ServerTest;
using test::Statuses;
using test::TempPath;
using test::WriteTemp;

class StrictParamValuesTest : public ServerTest {};

// The texts of the result's "Detail" children.
std::vector<std::string> Details(ezxml_t result) {
  std::vector<std::string> out;
  for (ezxml_t d = ezxml_child(result, "Detail"); d; d = d->next) out.push_back(d->txt ? d->txt : "");
  return out;
}

bool AnyDetailHas(ezxml_t result, const std::string& part) {
  for (const std::string& d : Details(result)) {
    if (d.find(part) != std::string::npos) return true;
  }
  return false;
}

std::string PlaceText(const std::string& size, const std::string& font = "<FontName>LiberationSans</FontName>") {
  return "<Command Name=\"Place Text\"><Rect><Left>72</Left><Top>560</Top><Right>520</Right><Bottom>300</Bottom>"
         "</Rect><String>Sized words</String>" + font + "<Size>" + size + "</Size></Command>";
}

// The size is the whole text read as a real; anything else, or a size out
// of range, is refused with the text named.
TEST_F(StrictParamValuesTest, PlaceTextSizeIsTheWholeValueInRange) {
  if (!test::ToolOnPath("pdftotext")) GTEST_SKIP() << "pdftotext missing";
  const std::string in = WriteTemp("strict_size_in.pdf", test::OnePagePdf("", test::HelveticaFont()));
  const struct {
    const char* text;
    double size;  // 0: refused
  } cases[] = {
      {"20", 20},     {"2e1", 20},  {"1.5e1", 15}, {" 14 ", 14},  {"12.5", 12.5}, {"1e9", 0},  {"1e308", 0},
      {"12abc", 0},   {"5000", 0},  {"0", 0},      {"0.1", 0},    {"-12", 0},     {"NaN", 0},  {"inf", 0},
      {"0x14", 0},    {"", 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string("'") + c.text + "'");
    const std::string saved = TempPath("strict_size_out.pdf");
    std::remove(saved.c_str());
    const auto [run, root, r] =
        RunParsed(Commands(PlaceText(c.text) + "<Command Name=\"SavePDF\"><File>" + saved + "</File></Command>", in));
    ASSERT_EQ(r.size(), 3u) << run.results;
    if (c.size == 0) {
      EXPECT_EQ(Statuses(r[1]), std::vector<std::string>{"Error:24"}) << run.results;
      EXPECT_TRUE(AnyDetailHas(r[1], std::string("Size '") + c.text + "' is not a number from 0.5 to 1000"))
          << run.results;
      EXPECT_TRUE(test::PdfWordBoxes(saved).empty());
      continue;
    }
    ASSERT_FALSE(AnyDetailHas(r[1], "Size")) << run.results;
    const std::vector<test::WordBox> words = test::PdfWordBoxes(saved);
    ASSERT_EQ(words.size(), 2u);
    EXPECT_NEAR(words[0].xMax - words[0].xMin, test::HelveticaWidth("Sized", c.size), 0.02 * c.size);
  }
  std::remove(in.c_str());
}

// A font file without a font name is the face the text is set in; a file
// that is no font, or is not there, is named as what failed; neither given
// is said as that.
TEST_F(StrictParamValuesTest, PlaceTextTakesTheFaceOfItsFontFile) {
  const std::string font = "/usr/share/fonts/truetype/dejavu/DejaVuSansMono.ttf";
  struct stat st {};
  if (::stat(font.c_str(), &st) != 0) GTEST_SKIP() << "no " << font;
  const std::string in = WriteTemp("strict_fontfile_in.pdf", test::OnePagePdf("", test::HelveticaFont()));
  const std::string not_font = WriteTemp("strict_not_a_font.ttf", "this is no font at all\n");
  const std::string missing = TempPath("strict_no_such_font.ttf");
  const struct {
    std::string font;
    const char* status;
    std::string detail;
  } cases[] = {
      {"<FontFile>" + font + "</FontFile>", "OK", ""},
      {"<FontFile>" + not_font + "</FontFile>", "Error",
       "Font file '" + not_font + "' holds no font that can be read"},
      {"<FontFile>" + missing + "</FontFile>", "Error", "Unable to open '" + missing + "'"},
      {"", "Error", "<FontName> and <FontFile> missing"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.font);
    const std::string saved = TempPath("strict_fontfile_out.pdf");
    const auto [run, root, r] = RunParsed(
        Commands(PlaceText("12", c.font) + "<Command Name=\"SavePDF\"><File>" + saved + "</File></Command>", in));
    ASSERT_EQ(r.size(), 3u) << run.results;
    ASSERT_EQ(Statuses(r[1]).size(), 1u) << run.results;
    EXPECT_EQ(Statuses(r[1]).front().substr(0, std::string(c.status).size()), c.status) << run.results;
    if (!c.detail.empty()) {
      EXPECT_TRUE(AnyDetailHas(r[1], c.detail)) << run.results;
    }
    if (std::string(c.status) == "OK") {
      const std::string fonts = test::ShellOutput("pdffonts " + test::ShellQuote(saved) + " 2>/dev/null");
      EXPECT_NE(fonts.find("DejaVuSansMono"), std::string::npos) << fonts;
    }
    std::remove(saved.c_str());
  }
  std::remove(not_font.c_str());
  std::remove(in.c_str());
}

// A FIFO (or a folder, or a device) is refused before it is opened, as
// input and as a file to place. Bounded without a clock: a writer waits on
// the FIFO and, should the server open it, hands it a few bytes and ends
// it; once the run is over an opening of our own releases the writer.
TEST_F(StrictParamValuesTest, InputThatIsNoRegularFileIsRefusedUnopened) {
  const std::string fifo = TempPath("strict_input.fifo");
  std::remove(fifo.c_str());
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  const std::string folder = test::ScratchFolder("strict_input_dir_");
  const std::string in = WriteTemp("strict_fifo_in.pdf", test::OnePagePdf("", test::HelveticaFont()));
  const struct {
    std::string xml;
    std::string path;
    const char* kind;
  } cases[] = {
      {"<PelmorServer><Input><File>" + fifo + "</File></Input><Commands/></PelmorServer>", fifo, "a FIFO"},
      {Commands("<Command Name=\"Place Image\"><File>" + fifo +
                    "</File><Rect><Left>10</Left><Top>100</Top><Right>50</Right><Bottom>10</Bottom></Rect></Command>",
                in),
       fifo, "a FIFO"},
      {Commands("<Command Name=\"Translate Import\"><File>" + fifo + "</File></Command>", in), fifo, "a FIFO"},
      {"<PelmorServer><Input><File>" + folder + "</File></Input><Commands/></PelmorServer>", folder, "a folder"},
      {"<PelmorServer><Input><File>/dev/zero</File></Input><Commands/></PelmorServer>", "/dev/zero", "a device"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    std::thread writer([&] {
      const int fd = ::open(fifo.c_str(), O_WRONLY);  // waits for a reader
      if (fd < 0) return;
      const ssize_t wrote = ::write(fd, "%PDF-", 5);
      (void)wrote;
      ::close(fd);
    });
    const auto [run, root, r] = RunParsed(c.xml);
    // Released by a reader of our own, the writer ends; what it wrote
    // waits for that reader unless the server opened the FIFO first.
    const int release = ::open(fifo.c_str(), O_RDONLY | O_NONBLOCK);
    writer.join();
    char got[8] = {};
    const ssize_t read = release >= 0 ? ::read(release, got, sizeof got) : -1;
    if (release >= 0) ::close(release);
    // The bytes are still there for us: nobody else read the FIFO.
    if (c.path == fifo) {
      EXPECT_EQ(read, 5) << "the server read the FIFO";
    }
    ASSERT_FALSE(r.empty()) << run.results;
    bool refused = false;
    for (ezxml_t result : r) {
      refused = refused || AnyDetailHas(result, "Refusing to read '" + c.path + "': it is " + c.kind +
                                                    ", not a regular file");
    }
    EXPECT_TRUE(refused) << run.results;
    EXPECT_EQ(run.results.find("MappingManager"), std::string::npos) << run.results;
  }
  std::remove(in.c_str());
  std::remove(fifo.c_str());
  ::rmdir(folder.c_str());
}


// Odd values once taken without a word, each refused naming the value (or
// said for what it is), with the commands that read them right beside.
TEST_F(StrictParamValuesTest, OddValuesAreRefusedNamingThem) {
  const std::string in = WriteTemp(
      "strict_odd_in.pdf",
      test::OnePagePdf("BT /F1 12 Tf 72 700 Td 14 TL (A first line of words here) Tj T* (and a second one) Tj ET\n",
                       test::HelveticaFont()));
  const std::string oid = FirstTextBoxOid(in);
  ASSERT_FALSE(oid.empty());
  const std::string folder = test::ScratchFolder("strict_odd_render_");
  const std::string xliff = WriteTemp(
      "strict_odd.xlf",
      "<?xml version=\"1.0\"?><xliff version=\"1.2\"><file original=\"x.pdf\" source-language=\"en\"><body>"
      "<trans-unit id='p9-1'><source>Old</source><target>New</target></trans-unit>"
      "<trans-unit id='p9-2'><source>Old</source><target>New</target></trans-unit></body></file></xliff>");
  const auto para = [&](const char* key, const char* value) {
    return "<Command Name=\"Set Para Attribs\" OID=\"" + oid + "\" Pos=\"0\"><Key Name=\"" + key + "\">" +
           value + "</Key></Command>";
  };
  const auto render = [&](const std::string& more) {
    return "<Command Name=\"Render\"><File>" + folder + "/r.png</File><EndPage>1</EndPage>" + more + "</Command>";
  };
  const struct {
    std::string command;
    const char* status;  // the first status
    const char* detail;  // a part of a detail, or null
  } cases[] = {
      {para("TextAlign", "Sideways"), "Error", "TextAlign takes Start, Center, End"},
      {para("TextAlign", "Center"), "OK", nullptr},
      {para("Leading", "-20"), "Error", "Leading out of range: -20"},
      {para("Leading", "14"), "OK", nullptr},
      {render("<Scale>-2</Scale>"), "Error", "Scale '-2' is not a number greater than 0"},
      {render("<Scale>NaN</Scale>"), "Error", "Scale 'NaN' is not a number greater than 0"},
      {render("<DPI>0</DPI>"), "Error", "DPI '0' is not a number greater than 0"},
      {render("<Width>12px</Width>"), "Error", "Width '12px' is not a number greater than 0"},
      {render("<SmoothRez>high</SmoothRez>"), "Error", "SmoothRez 'high' is not a number greater than 0"},
      {render("<Scale>0.5</Scale>"), "OK", nullptr},
      {render("<BBox><Left>0</Left><Top>1e30</Top><Right>1e30</Right><Bottom>0</Bottom></BBox>"), "Error",
       "is too large"},
      {"<Command Name=\"Text Sel From Points\" PageNum=\"2147483647\"><Point><X>80</X><Y>704</Y></Point></Command>",
       "Error", "Page 2147483648 not available"},
      {"<Command Name=\"Text Sel From Points\" PageNum=\"0x\"><Point><X>80</X><Y>704</Y></Point></Command>", "Error",
       "PageNum='0x'"},
      {"<Command Name=\"Translate Import\"><File>" + xliff + "</File></Command>", "Warning",
       "Unit 'p9-1' and 1 more name pages the document does not have (it has 1 page): not imported"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.command);
    const auto [run, root, r] = RunParsed(Commands(test::EditPageCommand(1) + c.command, in));
    ASSERT_EQ(r.size(), 3u) << run.results;
    const std::vector<std::string> statuses = Statuses(r[2]);
    ASSERT_FALSE(statuses.empty()) << run.results;
    EXPECT_EQ(statuses.front().substr(0, std::string(c.status).size()), c.status) << run.results;
    if (c.detail) {
      EXPECT_TRUE(AnyDetailHas(r[2], c.detail)) << run.results;
    }
    // Nothing said of an empty rectangle that is not one.
    EXPECT_EQ(run.results.find("Empty render rect"), std::string::npos) << run.results;
  }
  std::remove(xliff.c_str());
  std::remove(in.c_str());
}

}  // namespace
}  // namespace strict_param_values
}  // namespace kyv::Qestra
