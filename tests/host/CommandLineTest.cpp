// pdffilter's command line as a user meets it: what each wrong or refused
// command line exits with and says, page selections and output names, the
// progress line, and the installed program run from elsewhere.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "host/kernel/HostBitmap.h"
#include "host/kernel/HostKernelControl.h"
#include "host/kit/ImageFile.h"
#include "support/HostFiles.h"
#include "support/ShellCommand.h"
#include "support/TestPaths.h"

namespace pdffilter {
namespace {

// Single quotes make the shell take the text literally, so spaces, `%` and `$` in a path need no
// further care. Nothing inside is escaped: the text must not hold a single quote itself.
std::string quoted(const std::string& text) { return "'" + text + "'"; }

// One finished run as the tests judge it. The two streams are separate because several tests need
// one of them empty, or exact, while the other carries data.
struct Outcome {
  int status;
  std::string out;  // standard output
  std::string err;  // standard error
};

// Runs a command line in `folder` with standard error kept apart.
Outcome runIn(const test::ScratchFolder& folder, const std::string& commandLine) {
  // The file lies in the scratch folder itself, so it counts as an entry wherever a test lists
  // that folder.
  const std::string err = folder.file("stderr.txt");
  // If the `cd` fails, the redirection never happens; a file left from the run before would then
  // be read as this run's messages.
  std::remove(err.c_str());
  // The subshell confines `cd`, and a `ulimit` in the command line, to this one run. The
  // redirection is appended last and so belongs to the last command of `commandLine`: in "ulimit
  // ...; pdffilter ..." it catches pdffilter's messages. A caller may still end its line with a
  // `>` of its own for standard output.
  const test::CommandOutput out =
      test::runShell("(cd " + quoted(folder.path()) + " && " + commandLine + " 2>" + quoted(err) + ")");
  return {out.status, out.text, test::readText(err)};
}

// Without a newline `find` gives npos and the whole text is returned; empty text gives an empty
// line.
std::string firstLine(const std::string& text) { return text.substr(0, text.find('\n')); }

// A minimal PDF file of one page encrypted with `encrypt`, an encryption
// dictionary, as object 4 or in the trailer itself.
std::string encryptedPdf(const std::string& encrypt, bool inTrailer = false) {
  // The entry at index i becomes object i + 1. With the dictionary in the trailer, object 4 stays
  // as a null, so that the table of five entries and /Size 5 hold for both forms.
  const std::vector<std::string> objects = {
      "<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
      "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 100] >>", inTrailer ? "null" : encrypt};
  std::string pdf = "%PDF-1.6\n";
  std::vector<std::size_t> offsets;
  for (std::size_t i = 0; i < objects.size(); ++i) {
    // Taken before the object is appended, so it is the position of its "N 0 obj". The header is 9
    // bytes long, which makes the first offset 9.
    offsets.push_back(pdf.size());
    pdf += std::to_string(i + 1) + " 0 obj\n" + objects[i] + "\nendobj\n";
  }
  const std::size_t xref = pdf.size();
  // Five entries: the free entry 0, written here, and one for each of the four objects. A change
  // in the number of objects must also change this 5 and the /Size below.
  pdf += "xref\n0 5\n0000000000 65535 f \n";
  for (std::size_t offset : offsets) {
    // PDF fixes a cross-reference entry at 20 bytes, as readers may seek to one by its number: 10
    // digits, a space, 5 digits, a space, "n", a space and the newline. Offset 9 gives "0000000009
    // 00000 n " and the newline.
    char entry[32];
    std::snprintf(entry, sizeof entry, "%010zu 00000 n \n", offset);
    pdf += entry;
  }
  // Used for both halves of /ID. The standard security handler takes the first half into its key
  // computation in the older revisions, so an encrypted file is expected to have one.
  const std::string id = "<00112233445566778899aabbccddeeff>";
  return pdf + "trailer\n<< /Size 5 /Root 1 0 R /Encrypt " + (inTrailer ? encrypt : "4 0 R") + " /ID [" + id + id +
         "] >>\nstartxref\n" + std::to_string(xref) + "\n%%EOF\n";
}

// A 24-bit image for the page of that width.
void writeColourImage(const std::string& path, int width) {
  // The ASSERTs here leave only this helper, not its caller. Called from SetUp, a failure still
  // counts as fatal for the test, and googletest then skips the test's body.
  HostBitmap image{};
  // Two rows high, and no pixel is set: the tests that use these images read back nothing but the
  // width.
  ASSERT_TRUE(hostBitmapCreate(&image, width, 2, 24, 1));
  std::string error;
  ASSERT_TRUE(host::writeImageFile(path, image, &error)) << error;
  hostBitmapRelease(&image);
}

// Builds the input files, runs each line of the table in one shared folder, and at the end checks
// that the refused commands left no output and changed neither PDF. The setup uses ASSERT, since
// the table's expectations mean nothing without its files; the table uses EXPECT, so that one
// wrong message does not hide the others.
TEST(CommandLine, EachFaultyLineExitsWithItsStatusAndOneLine) {
  test::ScratchFolder folder;
  const std::string cli = quoted(test::binPath("pdffilter"));
  // Kept unquoted as well, because the message about an unexpected argument repeats the path as
  // the program received it, without the shell's quotes.
  const std::string letterPath = test::fixturePath("render/letter2.pdf");  // two pages
  const std::string letter = quoted(letterPath);
  const std::string encrypted = quoted(test::fixturePath("render/encrypted.pdf"));
  // A handler other than /Standard. The table asks for it with and without a password: the message
  // names the handler both times, and only the result number differs.
  folder.write("pubsec.pdf", encryptedPdf("<< /Filter /Adobe.PubSec /V 4 /R 4 /Recipients [<0011>] >>"));
  // This one has its dictionary directly in the trailer, where the others refer to object 4, so
  // both places are read.
  folder.write("revision7.pdf", encryptedPdf("<< /Filter /Standard /V 5 /R 7 /P -4 /EncryptMetadata false >>", true));
  // Two hexadecimal digits make a byte: 96 digits are the 48 bytes that revision 6 has in /O and
  // /U, and 64 digits are the 32 bytes of /OE and /UE.
  const std::string hash(96, '0'), key(64, '0');
  folder.write("revision6.pdf", encryptedPdf("<< /Filter /Standard /V 5 /R 6 /Length 256 /P -4 /O <" + hash + "> /U <" +
                                             hash + "> /OE <" + key + "> /UE <" + key + "> >>"));
  // Long enough to be judged by its content. The 17 bytes of colour.ppm are reported as too short
  // (result -7), these 200 as not a PDF (result -9).
  folder.write("notes.txt", std::string(200, 'x'));
  // Two pixels of three bytes. With the gray and the bilevel image below there is one input each
  // of 24, 8 and 1 bits, which the refusals by depth need.
  folder.write("colour.ppm", "P6 2 1 255\n" + std::string(6, '\x40'));
  folder.write("gray.pgm", "P5 2 1 255\n" + std::string(2, '\x40'));
  // Eight pixels packed into one byte.
  folder.write("bilevel.pbm", "P4 8 1\n" + std::string(1, '\x55'));
  // Two images make two pages, the count that the out-of-range messages of `delete` state.
  ASSERT_EQ(runIn(folder, cli + " save colour.ppm gray.pgm -o own.pdf").status, 0);
  ASSERT_EQ(runIn(folder, cli + " save colour.ppm -o locked.pdf --user-password u --owner-password o").status, 0);
  // The bytes before the refused commands, compared again after the table has run.
  const std::string own = test::readText(folder.file("own.pdf"));
  const std::string locked = test::readText(folder.file("locked.pdf"));
  struct Case {
    // Pasted into the shell line as it stands: an argument with characters special to the shell
    // needs quotes of its own here.
    std::string arguments;
    // 2 for a line refused for its arguments, or for a compression that does not take the image's
    // depth; 1 where a file, folder, page or password is at fault.
    int status;
    std::string line;  // the first line of stderr
  };
  // Similar arguments can end differently. `--page 3-1` is malformed whatever the file and exits
  // with 2, while `--page 2-3` is well formed and exits with 1 because the file has two pages.
  // `--page -5` is read as page number -5, not as an unknown option or an open range. The top of
  // `--quality` is 1000000 for `save` but 100 for `render` to a .jpg.
  const Case cases[] = {
      // Usage errors: the argument and its problem, then the pointer to --help.
      {"save colour.ppm -o x.pdf --compression zip", 2,
       "pdffilter save: --compression: \"zip\" is not one of none, g3, g3-2d, g4, jpeg, jpeg-422, jpeg-411, lzw, "
       "jbig2"},
      {"save colour.ppm -o x.pdf --quality 0", 2,
       "pdffilter save: --quality: \"0\" is not a whole number from 1 to 1000000"},
      {"render " + letter + " -o x.png --dpi 0", 2,
       "pdffilter render: --dpi: \"0\" is not a resolution: X or X,Y dots per inch, each from 1 to 1000000"},
      {"render " + letter + " -o x.png --dpi=72,0", 2,
       "pdffilter render: --dpi: \"72,0\" is not a resolution: X or X,Y dots per inch, each from 1 to 1000000"},
      {"render " + letter + " -o x.png --page abc", 2,
       "pdffilter render: --page: \"abc\" is not a page selection: N, a range (2-5, 5-), a list (1-3,7) or all"},
      {"render " + letter + " -o x.png --page 3-1", 2,
       "pdffilter render: --page: \"3-1\" is not a page selection: N, a range (2-5, 5-), a list (1-3,7) or all"},
      {"info --bogus " + letter, 2, "pdffilter info: --bogus: unknown option"},
      {"info " + letter + " extra", 2,
       "pdffilter info: \"extra\": unexpected argument (FILE is \"" + letterPath + "\")"},
      {"info " + letter + " --dpi", 2, "pdffilter info: --dpi: needs a value (--dpi X[,Y])"},
      {"info", 2, "pdffilter info: FILE is missing"},
      {"render " + letter, 2, "pdffilter render: -o OUT is missing"},
      {"delete x.pdf", 2, "pdffilter delete: --page N is missing"},
      {"save colour.ppm -o x.pdf --force=yes", 2, "pdffilter save: --force: takes no value"},
      {"save colour.ppm -o x.pdf --insert", 2, "pdffilter save: --insert and --replace need --page N"},
      {"bogus", 2, "pdffilter: \"bogus\" is not a command: info, render, save, delete or streams"},
      // Outputs refused before anything is rendered.
      {"render " + letter + " -o x.gif", 2,
       "pdffilter render: -o: \"x.gif\": the image format comes from the extension: .png, .jpg, .jpeg, .tif, "
       ".tiff, .pnm, .pbm, .pgm and .ppm (or - for PNG on standard output)"},
      {"render " + letter + " -o x.bmp --page all", 2,
       "pdffilter render: -o: \"x.bmp\": the image format comes from the extension: .png, .jpg, .jpeg, .tif, "
       ".tiff, .pnm, .pbm, .pgm and .ppm (or - for PNG on standard output)"},
      {"render " + letter + " -o 'p%d.tif' --page all", 2,
       "pdffilter render: -o: \"p%d.tif\": a TIFF file holds every page, and takes no %d"},
      {"render " + letter + " -o x.jpg --quality 101", 2,
       "pdffilter render: --quality: \"101\" is not a whole number from 1 to 100"},
      {"save colour.ppm -o x.pdf --pagesize B7", 2,
       "pdffilter save: --pagesize: \"B7\" is not a page size: A3, A4, A5, Letter, Legal, or WxH with pt, mm, cm "
       "or in"},
      {"save colour.ppm -o x.pdf --pagesize 210x297furlong", 2,
       "pdffilter save: --pagesize: \"210x297furlong\" is not a page size: A3, A4, A5, Letter, Legal, or WxH with "
       "pt, mm, cm or in"},
      {"save colour.ppm -o x.pdf --pagesize 300x300in", 2,
       "pdffilter save: --pagesize: \"300x300in\" is not a page size from 1 point to 200 inches a side"},
      {"save colour.ppm -o x.pdf --pagesize A4 --size-from-dpi", 2,
       "pdffilter save: --pagesize and --size-from-dpi do not go together"},
      {"save colour.ppm gray.pgm -o x.pdf --compression jbig2", 2,
       "pdffilter save: colour.ppm (image 1 of 2): jbig2 needs a 1-bit image (this one is 24-bit), and --bits 1 "
       "makes one from a gray image only: use another --compression (none, lzw, jpeg)"},
      {"render " + letter + " -o 100%.png", 2,
       "pdffilter render: -o: \"100%.png\" has a % that is not %d, %0Nd (N from 1 to 9) or %%"},
      {"render " + letter + " -o x%00d.png", 2,
       "pdffilter render: -o: \"x%00d.png\" has a % that is not %d, %0Nd (N from 1 to 9) or %%"},
      {"render " + letter + " -o - --page all", 2,
       "pdffilter render: -o -: standard output takes one page, and --page selects several"},
      // Depths a compression does not take, checked before the module is asked.
      {"save colour.ppm -o x.pdf --compression g4", 2,
       "pdffilter save: g4 needs a 1-bit image (this one is 24-bit), and --bits 1 makes one from a gray image only: "
       "use another --compression (none, lzw, jpeg)"},
      {"save gray.pgm -o x.pdf --compression jbig2", 2,
       "pdffilter save: jbig2 needs a 1-bit image (this one is 8-bit): add --bits 1"},
      {"save bilevel.pbm -o x.pdf --compression jpeg", 2,
       "pdffilter save: jpeg needs an 8-bit or 24-bit image (this one is 1-bit): add --bits 24"},
      // Pages the file lacks.
      {"render " + letter + " -o x.png --page 99999", 1,
       "pdffilter render: page 99999 out of range: the file has 2 pages"},
      {"render " + letter + " -o x.png --page 0", 1, "pdffilter render: page 0 out of range: the file has 2 pages"},
      {"render " + letter + " -o x.png --page -5", 1, "pdffilter render: page -5 out of range: the file has 2 pages"},
      {"render " + letter + " -o x.png --page 2-3", 1, "pdffilter render: page 3 out of range: the file has 2 pages"},
      // Files that are not what the command needs.
      {"info .", 1, "pdffilter info: . is a directory"},
      {"render absent.pdf -o x.png", 1, "pdffilter render: absent.pdf: no such file"},
      {"info -- -x.pdf", 1, "pdffilter info: -x.pdf: no such file"},
      {"info colour.ppm", 1,
       "pdffilter info: the file is too short or cannot be read: it is not a PDF, PostScript or EPS file (result -7)"},
      {"info notes.txt", 1,
       "pdffilter info: the file is not a PDF, PostScript or EPS file (or it is a PostScript picture file, which is "
       "not supported) (result -9)"},
      {"save colour.ppm -o .", 1, "pdffilter save: . is a directory"},
      {"save colour.ppm -o notes.txt", 1,
       "pdffilter save: notes.txt exists and is not a PDF file that pdffilter wrote; --force replaces it"},
      {"save colour.ppm -o notes.txt --append", 1,
       "pdffilter save: cannot add a page to notes.txt: it is not a PDF file that pdffilter wrote, and only those "
       "take added pages; --force replaces it"},
      {"save colour.ppm -o missing/x.pdf", 1,
       "pdffilter save: cannot write missing/x.pdf: the folder missing does not exist"},
      {"save colour.ppm gray.pgm -o missing/x.pdf", 1,
       "pdffilter save: cannot write missing/x.pdf: the folder missing does not exist"},
      {"render " + letter + " -o missing/x.png", 1,
       "pdffilter render: cannot write missing/x.png: the folder missing does not exist"},
      {"render " + letter + " -o colour.ppm/x.png", 1,
       "pdffilter render: cannot write colour.ppm/x.png: colour.ppm is not a folder"},
      {"save colour.ppm absent.png -o x.pdf", 1, "pdffilter save: absent.png: no such file"},
      // Pages the file lacks, for delete as for render.
      {"delete own.pdf --page 3", 1, "pdffilter delete: page 3 out of range: the file has 2 pages"},
      {"delete own.pdf --page 0", 1, "pdffilter delete: page 0 out of range: the file has 2 pages"},
      {"delete own.pdf --page -1", 1, "pdffilter delete: page -1 out of range: the file has 2 pages"},
      // Adding to an encrypted file without its passwords.
      {"save colour.ppm -o locked.pdf --append", 1,
       "pdffilter save: locked.pdf is encrypted, and no password was given: give its passwords (--user-password, "
       "--owner-password) (result -722)"},
      // Encryption: a password missing or wrong, and a kind the reader lacks.
      {"render " + encrypted + " -o x.png", 1,
       "pdffilter render: the file is encrypted: give its password with --password (result -721)"},
      {"info " + encrypted + " --password guess", 1,
       "pdffilter info: the password given does not open the file (result -722)"},
      {"info pubsec.pdf", 1,
       "pdffilter info: the file is encrypted with the security handler /Adobe.PubSec, which pdffilter cannot open "
       "(result -721)"},
      {"render pubsec.pdf -o x.png --password guess", 1,
       "pdffilter render: the file is encrypted with the security handler /Adobe.PubSec, which pdffilter cannot "
       "open (result -722)"},
      // Revision 6 is the newest the reader opens: its password is asked for.
      {"info revision6.pdf", 1,
       "pdffilter info: the file is encrypted: give its password with --password (result -721)"},
      {"info revision6.pdf --password guess", 1,
       "pdffilter info: the password given does not open the file (result -722)"},
      {"info revision7.pdf", 1,
       "pdffilter info: the file is encrypted with revision 7 of the standard security handler, which pdffilter "
       "cannot open (result -721)"},
  };
  for (const Case& c : cases) {
    const Outcome run = runIn(folder, cli + " " + c.arguments);
    EXPECT_EQ(run.status, c.status) << c.arguments << "\n" << run.err;
    EXPECT_EQ(firstLine(run.err), c.line) << c.arguments;
    // A usage error ends with a pointer to the help of its command. "bogus" names no command, so
    // there is no such help to point to.
    if (c.status == 2 && c.arguments != "bogus") {
      // The command is the text up to the first space; for the bare "info" `find` gives npos and
      // the whole string is taken.
      const std::string command = c.arguments.substr(0, c.arguments.find(' '));
      // Compares all that follows the first line, so a third line would fail as well. Were there
      // no newline at all, npos + 1 wraps to 0 and the whole text is compared, which fails too.
      EXPECT_EQ(run.err.substr(run.err.find('\n') + 1), "see pdffilter " + command + " --help\n") << c.arguments;
    }
  }
  // Nothing refused was written, or changed.
  for (const char* name :
       {"x.pdf", "x.png", "x.gif", "x.bmp", "x.jpg", "p1.tif", "p%d.tif", "100%.png", "x1.png", "-"}) {
    // Besides the plain names, these are the names a misread pattern would leave: "p1.tif" if %d
    // were filled in, "p%d.tif" if it were taken literally, and "-" if the dash were taken for a
    // file name.
    EXPECT_FALSE(test::runShell("test -e " + quoted(folder.file(name))).status == 0) << name;
  }
  // own.pdf has been through the refused deletes and locked.pdf through the refused append; both
  // must be the same byte for byte.
  EXPECT_EQ(test::readText(folder.file("own.pdf")), own);
  EXPECT_EQ(test::readText(folder.file("locked.pdf")), locked);
}

TEST(CommandLine, APageTooLargeForMemoryIsToldAsSuch) {
  test::ScratchFolder folder;
  const std::string cli = quoted(test::binPath("pdffilter"));
  const std::string letter = quoted(test::fixturePath("render/letter2.pdf"));
  // 25500 x 33000 pixels in 24 bits: 2.5 GB, more than the host's image
  // fields hold; the module refuses the page.
  const Outcome refused = runIn(folder, cli + " render " + letter + " --dpi 3000 -o big.png");
  EXPECT_EQ(refused.status, 1) << refused.err;
  // `rfind` with position 0 can match only at the start, so this tests a prefix; the reason given
  // after the colon is left open.
  EXPECT_EQ(firstLine(refused.err).rfind("pdffilter render: the page or the file is too large: ", 0), 0u)
      << refused.err;
  EXPECT_NE(test::runShell("test -e " + quoted(folder.file("big.png"))).status, 0);
  // 20400 x 26400 pixels: 1.6 GB, which the fields hold but a process
  // limited to 1.2 GB of memory cannot have.  (The sanitizers' shadow
  // memory does not start under such a limit.)
  if (std::getenv("ASAN_OPTIONS") == nullptr) {
    // `ulimit -v` counts in units of 1024 bytes, so 1200000 is about 1.23 GB. It holds within the
    // subshell of `runIn`, and the test program itself stays unlimited.
    const Outcome run = runIn(folder, "ulimit -v 1200000; " + cli + " render " + letter + " --dpi 2400 -o big.png");
    EXPECT_EQ(run.status, 1) << run.err;
    const std::string expected =
        "pdffilter render: page 1: too large to render at 2400 dpi (20400 x 26400 pixels): try a lower --dpi";
    // `substr` shortens the line to the expected length, so the message may go on after the
    // advice; a shorter line is compared whole and fails.
    EXPECT_EQ(firstLine(run.err).substr(0, expected.size()), expected) << run.err;
    EXPECT_NE(test::runShell("test -e " + quoted(folder.file("big.png"))).status, 0);
  }
}

TEST(CommandLine, VersionAndHelpComeFromTheProjectAndTheTables) {
  test::ScratchFolder folder;
  const std::string cli = quoted(test::binPath("pdffilter"));
  const Outcome version = runIn(folder, cli + " --version");
  EXPECT_EQ(version.status, 0);
  // The version comes from a macro set by the build, so a new version needs no change here.
  EXPECT_EQ(version.out, std::string("pdffilter ") + PDFFILTER_VERSION + "\n");
  for (const char* command : {"info", "render", "save", "delete"}) {
    const Outcome help = runIn(folder, cli + " " + command + " --help");
    EXPECT_EQ(help.status, 0) << command;
    EXPECT_EQ(help.out.rfind(std::string("usage: pdffilter ") + command + " ", 0), 0u) << help.out;
    // The newline and two spaces in front pin the option to the start of a line in the option
    // list, so a mention of --help in running text does not pass.
    EXPECT_NE(help.out.find("\n  -h, --help  "), std::string::npos) << help.out;
    EXPECT_TRUE(help.err.empty()) << help.err;
  }
  const Outcome render = runIn(folder, cli + " render --help");
  for (const char* option : {"-o, --output OUT", "--page PAGES", "--dpi X[,Y]", "--quiet"}) {
    EXPECT_NE(render.out.find(option), std::string::npos) << option;
  }
}

// A file of the module's own with pages of widths 3 to 14 points: each
// page rendered at 72 dots per inch tells by its width which it is.
class PageSelections : public ::testing::Test {
 protected:
  // Runs before each test, each with a scratch folder of its own, so every test starts from the
  // same twelve pages. Page N is N + 2 points wide: page 1 is 3, page 12 is 14.
  void SetUp() override {
    for (int width = 3; width < 3 + kPages; ++width) {
      const std::string image = folder_.file("w.ppm");
      writeColourImage(image, width);
      // One page per run: the first run finds no doc.pdf and creates it, and the later ones add to
      // it. The same w.ppm is overwritten each time.
      ASSERT_EQ(runIn(folder_, cli_ + " save w.ppm -o doc.pdf --append").status, 0);
    }
  }

