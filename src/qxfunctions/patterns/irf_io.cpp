/*
 * Loads a whole resolution file into memory, refuses it when no line looks like a keyword line,
 * and then lets one reader per keyword scan all the lines again. The readers depend on the line
 * list and not on each other; most get their words from keyword_lines and convert them by position
 * with real_at or integer_at. A missing or malformed word ends the read with an exception, whereas
 * unknown leading words only become warnings. The RES reader is the exception: it scans the raw
 * lines itself and does not throw on a bad value.
 */
#include "qxfunctions/patterns/irf_io.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <system_error>

#include "qxfunctions/errors.h"
#include "qxfunctions/text/text_lines.h"

namespace qx {

namespace {

// A blank line is not a comment, so callers that want to skip both must test for emptiness as
// well.
bool is_comment(std::string_view line) {
  line = trim(line);
  return !line.empty() && (line.front() == '!' || line.front() == '#');
}

bool has(std::string_view line, std::string_view keyword) {
  return line.find(keyword) != std::string_view::npos;
}

[[noreturn]] void fail(const std::string& keyword) {
  throw IrfReadError("Error at reading " + keyword + " from IRF file");
}

/// Words of the non-comment lines that contain `keyword`, one entry per line, in file order.
std::vector<std::vector<std::string_view>> keyword_lines(const std::vector<std::string>& lines,
                                                         std::string_view keyword) {
  // The words are views into `lines`, so the result must not outlive that vector.
  std::vector<std::vector<std::string_view>> found;
  for (const std::string& line : lines)
    if (has(line, keyword) && !is_comment(line)) found.push_back(split_tokens(line));
  return found;
}

// Index 0 is the first word of the line, normally the keyword, so values start at index 1. A
// missing word and an unparsable one give the same error.
double real_at(const std::vector<std::string_view>& tokens, size_t i, const std::string& keyword) {
  if (i >= tokens.size()) fail(keyword);
  const auto v = parse_real(tokens[i]);
  if (!v) fail(keyword);
  return *v;
}

// The range is tested before narrowing to int: 3000000000 fails because it exceeds INT32_MAX,
// 2147483647.
int integer_at(const std::vector<std::string_view>& tokens, size_t i, const std::string& keyword) {
  if (i >= tokens.size()) fail(keyword);
  const auto v = parse_integer(tokens[i]);
  if (!v || *v < INT32_MIN || *v > INT32_MAX) fail(keyword);
  return static_cast<int>(*v);
}

// N is deduced from the field passed as `current`, which comes back unchanged when no line
// matches. With N = 3, "WAVE 1.5 1.6 0.5" gives {1.5, 1.6, 0.5}, and words after the third value
// are ignored. Every matching line must parse, even one that a later line replaces.
template <size_t N>
std::optional<std::array<double, N>> reals_after_keyword(const std::vector<std::string>& lines,
                                                         const std::string& keyword,
                                                         std::optional<std::array<double, N>> current) {
  for (const auto& tokens : keyword_lines(lines, keyword)) {
    std::array<double, N> values{};
    for (size_t k = 0; k < N; ++k) values[k] = real_at(tokens, k + 1, keyword);
    current = values;
  }
  return current;
}

std::vector<std::string> load_lines(const std::string& path) {
  std::error_code ec;
  const auto status = std::filesystem::status(path, ec);
  if (std::filesystem::is_directory(status))
    throw std::filesystem::filesystem_error("cannot read resolution file", path,
                                            std::make_error_code(std::errc::is_a_directory));
  if (std::filesystem::exists(status) && !std::filesystem::is_regular_file(status))
    throw std::filesystem::filesystem_error("cannot read resolution file (not a regular file)", path,
                                            std::make_error_code(std::errc::invalid_argument));
  // Reached with a non-regular status only when the path does not exist or could not be queried;
  // `ec` then supplies the reason if it holds one.
  if (!std::filesystem::is_regular_file(status))
    throw std::filesystem::filesystem_error(
        "cannot read resolution file", path,
        ec ? ec : std::make_error_code(std::errc::no_such_file_or_directory));
  std::ifstream in(path, std::ios::binary);
  // A failed stream open need not set errno, so EACCES stands in when it is zero.
  if (!in)
    throw std::filesystem::filesystem_error("cannot read resolution file", path,
                                            std::error_code(errno ? errno : EACCES, std::generic_category()));
  std::vector<std::string> lines;
  std::string line;
  while (std::getline(in, line)) {
    // Binary mode keeps the carriage return of CRLF line ends, so it is dropped here.
    if (!line.empty() && line.back() == '\r') line.pop_back();
    lines.push_back(line);
  }
  return lines;
}

// Used only by check_keywords. A keyword added to read_file belongs here too, or its lines are
// reported as unknown and a file holding nothing else is refused.
constexpr std::string_view kKnownKeywords[] = {"RES",  "JOBT", "WAVE", "THRG", "PROF",
                                               "CTHM", "ASYM", "RKK",  "GEOM", "UVWXY"};

bool has_known_keyword(std::string_view line) {
  for (std::string_view k : kKnownKeywords)
    if (has(line, k)) return true;
  return false;
}

/// Refuses a file without one known keyword line; lists the lines that start with an unknown word.
std::vector<std::string> check_keywords(const std::vector<std::string>& lines, const std::string& path) {
  constexpr size_t kMaxListed = 20;
  bool any_known = false;
  size_t unknown = 0;
  std::vector<std::string> warnings;
  for (size_t i = 0; i < lines.size(); ++i) {
    const std::string_view line = trim(lines[i]);
    // This must come before the comment test below, which would otherwise hide a RES entry that
    // read_res accepts.
    if (has(line, "RES=") || has(line, "RES =")) any_known = true;  // read from comment lines too
    if (line.empty() || is_comment(line)) continue;
    if (has_known_keyword(line)) {
      any_known = true;
      continue;
    }
    // For a line of one word find_first_of returns npos, and the min turns that into the full
    // length.
    const std::string_view word = line.substr(0, std::min(line.find_first_of(" \t"), line.size()));
    // Lines that start with a digit, sign or other non-letter are passed over without a warning.
    if (word.empty() || !std::isalpha(static_cast<unsigned char>(word.front()))) continue;
    // Counting goes on past the limit so that the closing summary is right: 23 unknown lines give
    // 20 entries and "... and 3 more lines".
    if (++unknown <= kMaxListed)
      warnings.push_back("line " + std::to_string(i + 1) + ": unknown keyword " + quoted_token(word));
  }
  if (!any_known)
    throw IrfReadError(path +
                       " is not a resolution file: no JOBT, WAVE, GEOM, PROF, THRG, RES or UVWXY line");
  if (unknown > kMaxListed)
    warnings.push_back("... and " + std::to_string(unknown - kMaxListed) +
                       " more lines with unknown keywords");
  return warnings;
}

}  // namespace

IrfIO::IrfIO(const std::string& path) : irf_url(path) { read_file(); }

// `warnings` is replaced only once the file has passed the keyword check. The fields are not
// cleared first, so on a second call a keyword absent from the file leaves its field as it was.
void IrfIO::read_file() {
  const std::vector<std::string> lines = load_lines(irf_url);
  warnings = check_keywords(lines, irf_url);
  read_res(lines);
  read_jobt(lines);
  read_wavelength(lines);
  read_thrg(lines);
  read_prof(lines);
  read_cthm(lines);
  read_asym(lines);
  read_rkk(lines);
  read_geom(lines);
}

void IrfIO::read_res(const std::vector<std::string>& lines) {
  for (const std::string& line : lines) {
    if (!has(line, "RES=") && !has(line, "RES =")) continue;
    // The value is the first word after the last '=' on the line, so "! RES = 5 text" gives 5. A
    // value that is missing, not an integer or out of range empties `res`, even if an earlier line
    // had set it.
    const auto tokens = split_tokens(std::string_view(line).substr(line.rfind('=') + 1));
    const auto value = tokens.empty() ? std::nullopt : parse_integer(tokens.front());
    if (value && *value >= INT32_MIN && *value <= INT32_MAX)
      res = static_cast<int>(*value);
    else
      res.reset();
  }
}

// Only all-lower and all-upper spellings match. An unrecognised word leaves `jobt` as it was, but
// a line without a second word throws.
void IrfIO::read_jobt(const std::vector<std::string>& lines) {
  for (const auto& tokens : keyword_lines(lines, "JOBT")) {
    if (tokens.size() < 2) fail("JOBT");
    const std::string_view word = tokens[1];
    if (word == "xr" || word == "XR")
      jobt = 0;
    else if (word == "xrc" || word == "XRC")
      jobt = 2;
    else if (word == "neut" || word == "NEUT")
      jobt = 1;
    else if (word == "neutc" || word == "NEUTC")
      jobt = 3;
  }
}

void IrfIO::read_wavelength(const std::vector<std::string>& lines) {
  wave = reals_after_keyword(lines, "WAVE", wave);
}

void IrfIO::read_thrg(const std::vector<std::string>& lines) {
  thrg = reals_after_keyword(lines, "THRG", thrg);
}

void IrfIO::read_prof(const std::vector<std::string>& lines) {
  for (const auto& tokens : keyword_lines(lines, "PROF")) {
    // Filled as a local first, so a line that fails halfway leaves `prof` untouched.
    IrfProfile p;
    p.type = integer_at(tokens, 1, "PROF");
    for (size_t k = 0; k < 3; ++k) p.values[k] = real_at(tokens, k + 2, "PROF");
    prof = p;
  }
}

void IrfIO::read_cthm(const std::vector<std::string>& lines) {
  for (const auto& tokens : keyword_lines(lines, "CTHM")) cthm = real_at(tokens, 1, "CTHM");
}

void IrfIO::read_asym(const std::vector<std::string>& lines) {
  asym = reals_after_keyword(lines, "ASYM", asym);
}

void IrfIO::read_rkk(const std::vector<std::string>& lines) {
  for (const auto& tokens : keyword_lines(lines, "RKK")) rkk = real_at(tokens, 1, "RKK");
}

void IrfIO::read_geom(const std::vector<std::string>& lines) {
  for (const auto& tokens : keyword_lines(lines, "GEOM")) {
    if (tokens.size() < 2) fail("GEOM");
    const std::string_view word = tokens[1];
    if (word == "deby" || word == "DEBY") {
      ilo = -2;
    } else if (word == "brag" || word == "BRAG") {
      ilo = 0;
    } else if (word == "trmb" || word == "TRMB") {
      ilo = 2;
    } else if (word == "sync" || word == "SYNC" || word == "psd" || word == "PSD" || word == "trmf" ||
               word == "TRMF") {
      // Read before either field is assigned, so a missing third word throws with both unchanged.
      // "GEOM psd 30" ends with ilo = 1 and optional_ilo = 30.
      const double extra = real_at(tokens, 2, "GEOM");
      ilo = (word == "sync" || word == "SYNC") ? 3 : (word == "psd" || word == "PSD") ? 1 : 4;
      optional_ilo = extra;
    }
  }
}

}  // namespace qx
