// The patterns the phase-search validation scores, with the phases each one truly holds.
#pragma once

#include <QString>
#include <QStringList>
#include <vector>

namespace validation {

/// A phase a pattern holds, and the candidate identifiers that count as naming it (several when the
/// pattern's label does not tell the polymorph, e.g. TiO2 as anatase or rutile).
struct Expected {
  QString label;
  double wt;  ///< weight %
  QStringList ids;
};

struct Pattern {
  QString name;  ///< the pattern file's base name, as the batch search reports it
  QString path;
  std::vector<Expected> phases;
};

[[noreturn]] void fail(const QString& why);
QString read_text(const QString& path);
void write_text(const QString& path, const QString& text);

/// Builds the calculated patterns (all, or those named in `only`) into `root` with the candidates of
/// `cifs`; throws std::runtime_error when one cannot be built.
std::vector<Pattern> build_calculated(const QString& root, const QString& cifs, const QStringList& only);

/// The measured mixtures of `folder` whose scan length is `scan` ("8min", "2min" or "all"), their
/// phases named by the candidate identifiers of `measured_cifs/` (with `suffix` appended, "_P1" for
/// the P 1 form); throws std::runtime_error when a file name does not say its phases.
std::vector<Pattern> measured_patterns(const QString& folder, const QString& scan, const QString& suffix,
                                       const QStringList& only);

/// The folder of the measured mixtures: the first "shared/realdata/mixtures" above `start`.
QString find_measured_folder(const QString& start);

}  // namespace validation
