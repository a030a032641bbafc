// Pattern file readers: each format on small hand-made files and on real instrument files.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "qxfunctions/errors.h"
#include "qxfunctions/patterns/io_diffraction_factory.h"
#include "temp_dir.h"

namespace {

using qx::PointTable;

/// Fixed-column field: `prefix` (2 characters) then the value right-aligned.
std::string field(int width, const std::string& value, const std::string& prefix = "  ") {
  // The blanks fill the width left after the prefix and the value overwrites their right end:
  // width 8 and "12" give six blanks and then 12. A value longer than width minus prefix makes the
  // start position wrap around, and replace throws std::out_of_range.
  std::string body(static_cast<size_t>(width) - prefix.size(), ' ');
  return prefix + body.replace(body.size() - value.size(), value.size(), value);
}

// Fields are joined with no separator, as a fixed-column line needs: {1, 2} at width 8 gives 16
// characters with the digits in columns 8 and 16.
std::string fields(int width, const std::vector<int>& values) {
  std::string line;
  for (int v : values) line += field(width, std::to_string(v));
  return line;
}

/// `head` followed by `part` repeated `n` times.
std::string deep(std::string head, int n, const std::string& part) {
  for (int i = 0; i < n; ++i) head += part;
  return head;
}

// Both steps can throw DiffractionReadError: the factory for a format key it does not know, the
// reader for a file it cannot read.
PointTable read(const std::string& fmt, const std::string& path) {
  return qx::IODiffractionFactory::factory_method(fmt)->read_fromfile(path);
}

// One file that must read, with the expected row count and the first and last points. The rows
// between are checked only for rising x.
struct GoodCase {
  const char* name;
  const char* fmt;
  std::string content;
  long rows;
  double x0, y0, x_last, y_last;
};

// Builds the table of readable files. The expected last x follows from start, step and count, so
// changing the counts of an entry usually means changing its rows and x_last too.
std::vector<GoodCase> good_cases() {
  const std::string ill_head = "title\n 1 2 0.05 4\n5.0\nignored\n";
  const std::string d1b_head = "title\nx\nx\n  1  2  10.000  0.0  0.0  0.100  0.0  0.0  0.0\nx\n";
  std::string free_counts;
  // Breaks the line after every tenth count, so the 101 counts spread over eleven lines. Each
  // count equals its row number, which makes the last one 100.
  for (int i = 0; i < 101; ++i) free_counts += std::to_string(i) + (i % 10 == 9 ? "\n" : " ");
  // Some entries hold data that must stay out of the result. The second socabim range (9.0 99) is
  // ignored. The dmc grid from 10 to 12 by 0.5 has five points, so 99, 98 and 97 are left over. In
  // the first xrdml entry the Omega axis is passed over and five counts between 20 and 21 lie 0.25
  // apart, while the last entry takes its uneven angles 1, 2, 4 from a list.
  return {
      {"xys_three_columns_and_comments", "xys",
       "# t\xe9te (Latin-1)\nsample\n1.0 10 3\n# mid\n2.0 20 4 # note\n\n3.0 30 5\n", 3, 1.0, 10, 3.0, 30},
      {"xys_crlf_trailing_blanks_no_final_newline", "xys", "head\r\n1.5 7  \r\n2.5\t8\t\r\n3.5 9", 3, 1.5, 7,
       3.5, 9},
      {"free_grid_from_start_to_end", "free", "Title line\n10 0.02 12 extra\n" + free_counts, 101, 10.0, 0,
       12.0, 100},
      {"socabim_v3_one_count_per_line", "socabim",
       "_FILEVERSION=3\n_STEPSIZE=0.05\n_START=10\n\n100\n200\n300\r\n400", 4, 10.0, 100, 10.15, 400},
      {"socabim_v2_counts_block", "socabim",
       "_FILEVERSION=2\n_START = 2.0\n_STEPSIZE=0.5\n_COUNTS\n 1 2 3\n 4 5\n", 5, 2.0, 1, 4.0, 5},
      {"socabim_v2_pairs_first_range_only", "socabim",
       "_FILEVERSION=2\n_STEPSIZE=0.5\n_START=2.0\n_2THETACOUNTS\n2.0\t11\n2.5\t12\n3.0\t13\n; Range "
       "2\n_START=9\n"
       "_2THETACOUNTS\n9.0 99\n",
       3, 2.0, 11, 3.0, 13},
      {"d1ad2b_fixed_fields", "d1ad2b",
       ill_head + fields(8, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10}) + "\n" +
           fields(8, {11, 12, 13, 14, 15, 16, 17, 18, 19, 20}) + "   \n" + fields(8, {777, 888}) +
           "\n -1000\n",
       20, 5.0, 1, 5.95, 20},
      {"d1bd20_fixed_fields", "d1bd20",
       d1b_head + fields(10, {5, 6, 7}) + "\r\n" + fields(10, {8}) + "\r\nskip\r\n-1000\r\n", 4, 10.0, 5,
       10.3, 8},
      {"dmc_stops_at_n_values_mid_line", "dmc",
       "title\nx\n10.0 0.5 12.0\n" +
           std::string("       1       2       3\n       4       5      99\n      98      97\n"),
       5, 10.0, 1, 12.0, 5},
      {"xrdml_counts_element_of_current_files", "xrdml",
       "<?xml version=\"1.0\"?>\n<!-- made by hand -->\n<x:m xmlns:x=\"urn:a\"><x:scan><x:dataPoints>"
       "<x:positions axis=\"2Theta\" unit=\"deg\"><x:startPosition>20</x:startPosition>"
       "<x:endPosition>21</x:endPosition></x:positions><x:positions axis=\"Omega\"><x:commonPosition>1"
       "</x:commonPosition></x:positions><x:commonCountingTime>1</x:commonCountingTime>"
       "<x:counts unit=\"counts\">1 2\r\n 3 4 5</x:counts></x:dataPoints></x:scan></x:m>",
       5, 20.0, 1, 21.0, 5},
      {"xrdml_first_of_several_scans", "xrdml",
       "<m xmlns=\"urn:b\"><scan><positions axis=\"2Theta\"><startPosition>1</startPosition><endPosition>3"
       "</endPosition></positions><intensities>4 5 6</intensities></scan><scan><positions axis=\"2Theta\">"
       "<startPosition>7</startPosition><endPosition>9</endPosition></positions><intensities>1 1 1 1"
       "</intensities></scan></m>",
       3, 1.0, 4, 3.0, 6},
      {"xrdml_list_positions", "xrdml",
       "<m><positions axis=\"2Theta\"><listPositions>1 2 4</listPositions></positions>"
       "<intensities><![CDATA[7 8]]> 9</intensities></m>",
       3, 1.0, 7, 4.0, 9},
  };
}

