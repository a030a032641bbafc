// Generated hostile files, one list per reader: the shapes that once made a reader slow, crash or
// accept nonsense. Generated here rather than kept as multi-megabyte fixtures.
#pragma once

#include <cstdio>
#include <string>
#include <vector>

namespace hostile {

// Builds named texts in memory, paired with a flag saying whether a reader has to refuse them.
// Small builders make blanks, fixed-width fields and whole documents, and the functions returning
// lists of shapes splice an extreme value or a very long run into such texts. Most lists then pass
// through with_common, which adds the damage shared between formats; the summary and CIF lists
// stay apart from it. Nothing here keeps state, so the same arguments give the same list in the
// same order.
struct Shape {
  std::string name;
  std::string text;
  // Entries written with only a name and a text keep this false, so a shape that has to be refused
  // needs the third value spelled out.
  bool must_refuse = false;
};

// Reserves the final length first, so even hundreds of thousands of appends do not reallocate; n
// of 0 gives an empty string.
inline std::string repeat(const std::string& part, std::size_t n) {
  std::string out;
  out.reserve(part.size() * n);
  for (; n > 0; --n) out += part;
  return out;
}

/// A right-aligned fixed-width field.
inline std::string field(int width, int value) {
  char buf[32];
  // The width is only a minimum: field(8, 100) is five blanks and 100, but a number longer than
  // the width would shift the columns after it.
  std::snprintf(buf, sizeof buf, "%*d", width, value);
  return buf;
}

// Values run from 100 to 999 and start again at i = 900, so they keep three digits and the line is
// exactly width * count characters, without a line break.
inline std::string fields(int width, int count) {
  std::string line;
  for (int i = 0; i < count; ++i) line += field(width, 100 + i % 900);
  return line;
}

inline std::string xye_text(int points) {
  std::string s = "# 2theta counts sigma\n";
  for (int i = 0; i < points; ++i) {
    char buf[64];
    std::snprintf(buf, sizeof buf, "%.2f %d %.1f\n", 20.0 + 0.02 * i, 130 + i % 7, 11.4);
    s += buf;
  }
  return s;
}

inline std::string d1ad2b_text(int points) {
  return "title\n 1 2 0.05 4\n5.0\nignored\n" + fields(8, points) + "\nskip\n-1000\n";
}
inline std::string d1bd20_text(int points) {
  return "title\nx\nx\n 1 2 10 0 0.1 0 0 0\nx\n" + fields(10, points) + "\nskip\n-1000\n";
}
inline std::string dmc_text(int points) {
  return "title\nx\n10.0 0.1 " + std::to_string(10.0 + 0.1 * (points - 1)) + "\n" + fields(8, points) + "\n";
}

/// An XRDML document with `points` counts, as a 2.x (counts) or 1.x (intensities) file.
inline std::string xrdml_text(int points, bool current) {
  std::string counts;
  for (int i = 0; i < points; ++i) counts += std::to_string(100 + i % 50) + " ";
  const std::string tag = current ? "counts" : "intensities";
  return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<xrdMeasurements xmlns=\"urn:x\"><xrdMeasurement><scan>"
         "<dataPoints><positions axis=\"2Theta\" unit=\"deg\"><startPosition>10</startPosition>"
         "<endPosition>" +
         std::to_string(10 + points) + "</endPosition></positions><" + tag + " unit=\"counts\">" + counts +
         "</" + tag + "></dataPoints></scan></xrdMeasurement></xrdMeasurements>\n";
}

// With closed set, the intensities sit directly under m; without it they sit inside the innermost
// a, and the final m tag meets depth open elements. A depth of 200,000 closed is 1.4 million
// characters of a tags.
inline std::string deep_xml(std::size_t depth, bool closed) {
  std::string s = "<m>" + repeat("<a>", depth);
  if (closed) s += repeat("</a>", depth);
  return s + "<intensities>1 2</intensities></m>";
}

/// Shapes every reader must survive: empty, NUL bytes, invalid UTF-8, one huge line.
inline std::vector<Shape> common_shapes() {
  // The count constructor is needed for the NUL bytes, because a string literal converted to
  // std::string would end at the first one.
  return {{"empty", "", true},
          {"nul_bytes", std::string(4096, '\0'), true},
          {"invalid_utf8", repeat("\xff\xfe\xc3\x28", 1000), true},
          {"one_huge_token", std::string(2'000'000, '7'), true},
          {"many_blank_lines", std::string(500'000, '\n'), true}};
}

// Takes the list by value and appends the common shapes after it. They carry must_refuse, so this
// suits only readers that have to reject such input.
inline std::vector<Shape> with_common(std::vector<Shape> shapes) {
  for (Shape& s : common_shapes()) shapes.push_back(std::move(s));
  return shapes;
}

inline std::vector<Shape> xys_shapes() {
  return with_common({{"row_of_a_million_values", repeat("1 2 ", 250'000) + "\n"},
                      {"ragged_long_rows", repeat("1 2 3\n", 50'000) + repeat("1 ", 100'000) + "\n", true}});
}

// The first grid asks for 1 / 1e-300 = 1e300 steps. The second announces 0 to 99999 in steps of 1,
// which is 100,000 points, and supplies exactly that many counts on one line.
inline std::vector<Shape> free_shapes() {
  return with_common({{"grid_of_10e300_points", "0 1e-300 1\n1 2 3\n", true},
                      {"long_count_line", "0 1 99999\n" + repeat("5 ", 100'000) + "\n"}});
}

inline std::vector<Shape> socabim_shapes() {
  return with_common(
      {{"long_header_line", "_FILEVERSION=3\n_STEPSIZE=1\n_START=1\n" + repeat("_START", 200'000) + "\n5\n"},
       {"long_count_line", "_FILEVERSION=2\n_STEPSIZE=1\n_START=1\n" + repeat("7 ", 500'000) + "\n"}});
}

inline std::vector<Shape> xrdml_shapes() {
  // In the entity case a is 10 characters, b is 100 and c is 1000, so four references expand to
  // 4000 characters. The last entry is a well-formed file with real points and is the only one
  // here not marked for refusal.
  std::vector<Shape> shapes = {
      {"deep_200000_closed", deep_xml(200'000, true), true},
      {"deep_300000_unclosed", deep_xml(300'000, false), true},
      {"deep_100000_mismatched", "<m>" + repeat("<a>", 100'000) + "</b></m>", true},
      {"deep_attributes", "<m>" + repeat("<positions axis=\"x\">", 100'000), true},
      {"many_siblings", "<m>" + repeat("<a/>", 300'000) + "</m>", true},
      {"entity_expansion",
       "<!DOCTYPE m [<!ENTITY a \"aaaaaaaaaa\"><!ENTITY b \"&a;&a;&a;&a;&a;&a;&a;&a;&a;&a;\">"
       "<!ENTITY c \"&b;&b;&b;&b;&b;&b;&b;&b;&b;&b;\">]><m><positions axis=\"2Theta\"><a>1</a><b>2</b>"
       "</positions><intensities>&c;&c;&c;&c;</intensities></m>",
       true},
      {"points_100000", xrdml_text(100'000, true)},
  };
  return with_common(std::move(shapes));
}

/// A data line of many fixed fields followed by a long run of blanks.
inline std::vector<Shape> d1ad2b_shapes() {
  // The long line is 45,000 * 8 = 360,000 characters of fields plus 450,000 blanks.
  return with_common({{"long_line_45000_fields", "title\n 1 2 0.05 4\n5.0\nignored\n" + fields(8, 45'000) +
                                                     std::string(450'000, ' ') + "\nskip\n-1000\n"},
                      {"zero_step", "title\n 1 2 0 4\n5.0\nignored\n" + fields(8, 4) + "\n-1000\n", true}});
}

inline std::vector<Shape> d1bd20_shapes() {
  return with_common(
      {{"long_line_45000_fields", "title\nx\nx\n 1 2 10 0 0.1 0 0 0\nx\n" + fields(10, 45'000) +
                                      std::string(450'000, ' ') + "\nskip\n-1000\n"},
       {"blank_run_450000", "title\nx\nx\n 1 2 10 0 0.1 0 0 0\nx\n" + fields(10, 2) +
                                std::string(450'000, ' ') + "\n" + repeat(" ", 1000) + "\n-1000\n"},
       {"negative_step", "title\nx\nx\n 1 2 10 0 -0.1 0 0 0\nx\n" + fields(10, 3) + "\n-1000\n", true}});
}

inline std::vector<Shape> dmc_shapes() {
  // The long line matches its header, 1 to 45000 in steps of 1. The refused grids contradict
  // themselves or their data: 10 to 11 in steps of 0.3 is 3.33 steps, and 0 to 1 in steps of 1e-9
  // is a billion steps with four counts given.
  return with_common({{"long_line_45000_fields",
                       "title\nx\n1 1 45000\n" + fields(8, 45'000) + std::string(450'000, ' ') + "\n"},
                      {"xye_file", xye_text(200), true},
                      {"one_point_grid", "title\nx\n20 0 20\n       0\n", true},
                      {"end_before_start", "title\nx\n20 0.1 10\n" + fields(8, 4) + "\n", true},
                      {"step_off_grid", "title\nx\n10 0.3 11\n" + fields(8, 4) + "\n", true},
                      {"grid_of_a_billion_points", "title\nx\n0 1e-9 1\n" + fields(8, 4) + "\n", true}});
}

/// A resolution file needs one keyword line the reader knows: files without one (empty, binary,
/// UTF-16, a pattern file) are refused; long and repeated keyword lines must only be survived.
inline std::vector<Shape> irf_shapes() {
  std::string utf16;
  // A zero byte after each ASCII character gives little-endian UTF-16; the byte order mark is put
  // in front where the shape is listed.
  for (char c : std::string("JOBT XR\nWAVE 1.54 1.54 0.5\n")) utf16 += std::string(1, c) + '\0';
  std::vector<Shape> shapes = common_shapes();
  shapes.insert(shapes.end(), {{"long_keyword_line", "JOBT XR\nWAVE " + repeat("1.5 ", 200'000) + "\n"},
                               {"many_keyword_lines", repeat("PROF 7 0.1 0.2 0.3\n", 100'000)},
                               {"utf16_text", "\xff\xfe" + utf16, true},
                               {"pattern_file", "# x y\n" + repeat("10.0 123\n", 1000), true},
                               {"many_unknown_keywords", "JOBT XR\n" + repeat("FOO 1\n", 100'000)}});
  return shapes;
}

/// The control file with the first word of its "!Number of refined parameters" line replaced.
inline std::string replace_refined_count(const std::string& text, const std::string& value) {
  const std::size_t remark = text.find("!Number of refined parameters");
  // Text without the remark comes back unchanged, so pcr_shapes depends on being given files that
  // contain it.
  if (remark == std::string::npos) return text;
  // When the remark is on the first line, rfind returns npos and adding 1 wraps to 0, the start of
  // the text.
  const std::size_t line = text.rfind('\n', remark) + 1;
  const std::size_t b = text.find_first_not_of(' ', line);
  // This always finds an end, because the remark itself contains blanks and lies at or after b.
  const std::size_t e = text.find_first_of(" \t", b);
  return text.substr(0, b) + value + text.substr(e);
}

/// Control files whose counters are absurd.
inline std::vector<Shape> pcr_shapes(const std::string& single, const std::string& multi) {
  std::vector<Shape> shapes;
  for (const char* value : {"1000000000", "-1", "2147483647"}) {
    shapes.push_back(
        {std::string("single_refined_count_") + value, replace_refined_count(single, value), true});
    shapes.push_back(
        {std::string("multi_refined_count_") + value, replace_refined_count(multi, value), true});
  }
  shapes.push_back(
      {"phase_count_a_billion", "COMM x\n0 5 1000000000 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0\n", true});
  shapes.push_back({"long_comment", "COMM " + std::string(1'000'000, 'x') + "\n", true});
  return with_common(std::move(shapes));
}

inline std::vector<Shape> sum_shapes(const std::string& sum) {
  const std::size_t at = sum.find("=> Phase:");
  const std::string bragg_line = " => Bragg R-factor: " + repeat("Vol:", 200'000) + "\n";
  std::string long_bragg = sum;
  if (at != std::string::npos) {
    const std::size_t next = sum.find('\n', at) + 1;
    // Replaces the line after the first phase marker with an 800,000-character Bragg line and
    // keeps the rest of the summary.
    long_bragg = sum.substr(0, next) + bragg_line + sum.substr(sum.find('\n', next) + 1);
  }
  return {{"long_bragg_line", long_bragg},
          {"many_markers", repeat("ATOM PARAMETERS\n", 100'000)},
          {"nul_bytes", std::string(4096, '\0')}};
}

inline std::vector<Shape> prf_shapes() {
  // These headers announce far more than follows, or follow up with empty lines: one promises
  // 400,000 points and delivers 400,000 line breaks.
  return with_common(
      {{"points_214748364", "t\n 0 214748364 1 1 0 0 0\n", true},
       {"phases_214748364", "t\n 214748364 1 1 1 0\n", true},
       {"regions_2147483647", "t\n 0 1 1 1 0 2147483647\n", true},
       {"counts_beyond_int", "t\n 0 1e12 1 1 0 0\n", true},
       {"empty_profile_lines", "t\n 0 400000 1 1 0 0\nhdr\n" + std::string(400'000, '\n'), true},
       {"long_reflection_line", "t\n 0 1 1 1 0 0\nhdr\n 1 2 3 4 5\n 20.0 -1.0 " + repeat("(", 300'000) + "\n",
        true}});
}

inline std::vector<Shape> mic_shapes(const std::string& mic) {
  std::string long_average = mic;
  const std::size_t at = mic.find("Average");
  // The brackets go right after the first colon that follows the word, where the value would
  // begin.
  if (at != std::string::npos) long_average.insert(mic.find(':', at) + 1, repeat("(", 300'000));
  return with_common({{"long_average_line", long_average}});
}

inline std::vector<Shape> cif_shapes() {
  return {{"long_line", "data_x\n_cell_length_a " + std::string(1'000'000, '1') + "\n"},
          {"deep_brackets", "data_x\n_a " + repeat("[", 100'000) + "\n"},
          {"many_loops", "data_x\n" + repeat("loop_\n_a\n1\n", 20'000)},
          {"nul_bytes", std::string(4096, '\0')},
          {"invalid_utf8", "data_x\n_a \xff\xfe\n"}};
}

}  // namespace hostile
