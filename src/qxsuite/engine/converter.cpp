/*
 * Turns a converter job file into a control file. run_morvik parses the job with read_mvk and
 * passes it to build_control_file, which resolves each pattern block into a PatternSetup and each
 * listed CIF into a Phase before it appends a section. Values are stored as text tokens whose
 * position on the line carries their meaning, because job_from_pcr in job.cpp picks them up by
 * position and section key. One pattern and several patterns use different keys and layouts, so a
 * change to one layout usually needs its twin. Failures travel as exceptions up to run_morvik,
 * which logs them and returns 1.
 */
#include "qxsuite/engine/converter.h"

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "qxfunctions/errors.h"
#include "qxfunctions/numtext.h"
#include "qxfunctions/patterns/io_diffraction_factory.h"
#include "qxfunctions/patterns/irf_io.h"
#include "qxsuite/engine/calculate.h"
#include "qxsuite/engine/cif_phase.h"
#include "qxsuite/engine/converter_checks.h"
#include "qxsuite/engine/crystal.h"
#include "qxsuite/engine/irf.h"
#include "qxsuite/engine/text_output.h"

namespace fs = std::filesystem;

namespace qxengine {

namespace {

/// Refinement cycles a written control file asks for.
const char* const kCycles = "20";

using qx::TokenList;

// Splits on runs of whitespace, so no element is ever empty; a blank input gives an empty vector,
// which is why read_mvk skips blank lines before it looks at w[0].
std::vector<std::string> words(std::string_view s) {
  std::istringstream in{std::string(s)};
  std::vector<std::string> out;
  std::string w;
  while (in >> w) out.push_back(w);
  return out;
}

std::string real(double v) { return strprintf("%.6f", v); }
// Five decimals for site values: a coordinate of 1/3 is written as 0.33333.
std::string real5(double v) { return strprintf("%.5f", v); }
// A code of zero marks a value as not refined, and count_refined_codes counts only nonzero codes.
TokenList zeros(size_t n) { return TokenList(n, "0.00"); }

// Settings of one pattern found from its data and resolution files.
struct PatternSetup {
  // These defaults stand for whatever the resolution file does not give, or for all of it when no
  // file is named.
  int job = 0, res = 0, ilo = 0, ins = 10;
  double lambda1 = 1.54059, lambda2 = 1.54431, ratio = 0.5, cthm = 0.0, rpolarz = 0.5, psd = 0.0;
  // This range is kept only for a simulation; measured data replace all three values.
  double thmin = 5, step = 0.02, thmax = 120;
  // Empty for a simulation, which later turns into a background flag of 0 and no background
  // section.
  std::vector<std::pair<double, double>> anchors;
  Instrument irf_profile;
  std::string irf_file, data_file;
};

// Maps an instrument code to the key the reader factory expects. The first table entry with the
// code wins, and an unknown code throws before the factory is asked.
std::string format_key(int ins) {
  for (const qx::PatternFormat& f : qx::pattern_formats())
    if (f.instrument_code == ins) return f.key;
  throw EngineError("ERROR: instrument code " + std::to_string(ins) + " is not a known data format");
}

// Resolves one pattern block against the files in the folder. The resolution file comes first,
// since a simulation needs it too but returns before the data file is looked for.
PatternSetup setup_pattern(const fs::path& folder, const MvkPattern& p) {
  PatternSetup s;
  // read_mvk lets job types from -1 to 3 through, so -1, 2 and 3 are turned down here.
  if (p.job_type < 0)
    throw EngineError("ERROR: time-of-flight patterns are not supported by this converter yet");
  if (p.job_type > 1) throw EngineError("ERROR: unknown job type " + std::to_string(p.job_type));
  // A simulation shifts the job type by two: X-ray 0 becomes 2 and neutron 1 becomes 3.
  // job_from_pcr maps 1 and 3 back to neutrons.
  s.job = p.simulation ? p.job_type + 2 : p.job_type;
  s.ins = p.ins;
  s.irf_file = p.irf_file;
  if (!p.irf_file.empty()) {
    const fs::path irf = folder / p.irf_file;
    if (!fs::is_regular_file(irf))
      throw EngineError("ERROR: the resolution file " + p.irf_file + " does not exist");
    try {
      const qx::IrfIO io(irf.string());
      if (io.wave) {
        s.lambda1 = (*io.wave)[0];
        s.lambda2 = (*io.wave)[1];
        s.ratio = (*io.wave)[2];
      }
      // Must come before optional_ilo is used, because the value of ilo decides where that number
      // goes.
      if (io.ilo) s.ilo = *io.ilo;
      if (io.cthm) s.cthm = *io.cthm;
      // One optional number serves two purposes: with ilo equal to 3 it is rpolarz, with any other
      // ilo it is psd. The field not chosen keeps its default.
      if (io.optional_ilo) (s.ilo == 3 ? s.rpolarz : s.psd) = *io.optional_ilo;
    } catch (const qx::IrfReadError& e) {
      throw EngineError("ERROR: resolution file " + p.irf_file + ": " + e.what());
    }
    // Reads the same file again for its profile line. It stands outside the try block because its
    // errors are already EngineErrors and need no rewording.
    apply_resolution_file(irf.string(), s.irf_profile);
    // Set only when a file is named, so res stays 0 without one, whatever IRF type the job line
    // gave. Later code relies on this: a nonzero res means there is a file name to write.
    s.res = p.irf_res;
  }
  if (p.simulation) {
    s.data_file = "simulation";
    return s;
  }
  s.data_file = p.data_file;
  const fs::path data = folder / p.data_file;
  if (!fs::is_regular_file(data))
    throw EngineError("ERROR: the data file " + p.data_file + " does not exist");
  qx::PointTable table;
  try {
    table = qx::IODiffractionFactory::factory_method(format_key(p.ins))->read_fromfile(data.string());
  } catch (const qx::DiffractionReadError& e) {
    throw EngineError("ERROR: cannot read data file " + p.data_file + ": " + e.what());
  }
  // Two or more points are needed for the step division below, and low_envelope_anchors needs a
  // non-empty pattern.
  if (table.rows() < 3)
    throw EngineError("ERROR: data file " + p.data_file + " holds fewer than three points");
  std::vector<double> x(table.rows()), y(table.rows());
  for (Eigen::Index i = 0; i < table.rows(); ++i) {
    x[i] = table(i, 0);
    y[i] = table(i, 1);
  }
  s.thmin = x.front();
  s.thmax = x.back();
  // Mean spacing over the whole range: 1001 points from 10 to 20 give 10 / 1000 = 0.01. Unevenly
  // spaced data are reduced to this one average.
  s.step = (x.back() - x.front()) / static_cast<double>(x.size() - 1);
  s.anchors = low_envelope_anchors(x, y);
  return s;
}

// The phase of a CIF, in the space group its sites show when the file gives a lower one (P 1 or a
// subgroup), so that every run sees a phase in its own group and setting.
Phase load_phase(const fs::path& folder, const std::string& id, double symmetry_tolerance,
                 std::vector<std::string>* notes) {
  const std::string path = (folder / (id + ".cif")).string();
  // The phase is read as the file states it and only then raised in symmetry, so the sites
  // compared are the ones read_cif_phase delivers.
  Phase phase = read_cif_phase(path, id, notes);
  const std::string note = site_group_note(raise_to_site_group(phase, symmetry_tolerance), id, path);
  // An empty note means there is nothing to report, and notes may be null because
  // build_control_file defaults it to that.
  if (!note.empty() && notes) notes->push_back(note);
  return phase;
}

// Keys run atom0, atom1 and so on without gaps. read_sites asks for exactly as many as the site
// count on the phase line, so that count has to come from the same ph.sites.
void add_site_records(qx::PhaseRecord& rec, const Phase& ph) {
  for (size_t k = 0; k < ph.sites.size(); ++k) {
    const Site& s = ph.sites[k];
    qx::SiteRecord site;
    // read_sites refuses a line of fewer than 11 tokens. Field 10 is the N_t flag, and its 0 means
    // that no anisotropic values follow.
    site.params = {s.label,      s.type, real5(s.x), real5(s.y), real5(s.z), real5(s.biso),
                   real5(s.occ), "0",    "0",        "0",        "0"};
    site.code = zeros(5);
    rec.append("atom" + std::to_string(k), site);
  }
}

// Appends the four profile sections of a phase for one pattern. The suffix is empty for a single
// pattern and "patt0", "patt1" and so on otherwise; read_profile and read_cell build their keys
// the same way.
void add_profile_records(qx::PhaseRecord& rec, const Phase& ph, const PatternSetup& s,
                         const std::string& sfx) {
  // Starting widths: the resolution file's when the engine will not add them itself, else a
  // small sample part on top of the instrument.
  double u = 0.004, v = -0.002, w = 0.003, x = 0.01, y = 0.02;
  if (s.irf_profile.has_irf && s.res != 0) {
    // The control file will name the resolution file, so copying its widths here as well would
    // count them twice. Only y keeps a small nonzero start.
    u = v = w = x = 0;
    y = 0.005;
  } else if (s.irf_profile.has_irf) {
    // With res 0 no resolution file is named in the control file, so its widths have to be carried
    // over as the profile values themselves.
    u = s.irf_profile.irf_u;
    v = s.irf_profile.irf_v;
    w = s.irf_profile.irf_w;
    x = s.irf_profile.irf_x;
    y = s.irf_profile.irf_y;
  }
  // The first field is the scale, started at 0.001. There are seven values but six codes, as the
  // last token is a plain flag without a code.
  rec.append("profile1" + sfx, qx::ParamsCode{{"0.001", "0.0", "0.0", "0.0", "0.0", "0.0", "0"}, zeros(6)});
  rec.append(
      "profile2" + sfx,
      qx::ParamsCode{{real(u), real(v), real(w), real(x), real(y), "0.000000", "0.000000", "0"}, zeros(7)});
  // The cell is written again for each pattern of a multipattern file; job_from_pcr then takes it
  // from the first pattern only, so the copies have to agree.
  TokenList cell;
  for (double c : ph.cell) cell.push_back(real(c));
  rec.append("profile3" + sfx, qx::ParamsCode{cell, zeros(6)});
  rec.append("profile4" + sfx, qx::ParamsCode{TokenList(8, "0.0"), zeros(6)});
}

// Fills position and intensity, the two columns read_background uses; the third column is left as
// the table's constructor sets it.
qx::PcrTable anchor_table(const std::vector<std::pair<double, double>>& anchors) {
  qx::PcrTable t(anchors.size(), 3);
  for (size_t r = 0; r < anchors.size(); ++r) {
    t.at(r, 0) = anchors[r].first;
    t.at(r, 1) = anchors[r].second;
  }
  return t;
}

// Field order matters: job_from_pcr takes the wavelengths and their ratio from fields 1 to 3, Wdt
// from 5, Cthm from 6, AsyLim from 8 and the polarization value from 9.
TokenList params3(const PatternSetup& s) {
  return {strprintf("%.6f", s.lambda1),
          strprintf("%.6f", s.lambda2),
          strprintf("%.5f", s.ratio),
          "40.000",
          "10.0000",
          strprintf("%.4f", s.cthm),
          "0.0000",
          "30.00",
          strprintf("%.4f", s.rpolarz),
          "0.0000"};
}

}  // namespace

// Reads the job line by line. The first significant line names the buffer file, and later lines
// are told apart by their first word; a line with an unknown tag is passed over. A pattern takes
// an IRF_FILE line followed by a DAT_FILE line, and have_irf keeps track of that pairing.
MvkJob read_mvk(const std::string& path) {
  std::ifstream in(path);
  if (!in) throw EngineError("ERROR: the converter job file " + path + " does not exist");
  MvkJob job;
  std::string line;
  // Stays -1 when there is no NPATT line, which the final count check then rejects.
  int npatt = -1;
  MvkPattern current;
  bool have_irf = false;
  while (std::getline(in, line)) {
    const std::string_view t = qx::trim(line);
    if (t.empty() || t[0] == '!') continue;
    const std::vector<std::string> w = words(t);
    if (job.buf_file.empty()) {
      job.buf_file = w[0];
    } else if (w[0] == "NPATT") {
      if (w.size() < 2) throw EngineError("ERROR: bad NPATT line in " + path);
      npatt = converter_code(w[1], 1, 1000, "number of patterns", "NPATT", path);
    } else if (w[0] == "IRF_FILE:") {
      // Starts from defaults so that nothing of the preceding pattern carries over into this one.
      current = MvkPattern{};
      if (w.size() < 3) throw EngineError("ERROR: bad IRF_FILE line in " + path);
      // The two codes are counted from the end because the file name may be left out. "IRF_FILE:
      // a.irf 4 0" gives the name a.irf, IRF type 4 and job type 0, while "IRF_FILE: 4 0" gives
      // the same codes and no name.
      current.job_type = converter_code(w.back(), -1, 3, "JobType", "IRF_FILE:", path);
      current.irf_res = converter_code(w[w.size() - 2], -9, 9, "IRF-Type", "IRF_FILE:", path);
      if (w.size() >= 4) current.irf_file = w[1];
      have_irf = true;
    } else if (w[0] == "SYMMETRY_TOLERANCE:") {
      const auto tolerance = w.size() == 2 ? qx::token_number(w[1]) : std::nullopt;
      // The finite test is needed for NaN, which would pass both range comparisons.
      if (!tolerance || !std::isfinite(*tolerance) || *tolerance < 0 || *tolerance > 1)
        throw EngineError("ERROR: bad SYMMETRY_TOLERANCE line in " + path + " (a distance from 0 to 1 A)");
      job.symmetry_tolerance = *tolerance;
    } else if (w[0] == "DAT_FILE:") {
      if (!have_irf) throw EngineError("ERROR: DAT_FILE line without its IRF_FILE line in " + path);
      // The word "simulation" in place of a file name needs no instrument code after it; ins then
      // keeps its default of 10.
      if (w.size() >= 2 && w[1] == "simulation") {
        current.simulation = true;
      } else {
        if (w.size() < 3) throw EngineError("ERROR: bad DAT_FILE line in " + path);
        current.data_file = w[1];
        current.ins = converter_code(w[2], 0, 99, "instrument code", "DAT_FILE:", path);
      }
      // A pattern counts only once its DAT_FILE line is reached. Clearing have_irf afterwards
      // makes a second DAT_FILE line without its own IRF_FILE line an error.
      job.patterns.push_back(current);
      have_irf = false;
    }
  }
  if (job.buf_file.empty()) throw EngineError("ERROR: the converter job file " + path + " is empty");
  // Testing for less than 1 first keeps the -1 of a missing NPATT line away from the unsigned
  // comparison. A count that differs from the blocks found, such as NPATT 2 with one block, is
  // refused.
  if (npatt < 1 || static_cast<size_t>(npatt) != job.patterns.size())
    throw EngineError("ERROR: " + path + " announces " + std::to_string(npatt) + " patterns and describes " +
                      std::to_string(job.patterns.size()));
  return job;
}

// Takes each whole trimmed line as one identifier, so names with spaces inside survive. Blank
// lines and lines starting with '!' are skipped, and an empty list is an error.
std::vector<std::string> read_buf(const std::string& path) {
  std::ifstream in(path);
  if (!in) throw EngineError("ERROR: the buffer file " + path + " does not exist");
  std::vector<std::string> ids;
  std::string line;
  while (std::getline(in, line)) {
    std::string t(qx::trim(line));
    if (t.empty() || t[0] == '!') continue;
    // Only a lower-case ".cif" ending is removed: "LaB6.cif" becomes "LaB6", and load_phase puts
    // the ending back. A line that is just ".cif" stays as it is.
    if (t.size() > 4 && t.compare(t.size() - 4, 4, ".cif") == 0) t.resize(t.size() - 4);
    ids.push_back(t);
  }
  if (ids.empty()) throw EngineError("ERROR: the buffer file " + path + " lists no CIF files");
  return ids;
}

// Spreads anchors evenly by index, first and last point included, and gives each the low tenth of
// the intensities around it. x must not be empty and y must be as long as x. With 1001 points and
// 12 anchors, anchor 1 sits at index 1000 / 11 = 90, and its window reaches 41 points to either
// side, from 49 to 131.
std::vector<std::pair<double, double>> low_envelope_anchors(const std::vector<double>& x,
                                                            const std::vector<double>& y, size_t count) {
  std::vector<std::pair<double, double>> out;
  const size_t n = x.size();
  // At least three, because the background section is written only for more than two anchors; it
  // also keeps the divisor count - 1 above zero.
  count = std::max<size_t>(count, 3);
  for (size_t a = 0; a < count; ++a) {
    // Window of points around the anchor; a low percentile keeps the anchor under the peaks
    // without following single low noise points.
    const size_t centre = a * (n - 1) / (count - 1);
    const size_t half = std::max<size_t>(n / (2 * count), 1);
    // The window is cut off at both ends of the data. The comparison comes before the subtraction
    // since these are unsigned and would wrap below zero; hi is one past the last point.
    const size_t lo = centre > half ? centre - half : 0, hi = std::min(n, centre + half + 1);
    std::vector<double> v(y.begin() + static_cast<long>(lo), y.begin() + static_cast<long>(hi));
    std::sort(v.begin(), v.end());
    // For a window of 83 values this takes index 8, the ninth smallest; below ten values it is
    // index 0, the minimum.
    out.emplace_back(x[centre], v[v.size() / 10]);
  }
  return out;
}

// Reads all patterns and phases first, so a bad input throws before any section exists. The
// single-pattern layout is finished and returned inside its own branch; everything after it is the
// multipattern layout.
qx::PcrIO build_control_file(const std::string& folder_text, const std::string& jobid, const MvkJob& mvk,
                             std::vector<std::string>* notes) {
  const fs::path folder(folder_text);
  std::vector<PatternSetup> setups;
  for (const MvkPattern& p : mvk.patterns) setups.push_back(setup_pattern(folder, p));
  std::vector<Phase> phases;
  for (const std::string& id : read_buf((folder / mvk.buf_file).string()))
    phases.push_back(load_phase(folder, id, mvk.symmetry_tolerance, notes));

  qx::PcrIO pcr(folder.string(), jobid);
  auto& s = pcr.custom_pcr;
  const size_t n = setups.size();
  const bool multi = n > 1;
  pcr.multipattern = multi;
  std::string title = "COMM " + jobid + ":";
  for (const Phase& ph : phases) title += " " + ph.name;
  s.append("comment", title);
  const std::string nph = std::to_string(phases.size());
  // Gives the background flag: the number of anchors, or 0 without a background. It uses the same
  // "more than two" test that decides whether a background table is appended, and read_background
  // demands a table for such a flag.
  const auto nba = [](const PatternSetup& p) {
    return std::to_string(p.anchors.size() > 2 ? p.anchors.size() : 0);
  };

  if (!multi) {
    // Relies on read_mvk having refused a job without patterns.
    const PatternSetup& p = setups[0];
    // Read back by position: field 1 is the job, 3 the number of phases, 4 the background flag, 10
    // Ilo, 12 Res and 13 Ste.
    s.append("params1",
             TokenList{std::to_string(p.job), "7", nph, nba(p), "0", "0", "1", "0", "0",
                       std::to_string(p.ilo), "0", std::to_string(p.res), "1", "0", "0", "0", "0", "0", "0"});
    // job_from_pcr asks for this section exactly when Res is nonzero, so both conditions must stay
    // alike.
    if (p.res != 0) s.append("irf", p.irf_file);
    s.append("params2", TokenList{"0", "0", "1", "0", "1", "0", "4", "0", "0", "3", std::to_string(p.ins),
                                  "0", "0", "0", "0", "0", "0"});
    s.append("params3", params3(p));
    // 20 cycles, so that a file run once its codes are set refines them; with every code 0, as
    // written here, a run only calculates.
    s.append("params4", TokenList{kCycles, "0.10", "1.00", "1.00", "1.00", "1.00", strprintf("%.4f", p.thmin),
                                  strprintf("%.6f", p.step), strprintf("%.4f", p.thmax),
                                  strprintf("%.3f", p.psd), "0.000"});
    if (p.anchors.size() > 2) s.append("background", anchor_table(p.anchors));
    s.append("number", std::string("0"));
    s.append("params5",
             TokenList{"0.00000", "0.0", "0.00000", "0.0", "0.00000", "0.0", "0.000000", "0.00", "0"});
    for (size_t k = 0; k < phases.size(); ++k) {
      const Phase& ph = phases[k];
      qx::PhaseRecord rec;
      rec.append("name", ph.name);
      // Fields 4 to 6 give the preferred direction 0 0 1, 7 and 8 are Jbt and Irf, 12 is the cell
      // mass and 14 the profile function, 7. check_supported_phase accepts Jbt 0 together with Irf
      // 0.
      rec.append("params1", TokenList{std::to_string(ph.sites.size()), "0", "0", "0.0", "0.0", "1.0", "0",
                                      "0", "0", "0", "0", strprintf("%.3f", cell_mass(ph)), "0", "7", "0"});
      rec.append("spacegroup", ph.spacegroup);
      add_site_records(rec, ph);
      add_profile_records(rec, ph, p, "");
      s.append("phase" + std::to_string(k), rec);
    }
    return pcr;
  }

  // The count comes first and then one active flag per pattern: three patterns give "3 1 1 1".
  // job_from_pcr therefore finds the flag of pattern i in field i + 2.
  TokenList npatt{std::to_string(n)};
  for (size_t i = 0; i < n; ++i) npatt.push_back("1");
  s.append("npatt", npatt);
  s.append("wpatt", TokenList(n, "1.0"));
  s.append("params1global", TokenList{nph, "0", "0", "0", "0", "0", "0"});
  // Positions differ from the single-pattern line because the phase count has moved to
  // params1global: the background flag is field 3 here, Ilo 8, Res 9 and Ste 10.
  for (size_t i = 0; i < n; ++i) {
    const PatternSetup& p = setups[i];
    s.append("params1patt" + std::to_string(i),
             TokenList{std::to_string(p.job), "7", nba(p), "0", "0", "1", "0", std::to_string(p.ilo),
                       std::to_string(p.res), "1", "0", "0", "0", "0"});
  }
  // One loop per kind of section puts the lines of all patterns of that kind next to each other;
  // merging the loops would change the order in which sections are appended.
  for (size_t i = 0; i < n; ++i) s.append("namepatt" + std::to_string(i), setups[i].data_file);
  for (size_t i = 0; i < n; ++i)
    if (setups[i].res != 0) s.append("irfpatt" + std::to_string(i), setups[i].irf_file);
  s.append("params2global", TokenList{"0", "1", "0", "0", "0", "0"});
  for (size_t i = 0; i < n; ++i)
    s.append("params2patt" + std::to_string(i),
             TokenList{"0", "0", "1", "0", "4", "0", "3", std::to_string(setups[i].ins), "0", "0", "0"});
  for (size_t i = 0; i < n; ++i) s.append("params3patt" + std::to_string(i), params3(setups[i]));
  // Only the cycle count and the factors shared by all patterns stay here; the range and psd move
  // to a params4 line per pattern, where they start at field 1.
  s.append("params4global", TokenList{kCycles, "0.10", "1.00", "1.00", "1.00", "1.00"});
  for (size_t i = 0; i < n; ++i) {
    const PatternSetup& p = setups[i];
    s.append("params4patt" + std::to_string(i),
             TokenList{strprintf("%.4f", p.thmin), strprintf("%.6f", p.step), strprintf("%.4f", p.thmax),
                       strprintf("%.3f", p.psd), "0.000"});
  }
  for (size_t i = 0; i < n; ++i)
    if (setups[i].anchors.size() > 2)
      s.append("backgroundpatt" + std::to_string(i), anchor_table(setups[i].anchors));
  s.append("number", std::string("0"));
  for (size_t i = 0; i < n; ++i)
    s.append("params5patt" + std::to_string(i),
             TokenList{"0.00000", "0.0", "0.00000", "0.0", "0.00000", "0.0", "0.000000", "0.00", "0"});
  for (size_t k = 0; k < phases.size(); ++k) {
    const Phase& ph = phases[k];
    qx::PhaseRecord rec;
    rec.append("name", ph.name);
    // The shorter global line holds Jbt in field 4 and the cell mass in field 8; Irf, the profile
    // function and the preferred direction follow for each pattern below.
    rec.append("params1global", TokenList{std::to_string(ph.sites.size()), "0", "0", "0", "0", "0", "0",
                                          strprintf("%.3f", cell_mass(ph)), "0", "0"});
    rec.append("contributions", TokenList(n, "1"));
    for (size_t i = 0; i < n; ++i) {
      rec.append("params1-1patt" + std::to_string(i), TokenList{"0", "7", "0", "0", "0"});
      rec.append("params1-2patt" + std::to_string(i),
                 TokenList{"0.0", "0.0", "1.0", "1.0", "0.0", "0.0", "0.0"});
    }
    rec.append("spacegroup", ph.spacegroup);
    add_site_records(rec, ph);
    // Runs over the setups again because starting widths depend on each pattern's resolution file,
    // while the cell is the same in all of them.
    for (size_t i = 0; i < n; ++i) add_profile_records(rec, ph, setups[i], "patt" + std::to_string(i));
    s.append("phase" + std::to_string(k), rec);
  }
  return pcr;
}

// Turns every standard exception into a log line and the exit code 1, so a caller only has to look
// at the return value.
int run_morvik(const std::vector<std::string>& args, std::ostream& log) {
  try {
    std::string mvk;
    // The bound i + 1 skips a "-file" that ends the arguments without a value, which then gives
    // the usage error. If the option is repeated, the last one wins.
    for (size_t i = 0; i + 1 < args.size(); ++i)
      if (args[i] == "-file") mvk = args[i + 1];
    if (mvk.empty()) throw EngineError("ERROR: usage: Morvik -file J.mvk -f_stop");
    const fs::path mvk_path(mvk);
    // A bare file name has no parent path, so the current folder stands in; all other inputs are
    // looked up relative to this folder.
    const fs::path folder = mvk_path.has_parent_path() ? mvk_path.parent_path() : fs::path(".");
    const std::string jobid = mvk_path.stem().string();
    const MvkJob job = read_mvk(mvk_path.string());
    std::vector<std::string> notes;
    qx::PcrIO pcr = build_control_file(folder.string(), jobid, job, &notes);
    // Logged before writing, so the notes on the CIF files appear even when the control file
    // cannot be written.
    for (const std::string& n : notes) log << " " << n << "\n";
    if (!pcr.write_pcr_custom()) throw EngineError("ERROR: cannot write the control file " + jobid + ".pcr");
    // The phase count comes from reading the buffer file a second time, so that file must still be
    // there at this point.
    log << " Morvik: wrote " << jobid << ".pcr with " << read_buf((folder / job.buf_file).string()).size()
        << " phase(s) and " << job.patterns.size() << " pattern(s)\n";
    return 0;
  } catch (const EngineError& e) {
    // Engine errors thrown here already begin with "ERROR:", so the prefix is added only in the
    // other handler.
    log << " " << e.what() << "\n";
  } catch (const std::exception& e) {
    log << " ERROR: " << e.what() << "\n";
  }
  return 1;
}

}  // namespace qxengine
