// PcrIO converter inputs (.buf, .mvk) and the adaptation of a converter-generated control file.
#include <filesystem>
#include <fstream>
#include <map>
#include <stdexcept>

#include "qxfunctions/controlfile/converter_inputs_text.h"
#include "qxfunctions/controlfile/pcr.h"
#include "qxfunctions/signals/diffraction_signal.h"

namespace qx {

namespace fs = std::filesystem;

namespace {

/// Writes beside the target and renames into place, so a failed write never leaves half a file.
void write_text_file(const fs::path& target, const std::string& text) {
  // The suffix is appended to the whole name, so job.buf is first written as job.buf.tmp in the
  // same folder, and the final rename stays inside one directory.
  fs::path temp = target;
  temp += ".tmp";
  {
    std::ofstream out(temp, std::ios::binary | std::ios::trunc);
    if (!out)
      throw fs::filesystem_error("Cannot write file", temp, std::make_error_code(std::errc::io_error));
    out << text;
    // Closing flushes the buffered text, so an error that shows up only then is caught by the test
    // below and the target keeps its former content.
    out.close();
    if (!out)
      throw fs::filesystem_error("Cannot write file", temp, std::make_error_code(std::errc::io_error));
  }
  fs::rename(temp, target);
}

/// A path as the converter, running in the job folder, must see it.
std::string relative_to_job(const std::string& file, const fs::path& job_folder) {
  if (file.empty()) return file;
  const fs::path absolute_file = fs::absolute(file).lexically_normal();
  // The comparison is purely textual and follows no symbolic links: /data/a.dat seen from
  // /data/job gives ../a.dat. The result is empty when the paths share no root, such as two
  // Windows drives, and the absolute path is used instead.
  const fs::path relative = absolute_file.lexically_relative(fs::absolute(job_folder).lexically_normal());
  return relative.empty() ? absolute_file.generic_string() : relative.generic_string();
}

// Value for the "ilo" flag, for example 3 for "sync" and -2 for "deby". Keys must match exactly,
// including case.
int geometry_ilo(const std::string& geometry) {
  static const std::map<std::string, int> codes = {{"brag", 0}, {"deby", -2}, {"sync", 3},
                                                   {"psd", 1},  {"trmb", 2},  {"trmf", 4}};
  const auto it = codes.find(geometry);
  if (it == codes.end()) throw std::invalid_argument("Unknown pattern geometry: " + geometry);
  return it->second;
}

// Fills position and intensity only; the third column, the refinement code, is not set here.
PcrTable anchor_table(const DiffractionSignal& pattern) {
  PcrTable table(static_cast<std::size_t>(pattern.anchor_points.rows()), 3);
  for (std::size_t r = 0; r < table.rows; ++r) {
    table.at(r, 0) = pattern.anchor_points(static_cast<Eigen::Index>(r), 0);
    table.at(r, 1) = pattern.anchor_points(static_cast<Eigen::Index>(r), 1);
  }
  return table;
}

}  // namespace

// The list names every identifier, but a CIF that does not exist in cif_folder is skipped without
// an error.
void PcrIO::prepare_buf(const std::vector<std::string>& identifiers, const std::string& cif_folder) {
  const fs::path job(path);
  write_text_file(job / (jobid + ".buf"), buf_text(identifiers));
  for (const auto& id : identifiers) {
    const fs::path source = fs::path(cif_folder) / (id + ".cif");
    const fs::path target = job / (id + ".cif");
    if (!fs::exists(source)) continue;
    // copy_file reports an error when both paths are the same file, as happens when cif_folder is
    // the job folder.
    if (fs::exists(target) && fs::equivalent(source, target)) continue;
    fs::copy_file(source, target, fs::copy_options::overwrite_existing);
  }
}

// The text is built before the file is opened, so an unknown radiation throws without touching an
// existing .mvk.
void PcrIO::prepare_mvk(const std::vector<DiffractionSignal>& patterns, bool simulation) {
  const fs::path job(path);
  std::vector<ConverterPattern> described;
  for (const auto& p : patterns)
    described.push_back(
        {relative_to_job(p.irf, job), p.irf_res, p.radiation, relative_to_job(p.filename, job), p.fmt});
  write_text_file(job / (jobid + ".mvk"), mvk_text(jobid, described, simulation));
}

// A time-of-flight pattern has neither wavelength nor polarisation/PSD columns (its third line is
// "Bkpos Wdt Iabscor" and its range line ends with TOF-max), so those edits are skipped there.
void PcrIO::edit_generated_to_custom(const DiffractionSignal& pattern, BackgroundType form,
                                     std::optional<int> order, std::optional<std::pair<int, int>> fourier,
                                     const std::optional<PcrTable>& excluded, PattIndex patt) {
  // Looked up before the first edit, so an unknown geometry throws while the model is still
  // unchanged.
  const int ilo = geometry_ilo(pattern.geometry);

  // Anchors go in whatever form is requested: the Chebyshev conversion starts from them, and the
  // Fourier branch saves them before its own table takes their place.
  replace_background(anchor_table(pattern), patt, BackgroundType::POINTS);
  if (form == BackgroundType::CHEBYSHEV) {
    if (!order)
      throw std::invalid_argument(
          "Something when wrong, chebyshev background require you to include a value of 'order' also");
    transform_anchor_to_cheb(*order, patt);
  } else if (form == BackgroundType::FOURIER) {
    if (!fourier)
      throw std::invalid_argument(
          "Something when wrong, fourirer background require you to include window and cycle parameters");
    // Has to come before replace_background, which puts the window and cycle pair where the
    // anchors were.
    save_background(patt);
    PcrTable pair(1, 2, true);
    pair.at(0, 0) = fourier->first;
    pair.at(0, 1) = fourier->second;
    replace_background(pair, patt, BackgroundType::FOURIER);
  }

  if (excluded && !excluded->empty()) {
    // The integer mark is cleared on a copy, so the caller's table stays as passed.
    PcrTable regions = *excluded;
    regions.integer = false;
    replace_excluded(regions, patt);
  }

  // Both lists are returned by value, so editing sites inside the loops does not disturb the
  // iteration.
  for (const auto& id : read_ids())
    for (const auto& label : read_site_labels(id)) remove_anisotropic_site(id, label);

  edit_flags_global("ilo", ilo, patt);
  // Decided by the Job flag in the control file, not by pattern.radiation.
  if (pattern_job(patt) < 0) return;
  edit_flags_global("wav1", pattern.wavelength[0], patt);
  edit_flags_global("wav2", pattern.wavelength[1], patt);
  edit_flags_global("ratio", pattern.wavelength[2], patt);
  // The same option feeds a different flag depending on geometry; for "brag", "deby" and "trmb" it
  // is ignored.
  if (pattern.option_ilo) {
    if (pattern.geometry == "sync") edit_flags_global("polar", *pattern.option_ilo, patt);
    if (pattern.geometry == "psd" || pattern.geometry == "trmf")
      edit_flags_global("psd", *pattern.option_ilo, patt);
  }
}

}  // namespace qx