// Empty fixture that only ties the parameter type to the TEST_P below; the files come from the
// instantiation.
class GoodPatternFiles : public testing::TestWithParam<GoodCase> {};

// Each entry is written to its own temporary folder under a name without extension, so the format
// comes from the key alone.
TEST_P(GoodPatternFiles, ReadsXAndIntensityInFileOrder) {
  const GoodCase& c = GetParam();
  TempDir dir;
  const PointTable t = read(c.fmt, dir.write("pattern", c.content));
  // Has to stop the test on a wrong row count, since the checks below index the table with c.rows
  // - 1.
  ASSERT_EQ(t.rows(), c.rows);
  EXPECT_DOUBLE_EQ(t(0, 0), c.x0);
  EXPECT_DOUBLE_EQ(t(0, 1), c.y0);
  // The last x may be computed from start and step, so it can differ from the decimal literal in
  // its last bits; the counts are compared with EXPECT_DOUBLE_EQ.
  EXPECT_NEAR(t(c.rows - 1, 0), c.x_last, 1e-12);
  EXPECT_DOUBLE_EQ(t(c.rows - 1, 1), c.y_last);
  // The strict comparison also catches a repeated angle, which the checks of the two end points
  // would miss.
  for (long i = 1; i < t.rows(); ++i) EXPECT_LT(t(i - 1, 0), t(i, 0)) << "row " << i;
}

