// A resolution file needs one keyword the reader knows; unknown keywords are listed as warnings,
// and a folder or a pipe is named as such.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>

#include "qxfunctions/errors.h"
#include "qxfunctions/patterns/irf_io.h"
#include "temp_dir.h"

namespace {

TEST(IrfKeywords, FilesWithoutAKnownKeywordAreRefused) {
  TempDir dir;
  // Little-endian UTF-16: the byte order mark, then each letter followed by a NUL byte. The
  // letters of JOBT are therefore not adjacent and no keyword is found.
  std::string utf16 = "\xff\xfe";
  for (char c : std::string("JOBT XR\n")) utf16 += std::string(1, c) + '\0';
  const struct {
    const char* name;
    std::string text;
  } refused[] = {{"empty", ""},
                 {"a pattern file", "# x y\n10.0 123\n10.02 130\n"},
                 {"NUL bytes", std::string(64, '\0')},
                 {"UTF-16", utf16},
                 {"comments only", "! JOBT XR\n# WAVE 1 2 3\n"}};
  for (const auto& c : refused) {
    SCOPED_TRACE(c.name);
    const std::string file = dir.write("x.irf", c.text);
    try {
      qx::IrfIO irf(file);
      ADD_FAILURE() << "accepted";
    } catch (const qx::IrfReadError& e) {
      EXPECT_EQ(std::string(e.what()),
                file + " is not a resolution file: no JOBT, WAVE, GEOM, PROF, THRG, RES or UVWXY line");
    }
  }
  const qx::IrfIO odd(dir.write("odd.irf", "JOBT XR\nFOO 1 2\n! BAR\nGEOM brag\nBAZ\n"));
  EXPECT_EQ(odd.jobt, 0);
  EXPECT_EQ(odd.warnings,
            (std::vector<std::string>{"line 2: unknown keyword 'FOO'", "line 5: unknown keyword 'BAZ'"}));
}

TEST(IrfKeywords, FoldersAndPipesAreNamedAndNeverWaitedOn) {
  TempDir dir;
  const std::string fifo = dir.path("pipe.irf");
  // Opening a pipe for reading normally blocks until a writer appears. No writer comes here, so a
  // reader that simply opened the path would hang the test.
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  // An empty name gives the path of the temporary folder itself.
  for (const std::string& path : {dir.path(""), fifo}) {
    try {
      qx::IrfIO irf(path);
      ADD_FAILURE() << path;
    } catch (const std::filesystem::filesystem_error& e) {
      // Both paths exist, so a message about a missing file would mislead the user.
      EXPECT_EQ(std::string(e.what()).find("No such file"), std::string::npos) << e.what();
    }
  }
}

}  // namespace