  // The widths of the images written, by file name; -1 for a file that is
  // missing.
  std::vector<int> widths(const std::vector<std::string>& names) const {
    std::vector<int> out;
    for (const std::string& name : names) {
      // Zeroed for each name, since the release below also runs after a failed read.
      HostBitmap image{};
      std::string error;
      // No page is -1 wide, so a missing file shows as a mismatch at its own place in the list.
      out.push_back(host::readImageFile(folder_.file(name), &image, &error) ? image.width : -1);
      hostBitmapRelease(&image);
    }
    return out;
  }
  // The images in the folder, but the one saved, in name order.
  std::string listing() const {
    std::vector<std::string> names;
    // A directory iterator promises no order, hence the sort below.
    for (const auto& entry : std::filesystem::directory_iterator(folder_.path())) {
      const std::string name = entry.path().filename().string();
      const std::string extension = entry.path().extension().string();
      if (name != "w.ppm" && (extension == ".png" || extension == ".ppm")) names.push_back(name);
    }
    std::sort(names.begin(), names.end());
    std::string text;
    for (const std::string& name : names) text += name + "\n";
    return text;
  }
  // At 72 dots per inch a point is one pixel, so the width of an image equals the width of its
  // page. `options` goes to the shell as written, and a redirection may stand at its end.
  Outcome render(const std::string& options) {
    return runIn(folder_, cli_ + " render doc.pdf --dpi 72 --quiet " + options);
  }