// The name of each entry becomes the suffix of its test name. GoogleTest needs these to be unique
// and made of letters, digits and underscores only.
INSTANTIATE_TEST_SUITE_P(Formats, GoodPatternFiles, testing::ValuesIn(good_cases()),
                         [](const auto& info) { return std::string(info.param.name); });

// Checks every x and not just the ends: (12 - 10) / 0.02 + 1 gives 101 points, and a grid with
// uneven steps could still pass the table entry for this format.
TEST(PatternReaders, FreeGridRunsEvenlyFromStartToEnd) {
  TempDir dir;
  std::string content = "10 0.02 12\n";
  for (int i = 0; i < 101; ++i) content += "1 ";
  const PointTable t = read("free", dir.write("f.dat", content));
  ASSERT_EQ(t.rows(), 101);
  for (long i = 0; i < 101; ++i) EXPECT_NEAR(t(i, 0), 10 + 0.02 * static_cast<double>(i), 1e-12);
}

// The x values are expected to follow the header's start and step, although the file also lists an
// angle beside each count.
TEST(PatternReaders, RealSocabimVersion2FileWithAnglesAndCounts) {
  const PointTable t = read("socabim", std::string(KALVENOR_FIXTURES) + "/patterns/bt86.uxd");
  // 2374 angle/count pairs; x from _START=3.0 with _STEPSIZE=0.015592.
  ASSERT_EQ(t.rows(), 2374);
  EXPECT_DOUBLE_EQ(t(0, 0), 3.0);
  EXPECT_DOUBLE_EQ(t(0, 1), 187);
  EXPECT_DOUBLE_EQ(t(1, 1), 183);
  // 3.0 + 2373 * 0.015592 is 39.999816, which also lies within the 0.001 allowed around 40.00 in
  // the next check.
  EXPECT_NEAR(t(2373, 0), 3.0 + 2373 * 0.015592, 1e-9);
  EXPECT_NEAR(t(2373, 0), 40.00, 0.001);  // agrees with the file's own last angle
  EXPECT_DOUBLE_EQ(t(2373, 1), 269);
}

// The x column has to come from the 2Theta axis even though the file describes others. 196 points
// from 30.05 to 41.75 lie 0.06 apart.
TEST(PatternReaders, RealXrdmlFileWithSeveralAxes) {
  const PointTable t = read("xrdml", std::string(KALVENOR_FIXTURES) + "/patterns/empyrean.xrdml");
  ASSERT_EQ(t.rows(), 196);
  EXPECT_DOUBLE_EQ(t(0, 0), 30.05);
  EXPECT_DOUBLE_EQ(t(195, 0), 41.75);
  EXPECT_DOUBLE_EQ(t(0, 1), 8);
  EXPECT_DOUBLE_EQ(t(195, 1), 6);
}

// Two kinds of large input: a long flat text file that must read completely, and XML nested so
// deeply that it must be refused.
TEST(PatternReaders, ManyMegabyteFilesAndDeepXml) {
  TempDir dir;
  std::string big = "# 200000 rows, CRLF\r\n";
  for (int i = 0; i < 200000; ++i)
    big += std::to_string(5 + 0.001 * i) + " " + std::to_string(i % 977) + " 1.5\r\n";
  // Guards the size of the test input itself. A row takes at least 16 bytes, so 200000 rows give
  // at least 3,200,000 bytes, just over the 3,145,728 asked for.
  ASSERT_GT(big.size(), 3u << 20);
  const PointTable t = read("xys", dir.write("big.xye", big));
  ASSERT_EQ(t.rows(), 200000);
  // The last count is 199999 % 977 = 691, so a file cut short or shifted by a row would show here.
  EXPECT_DOUBLE_EQ(t(199999, 1), 199999 % 977);

  // Deep nesting is refused after one pass over the text: a clear error, not a crash.
  std::string deep = "<m>";
  // From here on the local string hides the helper function of the same name.
  for (int i = 0; i < 200000; ++i) deep += "<a>";
  // Every <a> is closed again and the counts are well formed, so the mismatch and unclosed-element
  // errors do not apply to the nesting itself.
  for (int i = 0; i < 200000; ++i) deep += "</a>";
  deep += "<intensities>1 2</intensities></m>";
  EXPECT_THROW(read("xrdml", dir.write("deep.xrdml", deep)), qx::DiffractionReadError);
}

