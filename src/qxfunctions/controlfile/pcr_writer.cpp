// Writers of the single- and multi-pattern control-file layouts.
#include <filesystem>
#include <fstream>

#include "qxfunctions/controlfile/pcr.h"
#include "qxfunctions/controlfile/pcr_layout.h"

namespace qx {

namespace {

/// Lines starting with "!" would read back as comments; such a line (only a damaged or
/// oddly edited model has one) is written with one leading blank, which keeps it a data line.
class Out {
 public:
  // The empty test must come first, since `front()` on an empty view is undefined. An empty text
  // still yields a line feed and so keeps its place in the file.
  void line(std::string_view text) {
    if (!text.empty() && text.front() == '!') s_ += ' ';
    s_.append(text);
    s_ += '\n';
  }
  // Tokens are joined by one blank each, so column spacing from an earlier file is not preserved.
  // Only the first token can put "!" at the start of the line, so only that one is checked.
  void tokens(const TokenList& t) {
    if (!t.empty() && !t.front().empty() && t.front().front() == '!') s_ += ' ';
    for (std::size_t i = 0; i < t.size(); ++i) {
      if (i) s_ += ' ';
      s_ += t[i];
    }
    s_ += '\n';
  }
  // The params line must precede its code line.
  void pair(const ParamsCode& pc) {
    tokens(pc.params);
    tokens(pc.code);
  }
  /// `rows` rows of a table in %.18e; fails when the table holds fewer.
  void table(const PcrTable& t, int rows) {
    // The negative test comes first because the cast would turn -1 into a huge number. A table
    // with more rows than asked for is cut: 3 of 5 rows are written without an error.
    if (rows < 0 || static_cast<std::size_t>(rows) > t.rows)
      throw PcrError("Counter points past the table rows");
    for (int r = 0; r < rows; ++r) {
      for (std::size_t c = 0; c < t.cols; ++c) {
        if (c) s_ += ' ';
        s_ += format_e18(t.at(r, c));
      }
      s_ += '\n';
    }
  }
  // Gives the buffer itself, so that `write_commands` can append raw text and the formatters can
  // move the result out.
  std::string& str() { return s_; }

