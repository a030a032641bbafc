// qxtool pcr: read, rewrite, dump and edit engine control files.
#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "qxfunctions/controlfile/pcr.h"
#include "qxtool/args.h"
#include "qxtool/command.h"

namespace qxtool {
namespace {

/// Reads a control file of either layout; throws std::runtime_error with a message.
qx::PcrIO read_pcr(const std::string& file) {
  std::filesystem::path p(file);
  // With an error_code these tests return false instead of throwing, so a path that cannot be
  // examined falls through to the "cannot open" message below.
  std::error_code ec;
  if (std::filesystem::is_directory(p, ec))
    throw std::runtime_error(file + ": is a folder, not a control file");
  // The exists() test comes first so that a missing file is reported as one that cannot be opened,
  // not as a pipe or device. Opening a pipe could block until something writes to it.
  if (std::filesystem::exists(p, ec) && !std::filesystem::is_regular_file(p, ec))
    throw std::runtime_error(file + ": not a regular file (a pipe or device is not read)");
  // Binary mode hands the line endings to the parser as they are in the file.
  std::ifstream in(p, std::ios::binary);
  if (!in) throw std::runtime_error("cannot open " + file);
  std::ostringstream ss;
  ss << in.rdbuf();
  // The model gets folder and stem apart: "runs/a.pcr" gives "runs" and "a". The text itself comes
  // from the stream read above.
  qx::PcrIO pcr(p.parent_path().string(), p.stem().string());
  if (!pcr.read_custom_pcr_text(ss.str()))
    throw std::runtime_error(file + ": not a control file in the single- or multi-pattern layout (" +
                             pcr.read_error + ")");
  return pcr;
}

// The part of the model a tag refers to. An unset pattern or an empty string means the option was
// not given; target_of() ensures that a site comes with its phase.
struct Target {
  std::optional<int> pattern;
  std::string phase;
  std::string site;
};

Target target_of(const ArgList& args) {
  Target t;
  if (auto v = args.value("pattern")) t.pattern = parse_int(*v, "pattern");
  t.phase = args.text("phase", "");
  t.site = args.text("site", "");
  if (!t.site.empty() && t.phase.empty()) throw UsageError{"--site needs --phase"};
  return t;
}

// A label two sites share would reach only the first of them: refuse it.
void check_site_unique(const qx::PcrIO& pcr, const Target& t) {
  if (t.site.empty()) return;
  const std::vector<std::string> labels = pcr.read_site_labels(t.phase);
  const auto n = std::count(labels.begin(), labels.end(), t.site);
  if (n > 1)
    throw qx::PcrError("Site label " + t.site + " is ambiguous: " + std::to_string(n) + " sites of phase " +
                       t.phase + " carry it");
}

// The narrowest target wins: site, then phase, then the whole file. Within the last two, the tag
// tables decide between flags and the profile or shift values. A site lookup takes no pattern, so
// --pattern has no effect with --site.
qx::PcrValue get_value(const qx::PcrIO& pcr, const std::string& tag, const Target& t) {
  check_site_unique(pcr, t);
  if (!t.site.empty()) return pcr.get_site_phase(t.phase, t.site, tag);
  if (!t.phase.empty()) {
    if (qx::PcrIO::_phase_tags.count(tag)) return pcr.get_flags_phase(t.phase, tag, t.pattern);
    // Checked before the profile lookup so that an unknown phase is reported by name.
    if (!pcr.check_phase_exists(t.phase)) throw qx::PcrError("Phase " + t.phase + " not found");
    return pcr.get_profile_phase(t.phase, tag, t.pattern);
  }
  if (qx::PcrIO::_flag_tags.count(tag)) return pcr.get_flags_global(tag, t.pattern);
  return pcr.get_shifts_global(tag, t.pattern);
}

// Chooses its target in the same order as get_value(), so a tag that "get" reads is the one "set"
// changes; keep the two in step.
void set_value(qx::PcrIO& pcr, const std::string& tag, const qx::PcrValue& value, const Target& t) {
  check_site_unique(pcr, t);
  if (!t.site.empty()) return pcr.edit_site_phase(t.phase, t.site, value, tag);
  if (!t.phase.empty()) {
    if (qx::PcrIO::_phase_tags.count(tag)) return pcr.edit_flags_phase(t.phase, tag, value, t.pattern);
    // Reading the value first rejects a tag with no value in this phase, and get_value() also
    // throws here when the phase does not exist.
    if (get_value(pcr, tag, t).empty()) throw qx::PcrError("No value for tag " + tag);
    return pcr.edit_profile_phase(t.phase, tag, value, t.pattern);
  }
  if (qx::PcrIO::_flag_tags.count(tag)) return pcr.edit_flags_global(tag, value, t.pattern);
  pcr.edit_shifts_global(tag, value, t.pattern);
}

int write_or_fail(qx::PcrIO& pcr, const std::string& out) {
  if (!pcr.write_pcr_custom(out)) {
    std::fprintf(stderr, "%s: the model cannot be written in either layout\n", out.c_str());
    return kExitError;
  }
  return kExitOk;
}

// The subcommand itself is pos[0], so each count below is one more than the arguments named in its
// message: IN.pcr and OUT.pcr make 3.
int run_pcr(const std::vector<std::string>& raw) {
  ArgList args(raw);
  const auto& pos = args.positional();
  if (pos.empty()) throw UsageError{"missing subcommand"};
  const std::string& sub = pos[0];
  if (sub == "roundtrip") {
    if (pos.size() != 3) throw UsageError{"roundtrip needs IN.pcr OUT.pcr"};
    qx::PcrIO pcr = read_pcr(pos[1]);
    return write_or_fail(pcr, pos[2]);
  }
  if (sub == "json") {
    if (pos.size() != 2) throw UsageError{"json needs IN.pcr"};
    std::printf("%s\n", qx::pcr_json_text(read_pcr(pos[1]), 1).c_str());
    return kExitOk;
  }
  if (sub == "get") {
    if (pos.size() != 3) throw UsageError{"get needs IN.pcr TAG"};
    qx::PcrIO pcr = read_pcr(pos[1]);
    qx::PcrValue v = get_value(pcr, pos[2], target_of(args));
    if (v.empty()) {
      std::fprintf(stderr, "no value for tag %s\n", pos[2].c_str());
      return kExitError;
    }
    std::printf("%s\n", v.text().c_str());
    return kExitOk;
  }
  if (sub == "set") {
    if (pos.size() != 4) throw UsageError{"set needs IN.pcr TAG VALUE"};
    // Fetched before the input is read, so a missing -o is a usage error before any file is
    // opened.
    std::string out = args.required("-o");
    qx::PcrIO pcr = read_pcr(pos[1]);
    // The change is made to the model in memory; if it throws, write_or_fail() is not reached and
    // no output is written.
    set_value(pcr, pos[2], qx::token_value(pos[3]), target_of(args));
    return write_or_fail(pcr, out);
  }
  throw UsageError{"unknown subcommand " + sub};
}

const CommandRegistrar registrar(
    {"pcr",
     "pcr roundtrip IN.pcr OUT.pcr | pcr json IN.pcr | pcr get IN.pcr TAG [--pattern I] [--phase ID] "
     "[--site LABEL] | pcr set IN.pcr TAG VALUE [--pattern I] [--phase ID] [--site LABEL] -o OUT.pcr",
     run_pcr});

}  // namespace
}  // namespace qxtool