TEST(PatternReaders, LongFixedColumnLinesWithTrailingBlanks) {
  // One data line of 45,000 fields and 450,000 blanks: every field read, the blanks passed over.
  TempDir dir;
  std::vector<int> values(45000);
  // Counts repeat from 0 to 999, so each fits the narrowest field, and the last one is 44999 %
  // 1000 = 999.
  for (size_t i = 0; i < values.size(); ++i) values[i] = static_cast<int>(i % 1000);
  const std::string blanks(450000, ' ');
  struct Case {
    const char* fmt;
    std::string content;
  };
  // The dmc header asks for a grid from 1 to 45000 by 1, which matches the number of fields
  // exactly. The other two formats get their row count from the data, and need the "skip" line
  // because the line before -1000 is dropped.
  const Case cases[] = {
      {"d1bd20", "t\nx\nx\n 1 2 10 0 0.1 0 0 0\nx\n" + fields(10, values) + blanks + "\nskip\n-1000\n"},
      {"d1ad2b", "title\n 1 2 0.05 4\n5.0\nx\n" + fields(8, values) + blanks + "\nskip\n-1000\n"},
      {"dmc", "t\nx\n1 1 45000\n" + fields(8, values) + blanks + "\n"},
  };
  for (const Case& c : cases) {
    const PointTable t = read(c.fmt, dir.write(std::string("long.") + c.fmt, c.content));
    // A wrong row count ends the whole test, since the next check reads row 44999; the format name
    // in the output tells which reader failed.
    ASSERT_EQ(t.rows(), 45000) << c.fmt;
    EXPECT_DOUBLE_EQ(t(44999, 1), 999) << c.fmt;
  }
}

// One file that must be refused. The row pairs it with a piece of the expected message, so an
// entry fails if the file is rejected for a different reason.
struct BadCase {
  const char* name;
  const char* fmt;
  std::string content;
  // Searched for anywhere in the message, so the surrounding words may change; line numbers and
  // quoted fields given here may not.
  const char* message_part;
};

