// Readers of the single- and multi-pattern control-file layouts.
#include <cctype>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <system_error>

#include "qxfunctions/controlfile/pcr.h"
#include "qxfunctions/controlfile/pcr_layout.h"
#include "qxfunctions/text/text_lines.h"

namespace qx {

namespace {

using pcr_layout::cut_before;

/// The kept lines of a file, walked in order.
class ControlLines {
 public:
  // Splits the text at newlines and keeps the trimmed lines with their file line numbers. The kept
  // views point into text, which must therefore outlive this object. With keep_blank false, "a",
  // blank, "!b", "c" leaves "a" and "c" with numbers 1 and 4.
  ControlLines(const std::string& text, bool keep_blank) {
    std::size_t start = 0;
    std::size_t number = 0;
    // The <= lets a text that ends in a newline yield one last empty line, which is kept when
    // keep_blank is set. An empty text counts as one blank line.
    while (start <= text.size()) {
      std::size_t end = text.find('\n', start);
      if (end == std::string::npos) end = text.size();
      ++number;
      std::string_view raw(text.data() + start, end - start);
      std::string_view line = trim(raw);
      // Only a "!" in the very first column makes a comment; the untrimmed line is tested, so an
      // indented "!" stays a data line.
      bool comment = !raw.empty() && raw.front() == '!';
      if (!comment && (keep_blank || !line.empty())) {
        lines_.push_back(line);
        numbers_.push_back(number);
      }
      if (end == text.size()) break;
      start = end + 1;
    }
    total_ = number;
  }

  std::string_view next() {
    if (pos_ >= lines_.size()) {
      // Moves one past the end so that last_number can tell this failure from a fault in the last
      // kept line. remaining() must not be called afterwards, since its unsigned subtraction would
      // wrap.
      pos_ = lines_.size() + 1;
      throw PcrError("the file ends here, but a further line was expected");
    }
    return lines_[pos_++];
  }
  /// File line number of the line last returned (after the last line when the file ended early).
  std::size_t last_number() const {
    // Before the first next() no line has been returned, so the first kept line is named, or 1 if
    // there is none.
    if (pos_ == 0) return numbers_.empty() ? 1 : numbers_.front();
    return pos_ <= numbers_.size() ? numbers_[pos_ - 1] : total_;
  }
  // Returns an empty view at the end, which looks the same as a kept blank line; at_end tells them
  // apart.
  std::string_view peek() const { return pos_ < lines_.size() ? lines_[pos_] : std::string_view(); }
  bool at_end() const { return pos_ >= lines_.size(); }
  std::size_t remaining() const { return lines_.size() - pos_; }
  // Looks at a kept line by its index from 0 without moving the walk, so the layout can be
  // recognised before reading starts.
  std::string_view line(std::size_t i) const { return i < lines_.size() ? lines_[i] : std::string_view(); }

