/*
 * Runs a phase search without a window. HeadlessSearch stands in as the host that RunBookkeeping
 * needs, keeping messages in a log and patterns, job names and source paths in parallel lists.
 * Patterns are added first, each with its declared instrument overlaid by its resolution file;
 * run() then builds the scheduler, bookkeeping and runner, and blocks in an event loop until the
 * search ends. Outcomes reach the caller one entry at a time, and search_outcome_json() turns one
 * into a JSON object.
 */
#include "qxgui/protocols/search_headless.h"

#include <QElapsedTimer>
#include <QEventLoop>
#include <QFileInfo>
#include <QJsonArray>
#include <QSaveFile>
#include <cmath>
#include <exception>
#include <stdexcept>

#include "qxfunctions/controlfile/pcr.h"
#include "qxfunctions/outputs/sumio.h"
#include "qxfunctions/patterns/irf_io.h"
#include "qxfunctions/resources.h"
#include "qxgui/app/appinfo.h"
#include "qxgui/jobs/scheduler.h"
#include "qxgui/workspace/bckgrparam.h"

namespace qxgui {
namespace {

// Links the three spellings of a geometry: the label accepted by set(), the key kept in the
// instrument, and the ilo number of a resolution file. For example, an ilo of 3 selects "sync",
// which the user gives as SYNC.
struct GeometryKey {
  const char* label;
  const char* key;
  int ilo;
};
constexpr GeometryKey kGeometries[] = {{"DEBY", "deby", -2}, {"BRAG", "brag", 0}, {"SYNC", "sync", 3},
                                       {"PSD", "psd", 1},    {"TRMB", "trmb", 2}, {"TRMF", "trmf", 4}};
const QStringList kResolutions{"1", "-1", "2", "3", "4", "8"};

bool number(const QString& text, double& into) {
  bool ok = false;
  const double v = text.toDouble(&ok);
  if (ok && std::isfinite(v)) into = v;
  return ok && std::isfinite(v);
}

}  // namespace

// ---- instrument ----

QStringList PatternInstrument::labels() {
  return {"Format (Res)", "Wav1", "Wav2", "Ratio", "Radiation", "Geometry", "Option"};
}

// A refused value leaves the instrument as it was and puts the reason in error, which may be null.
// An accepted label is noted once in given, so that apply_irf() can tell which declared values the
// resolution file replaces.
bool PatternInstrument::set(const QString& label, const QString& value, QString* error) {
  auto refuse = [&](const QString& why) {
    if (error) *error = why;
    return false;
  };
  const QString v = value.trimmed();
  if (label == "Format (Res)") {
    if (!kResolutions.contains(v)) return refuse("Format (Res) is one of " + kResolutions.join(", "));
    res = v;
  } else if (label == "Wav1" || label == "Wav2" || label == "Ratio") {
    const int k = label == "Wav1" ? 0 : label == "Wav2" ? 1 : 2;
    double x = 0.0;
    // Zero is accepted, a negative value is not.
    if (!number(v, x) || x < 0.0) return refuse("the value '" + value + "' does not fit " + label);
    // The three labels share one array: Wav1 in slot 0, Wav2 in slot 1, Ratio in slot 2.
    wavelength[static_cast<size_t>(k)] = x;
  } else if (label == "Radiation") {
    if (v == "X-Rays" || v == "xrd") {
      radiation = "xrd";
    } else if (v == "CW (Neutrons)" || v == "cw") {
      radiation = "cw";
    } else {
      return refuse("Radiation is 'X-Rays' or 'CW (Neutrons)'");
    }
  } else if (label == "Geometry") {
    bool found = false;
    for (const GeometryKey& g : kGeometries) {
      // Geometry labels match in either case, so "psd" and "PSD" both work; the Radiation values
      // must be spelt exactly.
      if (v.compare(g.label, Qt::CaseInsensitive) == 0) {
        geometry = g.key;
        found = true;
      }
    }
    if (!found) return refuse("Geometry is one of DEBY, BRAG, SYNC, PSD, TRMB, TRMF");
  } else if (label == "Option") {
    double x = 0.0;
    if (!number(v, x)) return refuse("the value '" + value + "' does not fit Option");
    option = x;
  } else {
    return refuse("unknown instrument field '" + label + "' (known: " + labels().join(", ") + ")");
  }
  if (!given.contains(label)) given << label;
  return true;
}

// The file wins over declared values, and fields it lacks keep what was there. The result lists
// the declared labels that the file also sets, even when both values agree, so a caller can tell
// the user.
QStringList PatternInstrument::apply_irf(const qx::IrfIO& irf) {
  QStringList overridden;
  auto take = [&](const QString& label) {
    if (given.contains(label)) overridden << label;
  };
  if (irf.res) {
    take("Format (Res)");
    res = QString::number(*irf.res);
  }
  if (irf.jobt) {
    take("Radiation");
    radiation = (*irf.jobt == 1 || *irf.jobt == 3) ? "cw" : "xrd";
  }
  if (irf.ilo) {
    for (const GeometryKey& g : kGeometries) {
      if (g.ilo == *irf.ilo) geometry = g.key;
    }
    take("Geometry");
  }
  if (irf.optional_ilo) {
    take("Option");
    option = irf.optional_ilo;
  }
  if (irf.wave) {
    // The file replaces the three numbers together, so each one that was declared counts as
    // overridden, even if only Wav1 was meant to differ.
    for (const char* label : {"Wav1", "Wav2", "Ratio"}) take(label);
    wavelength = *irf.wave;
  }
  return overridden;
}

// For these geometries the GEOM line carries a number after the key; reading a pattern or writing
// the file throws when it is unset.
bool PatternInstrument::needs_option() const {
  return geometry == "sync" || geometry == "psd" || geometry == "trmf";
}

// The text is complete before the file is opened, so a missing Option throws without touching an
// earlier file. Wavelengths 1.5406 and 1.5444, ratio 0.5 and geometry psd with option 35 give the
// lines "WAVE 1.5406 1.5444 0.5" and "GEOM psd 35".
void write_instrument_irf(const QString& path, const PatternInstrument& instrument) {
  QString text = "! Resolution file of a pattern searched without one: the declared instrument only\n";
  text += QString("WAVE %1 %2 %3\n")
              .arg(instrument.wavelength[0], 0, 'g', 10)
              .arg(instrument.wavelength[1], 0, 'g', 10)
              .arg(instrument.wavelength[2], 0, 'g', 10);
  QString geometry = instrument.geometry;
  if (instrument.needs_option()) {
    if (!instrument.option)
      throw std::runtime_error("the geometry " + geometry.toStdString() +
                               " needs its Option value (polarisation or angle)");
    geometry += " " + QString::number(*instrument.option, 'g', 10);
  }
  text += "GEOM " + geometry + "\n";
  QSaveFile file(path);
  if (!file.open(QIODevice::WriteOnly | QIODevice::Text) || file.write(text.toUtf8()) < 0 || !file.commit())
    throw std::runtime_error("cannot write " + path.toStdString());
}

// ---- search ----

HeadlessSearch::HeadlessSearch(QString work_directory, int slots)
    : work_(std::move(work_directory)), slots_(slots) {}

// Opens no dialog, so a batch run never waits for a click; the line goes to the error list, the
// log and, when set, the on_error callback.
void HeadlessSearch::show_error(const QString& title, const QString& text) {
  const QString line = title + ": " + text;
  errors_ << line;
  log_ += line + "\n";
  if (on_error) on_error(line);
}

// An out-of-range counter gives an empty identifier, as value() does not fail on a bad index.
QString HeadlessSearch::job_identifier(const QString&, int counter) const { return jobs_.value(counter); }

// An entry holds a single pattern here, so an index other than 0 gives null. The pointer leads
// into patterns_ and is not owned by the caller.
const qx::DiffractionSignal* HeadlessSearch::entry_pattern(int entry, int index) const {
  return entry >= 0 && entry < static_cast<int>(patterns_.size()) && index == 0
             ? &patterns_[static_cast<size_t>(entry)]
             : nullptr;
}

qx::DiffractionSignal read_batch_pattern(const QString& path, const QString& format, const QString& irf_path,
                                         const PatternInstrument& given) {
  const QString irf = QFileInfo(irf_path).absoluteFilePath();
  PatternInstrument instrument = given;
  // Applied to a copy, so the caller's declaration can serve for further patterns. The Option
  // check comes after it because the file may supply the geometry or the Option itself.
  instrument.apply_irf(qx::IrfIO(irf.toStdString()));
  if (instrument.needs_option() && !instrument.option)
    throw std::runtime_error("the geometry " + instrument.geometry.toStdString() +
                             " needs its Option value (polarisation or angle)");
  qx::DiffractionSignal p = qx::DiffractionSignal::from_file(QFileInfo(path).absoluteFilePath().toStdString(),
                                                             format.toStdString());
  p.irf = irf.toStdString();
  p.irf_res = instrument.res.toStdString();
  p.wavelength = instrument.wavelength;
  p.radiation = instrument.radiation.toStdString();
  p.geometry = instrument.geometry.toStdString();
  // An Option declared for a geometry that does not use it is dropped here.
  p.option_ilo = instrument.needs_option() ? instrument.option : std::nullopt;
  p.get_background_asls(kBackgroundLogP, kBackgroundLogLambda);
  p.get_anchor_points(30);
  return p;
}

void HeadlessSearch::add_pattern(const QString& path, const QString& format, const QString& irf_path,
                                 const PatternInstrument& given) {
  // Only the last extension is cut: "a.b.xy" becomes job "a.b". Names must be unique even across
  // folders, because an entry is found again by its job name.
  const QString job = QFileInfo(path).completeBaseName();
  if (jobs_.contains(job)) throw std::runtime_error("two patterns share the name " + job.toStdString());
  // Reading may throw, so it comes before the lists grow; names, paths and patterns thus keep the
  // same length and order.
  qx::DiffractionSignal p = read_batch_pattern(path, format, irf_path, given);
  jobs_ << job;
  sources_ << path;
  patterns_.push_back(std::move(p));
}

// Blocks until the search is over. The callbacks capture locals and arguments by reference, which
// holds because the runner lives only within this call.
void HeadlessSearch::run(
    const QString& cif_folder, const QStringList& candidates, const SearchSettings& settings,
    const std::function<void(const SearchOutcome&, const QString& pattern, double seconds)>& entry_done) {
  const SuitePaths suite = suite_paths(qx::resources_dir(), host_system());
  KalvenorProcessScheduler scheduler(KalvenorProcess::default_error_texts(), slots_);
  // The caller gets the scheduler before a process has started, so it can connect to it without
  // missing a report.
  if (watch) watch(scheduler);
  RunBookkeeping runs(*this, scheduler);
  QEventLoop loop;
  QElapsedTimer clock;
  const SearchRunner* searching = nullptr;
  size_t told = 0;
  auto tell = [&] {
    // Entries are searched one after another; an entry is told once the next one has started.
    const auto& outs = searching->outcomes();
    // While the search runs, the newest outcome is still being worked on: of three outcomes two
    // are done, and all three once it has ended. The told counter keeps an entry from being handed
    // over twice.
    const size_t done = searching->running() ? (outs.empty() ? 0 : outs.size() - 1) : outs.size();
    for (; told < done; ++told) {
      const SearchOutcome& out = outs[told];
      // The seconds run from the moment the previous entry was told, or from the start for the
      // first one.
      entry_done(out, sources_.value(static_cast<int>(jobs_.indexOf(out.jobid))), clock.elapsed() / 1000.0);
      clock.restart();
    }
  };
  SearchSources s;
  s.converter = suite.converter;
  s.engine = suite.engine;
  s.candidates = [&] { return candidates; };
  s.cif_folder = [&] { return QFileInfo(cif_folder).absoluteFilePath(); };
  s.entry_index = [this](const QString& jobid) { return static_cast<int>(jobs_.indexOf(jobid)); };
  s.settings = [&] { return settings; };
  // The loop sleeps until a process or a timer has something to say (a polling loop would take a
  // core from the engine runs) and ends with the search.
  s.search_finished = [&] { loop.quit(); };
  SearchRunner runner(runs, s);
  searching = &runner;
  runs.register_runner("SEARCH", &runner);
  // With the loop as context object, the connection ends when the loop is destroyed, so tell() is
  // not called after its locals are gone.
  QObject::connect(&scheduler, &ProcessScheduler::process_started, &loop, [&] { tell(); });

  clock.start();
  runner.init_qx_search();
  // The search may be over already, for instance when it could not start. A quit() sent before
  // exec() has no effect, so entering the loop then would wait forever.
  if (runner.running()) loop.exec();
  // The last entry has no successor whose start would announce it, so it is told here.
  tell();
}

QJsonObject search_outcome_json(const SearchOutcome& out, const QString& pattern, double seconds) {
  QJsonObject line{{"pattern", pattern}, {"seconds", seconds}};
  QJsonArray phases;
  double rwp = std::nan("");
  try {
    qx::PcrIO pcr(out.folder.toStdString(), out.jobid.toStdString());
    if (out.readable && pcr.read_custom_pcr()) {
      const qx::SumIO sum(out.folder.toStdString(), out.jobid.toStdString());
      const qx::SumResults all = sum.parse_all_info(pcr);
      for (const QString& id : out.detected) {
        // Batch entries have one pattern, hence the fixed "Pattern 0". A phase missing from the
        // summary is still listed, but without its fraction and uncertainty.
        const auto it = all.find({"Pattern 0", "weight_fractions", id.toStdString()});
        QJsonObject phase{{"identifier", id}};
        if (it != all.end()) {
          phase["weight_fraction"] = it->second.first;
          phase["uncertainty"] = it->second.second;
        }
        QJsonArray alternatives;
        if (const auto a = out.alternatives.find(id); a != out.alternatives.end()) {
          for (const SearchAlternative& alt : a->second)
            alternatives.append(QJsonObject{{"identifier", alt.identifier},
                                            {"rwp", alt.rwp},
                                            {"weight_fraction", alt.fraction},
                                            {"why", alt.why}});
        }
        phase["alternatives"] = alternatives;
        if (const auto poor = out.poor_fits.find(id); poor != out.poor_fits.end()) {
          phase["poor_fit"] = true;
          phase["r_bragg"] = poor->second;
        }
        phases.append(phase);
      }
      const auto r = sum.parse_rwp(pcr);
      if (!r.empty()) rwp = r.begin()->second;
    }
  } catch (const std::exception&) {
    // An unreadable summary leaves the phases without fractions and the Rwp empty.
  }
  line["phases"] = phases;
  line["ambiguous"] = QJsonArray::fromStringList(out.ambiguous);
  // JSON has no NaN, so an Rwp that could not be read is written as null.
  line["rwp"] = std::isfinite(rwp) ? QJsonValue(rwp) : QJsonValue();
  return line;
}

// The log keeps the whole text, while progress gets only lines with one of two beginnings.
// "Detected phases in J: A" passes, since it begins with "Detected phase"; "Alternatives to A:
// ..." stays in the log.
void HeadlessSearch::report(const QString& text) {
  log_ += text;
  if (!progress) return;
  for (const QString& line : text.split('\n', Qt::SkipEmptyParts))
    if (line.startsWith("Scan cycle ") || line.startsWith("Detected phase")) progress(line);
}

}  // namespace qxgui