 private:
  std::string s_;
};

int int_at(const TokenList& t, int k) { return token_int(token_at(t, k)); }
// Tests for an empty line because `back()` on an empty list is undefined. Several counters are
// read from the end of their line and not by a fixed position.
int int_last(const TokenList& t) {
  if (t.empty()) throw PcrError("Empty line");
  return token_int(t.back());
}
int int_second_last(const TokenList& t) {
  if (t.size() < 2) throw PcrError("Missing token");
  return token_int(t[t.size() - 2]);
}

// The two marker lines are written even when the phase holds no commands.
void write_commands(Out& out, const PhaseRecord& phase) {
  out.line("COMMANDS");
  if (const std::string* text = phase.get_if<std::string>("commands")) {
    // Text read from a file already ends with a line feed; adding another would grow
    // the block by one blank line on every rewrite of the multi-pattern layout.
    out.str() += *text;
    // Empty text has no last character, so it is tested first; it produces one blank line between
    // the markers.
    if (text->empty() || text->back() != '\n') out.str() += '\n';
  }
  out.line("END COMMANDS");
}

// The ion lines are fetched only when `ions` is set, so a phase without them is fine otherwise.
void write_bvs(Out& out, const PhaseRecord& phase, bool ions) {
  out.tokens(phase.get<TokenList>("bvs"));
  if (!ions) return;
  const BvsIons& b = phase.get<BvsIons>("bvs_ions");
  out.tokens(b.nions);
  out.line(b.cations);
  out.line(b.anions);
}

// Site keys count from 0, so `nat` of 2 writes "atom0" and "atom1". Further sites in the record
// are not written, and the count must match the phase flags already put out.
void write_sites(Out& out, const PhaseRecord& phase, int nat) {
  for (int k = 0; k < nat; ++k) {
    const SiteRecord& site = phase.get<SiteRecord>("atom" + std::to_string(k));
    out.tokens(site.params);
    out.tokens(site.code);
    // A 2 in the second-last token gives the site four lines instead of two. If the lines are
    // missing, throwing avoids a file in which the next site would be taken for them.
    if (int_second_last(site.params) == 2) {
      if (!site.anisotropy || !site.codeaniso) throw PcrError("Missing anisotropy lines");
      out.tokens(*site.anisotropy);
      out.tokens(*site.codeaniso);
    }
  }
}

// Writes one phase's profile block for one pattern. The suffix is empty in the single layout and
// "patt0", "patt1" and so on in the multi layout, so both share this order of lines.
void write_profiles(Out& out, const PhaseRecord& phase, const std::string& suffix, int job, bool phshift,
                    bool str) {
  const ParamsCode& p1 = phase.get<ParamsCode>("profile1" + suffix);
  const ParamsCode& p2 = phase.get<ParamsCode>("profile2" + suffix);
  out.pair(p1);
  out.pair(p2);
  out.pair(phase.get<ParamsCode>("profile3" + suffix));
  out.pair(phase.get<ParamsCode>("profile4" + suffix));
  // Negative jobs carry a fifth profile pair and a correction line, which go before the shifts.
  if (job < 0) {
    out.pair(phase.get<ParamsCode>("profile5" + suffix));
    out.tokens(phase.get<TokenList>("abscorr" + suffix));
  }
  if (phshift) out.pair(phase.get<ParamsCode>("shifts" + suffix));
  // The last token of the "profile2" params sets how many harmonics pairs follow. Changing it
  // without adding or removing those sections puts flag and lines out of step.
  for (int k = 0; k < pcr_layout::size_line_count(int_last(p2.params)); ++k)
    out.pair(phase.get<ParamsCode>("sizeharmonics" + std::to_string(k) + suffix));
  // The strain lines need the phase's strain flag; without it the last token of "profile1" is not
  // even read.
  if (str) {
    for (int k = 0; k < pcr_layout::strain_line_count(int_last(p1.params)); ++k)
      out.pair(phase.get<ParamsCode>("strainaniso" + std::to_string(k) + suffix));
    out.tokens(phase.get<TokenList>("lorentzstrain" + suffix));
  }
}

// Each limit takes one line and each restraint two, values before coefficients. All limits come
// before the first restraint.
void write_limits_restraints(Out& out, const PcrSections& pcr, int nre, int nli) {
  for (int k = 0; k < nre; ++k) out.tokens(pcr.get<TokenList>("limits" + std::to_string(k)));
  for (int k = 0; k < nli; ++k) {
    const Restraint& r = pcr.get<Restraint>("restraint" + std::to_string(k));
    out.tokens(r.values);
    out.tokens(r.coeff);
  }
}

/// Background rows that follow the "params5" line (Chebyshev or Fourier forms).
void write_trailing_background(Out& out, const PcrSections& pcr, const std::string& key, int nba) {
  // The two forms have fixed sizes, 8 rows and 1 row. Positive counts are written earlier by the
  // formatters, so no background is written twice.
  if (nba == -5) out.table(pcr.get<PcrTable>(key), 8);
  if (nba == -2) out.table(pcr.get<PcrTable>(key), 1);
}

/// Writes `text` to `target` through a temporary file renamed into place.
void write_file(const std::string& target, const std::string& text) {
  // The temporary file sits beside the target, so the rename stays within one directory. A failed
  // write leaves the old target as it was.
  std::filesystem::path tmp = target + ".tmp";
  {
    // Binary mode keeps line feeds as they are on platforms that would otherwise translate them.
    std::ofstream f(tmp, std::ios::binary | std::ios::trunc);
    if (!f)
      throw std::filesystem::filesystem_error("cannot write control file", tmp,
                                              std::make_error_code(std::errc::permission_denied));
    f << text;
    // Buffered data may fail only when flushed, so the stream is closed before its state is
    // tested. This also releases the file before the rename.
    f.close();
    if (!f)
      throw std::filesystem::filesystem_error("cannot write control file", tmp,
                                              std::make_error_code(std::errc::io_error));
  }
  std::filesystem::rename(tmp, target);
}

}  // namespace

// Builds the whole text in memory. The order of calls is the order of lines in the file, and the
// counters in it tell how many lines follow, so neither can be changed alone.
std::string PcrIO::format_pcr_singlepattern() const {
  const PcrSections& pcr = custom_pcr;
  Out out;
  out.line(pcr.get<std::string>("comment"));
  const TokenList& params1 = pcr.get<TokenList>("params1");
  int job = int_at(params1, 1), nph = int_at(params1, 3), nba = int_at(params1, 4), nex = int_at(params1, 5),
      nre = int_at(params1, 14);
  int nli = int_at(pcr.get<TokenList>("params2"), 9);
  out.tokens(params1);
  if (pcr.contains("irf")) out.line(pcr.get<std::string>("irf"));
  out.tokens(pcr.get<TokenList>("params2"));
  out.tokens(pcr.get<TokenList>("params3"));
  if (pcr.contains("varyglobal")) out.line(pcr.get<std::string>("varyglobal"));
  if (pcr.contains("fixglobal")) out.line(pcr.get<std::string>("fixglobal"));
  out.tokens(pcr.get<TokenList>("params4"));
  // Tables for counts above 2 go here, while the forms -5 and -2 follow "params5". Other values
  // write no background rows, so 0 gives none in either place.
  if (nba > 2) out.table(pcr.get<PcrTable>("background"), nba);
  if (nex > 0) out.table(pcr.get<PcrTable>("exclude"), nex);
  out.line(pcr.get<std::string>("number"));
  out.tokens(pcr.get<TokenList>("params5"));
  if (pcr.contains("params5more")) out.tokens(pcr.get<TokenList>("params5more"));
  write_trailing_background(out, pcr, "background", nba);

  for (int p = 0; p < nph; ++p) {
    const PhaseRecord& phase = pcr.get<PhaseRecord>("phase" + std::to_string(p));
    out.line(phase.get<std::string>("name"));
    write_commands(out, phase);
    const TokenList& flags = phase.get<TokenList>("params1");
    out.tokens(flags);
    // Stays false unless the extra flag line exists and its second-last token is 1. The bvs lines
    // are likewise written only beneath that extra line.
    bool phshift = false;
    if (const TokenList* more = phase.get_if<TokenList>("params1more")) {
      out.tokens(*more);
      phshift = int_second_last(*more) == 1;
      if (phase.contains("bvs")) out.tokens(phase.get<TokenList>("bvs"));
      if (phase.contains("bvs_ions")) {
        const BvsIons& b = phase.get<BvsIons>("bvs_ions");
        out.tokens(b.nions);
        out.line(b.cations);
        out.line(b.anions);
      }
    }
    out.line(phase.get<std::string>("spacegroup"));
    write_sites(out, phase, int_at(flags, 1));
    write_profiles(out, phase, "", job, phshift, int_at(flags, 10) == 1);
  }
  write_limits_restraints(out, pcr, nre, nli);
  // `str()` returns a reference, so without the move the whole text would be copied.
  return std::move(out.str());
}

std::string PcrIO::format_pcr_multipattern() const {
  const PcrSections& pcr = custom_pcr;
  Out out;
  out.line(pcr.get<std::string>("comment"));
  const TokenList& npatt = pcr.get<TokenList>("npatt");
  int n = int_at(npatt, 1);
  // Each pattern needs sections of its own, so a count above the number of sections cannot be
  // right. The check also stops a damaged count from sizing the vectors below.
  if (n < 1 || static_cast<std::size_t>(n) > pcr.size()) throw PcrError("Bad number of patterns");
  out.line("NPATT " + join_ws(npatt));
  out.line("W_PAT " + join_ws(pcr.get<TokenList>("wpatt")));
  const TokenList& g1 = pcr.get<TokenList>("params1global");
  int nph = int_at(g1, 1), nre = int_at(g1, 4);
  out.tokens(g1);
  // The layout groups lines by kind and not by pattern, so these counters are kept for the later
  // loops.
  std::vector<int> job(n), nba(n), nex(n);
  for (int i = 0; i < n; ++i) {
    const TokenList& t = pcr.get<TokenList>("params1patt" + std::to_string(i));
    job[i] = int_at(t, 1), nba[i] = int_at(t, 3), nex[i] = int_at(t, 4);
    out.tokens(t);
  }
  for (int i = 0; i < n; ++i) out.line(pcr.get<std::string>("namepatt" + std::to_string(i)));
  for (int i = 0; i < n; ++i)
    if (const std::string* irf = pcr.get_if<std::string>("irfpatt" + std::to_string(i))) out.line(*irf);
  const TokenList& g2 = pcr.get<TokenList>("params2global");
  int nli = int_at(g2, 3);
  out.tokens(g2);
  for (int i = 0; i < n; ++i) out.tokens(pcr.get<TokenList>("params2patt" + std::to_string(i)));
  // The vary and fix lines belong directly under their own pattern's line, so they cannot be moved
  // to a loop of their own.
  for (int i = 0; i < n; ++i) {
    std::string s = std::to_string(i);
    out.tokens(pcr.get<TokenList>("params3patt" + s));
    if (const std::string* v = pcr.get_if<std::string>("varyglobalpatt" + s)) out.line(*v);
    if (const std::string* f = pcr.get_if<std::string>("fixglobalpatt" + s)) out.line(*f);
  }
  out.tokens(pcr.get<TokenList>("params4global"));
  for (int i = 0; i < n; ++i) out.tokens(pcr.get<TokenList>("params4patt" + std::to_string(i)));
  for (int i = 0; i < n; ++i) {
    if (nba[i] > 2) out.table(pcr.get<PcrTable>("backgroundpatt" + std::to_string(i)), nba[i]);
    if (nex[i] > 0) out.table(pcr.get<PcrTable>("excludepatt" + std::to_string(i)), nex[i]);
  }
  out.line(pcr.get<std::string>("number"));
  for (int i = 0; i < n; ++i) {
    std::string s = std::to_string(i);
    const TokenList& p5 = pcr.get<TokenList>("params5patt" + s);
    out.tokens(p5);
    // The extra shift line is required when the last token is nonzero, but never for a negative
    // job. With last token 1 and job 0 it is written; with job -1 it is not.
    if (job[i] >= 0 && int_last(p5) != 0) out.tokens(pcr.get<TokenList>("params5morepatt" + s));
    write_trailing_background(out, pcr, "backgroundpatt" + s, nba[i]);
  }

  for (int p = 0; p < nph; ++p) {
    const PhaseRecord& phase = pcr.get<PhaseRecord>("phase" + std::to_string(p));
    out.line(phase.get<std::string>("name"));
    write_commands(out, phase);
    const TokenList& flags = phase.get<TokenList>("params1global");
    out.tokens(flags);
    // The last flag announces the extra line. When it is 0, `jdi` stays 0 and no bvs block can
    // follow.
    int more = int_last(flags), jdi = 0;
    if (more != 0) {
      const TokenList& m = phase.get<TokenList>("params1more");
      jdi = int_at(m, 2);
      out.tokens(m);
    }
    out.tokens(phase.get<TokenList>("contributions"));
    std::vector<bool> phshift(n);
    for (int i = 0; i < n; ++i) {
      const TokenList& t = phase.get<TokenList>("params1-1patt" + std::to_string(i));
      // The shift flag is last on this line, whereas the single layout keeps it second from last
      // on "params1more". It is stored because the profiles come only after the sites.
      phshift[i] = int_last(t) == 1;
      out.tokens(t);
      out.tokens(phase.get<TokenList>("params1-2patt" + std::to_string(i)));
    }
    if (more != 0 && (jdi == 3 || jdi == 4)) {
      const TokenList& bvs = phase.get<TokenList>("bvs");
      // The ion lines follow only when the bvs line ends in exactly "BVS".
      write_bvs(out, phase, !bvs.empty() && bvs.back() == "BVS");
    }
    out.line(phase.get<std::string>("spacegroup"));
    write_sites(out, phase, int_at(flags, 1));
    for (int i = 0; i < n; ++i)
      write_profiles(out, phase, "patt" + std::to_string(i), job[i], phshift[i], int_at(flags, 6) == 1);
  }
  write_limits_restraints(out, pcr, nre, nli);
  return std::move(out.str());
}

// Tries the multi layout first and falls back to the single one on any PcrError. If that also
// fails, its exception reaches the caller.
std::string PcrIO::format_pcr() const {
  try {
    return format_pcr_multipattern();
  } catch (const PcrError&) {
  }
  return format_pcr_singlepattern();
}

void PcrIO::write_pcr_custom_multipattern(const std::string& target) {
  // The text is complete before the file is opened, so a formatting error leaves the target alone.
  write_file(target, format_pcr_multipattern());
}

void PcrIO::write_pcr_custom_singlepattern(const std::string& target) {
  write_file(target, format_pcr_singlepattern());
}

// Returns false only when the model cannot be formatted. File system errors are not caught here
// and reach the caller as exceptions.
bool PcrIO::write_pcr_custom(const std::string& target) {
  std::string text;
  try {
    text = format_pcr();
  } catch (const PcrError&) {
    return false;
  }
  // An empty target means the model's own control file.
  write_file(target.empty() ? pcr_file() : target, text);
  return true;
}

}  // namespace qx
