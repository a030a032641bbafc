// Profile file reader: counts, excluded regions, profile table, reflection indices, bad lines.
#include <gtest/gtest.h>

#include <unistd.h>
#include <filesystem>
#include <fstream>

#include "qxfunctions/errors.h"
#include "qxfunctions/outputs/prfio.h"

namespace fs = std::filesystem;

namespace {

// Reads profile files through PrfIO and checks the counts, excluded regions, profile table and
// reflections that read_data leaves in the object's fields. The counts decide how the rest is
// split up: the header line gives the phases and points, and the excluded count sits in a place
// that depends on the number of phases. Broken files are written to temporary folders, and must
// end in a read error that names the line where reading stopped.
const std::string kDir = std::string(KALVENOR_FIXTURES) + "/prf";

TEST(PrfReader, ReadsProfileExcludedRegionAndReflections) {
  qx::PrfIO prf(kDir, "single");
  prf.read_data();
  EXPECT_EQ(prf.nphase, 1);
  EXPECT_DOUBLE_EQ(prf.zerovalue, -0.0123);
  ASSERT_EQ(prf.excluded.rows(), 1);
  ASSERT_EQ(prf.excluded.cols(), 2);
  EXPECT_DOUBLE_EQ(prf.excluded(0, 0), 10.0);
  EXPECT_DOUBLE_EQ(prf.excluded(0, 1), 12.0);
  ASSERT_EQ(prf.patterns.rows(), 6);
  ASSERT_EQ(prf.patterns.cols(), 5);
  EXPECT_DOUBLE_EQ(prf.patterns(2, 0), 20.04);
  EXPECT_DOUBLE_EQ(prf.patterns(2, 3), -10.0);
  EXPECT_DOUBLE_EQ(prf.patterns(5, 4), 100.5);

  struct Hkl {
    int h, k, l;
  };
  // The triples put a minus sign in each of the three positions, and two-digit values in h and k.
  const std::vector<Hkl> expected = {{1, 0, 0}, {1, 0, -1}, {1, -1, 0}, {-10, 12, 3}};
  ASSERT_EQ(prf.reflections.size(), expected.size());
  for (std::size_t i = 0; i < expected.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(prf.reflections[i].h, expected[i].h);
    EXPECT_EQ(prf.reflections[i].k, expected[i].k);
    EXPECT_EQ(prf.reflections[i].l, expected[i].l);
    EXPECT_EQ(prf.reflections[i].ph, 1);
  }
  EXPECT_DOUBLE_EQ(prf.reflections[3].x, 120.1);
}

// With one phase, the count line holds that phase's count and then the excluded count. Nine phases
// push the excluded count on to a second line, and misreading it would shift the regions and the
// profile after it.
TEST(PrfReader, NinePhasesTakeExcludedCountFromSecondCountLine) {
  qx::PrfIO prf(kDir, "nine");
  prf.read_data(0);
  EXPECT_EQ(prf.nphase, 9);
  EXPECT_DOUBLE_EQ(prf.zerovalue, 0.045);
  ASSERT_EQ(prf.excluded.rows(), 2);
  EXPECT_DOUBLE_EQ(prf.excluded(1, 0), 80.0);
  EXPECT_EQ(prf.patterns.rows(), 3);
  ASSERT_EQ(prf.reflections.size(), 9u);
  // Phase numbers count from 1, so the ninth reflection belongs to phase 9.
  EXPECT_EQ(prf.reflections[8].ph, 9);
  EXPECT_EQ(prf.reflections[8].h, 9);
}

TEST(PrfReader, WithoutPhasesTheExcludedCountIsOnTheHeaderLine) {
  const fs::path dir = fs::temp_directory_path() / ("kalvenor_prf0_" + std::to_string(::getpid()));
  fs::create_directories(dir);
  // The header line announces 0 phases and 2 points, has 0.25 as its fifth field, and ends in 1
  // for the one excluded region "3.0 4.0". With no phases there is no count line in between.
  std::ofstream(dir / "J.prf") << "t\n 0 2 1.5 1.5 0.25 0 1\n 3.0 4.0\nhdr\n 1 2 3 4 5\n 2 2 3 4 5\n";
  qx::PrfIO prf(dir.string(), "J");
  prf.read_data();
  EXPECT_EQ(prf.nphase, 0);
  ASSERT_EQ(prf.excluded.rows(), 1);
  EXPECT_DOUBLE_EQ(prf.excluded(0, 1), 4.0);
  EXPECT_EQ(prf.patterns.rows(), 2);
  EXPECT_TRUE(prf.reflections.empty());
  fs::remove_all(dir);
}

// The parameter is a pair: a label for the failure message, then the full text of a broken file.
class PrfReaderBroken : public ::testing::TestWithParam<std::pair<const char*, const char*>> {};

// One test per text, all going through the same steps. The label is printed if the expected read
// error does not come.
TEST_P(PrfReaderBroken, FailsWithReadError) {
  const fs::path dir = fs::temp_directory_path() / ("kalvenor_prf_" + std::to_string(::getpid()));
  fs::create_directories(dir);
  std::ofstream(dir / "J.prf") << GetParam().second;
  qx::PrfIO prf(dir.string(), "J");
  EXPECT_THROW(prf.read_data(), qx::KalvenorOutputReadError) << GetParam().first;
  fs::remove_all(dir);
}

// The labels contain blanks, which GoogleTest does not accept in test names, so the last argument
// names the cases by index, from case0 to case6.
INSTANTIATE_TEST_SUITE_P(
    Cases, PrfReaderBroken,
    ::testing::Values(
        std::make_pair("short header line", "t\n 1 2 1.5\n"),
        std::make_pair("point count not a number", "t\n 1 x 1.5 1.5 0.0\n 1 0\nh\n"),
        std::make_pair("fewer profile lines than announced",
                       "t\n 1 3 1.5 1.5 0.0\n 1 0\nhdr\n 1 2 3 4 5\n 2 2 3 4 5\n"),
        std::make_pair("excluded region line missing", "t\n 1 1 1.5 1.5 0.0\n 1 2\n 1 2\nhdr\n"),
        std::make_pair("non-number in the profile", "t\n 1 1 1.5 1.5 0.0\n 1 0\nhdr\n 1 2 3 x 5\n"),
        std::make_pair("reflection without parentheses",
                       "t\n 1 1 1.5 1.5 0.0\n 1 0\nhdr\n 1 2 3 4 5\n 20.0  -1.0  1 1 1  0 1\n"),
        std::make_pair("index field not a number",
                       "t\n 1 1 1.5 1.5 0.0\n 1 0\nhdr\n 1 2 3 4 5\n 20.0  -1.0 ( a  1  1)  0 1\n")),
    [](const auto& info) { return "case" + std::to_string(info.index); });

TEST(PrfReader, CountsBeyondTheDataEndTooEarlyWithoutReservingMemory) {
  // A count is trusted only as far as lines follow: a few bytes declaring 2^31 rows fail at once.
  const fs::path dir = fs::temp_directory_path() / ("kalvenor_prf_counts_" + std::to_string(::getpid()));
  fs::create_directories(dir);
  const std::pair<const char*, const char*> cases[] = {
      {"t\n 0 214748364 1 1 0 0 0\nhdr\n 1 2 3 4 5\n", "line 4: the file ends too early"},
      {"t\n 0 1 1 1 0 2147483647\n", "line 2: the file ends too early"},
      {"t\n 214748364 1 1 1 0\n 1 1 1 1 1 1 1 1\n", "line 3: the file ends too early"},
      {"t\n 0 1e12 1 1 0 0\n", "line 2: '1e12' is not an integer"},
  };
  for (const auto& [text, message] : cases) {
    // Binary mode keeps the line ends as written on any platform.
    std::ofstream(dir / "J.prf", std::ios::binary) << text;
    qx::PrfIO prf(dir.string(), "J");
    try {
      prf.read_data();
      ADD_FAILURE() << text;
    } catch (const qx::KalvenorOutputReadError& e) {
      // The message is searched and not compared whole, so text around it may change freely.
      EXPECT_NE(std::string(e.what()).find(message), std::string::npos) << e.what();
    }
  }
  fs::remove_all(dir);
}

TEST(PrfReader, MissingFileIsAFileSystemError) {
  // The folder exists and the job does not, so the error comes from opening the file and not from
  // its content.
  qx::PrfIO prf(kDir, "no_such_job");
  EXPECT_THROW(prf.read_data(), fs::filesystem_error);
}

}  // namespace