// Builds the table of refused files. Where a message carries a line number it counts from 1 and
// includes header lines.
std::vector<BadCase> bad_cases() {
  const std::string ill_head = "title\n 1 2 0.05 4\n5.0\nignored\n";
  // The grid cases turn on whole steps: 0 to 9 by 1 needs 10 counts, and 10 to 11 by 0.3 is 3.33
  // steps, so there is no grid. In "20.0400 131 11.4" the first eight characters read as a number
  // and the next eight, "131 11.4", do not. For XML, <m> with 999 <a> makes 1000 open elements,
  // which is still allowed, so the mismatched tag is reported; 100000 of them give the depth error
  // instead.
  return {
      {"xys_empty_file", "xys", "", "no numeric data"},
      {"xys_blank_line_in_header", "xys", "title\n\n1 2\n", "line 2: blank line"},
      {"xys_ragged_columns", "xys", "1 2 3\n4 5\n", "line 2: expected 3 columns"},
      {"xys_one_column", "xys", "1\n2\n", "at least two columns"},
      {"xys_text_in_data", "xys", "1 2\n3 abc\n", "line 2: 'abc' is not a number"},
      {"free_count_mismatch", "free", "0 1 3\n1 2 3\n", "holds 3 intensities but start, step and end give 4"},
      {"free_zero_step", "free", "0 0 3\n1 2 3\n", "give no points"},
      {"free_short_header", "free", "0 1\n1 2\n", "expected start, step and end"},
      {"socabim_no_stepsize", "socabim", "_FILEVERSION=3\n_START=1\n5\n", "no _STEPSIZE"},
      {"socabim_no_version", "socabim", "_STEPSIZE=1\n_START=1\n5\n", "no _FILEVERSION"},
      {"socabim_version_4", "socabim", "_FILEVERSION=4\n_STEPSIZE=1\n_START=1\n5\n", "version 4"},
      {"socabim_bad_start", "socabim", "_FILEVERSION=3\n_STEPSIZE=1\n_START=abc\n5\n",
       "_START is not a number"},
      {"socabim_v3_two_per_line", "socabim", "_FILEVERSION=3\n_STEPSIZE=1\n_START=1\n5 6\n",
       "one count per line"},
      {"socabim_pair_missing_count", "socabim",
       "_FILEVERSION=2\n_STEPSIZE=1\n_START=1\n_2THETACOUNTS\n1 5\n2\n",
       "line 6: expected an angle and a count"},
      {"xrdml_no_intensities", "xrdml", "<m><positions axis=\"2Theta\"><a>1</a><b>2</b></positions></m>",
       "no intensities"},
      {"xrdml_no_theta", "xrdml", "<m><intensities>1 2</intensities></m>", "no 2Theta positions"},
      {"xrdml_positions_without_axis", "xrdml", "<m><positions><a>1</a><b>2</b></positions></m>",
       "no axis attribute"},
      {"xrdml_unclosed_element", "xrdml", "<m><positions axis=\"2Theta\"><a>1</a><b>2</b></positions>",
       "not closed"},
      {"xrdml_mismatched_tags", "xrdml", "<m>\n<a></b></m>", "line 2: end tag </b> does not match <a>"},
      {"xrdml_bad_count", "xrdml",
       "<m><positions axis=\"2Theta\"><a>1</a><b>2</b></positions><intensities>1 x</intensities></m>",
       "'x' in <intensities> is not a number"},
      {"xrdml_theta_without_end", "xrdml",
       "<m><positions axis=\"2Theta\"><a>1</a></positions><intensities>1 2</intensities></m>",
       "start and an end"},
      {"d1ad2b_without_end_mark", "d1ad2b", ill_head + fields(8, {1, 2}) + "\n" + fields(8, {3}) + "\n",
       "no end mark -1000"},
      {"d1ad2b_bad_field", "d1ad2b", ill_head + "  12  x4\nx\n-1000\n", "line 5: field '  12  x4'"},
      {"d1ad2b_short_file", "d1ad2b", "title\n", "line 2: the file ends"},
      {"d1ad2b_no_intensities", "d1ad2b", ill_head + "trailer\n-1000\n",
       "no intensities before the end mark"},
      {"d1bd20_bad_start", "d1bd20", "t\nx\nx\n 1 2 abc 4 5 6 7\n", "line 4: start 'abc'"},
      {"dmc_too_few_counts", "dmc", "t\nx\n0 1 9\n       1       2\n",
       "holds 2 intensities but start, step and end give 10"},
      // A three-column text file read as "dmc": its third line is an angle, a count and a sigma.
      {"dmc_xye_file", "dmc", "# x y e\n20.00 130 11.4\n20.02 131 11.4\n20.04 129 11.3\n",
       "line 3: start, step and end give no grid"},
      {"dmc_single_point", "dmc", "t\nx\n20 0 20\n       0\n", "line 3: start, step and end give no grid"},
      {"dmc_step_off_grid", "dmc", "t\nx\n10 0.3 11\n       1       2       3       4\n",
       "line 3: start, step and end give no grid"},
      {"dmc_bad_count_field", "dmc", "t\nx\n10 0.5 11\n20.0400 131 11.4\n",
       "line 4: field '131 11.4' is not a number"},
      {"d1ad2b_zero_step", "d1ad2b", "title\n 1 2 0 4\n5.0\nx\n       1\n-1000\n", "line 2: the step 0"},
      {"d1bd20_negative_step", "d1bd20", "t\nx\nx\n 1 2 10 0 -0.1 0 0 0\nx\n         5\n-1000\n",
       "line 4: the step -0.1 is not above zero"},
      {"xrdml_many_lone_brackets", "xrdml", "<m>" + std::string(300000, '<'), "malformed XML"},
      {"xrdml_deep_mismatched", "xrdml", deep("<m>", 100000, "<a>") + "</b></m>", "nested deeper than 1000"},
      {"xrdml_deep_nested_unclosed", "xrdml", deep("<m>", 300000, "<a x='>'>"), "nested deeper than 1000"},
      {"xrdml_mismatched_below_the_limit", "xrdml", deep("<m>", 999, "<a>") + "</b></m>",
       "end tag </b> does not match <a>"},
      {"xrdml_unclosed_below_the_limit", "xrdml", deep("<m>", 900, "<a><!-- <c> --><e/>"),
       "element <a> is not closed"},
      {"xrdml_closed_inside_open", "xrdml", "<m><a><x/></a></c>", "end tag </c> does not match <m>"},
      {"xrdml_end_tag_first", "xrdml", "</a>", "malformed XML at line 1"},
  };
}

