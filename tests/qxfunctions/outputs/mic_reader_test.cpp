// Microstructure file reader: file names, width table, averages with values or "!" remarks.
#include <gtest/gtest.h>

#include <unistd.h>
#include <filesystem>
#include <fstream>

#include "qxfunctions/errors.h"
#include "qxfunctions/outputs/micio.h"

namespace fs = std::filesystem;

namespace {

// Reads microstructure files through MicIO and checks the width table and the two averages, size
// and strain. A file is picked by job, phase number and an optional pattern number. Averages are
// optional pairs of value and uncertainty, empty when the file has a remark in their place.
// Well-formed input comes from the fixture folder, and broken input is written to a temporary
// folder.
const std::string kDir = std::string(KALVENOR_FIXTURES) + "/mic";

TEST(MicReader, FileNameCarriesPhaseAndPattern) {
  qx::MicIO mic(kDir, "J");
  EXPECT_EQ(mic.file_name(2, 1), "J2_1.mic");
  EXPECT_EQ(mic.file_name(2), "J2.mic");
}

TEST(MicReader, ReadsTableWithoutResolutionLimitedLinesAndBothAverages) {
  const qx::MicData d = qx::MicIO(kDir, "J").read_fromfile(1);
  ASSERT_EQ(d.widths.rows(), 3);
  ASSERT_EQ(d.widths.cols(), 10);
  EXPECT_DOUBLE_EQ(d.widths(1, 3), 26.639);
  // The skipped line leaves no gap, so the next reflection moves up into row 2.
  EXPECT_DOUBLE_EQ(d.widths(2, 0), 1.0);  // the "Resolution limited" reflection (1 1 0) is left out
  EXPECT_DOUBLE_EQ(d.widths(2, 2), 2.0);
  ASSERT_TRUE(d.size);
  EXPECT_DOUBLE_EQ(d.size->first, 123.4);
  EXPECT_DOUBLE_EQ(d.size->second, 2.1);
  ASSERT_TRUE(d.strain);
  EXPECT_DOUBLE_EQ(d.strain->first, 12.3);
  EXPECT_DOUBLE_EQ(d.strain->second, 4.0);
}

TEST(MicReader, RemarkedAverageIsEmptyWhileTheOtherIsRead) {
  const qx::MicIO mic(kDir, "J");
  // The same phase is read twice, with and without a pattern number. These are two different
  // files, and each lacks the other average.
  const qx::MicData per_pattern = mic.read_fromfile(2, 1);
  EXPECT_FALSE(per_pattern.size);
  ASSERT_TRUE(per_pattern.strain);
  EXPECT_DOUBLE_EQ(per_pattern.strain->first, 4.1);
  EXPECT_DOUBLE_EQ(per_pattern.strain->second, 0.3);
  EXPECT_EQ(per_pattern.widths.rows(), 1);

  const qx::MicData single = mic.read_fromfile(2);
  ASSERT_TRUE(single.size);
  EXPECT_DOUBLE_EQ(single.size->second, 50.0);
  EXPECT_FALSE(single.strain);
}

TEST(MicReader, MalformedFilesFail) {
  // This header and table are valid, so the cases that append to it fail through their average
  // lines alone.
  const std::string header = " h k l 2theta Icalc Iobs Beta_TCH\n 1 0 0 20.0 1.0 1.0 0.1\n\n";
  const std::vector<std::pair<const char*, std::string>> cases = {
      {"no header", " 1 0 0\n\n Average size: 1(1)\n Average strain: 1(1)\n"},
      {"no size line", header + " Average strain: 1(1)\n"},
      {"no strain line", header + " Average size: 1(1)\n"},
      {"average without uncertainty", header + " Average size: 123.4\n Average strain: 1(1)\n"},
      {"average not a number", header + " Average size: abc(1)\n Average strain: 1(1)\n"},
      {"table line with a word",
       " h k l 2theta Icalc Iobs Beta_TCH\n 1 0 0 20.0 x 1.0 0.1\n\n Average size: 1(1)\n"
       " Average strain: 1(1)\n"},
  };
  // The process number in the folder name keeps test runs at the same time apart.
  const fs::path dir = fs::temp_directory_path() / ("kalvenor_mic_" + std::to_string(::getpid()));
  fs::create_directories(dir);
  for (const auto& [what, text] : cases) {
    // The temporary stream closes at the end of this statement, so the text is on disk before the
    // reader opens it. Each case overwrites the last.
    std::ofstream(dir / "K1.mic") << text;
    EXPECT_THROW(qx::MicIO(dir.string(), "K").read_fromfile(1), qx::KalvenorOutputReadError) << what;
  }
  // Phase 7 was never written, so this is a missing file and not a malformed one, with a different
  // exception type.
  EXPECT_THROW(qx::MicIO(dir.string(), "K").read_fromfile(7), fs::filesystem_error);
  fs::remove_all(dir);
}

}  // namespace
