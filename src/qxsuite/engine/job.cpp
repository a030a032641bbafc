/*
 * Turns the sections of a parsed control file into a Job, which holds the pattern settings and the
 * model. job_from_pcr first reads the header lines in the single or multipattern layout, which
 * yields the numbers of patterns and phases that drive the two loops after it. Fields are taken by
 * their position on the line, counted from 1. A missing or unreadable field raises PcrError, while
 * a readable setting the engine cannot handle raises EngineError. count_refined_codes walks the
 * same sections on its own and does not need a Job.
 */
#include "qxsuite/engine/job.h"

#include <cmath>

#include "qxfunctions/numtext.h"
#include "qxfunctions/text/text_lines.h"
#include "qxsuite/engine/calculate.h"
#include "qxsuite/engine/microstructure.h"
#include "qxsuite/engine/params.h"

namespace qxengine {

namespace {

using qx::PcrError;
using qx::TokenList;

// Positions count from 1, so field 1 is t[0], and position 0 is refused together with positions
// past the end. The name in what serves only the error message.
double num(const TokenList& t, size_t pos, const char* what) {
  if (pos == 0 || pos > t.size())
    throw PcrError(std::string("Missing token ") + what + " (field " + std::to_string(pos) +
                   " of a line of " + std::to_string(t.size()) + ")");
  const auto v = qx::token_number(t[pos - 1]);
  if (!v)
    throw PcrError(std::string("Bad value of ") + what + " (field " + std::to_string(pos) +
                   "): expected a number, found " + qx::quoted_token(t[pos - 1]));
  return *v;
}
int inum(const TokenList& t, size_t pos, const char* what) {
  const double v = num(t, pos, what);
  // The limit lies just inside the range of int, so the cast below cannot overflow. The negated
  // form also refuses NaN.
  if (!(std::abs(v) < 2e9))
    throw PcrError(std::string("Bad value of ") + what + " (field " + std::to_string(pos) +
                   "): expected a whole number, found " + qx::quoted_token(t[pos - 1]));
  // Rounds to the nearest whole number, so "7.0" reads as 7 and "2.6" as 3.
  return static_cast<int>(std::lround(v));
}
// For optional fields: a line that is too short and a token that is no number both give the
// fallback without an error. Use num where a bad value must be reported.
double num_or(const TokenList& t, size_t pos, double fallback) {
  if (pos == 0 || pos > t.size()) return fallback;
  const auto v = qx::token_number(t[pos - 1]);
  return v ? *v : fallback;
}

const TokenList& tokens(const qx::PcrSections& s, const std::string& key) { return s.get<TokenList>(key); }
const TokenList& ptokens(const qx::PhaseRecord& r, const std::string& key) { return r.get<TokenList>(key); }
const qx::ParamsCode& pair(const qx::PhaseRecord& r, const std::string& key) {
  return r.get<qx::ParamsCode>(key);
}

// Fills the profile values of one phase in one pattern. The suffix picks the pattern and is empty
// in the single-pattern layout. The profile1, profile2 and profile4 sections must exist; profile3
// holds the cell and is left to read_cell.
void read_profile(const qx::PhaseRecord& rec, const std::string& sfx, PhaseProfile& prof) {
  const TokenList& p1 = pair(rec, "profile1" + sfx).params;
  prof.scale = num(p1, 1, "Scale");
  prof.shape1 = num(p1, 2, "Shape1");
  prof.bov = num(p1, 3, "Bov");
  const TokenList& p2 = pair(rec, "profile2" + sfx).params;
  prof.u = num(p2, 1, "U");
  prof.v = num(p2, 2, "V");
  prof.w = num(p2, 3, "W");
  prof.x = num(p2, 4, "X");
  prof.y = num(p2, 5, "Y");
  prof.gau_siz = num(p2, 6, "GauSiz");
  prof.lor_siz = num(p2, 7, "LorSiz");
  const TokenList& p4 = pair(rec, "profile4" + sfx).params;
  prof.pref1 = num(p4, 1, "Pref1");
  prof.pref2 = num(p4, 2, "Pref2");
  // The four asymmetry values follow the two preferred-orientation values, in fields 3 to 6.
  for (size_t i = 0; i < 4; ++i) prof.asym[i] = num(p4, 3 + i, "Asy");
  // This section is optional; without it the phase shifts keep the defaults of PhaseProfile.
  if (const auto* sh = rec.get_if<qx::ParamsCode>("shifts" + sfx)) {
    prof.zero_ph = num(sh->params, 1, "Zero_ph");
    prof.sycos_ph = num(sh->params, 2, "SyCos_ph");
    prof.sysin_ph = num(sh->params, 3, "SySin_ph");
  }
}

std::array<double, 6> read_cell(const qx::PhaseRecord& rec, const std::string& sfx) {
  const TokenList& p3 = pair(rec, "profile3" + sfx).params;
  std::array<double, 6> cell;
  for (size_t i = 0; i < 6; ++i) cell[i] = num(p3, i + 1, "cell");
  return cell;
}

// Expects the keys atom0 to atom(nat - 1), so nat from the phase line must not exceed the site
// records present. The phase name must be set already, since the error message uses it.
void read_sites(const qx::PhaseRecord& rec, int nat, Phase& phase) {
  for (int k = 0; k < nat; ++k) {
    const qx::SiteRecord& s = rec.get<qx::SiteRecord>("atom" + std::to_string(k));
    const TokenList& p = s.params;
    // Checked once for the whole line, which also covers the direct access to the label and the
    // type.
    if (p.size() < 11) throw PcrError("Short site line in phase " + phase.name);
    Site site;
    site.label = p[0];
    site.type = p[1];
    site.x = num(p, 3, "x");
    site.y = num(p, 4, "y");
    site.z = num(p, 5, "z");
    site.biso = num(p, 6, "Biso");
    site.occ = num(p, 7, "Occ");
    site.n_t = inum(p, 10, "N_t");
    // Anisotropic values are used only when N_t is 2 and their line is present. In every other
    // case N_t is reset to 0, so a site with N_t 2 is sure to have its beta values filled in.
    if (site.n_t == 2 && s.anisotropy)
      for (size_t i = 0; i < 6; ++i) site.beta[i] = num(*s.anisotropy, i + 1, "beta");
    else
      site.n_t = 0;
    phase.sites.push_back(site);
  }
}

// Lets through Jbt 0 or 2 with Irf 0, and Jbt 3 with Irf 2. Magnetic values are tested first so
// that they get their own message.
void check_supported_phase(const Phase& phase, int jbt, int irf) {
  if (jbt == 1 || jbt == -1 || jbt == 10 || jbt == -10)
    throw EngineError("ERROR: magnetic phase " + phase.name + " is not supported by this engine");
  if (jbt != 0 && jbt != 2 && jbt != 3)
    throw EngineError("ERROR: phase " + phase.name + ": Jbt = " + std::to_string(jbt) + " is not supported");
  // Reflection lists from files (Irf 2) go with fixed relative intensities (Jbt 3) only.
  if (jbt == 3 && irf != 2)
    throw EngineError("ERROR: phase " + phase.name + ": Jbt = 3 with Irf = " + std::to_string(irf) +
                      " is not supported (use Irf 2 with reflection lists)");
  if (jbt != 3 && irf != 0)
    throw EngineError("ERROR: phase " + phase.name + ": Irf = " + std::to_string(irf) +
                      " with Jbt = " + std::to_string(jbt) + " is not supported");
}

// The flag decides which form the table must have: more than 2 means points, -5 Chebyshev
// coefficients, -2 Fourier filtering, and 0 leaves the default background. Any other value, 1 and
// 2 included, is refused.
Background read_background(const qx::PcrSections& s, const std::string& key, int nba) {
  Background b;
  const qx::PcrTable* t = s.get_if<qx::PcrTable>(key);
  if (nba > 2) {
    if (!t || t->cols < 2) throw PcrError("Missing background points");
    b.kind = Background::Kind::Points;
    for (size_t r = 0; r < t->rows; ++r) b.points.emplace_back(t->at(r, 0), t->at(r, 1));
  } else if (nba == -5) {
    if (!t || t->rows != 8 || t->cols != 6) throw PcrError("Missing Chebyshev background");
    b.kind = Background::Kind::Chebyshev;
    // Coefficients fill the even rows, six to a row, and the odd rows are passed over. Coefficient
    // 7, for example, is in row 2 * (7 / 6) = 2, column 1.
    for (size_t j = 0; j < 24; ++j) b.cheb[j] = t->at(2 * (j / 6), j % 6);
  } else if (nba == -2) {
    if (!t || t->values.size() < 2) throw PcrError("Missing Fourier filtering parameters");
    b.kind = Background::Kind::Curve;
    b.fourier_window = static_cast<int>(t->values[0]);
    b.fourier_cycles = static_cast<int>(t->values[1]);
  } else if (nba != 0) {
    throw EngineError("ERROR: background flag Nba = " + std::to_string(nba) + " is not supported");
  }
  return b;
}

}  // namespace

// The order of steps matters: the header lines fill job.settings and job.model.patterns, the
// second loop completes those entries in place, and the phases come last because each needs one
// profile per pattern.
Job job_from_pcr(const qx::PcrIO& pcr) {
  const qx::PcrSections& s = pcr.custom_pcr;
  Job job;
  // A control file whose layout was never set is treated as single pattern.
  job.multipattern = pcr.multipattern.value_or(false);
  const bool multi = job.multipattern;
  const int npatt = multi ? pcr.get_patt_num() : 1;
  int nph = 0;
  std::vector<int> nor(npatt, 0);

  if (multi) {
    const TokenList& g1 = tokens(s, "params1global");
    nph = inum(g1, 1, "Nph");
    const TokenList& g2 = tokens(s, "params2global");
    job.pcr_flag = inum(g2, 2, "Pcr");
    job.ncy = inum(tokens(s, "params4global"), 1, "NCY");
    const TokenList& np = tokens(s, "npatt");
    const TokenList& wp = tokens(s, "wpatt");
    for (int i = 0; i < npatt; ++i) {
      const std::string sfx = "patt" + std::to_string(i);
      const TokenList& p1 = tokens(s, "params1" + sfx);
      PatternSettings ps;
      Pattern pat;
      ps.job = inum(p1, 1, "Job");
      ps.nba = inum(p1, 3, "Nba");
      nor[i] = inum(p1, 6, "Nor");
      pat.inst.ilo = inum(p1, 8, "Ilo");
      ps.res = inum(p1, 9, "Res");
      // Raised to at least 1, so a 0 in the file counts as 1.
      ps.ste = std::max(1, inum(p1, 10, "Ste"));
      ps.data_file = std::string(qx::trim(s.get<std::string>("namepatt" + std::to_string(i))));
      // The section is asked for only when Res is nonzero; build_control_file leaves it out
      // otherwise.
      if (ps.res != 0) ps.irf_file = std::string(qx::trim(s.get<std::string>("irfpatt" + std::to_string(i))));
      ps.ins = inum(tokens(s, "params2" + sfx), 8, "Ins");
      const TokenList& p4 = tokens(s, "params4" + sfx);
      ps.thmin = num(p4, 1, "Thmin");
      ps.step = num(p4, 2, "Step");
      ps.thmax = num(p4, 3, "Thmax");
      pat.inst.psd_angle = num_or(p4, 4, 0.0);
      // Field 1 of this line is the number of patterns, so the flag of pattern 0 is in field 2.
      // The weights on the wpatt line have no such leading count and start at field 1.
      pat.active = num_or(np, static_cast<size_t>(i) + 2, 1.0) != 0;
      pat.w_pat = num_or(wp, static_cast<size_t>(i) + 1, 1.0);
      // Settings and patterns are appended as a pair, so that index i means the same pattern in
      // both lists, as the loop further down assumes.
      job.settings.push_back(ps);
      job.model.patterns.push_back(pat);
    }
  } else {
    // The single-pattern line also carries the number of phases, which shifts the fields after it:
    // the background flag is field 4 here but field 3 in the multipattern layout.
    const TokenList& p1 = tokens(s, "params1");
    PatternSettings ps;
    Pattern pat;
    ps.job = inum(p1, 1, "Job");
    nph = inum(p1, 3, "Nph");
    ps.nba = inum(p1, 4, "Nba");
    nor[0] = inum(p1, 7, "Nor");
    pat.inst.ilo = inum(p1, 10, "Ilo");
    ps.res = inum(p1, 12, "Res");
    ps.ste = std::max(1, inum(p1, 13, "Ste"));
    if (ps.res != 0) ps.irf_file = std::string(qx::trim(s.get<std::string>("irf")));
    const TokenList& p2 = tokens(s, "params2");
    job.pcr_flag = inum(p2, 5, "Pcr");
    ps.ins = inum(p2, 11, "Ins");
    const TokenList& p4 = tokens(s, "params4");
    job.ncy = inum(p4, 1, "NCY");
    ps.thmin = num(p4, 7, "Thmin");
    ps.step = num(p4, 8, "Step");
    ps.thmax = num(p4, 9, "Thmax");
    pat.inst.psd_angle = num_or(p4, 10, 0.0);
    job.settings.push_back(ps);
    job.model.patterns.push_back(pat);
  }

  for (int i = 0; i < npatt; ++i) {
    // The empty suffix turns "params3" + sfx into the single-pattern key, so one loop serves both
    // layouts.
    const std::string sfx = multi ? "patt" + std::to_string(i) : "";
    PatternSettings& ps = job.settings[i];
    Pattern& pat = job.model.patterns[i];
    if (ps.job < 0) throw EngineError("ERROR: time-of-flight patterns are not supported by this engine yet");
    if (ps.job > 3) throw EngineError("ERROR: job type " + std::to_string(ps.job) + " is not supported");
    // Odd job types are neutrons and even ones X-rays, whether calculated from data (0, 1) or
    // simulated (2, 3).
    pat.inst.radiation = (ps.job == 1 || ps.job == 3) ? Radiation::Neutron : Radiation::XRay;
    const TokenList& p3 = tokens(s, "params3" + sfx);
    pat.inst.lambda1 = num(p3, 1, "Lambda1");
    pat.inst.lambda2 = num(p3, 2, "Lambda2");
    pat.inst.ratio = num(p3, 3, "Ratio");
    pat.inst.wdt = num(p3, 5, "Wdt");
    // A zero or negative value falls back to 10, so later code can count on a positive Wdt.
    if (pat.inst.wdt <= 0) pat.inst.wdt = 10;
    pat.inst.cthm = num(p3, 6, "Cthm");
    pat.inst.asylim = num(p3, 8, "AsyLim");
    pat.inst.rpolarz = num_or(p3, 9, 0.5);
    const TokenList& p5 = tokens(s, "params5" + sfx);
    pat.inst.zero = num(p5, 1, "Zero");
    pat.inst.sycos = num(p5, 3, "SyCos");
    pat.inst.sysin = num(p5, 5, "SySin");
    pat.background =
        read_background(s, (multi ? "backgroundpatt" + std::to_string(i) : "background"), ps.nba);
    // Excluded regions are optional. A table with fewer than two columns adds none, as a region
    // needs both its start and its end.
    if (const auto* ex = s.get_if<qx::PcrTable>(multi ? "excludepatt" + std::to_string(i) : "exclude"))
      for (size_t r = 0; r < ex->rows && ex->cols >= 2; ++r)
        pat.excluded.emplace_back(ex->at(r, 0), ex->at(r, 1));
  }

  for (int p = 0; p < nph; ++p) {
    const qx::PhaseRecord& rec = s.get<qx::PhaseRecord>("phase" + std::to_string(p));
    Phase phase;
    std::string name(qx::trim(rec.get<std::string>("name")));
    phase.name = name;
    // Name and space group are trimmed, since text sections may carry blanks at either end.
    phase.spacegroup = std::string(qx::trim(rec.get<std::string>("spacegroup")));
    int nat = 0;
    if (multi) {
      const TokenList& g = ptokens(rec, "params1global");
      nat = inum(g, 1, "Nat");
      phase.jbt = inum(g, 4, "Jbt");
      phase.atz = num(g, 8, "ATZ");
      // Only the exact value 1 switches this on; any other number, or a missing field, leaves it
      // off.
      const bool strain_on = num_or(g, 6, 0.0) == 1;
      const TokenList& contrib = ptokens(rec, "contributions");
      for (int i = 0; i < npatt; ++i) {
        const std::string sfx = "patt" + std::to_string(i);
        const TokenList& a = ptokens(rec, "params1-1" + sfx);
        const TokenList& b = ptokens(rec, "params1-2" + sfx);
        // Needs the name and Jbt read above. It runs for each pattern because Irf is set per
        // pattern, while Jbt belongs to the phase.
        check_supported_phase(phase, phase.jbt, inum(a, 1, "Irf"));
        PhaseProfile prof;
        prof.npr = inum(a, 2, "Npr");
        prof.pref_dir = {num(b, 1, "Pr1"), num(b, 2, "Pr2"), num(b, 3, "Pr3")};
        prof.contributes = num_or(contrib, static_cast<size_t>(i) + 1, 1.0) != 0;
        read_profile(rec, sfx, prof);
        read_microstructure(rec, sfx, strain_on, prof);
        // Profiles are appended in pattern order, so profile[i] belongs to pattern i.
        phase.profile.push_back(prof);
      }
      // The cell belongs to the phase, not to a pattern; of the copies in the file, the one of the
      // first pattern is used.
      phase.cell = read_cell(rec, "patt0");
    } else {
      const TokenList& g = ptokens(rec, "params1");
      nat = inum(g, 1, "Nat");
      phase.jbt = inum(g, 7, "Jbt");
      check_supported_phase(phase, phase.jbt, inum(g, 8, "Irf"));
      phase.atz = num(g, 12, "ATZ");
      PhaseProfile prof;
      prof.npr = inum(g, 14, "Npr");
      prof.pref_dir = {num(g, 4, "Pr1"), num(g, 5, "Pr2"), num(g, 6, "Pr3")};
      read_profile(rec, "", prof);
      read_microstructure(rec, "", num_or(g, 10, 0.0) == 1, prof);
      phase.profile.push_back(prof);
      phase.cell = read_cell(rec, "");
    }
    phase.nor = nor[0];
    // Checked for every pattern's profile before the sites are read; only functions 5 and 7 pass.
    for (const PhaseProfile& prof : phase.profile)
      if (prof.npr != 5 && prof.npr != 7)
        throw EngineError("ERROR: phase " + phase.name + ": profile function Npr = " +
                          std::to_string(prof.npr) + " is not supported (use 5 or 7)");
    read_sites(rec, nat, phase);
    phase.anomalous = !anomalous_fixed(rec);
    // The phase is moved into the model, so it must not be used after this line.
    job.model.phases.push_back(std::move(phase));
  }
  return job;
}

// Counts code fields, not independent parameters: two fields that share one code add 2. A token
// that is no number is ignored, and "0.00" counts as zero.
int count_refined_codes(const qx::PcrIO& pcr) {
  int n = 0;
  const auto count = [&n](const TokenList& codes) {
    for (const std::string& t : codes) {
      const auto v = qx::token_number(t);
      if (v && *v != 0) ++n;
    }
  };
  for (const auto& [key, sec] : pcr.custom_pcr) {
    if (const auto* pc = std::get_if<qx::ParamsCode>(&sec)) count(pc->code);
    // A phase record is a container of its own, so its profile, strain and site sections need this
    // inner walk.
    if (const auto* rec = std::get_if<qx::PhaseRecord>(&sec))
      for (const auto& [k2, v2] : *rec) {
        if (const auto* pc = std::get_if<qx::ParamsCode>(&v2)) count(pc->code);
        // The Lorentzian strain line holds its value and code on one line.
        if (const auto* t = std::get_if<TokenList>(&v2);
            t && k2.starts_with("lorentzstrain") && t->size() > 1)
          count({(*t)[1]});
        if (const auto* site = std::get_if<qx::SiteRecord>(&v2)) {
          count(site->code);
          // Anisotropic codes are kept apart from the ordinary site codes and exist only for some
          // sites, hence the test.
          if (site->codeaniso) count(*site->codeaniso);
        }
      }
  }
  return n;
}

}  // namespace qxengine