// Separate fixture type because a TEST_P suite has a single parameter type, and these entries
// carry a message in place of points.
class BadPatternFiles : public testing::TestWithParam<BadCase> {};

// A case passes only with DiffractionReadError; an exception of another type leaves the try block
// uncaught and GoogleTest reports it as a failure.
TEST_P(BadPatternFiles, FailWithAClearReadError) {
  const BadCase& c = GetParam();
  TempDir dir;
  // The path is kept because the message has to begin with it.
  const std::string path = dir.write("bad", c.content);
  try {
    read(c.fmt, path);
    // Reached only when the bad file was read without an error.
    FAIL() << "no error";
  } catch (const qx::DiffractionReadError& e) {
    const std::string message = e.what();
    EXPECT_NE(message.find(c.message_part), std::string::npos) << message;
    // rfind with position 0 can match only at the very start, so this is a prefix test: the
    // message must open with "File " and the full path.
    EXPECT_EQ(message.rfind("File " + path, 0), 0u) << message;
  }
}

// The entry names must be unique here too, but may repeat a name from the good cases, since the
// two suites have different names.
INSTANTIATE_TEST_SUITE_P(Formats, BadPatternFiles, testing::ValuesIn(bad_cases()),
                         [](const auto& info) { return std::string(info.param.name); });

// These messages are compared in full, unlike the parts searched for in the table of bad files.
TEST(PatternReaders, MissingFileAndUnknownFormatMessages) {
  // Runs the callable and returns the error text. Without an error it returns "no error", so a
  // missing exception shows up as an ordinary mismatch with the expected message.
  const auto message = [](auto&& f) {
    try {
      f();
    } catch (const qx::DiffractionReadError& e) {
      return std::string(e.what());
    }
    return std::string("no error");
  };
  // Walks the program's own list of formats, so a newly listed format is covered without a change
  // here: its key must work in the factory and its reader must give the same message for a missing
  // file.
  for (const auto& format : qx::pattern_formats())
    EXPECT_EQ(message([&] { read(format.key, "/no/such/file.dat"); }),
              "File /no/such/file.dat was not found!");
  TempDir dir;
  // An empty name gives the temporary folder itself. It exists, but a folder must be reported in
  // the same way as a missing file.
  EXPECT_EQ(message([&] { read("xys", dir.path("")); }), "File " + dir.path("") + " was not found!");
  // The unknown key is refused when the reader is requested, before a file path is involved.
  EXPECT_EQ(message([] { qx::IODiffractionFactory::factory_method("cif"); }),
            "Format cif is not currently implemented!");
  // An empty key has its own message, asking for a choice, and is not reported as an unknown
  // format.
  EXPECT_EQ(message([] { qx::IODiffractionFactory::factory_method(""); }),
            "Please input a format from the list");
  EXPECT_TRUE(qx::IODiffractionFactory::check_implemented("dmc"));
  EXPECT_EQ(qx::instrument_code("xrdml"), 13);
}

}  // namespace