  // Must keep two digits: the names expected below, such as out-01.png, are padded to the width of
  // this number.
  static constexpr int kPages = 12;
  test::ScratchFolder folder_;
  std::string cli_ = quoted(test::binPath("pdffilter"));
};

// Checks each selection twice over: the widths prove that every file holds the right page, and the
// folder listing proves that no further image was written.
TEST_F(PageSelections, RangesListsAndPatternsName) {
  struct Case {
    std::string options;
    std::vector<std::string> files;  // in the order of the pages they hold
    // Page numbers, one for each entry of `files` at the same place.
    std::vector<int> pages;
  };
  // A repeated page is written once and the order given does not matter: 12,2,12 yields pages 2
  // and 12. A range is numbered even if it holds one page, so 2-2 writes r-02.png, while a plain 5
  // writes single.png. `%%` does not count as a pattern, so at%%.png with two pages still gets its
  // numbers added.
  const Case cases[] = {
      // Several pages without a pattern: numbers padded to the width of 12.
      {"--page 1-3,7 -o out.png", {"out-01.png", "out-02.png", "out-03.png", "out-07.png"}, {1, 2, 3, 7}},
      {"--page 11- --output=p%03d.png", {"p011.png", "p012.png"}, {11, 12}},
      {"--page 12,2,12 -ox%d.ppm", {"x2.ppm", "x12.ppm"}, {2, 12}},
      {"--page all -o a.ppm",
       {"a-01.ppm", "a-02.ppm", "a-03.ppm", "a-04.ppm", "a-05.ppm", "a-06.ppm", "a-07.ppm", "a-08.ppm", "a-09.ppm",
        "a-10.ppm", "a-11.ppm", "a-12.ppm"},
       {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12}},
      // One page: the name as given, or the pattern filled in.
      {"--page 2-2 -o r.png", {"r-02.png"}, {2}},
      {"--page 5 -o single.png", {"single.png"}, {5}},
      {"--page=9 -o 'page%02d-100%%.png'", {"page09-100%.png"}, {9}},
      // %% is a percent sign without a pattern too.
      {"--page 6 -o '100%%.png'", {"100%.png"}, {6}},
      {"--page 3-4 -o 'at%%.png'", {"at%-03.png", "at%-04.png"}, {3, 4}},
      {"-o first.png", {"first.png"}, {1}},
  };
  for (const Case& c : cases) {
    // Clears the images of the case before, which the listing would otherwise include. The
    // patterns spare w.ppm; a new case writing .ppm files under another first letter needs its
    // pattern added here.
    test::runShell("cd " + quoted(folder_.path()) + " && rm -f *.png a-*.ppm x*.ppm");
    const Outcome run = render(c.options);
    ASSERT_EQ(run.status, 0) << c.options << ": " << run.err;
    EXPECT_TRUE(run.err.empty()) << run.err;
    std::vector<int> expected;
    // From page number to width: pages 2 and 12 are expected as 4 and 14.
    for (int page : c.pages) expected.push_back(page + 2);
    EXPECT_EQ(widths(c.files), expected) << c.options;
    // `files` follows the pages and the listing follows the names, and the two can differ: x2.ppm
    // comes before x12.ppm by page but after it by name.
    std::vector<std::string> sorted = c.files;
    std::sort(sorted.begin(), sorted.end());
    std::string names;
    for (const std::string& name : sorted) names += name + "\n";
    EXPECT_EQ(listing(), names) << c.options;
  }
}

// Pages rendered over the files of an earlier run: each takes its file's
// place with the file's permissions, and nothing of the old files is left
// beside them once the command has ended.
TEST_F(PageSelections, PagesRenderedOverOldFilesReplaceThemWhole) {
  test::runShell("cd " + quoted(folder_.path()) + " && rm -f *.png");
  for (const char* name : {"o-01.png", "o-02.png", "o-03.png"}) {
    // The old content is no image, so a file that was not replaced would read back as -1.
    test::writeWholeFile(folder_.file(name), test::bytesOf(std::string("an old image ") + name));
  }
  // Permissions unlike those a new file usually gets, so that keeping them can be told from
  // creating the file afresh.
  ASSERT_EQ(::chmod(folder_.file("o-02.png").c_str(), 0600), 0);
  const Outcome run = render("--page 1-3 -o o.png");
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(widths({"o-01.png", "o-02.png", "o-03.png"}), (std::vector<int>{3, 4, 5}));
  // Lists the whole folder, not just its images, so a temporary or backup file under any name
  // would show. stderr.txt comes from `runIn`, doc.pdf and w.ppm from SetUp.
  EXPECT_EQ(test::folderEntries(folder_.path()),
            (std::vector<std::string>{"doc.pdf", "o-01.png", "o-02.png", "o-03.png", "stderr.txt", "w.ppm"}));
  struct stat info {};
  ASSERT_EQ(::stat(folder_.file("o-02.png").c_str(), &info), 0);
  // The mask drops the file type bits and leaves the permissions.
  EXPECT_EQ(info.st_mode & 0777, 0600u);
}

TEST_F(PageSelections, OnePageToStandardOutput) {
  // The dash as a value of its own and attached to the option.
  for (const char* output : {"-o -", "-o-"}) {
    const Outcome run = render(std::string("--page 4 ") + output + " >out.bin");
    ASSERT_EQ(run.status, 0) << output << ": " << run.err;
    // On the second pass this takes the place of the first pass's stdout.png, so the checks below
    // see the output of the current form.
    std::rename(folder_.file("out.bin").c_str(), folder_.file("stdout.png").c_str());
    // The eight bytes that open any PNG file. They must come first, so a message written to
    // standard output ahead of the image would fail here.
    EXPECT_EQ(test::readText(folder_.file("stdout.png")).substr(0, 8), "\x89PNG\r\n\x1a\n") << output;
    EXPECT_EQ(widths({"stdout.png"}), std::vector<int>{6}) << output;
    EXPECT_NE(test::runShell("test -e " + quoted(folder_.file("-"))).status, 0) << output;
  }
}

TEST_F(PageSelections, AProgressLineOnATerminalOnly) {
  if (test::runShell("command -v script").status != 0) GTEST_SKIP() << "no script(1) to make a terminal";
  // script(1) runs the command on a pseudo-terminal; what the command
  // writes to it comes back on script's standard output.
  auto onTerminal = [&](const std::string& options) {
    // Leaves out --quiet, which the `render` helper would add and which would suppress the very
    // line under test.
    const std::string command = cli_ + " render doc.pdf --dpi 72 --page 2-4 -o t.png " + options;
    // `-e` makes script return the command's own status and `-c` takes the command as one string.
    // That string stands in double quotes, with the single quotes around the program's path inside
    // them, so `options` must hold no double quote.
    return runIn(folder_, "script -qec \"" + command + "\" /dev/null");
  };
  const Outcome shown = onTerminal("");
  ASSERT_EQ(shown.status, 0) << shown.out;
  // The count runs over the selection, not the document: page 2 is the first of the three
  // selected.
  for (const char* step : {"page 2 (1 of 3)", "page 3 (2 of 3)", "page 4 (3 of 3)"}) {
    EXPECT_NE(shown.out.find(step), std::string::npos) << shown.out;
  }
  const Outcome quiet = onTerminal("--quiet");
  ASSERT_EQ(quiet.status, 0) << quiet.out;
  EXPECT_EQ(quiet.out.find("page"), std::string::npos) << quiet.out;
  // Image data is not written to a terminal.
  const Outcome toTerminal = runIn(folder_, "script -qec \"" + cli_ + " render doc.pdf --page 2 -o -\" /dev/null");
  EXPECT_EQ(toTerminal.status, 2) << toTerminal.out;
  EXPECT_NE(toTerminal.out.find("-o -: standard output is a terminal"), std::string::npos) << toTerminal.out;
  // These letters are part of the PNG signature, so even the first bytes of an image would be
  // noticed.
  EXPECT_EQ(toTerminal.out.find("PNG"), std::string::npos);
  // Standard error that is not a terminal gets no progress either.
  const Outcome piped = runIn(folder_, cli_ + " render doc.pdf --dpi 72 --page 2-4 -o t.png");
  ASSERT_EQ(piped.status, 0);
  EXPECT_TRUE(piped.err.empty()) << piped.err;
}

TEST(CommandLine, TheInstalledProgramRunsFromAnyFolder) {
  test::ScratchFolder folder;
  const std::string prefix = folder.file("prefix");
  // Installs from the build folder through CMake's own install step, so the test covers what the
  // install rules put in place, not the build's own copy.
  const test::CommandOutput install = test::runShell(quoted(PDFFILTER_CMAKE) + " --install " +
                                                     quoted(PDFFILTER_BUILD_DIR) + " --prefix " + quoted(prefix));
  ASSERT_EQ(install.status, 0) << install.text;
  // Moved after installing, so that nothing can lead it back to where it
  // was built or installed.
  const std::string moved = folder.file("moved");
  ASSERT_EQ(std::rename(prefix.c_str(), moved.c_str()), 0);
  test::runShell("mkdir " + quoted(folder.file("elsewhere")));
  const std::string cli = quoted(moved + "/bin/pdffilter");
  const std::string letter = quoted(test::fixturePath("render/letter2.pdf"));
  // Each command starts in "elsewhere", so relative names are resolved there and later steps take
  // up the files of earlier ones: page.png becomes the input of page.pdf and of both.pdf.
  const auto run = [&](const std::string& arguments) {
    return test::runShell("cd " + quoted(folder.file("elsewhere")) + " && " + cli + " " + arguments);
  };
  const test::CommandOutput info = run("info " + letter);
  ASSERT_EQ(info.status, 0) << info.text;
  EXPECT_NE(info.text.find("\"kind\": \"pdf\""), std::string::npos) << info.text;
  // `--bits 1` matters for the next step, as g4 takes 1-bit images only.
  const test::CommandOutput rendered = run("render " + letter + " --page 2 --dpi 30 -o page.png --bits 1");
  ASSERT_EQ(rendered.status, 0) << rendered.text;
  // The sibling fax module, found beside the installed module.
  const test::CommandOutput saved = run("save page.png -o page.pdf --compression g4");
  ASSERT_EQ(saved.status, 0) << saved.text;
  const test::CommandOutput again = run("info page.pdf");
  // The comma closes the number, so a value such as 16 does not match.
  EXPECT_NE(again.text.find("\"bitsPerPixel\": 1,"), std::string::npos) << again.text;
  // qpdf judges the file independently of the program that wrote it. It must be installed, as must
  // `identify` below, or the check fails.
  EXPECT_EQ(test::runShell("qpdf --check " + quoted(folder.file("elsewhere/page.pdf"))).status, 0);
  // libtiff and libjpeg beside the installed program: every page in one
  // TIFF file, a page as JPEG, and both saved back into one file.
  const test::CommandOutput tiff = run("render " + letter + " --page all --dpi 30 -o pages.tif");
  ASSERT_EQ(tiff.status, 0) << tiff.text;
  // One line for each page in the TIFF file. A Letter page is 8.5 inches wide, which at 30 dots
  // per inch gives 255 pixels.
  EXPECT_EQ(test::runShell("identify -format '%m %w\\n' " + quoted(folder.file("elsewhere/pages.tif"))).text,
            "TIFF 255\nTIFF 255\n");
  const test::CommandOutput jpeg = run("render " + letter + " --dpi 30 -o page.jpg");
  ASSERT_EQ(jpeg.status, 0) << jpeg.text;
  // Two images from different formats go into one file, and the page count below shows that each
  // got its page.
  const test::CommandOutput both = run("save page.jpg page.png -o both.pdf --pagesize A4");
  ASSERT_EQ(both.status, 0) << both.text;
  EXPECT_EQ(test::runShell("qpdf --show-npages " + quoted(folder.file("elsewhere/both.pdf"))).text, "2\n");
}

}  // namespace
}  // namespace pdffilter