 private:
  std::vector<std::string_view> lines_;
  std::vector<std::size_t> numbers_;
  std::size_t pos_ = 0;
  std::size_t total_ = 0;
};

bool contains(std::string_view line, std::string_view word) {
  return line.find(word) != std::string_view::npos;
}

TokenList tokens(std::string_view line) { return split_ws(line); }

/// Field `k` (from 1) of a line as a whole number; the message names the field and what it holds.
int field_int(const TokenList& t, std::size_t k, const char* field) {
  const std::string name = "field " + std::to_string(k) + " (" + field + ")";
  if (k < 1 || k > t.size())
    throw PcrError(name + " is missing: the line has " + std::to_string(t.size()) + " fields");
  const PcrValue v = token_value(t[k - 1]);
  // The range is tested before the value is narrowed to int. The limits are symmetric, so
  // -2147483648 is refused as well.
  if (!v.is_int() || v.as_int() > 2147483647LL || v.as_int() < -2147483647LL)
    throw PcrError(name + ": expected a whole number, found " + quoted_token(t[k - 1]));
  return static_cast<int>(v.as_int());
}
int int_at(const TokenList& t, int k, const char* field) {
  return field_int(t, static_cast<std::size_t>(k), field);
}
int int_last(const TokenList& t, const char* field) {
  if (t.empty()) throw PcrError(std::string("the line is empty: expected ") + field + " as its last field");
  return field_int(t, t.size(), field);
}
int int_second_last(const TokenList& t, const char* field) {
  // With fewer than two fields, size() - 1 would be 0 or wrap around, so the short line is
  // reported here with its own message.
  if (t.size() < 2)
    throw PcrError(std::string("the line has ") + std::to_string(t.size()) + " fields: expected " + field +
                   " as the last but one");
  return field_int(t, t.size() - 1, field);
}

double number_of(const std::string& token) {
  std::optional<double> v = token_number(token);
  if (!v) throw PcrError("expected a number, found " + quoted_token(token));
  return *v;
}

std::size_t word_count(std::string_view text) {
  std::size_t words = 0;
  bool in_word = false;
  for (char c : text) {
    const bool blank = std::isspace(static_cast<unsigned char>(c)) != 0;
    // A word is counted where a blank, or the start of the text, is followed by a non-blank: "ab
    // c" gives 2.
    words += !blank && !in_word;
    in_word = !blank;
  }
  return words;
}

/// The number-of-refined-parameters line. Every refined parameter is coded by a word of the file,
/// so the count is an integer from 0 up to the number of words of the whole text.
std::string refined_count(const TokenList& line, std::string_view text) {
  // The count is taken from the first field and checked against the raw text, comment lines
  // included, so the upper limit is generous.
  const int count = int_at(line, 1, "number of refined parameters");
  const std::string& token = line[0];
  if (count < 0 || static_cast<std::size_t>(count) > word_count(text))
    throw PcrError("Impossible number of refined parameters: " + token);
  // The token itself is returned, not the parsed number, so the model keeps the spelling of the
  // file.
  return token;
}

/// `rows` lines of at least `cols` numbers.
PcrTable read_table(ControlLines& in, int rows, int cols) {
  // Compared with the lines left before the table is created, so an absurd row count fails here
  // instead of asking for a huge amount of memory.
  if (rows < 0 || static_cast<std::size_t>(rows) > in.remaining())
    throw PcrError("a table of " + std::to_string(rows) + " rows was announced, but only " +
                   std::to_string(in.remaining()) + " lines follow");
  PcrTable table(rows, cols);
  for (int r = 0; r < rows; ++r) {
    TokenList t = tokens(in.next());
    // Fields beyond cols are allowed and dropped; only a short row is an error.
    if (t.size() < static_cast<std::size_t>(cols))
      throw PcrError("a table row needs " + std::to_string(cols) + " numbers, found " +
                     std::to_string(t.size()));
    for (int c = 0; c < cols; ++c) table.at(r, c) = number_of(t[c]);
  }
  return table;
}

/// The Fourier-filter pair: two reals before any "!", stored as integers.
PcrTable read_fourier(ControlLines& in) {
  TokenList t = tokens(cut_before(in.next(), "!"));
  if (t.size() < 2) throw PcrError("Missing Fourier filtering parameters");
  PcrTable table(1, 2, true);
  for (int c = 0; c < 2; ++c) {
    double v = number_of(t[c]);
    // The limit comes before the cast, because converting a real that does not fit an integer type
    // is undefined. The cast then cuts toward zero: 2.7 becomes 2 and -2.7 becomes -2.
    if (v > 2e9 || v < -2e9) throw PcrError("Fourier filtering parameter out of range");
    table.at(0, c) = static_cast<double>(static_cast<long long>(v));
  }
  return table;
}

// Takes two lines, parameters first and their codes second. cut_hash removes a "#" remark from the
// parameter line only; the code line is split whole.
ParamsCode read_pair(ControlLines& in, bool cut_hash = false) {
  ParamsCode pc;
  pc.params = tokens(cut_hash ? cut_before(in.next(), "#") : in.next());
  pc.code = tokens(in.next());
  return pc;
}

/// Optional COMMANDS ... END COMMANDS block after the phase name.
void read_commands(ControlLines& in, PhaseRecord& phase) {
  // The block is only peeked at: without it the line stays in place, to be read by the caller as
  // the phase flags.
  if (in.at_end() || !contains(in.peek(), "COMMANDS")) return;
  in.next();
  std::string text;
  // The opening and closing lines are not stored. If the closing line is absent, next() throws at
  // the end of the file, which ends the loop.
  for (;;) {
    std::string_view line = in.next();
    if (contains(line, "END COMMANDS")) break;
    text.append(line);
    text += '\n';
  }
  // A block without kept lines leaves no "commands" section in the phase.
  if (!text.empty()) phase.append("commands", std::move(text));
}

/// "bvs" line and, when it ends with "BVS", the three ion lines.
void read_bvs(ControlLines& in, PhaseRecord& phase) {
  TokenList bvs = tokens(in.next());
  // Must be worked out before bvs is moved into the phase on the next line.
  bool ions = !bvs.empty() && bvs.back() == "BVS";
  phase.append("bvs", std::move(bvs));
  if (!ions) return;
  BvsIons b;
  b.nions = tokens(in.next());
  b.cations = std::string(in.next());
  b.anions = std::string(in.next());
  phase.append("bvs_ions", std::move(b));
}

void read_spacegroup(ControlLines& in, PhaseRecord& phase) {
  // Blanks before the "<--" remark are dropped: lines are stripped when read, so keeping
  // them would make a written and re-read model differ from the one written.
  phase.append("spacegroup", std::string(trim(cut_before(in.next(), "<--"))));
}

// Each site takes two lines, or four when the last but one parameter is 2. Sites are named atom0,
// atom1 and so on in file order.
void read_sites(ControlLines& in, PhaseRecord& phase, int nat) {
  if (nat < 0) throw PcrError("Negative number of sites");
  for (int k = 0; k < nat; ++k) {
    SiteRecord site;
    // Numbers run together are split before fields are counted from the end; otherwise a joined
    // pair there would shift which field is taken as N_t.
    site.params = PcrIO::check_whitespace(tokens(in.next()));
    site.code = PcrIO::check_whitespace(tokens(in.next()));
    if (int_second_last(site.params, "N_t") == 2) {
      site.anisotropy = PcrIO::check_whitespace(tokens(in.next()));
      site.codeaniso = PcrIO::check_whitespace(tokens(in.next()));
    }
    phase.append("atom" + std::to_string(k), std::move(site));
  }
}

/// Profile lines of one pattern (suffix "" or "patt" + i), then shifts, size and strain lines.
void read_profiles(ControlLines& in, PhaseRecord& phase, const std::string& suffix, int job, bool phshift,
                   bool str) {
  ParamsCode p1 = read_pair(in);
  // The model numbers are the last fields of the first two parameter lines and decide how many
  // pairs follow further down. They are read before the pair is moved into the phase.
  int strain_model = int_last(p1.params, "strain model");
  phase.append("profile1" + suffix, std::move(p1));
  ParamsCode p2 = read_pair(in);
  int size_model = int_last(p2.params, "size model");
  phase.append("profile2" + suffix, std::move(p2));
  // The sign of job selects which pair may carry a "#" remark: the third for job >= 0, the fourth
  // for job < 0. A negative job also brings a fifth pair and an ABS line.
  phase.append("profile3" + suffix, read_pair(in, job >= 0));
  phase.append("profile4" + suffix, read_pair(in, job < 0));
  if (job < 0) {
    phase.append("profile5" + suffix, read_pair(in));
    phase.append("abscorr" + suffix, tokens(cut_before(in.next(), "ABS")));
  }
  if (phshift) phase.append("shifts" + suffix, read_pair(in));
  // Size model 15 gives two pairs, sizeharmonics0 and sizeharmonics1; model 0 gives none, and the
  // walk goes straight on.
  for (int k = 0; k < pcr_layout::size_line_count(size_model); ++k)
    phase.append("sizeharmonics" + std::to_string(k) + suffix, read_pair(in));
  // With str set, the lorentzstrain line is read even if the strain model asks for no pairs.
  // Strain model 2 thus takes five lines: two pairs and this one.
  if (str) {
    for (int k = 0; k < pcr_layout::strain_line_count(strain_model); ++k)
      phase.append("strainaniso" + std::to_string(k) + suffix, read_pair(in));
    phase.append("lorentzstrain" + suffix, tokens(in.next()));
  }
}

// All limit lines come before the first restraint, and each restraint takes two lines. Only the
// single layout asks for the "->" remark to be cut, and only from the values line.
void read_limits_restraints(ControlLines& in, PcrSections& pcr, int nre, int nli, bool cut_arrow) {
  for (int k = 0; k < nre; ++k) pcr.append("limits" + std::to_string(k), tokens(in.next()));
  for (int k = 0; k < nli; ++k) {
    Restraint r;
    std::string_view line = in.next();
    r.values = tokens(cut_arrow ? cut_before(line, "->") : line);
    r.coeff = tokens(in.next());
    pcr.append("restraint" + std::to_string(k), std::move(r));
  }
}

std::string read_file(const std::string& file) {
  std::error_code ec;
  const auto status = std::filesystem::status(file, ec);
  // Some platforms let a directory be opened as a stream, and it would then read as an empty file,
  // so the type is checked first. A missing path passes this test and is reported by the failed
  // open below.
  if (std::filesystem::exists(status) && !std::filesystem::is_regular_file(status))
    throw std::filesystem::filesystem_error(
        "cannot read control file (not a regular file)", file,
        std::make_error_code(std::filesystem::is_directory(status) ? std::errc::is_a_directory
                                                                   : std::errc::invalid_argument));
  // Binary mode keeps the bytes as stored, without newline translation.
  std::ifstream in(file, std::ios::binary);
  if (!in)
    throw std::filesystem::filesystem_error("cannot open control file", file,
                                            std::make_error_code(std::errc::no_such_file_or_directory));
  std::ostringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

}  // namespace

// Splits a token holding two decimal points, taken as two numbers printed without a blank between
// them. The cut is two characters before the second point: "0.50000-0.2500" has it at index 9, so
// the cut at 7 gives "0.50000" and "-0.2500". At most one cut is made per token.
TokenList PcrIO::check_whitespace(const TokenList& tokens) {
  TokenList out;
  out.reserve(tokens.size() + 1);
  for (const std::string& t : tokens) {
    std::size_t first = t.find('.');
    std::size_t second = first == std::string::npos ? first : t.find('.', first + 1);
    // A second point at index 1, as in "..5", has no two characters before it; second - 2 would
    // wrap, so the token is kept whole.
    if (second == std::string::npos || second < 2) {
      out.push_back(t);
      continue;
    }
    std::size_t cut = second - 2;
    out.push_back(t.substr(0, cut));
    out.push_back(t.substr(cut));
  }
  return out;
}

namespace {

void read_single_layout(ControlLines& in, const std::string& text, PcrSections& pcr) {
  std::string_view comment = in.next();
  if (!contains(comment, "COMM")) throw PcrError("ERROR: Comment line is missing");
  pcr.append("comment", std::string(comment));

  TokenList params1 = tokens(in.next());
  // The flags are copied out before params1 is moved into the model; they control how many lines
  // are read up to the end of the file.
  int job = int_at(params1, 1, "Job"), nph = int_at(params1, 3, "Nph"), nba = int_at(params1, 4, "Nba"),
      nex = int_at(params1, 5, "Nex"), res = int_at(params1, 12, "Res"), nre = int_at(params1, 14, "Nre");
  // Nba is left out of this test because its negative values are meaningful: -5 and -2 select
  // background forms read further down.
  if (nph < 0 || nex < 0 || nre < 0) throw PcrError("Negative counter in the flag line");
  pcr.append("params1", std::move(params1));
  if (res != 0) pcr.append("irf", std::string(in.next()));
  TokenList params2 = tokens(in.next());
  int nli = int_at(params2, 9, "NLI");
  if (nli < 0) throw PcrError("Negative number of restraints");
  pcr.append("params2", std::move(params2));
  pcr.append("params3", tokens(in.next()));
  // VARY is looked for before FIX and each at most once, so the lines are recognised only in that
  // order.
  if (!in.at_end() && contains(in.peek(), "VARY")) pcr.append("varyglobal", std::string(in.next()));
  if (!in.at_end() && contains(in.peek(), "FIX")) pcr.append("fixglobal", std::string(in.next()));
  pcr.append("params4", tokens(in.next()));
  // Only this background form stands before the refinement count; the -5 and -2 forms follow the
  // params5 lines. For other values no background lines are read.
  if (nba > 2) pcr.append("background", read_table(in, nba, 3));
  if (nex > 0) pcr.append("exclude", read_table(in, nex, 2));
  pcr.append("number", refined_count(tokens(in.next()), text));
  TokenList params5 = tokens(in.next());
  bool more = job >= 0 && int_last(params5, "the flag of a further line") !=
                              0;  // a time-of-flight line ends with the bank angle
  pcr.append("params5", std::move(params5));
  if (more) pcr.append("params5more", tokens(in.next()));
  if (nba == -5) pcr.append("background", read_table(in, 8, 6));
  if (nba == -2) pcr.append("background", read_fourier(in));

  for (int p = 0; p < nph; ++p) {
    PhaseRecord phase;
    phase.append("name", std::string(in.next()));
    read_commands(in, phase);
    TokenList flags = tokens(in.next());
    int nat = int_at(flags, 1, "Nat"), str = int_at(flags, 10, "Str"), more_phase = int_last(flags, "More");
    phase.append("params1", std::move(flags));
    bool phshift = false;
    if (more_phase != 0) {
      TokenList more_line = tokens(in.next());
      int jdi = int_at(more_line, 2, "Jdi");
      // Only the value 1 asks for shift lines in read_profiles; without the extra flag line
      // phshift stays false.
      phshift = int_second_last(more_line, "the phase-shift flag") == 1;
      phase.append("params1more", std::move(more_line));
      if (jdi == 3 || jdi == 4) read_bvs(in, phase);
    }
    read_spacegroup(in, phase);
    read_sites(in, phase, nat);
    read_profiles(in, phase, "", job, phshift, str == 1);
    // A phase is added only once complete, so a failure inside it leaves the earlier phases but no
    // half-read one.
    pcr.append("phase" + std::to_string(p), std::move(phase));
  }
  read_limits_restraints(in, pcr, nre, nli, true);
}

void read_multi_layout(ControlLines& in, const std::string& text, PcrSections& pcr) {
  // Either marker is enough to go on. The indices count kept lines, so comment lines above the
  // markers do not matter but blank ones do.
  if (!contains(in.line(1), "NPATT") && !contains(in.line(2), "W_PAT"))
    throw PcrError("You are probably not reading a multipattern format PCR");

  pcr.append("comment", std::string(in.next()));
  TokenList npatt_line = tokens(in.next());
  int n = int_at(npatt_line, 2, "NPATT");
  // The line needs its leading word, the count and n flags. "NPATT 2 1 1" has the 4 fields n = 2
  // requires, and "2 1 1" is stored. This also bounds n by the line length before the vectors
  // below are sized by it.
  if (n < 1 || static_cast<std::size_t>(n) + 2 > npatt_line.size()) throw PcrError("Bad NPATT line");
  pcr.append("npatt", TokenList(npatt_line.begin() + 1, npatt_line.begin() + n + 2));
  TokenList wpat_line = tokens(in.next());
  if (static_cast<std::size_t>(n) + 1 > wpat_line.size()) throw PcrError("Bad W_PAT line");
  pcr.append("wpatt", TokenList(wpat_line.begin() + 1, wpat_line.begin() + n + 1));

  TokenList g1 = tokens(in.next());
  int nph = int_at(g1, 1, "Nph"), nre = int_at(g1, 4, "Nre");
  if (nph < 0 || nre < 0) throw PcrError("Negative counter in the flag line");
  pcr.append("params1global", std::move(g1));
  // Lines are grouped by kind and then by pattern, so the flags of each pattern are kept here for
  // the later loops.
  std::vector<int> job(n), nba(n), nex(n), res(n);
  for (int i = 0; i < n; ++i) {
    TokenList t = tokens(cut_before(in.next(), "!->"));
    job[i] = int_at(t, 1, "Job"), nba[i] = int_at(t, 3, "Nba"), nex[i] = int_at(t, 4, "Nex"),
    res[i] = int_at(t, 9, "Res");
    if (nex[i] < 0) throw PcrError("Negative number of excluded regions");
    pcr.append("params1patt" + std::to_string(i), std::move(t));
  }
  for (int i = 0; i < n; ++i) pcr.append("namepatt" + std::to_string(i), std::string(in.next()));
  for (int i = 0; i < n; ++i)
    if (res[i] != 0) pcr.append("irfpatt" + std::to_string(i), std::string(in.next()));
  TokenList g2 = tokens(in.next());
  int nli = int_at(g2, 3, "NLI");
  if (nli < 0) throw PcrError("Negative number of restraints");
  pcr.append("params2global", std::move(g2));
  for (int i = 0; i < n; ++i)
    pcr.append("params2patt" + std::to_string(i), tokens(cut_before(in.next(), "!->")));
  for (int i = 0; i < n; ++i) {
    std::string s = std::to_string(i);
    pcr.append("params3patt" + s, tokens(in.next()));
    if (!in.at_end() && contains(in.peek(), "VARY")) pcr.append("varyglobalpatt" + s, std::string(in.next()));
    if (!in.at_end() && contains(in.peek(), "FIX")) pcr.append("fixglobalpatt" + s, std::string(in.next()));
  }
  pcr.append("params4global", tokens(in.next()));
  for (int i = 0; i < n; ++i) pcr.append("params4patt" + std::to_string(i), tokens(in.next()));
  for (int i = 0; i < n; ++i) {
    // The tables alternate by pattern: background, then excluded regions of pattern 0, then those
    // of pattern 1.
    if (nba[i] > 2) pcr.append("backgroundpatt" + std::to_string(i), read_table(in, nba[i], 3));
    if (nex[i] > 0) pcr.append("excludepatt" + std::to_string(i), read_table(in, nex[i], 2));
  }
  pcr.append("number", refined_count(tokens(in.next()), text));
  for (int i = 0; i < n; ++i) {
    std::string s = std::to_string(i);
    TokenList p5 = tokens(in.next());
    bool more = job[i] >= 0 && int_last(p5, "the flag of a further line") != 0;
    pcr.append("params5patt" + s, std::move(p5));
    if (more) pcr.append("params5morepatt" + s, tokens(in.next()));
    if (nba[i] == -5) pcr.append("backgroundpatt" + s, read_table(in, 8, 6));
    if (nba[i] == -2) pcr.append("backgroundpatt" + s, read_fourier(in));
  }

  for (int p = 0; p < nph; ++p) {
    PhaseRecord phase;
    phase.append("name", std::string(in.next()));
    read_commands(in, phase);
    TokenList flags = tokens(in.next());
    int nat = int_at(flags, 1, "Nat"), str = int_at(flags, 6, "Str"), more_phase = int_last(flags, "More");
    phase.append("params1global", std::move(flags));
    // Kept outside the block because the bvs lines come only after the contributions and the
    // per-pattern lines, unlike in the single layout.
    int jdi = 0;
    if (more_phase != 0) {
      TokenList more_line = tokens(in.next());
      jdi = int_at(more_line, 2, "Jdi");
      phase.append("params1more", std::move(more_line));
    }
    phase.append("contributions", tokens(in.next()));
    std::vector<bool> phshift(n);
    for (int i = 0; i < n; ++i) {
      TokenList t = tokens(in.next());
      // Here the shift flag is set per pattern, on the first of its two lines, and is used once
      // the sites have been read.
      phshift[i] = int_last(t, "the phase-shift flag") == 1;
      phase.append("params1-1patt" + std::to_string(i), std::move(t));
      phase.append("params1-2patt" + std::to_string(i), tokens(in.next()));
    }
    if (more_phase != 0 && (jdi == 3 || jdi == 4)) read_bvs(in, phase);
    read_spacegroup(in, phase);
    read_sites(in, phase, nat);
    for (int i = 0; i < n; ++i)
      read_profiles(in, phase, "patt" + std::to_string(i), job[i], phshift[i], str == 1);
    pcr.append("phase" + std::to_string(p), std::move(phase));
  }
  read_limits_restraints(in, pcr, nre, nli, false);
}

}  // namespace

// Reads with blank lines dropped, while the multi-pattern reader keeps them as data. On failure
// custom_pcr holds the sections read before the bad line.
void PcrIO::read_custom_pcr_singlepattern_text(const std::string& text) {
  custom_pcr.clear();
  ControlLines in(text, false);
  try {
    read_single_layout(in, text, custom_pcr);
  } catch (const PcrError& e) {
    // The exception text carries no position, so the line number is stored beside it in
    // last_failure_ and the same exception is passed on.
    last_failure_ = "line " + std::to_string(in.last_number()) + ": " + e.what();
    throw;
  }
}

void PcrIO::read_custom_pcr_multipattern_text(const std::string& text) {
  custom_pcr.clear();
  ControlLines in(text, true);
  try {
    read_multi_layout(in, text, custom_pcr);
  } catch (const PcrError& e) {
    last_failure_ = "line " + std::to_string(in.last_number()) + ": " + e.what();
    throw;
  }
}

void PcrIO::read_custom_pcr_singlepattern() { read_custom_pcr_singlepattern_text(read_file(pcr_file())); }

void PcrIO::read_custom_pcr_multipattern() { read_custom_pcr_multipattern_text(read_file(pcr_file())); }

// Tries the multi-pattern layout first, then the single one. Parse failures are returned as false
// with read_error set, and multipattern changes only on success.
bool PcrIO::read_custom_pcr_text(const std::string& text) {
  read_error.clear();
  std::string multi_failure;
  bool looks_multi = false;
  try {
    ControlLines probe(text, true);
    // Recorded before the attempt, since it decides which of two failures is reported.
    looks_multi = contains(probe.line(1), "NPATT") || contains(probe.line(2), "W_PAT");
    read_custom_pcr_multipattern_text(text);
    multipattern = true;
    return true;
  } catch (const std::exception& e) {
    multi_failure = last_failure_.empty() ? e.what() : last_failure_;
  }
  // Cleared so that the message of the first attempt cannot be reported as that of the second.
  last_failure_.clear();
  try {
    read_custom_pcr_singlepattern_text(text);
    multipattern = false;
    return true;
  } catch (const std::exception& e) {
    const std::string single_failure = last_failure_.empty() ? e.what() : last_failure_;
    // The layout the file announces is the one whose failure tells the reader something.
    read_error =
        looks_multi ? "multi-pattern layout, " + multi_failure : "single-pattern layout, " + single_failure;
  }
  return false;
}

// A file that cannot be opened throws out of read_file, so false means the text was read but fits
// neither layout.
bool PcrIO::read_custom_pcr() { return read_custom_pcr_text(read_file(pcr_file())); }

}  // namespace qx
