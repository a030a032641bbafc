// PcrIO: one job's control file in memory, with its readers, writers, tag queries and edits.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <vector>

#include "qxfunctions/controlfile/pcr_sections.h"
#include "qxfunctions/numtext.h"

namespace qx {

struct DiffractionSignal;

/// Pattern index: empty for single-pattern models and for global tags.
using PattIndex = std::optional<int>;

/// Form of a pattern's background, decided by its Nba flag.
enum class BackgroundType { POINTS, CHEBYSHEV, FOURIER };

/// Where a tag points: section key (per-pattern keys without their "patt" + index), the list inside a
/// params/code or site record ("params", "code", "anisotropy", "codeaniso" or empty
/// for a plain token list), 1-based token position, and whether the multi-pattern
/// section is per pattern.
struct PcrTagPos {
  std::string section;
  std::string list;
  int token = 0;
  bool per_pattern = false;
};
/// Tag -> position, for the single and the multi-pattern layout.
struct PcrTag {
  PcrTagPos single;
  PcrTagPos multi;
};
using PcrTagTable = std::map<std::string, PcrTag, std::less<>>;

class PcrIO {
 public:
  /// `jobid` defaults to the last component of `path`.
  explicit PcrIO(std::string path = {}, std::string jobid = {});

  PcrSections custom_pcr;
  std::optional<bool> multipattern;
  std::string path;
  /// Background curves (x, intensity) saved by save_background; not part of the file.
  std::map<PattIndex, PcrTable> background;
  std::string jobid;

  // --- Reading (pcr_reader.cpp) -------------------------------------------------------
  /// Reads path/jobid.pcr, multi-pattern layout first, then single. False when neither
  /// layout reads; a missing file throws std::filesystem::filesystem_error.
  bool read_custom_pcr();
  /// The same on text already in memory.
  bool read_custom_pcr_text(const std::string& text);
  /// After a false read: the line, the field and what was expected, of the layout the file
  /// announces ("single-pattern layout, line 3: field 12 (Res): expected a whole number, found 'x'").
  std::string read_error;
  /// The two layout readers; they throw PcrError on the first malformed line.
  void read_custom_pcr_multipattern();
  void read_custom_pcr_singlepattern();
  void read_custom_pcr_multipattern_text(const std::string& text);
  void read_custom_pcr_singlepattern_text(const std::string& text);
  /// Splits tokens in which two numbers run together (126.325800.50000 -> 126.3258, 00.50000).
  static TokenList check_whitespace(const TokenList& tokens);

  // --- Model helpers (pcr_model.cpp) ----------------------------------------------------
  std::string pcr_file() const;  // path/jobid.pcr
  int get_patt_num() const;
  void exclude_patterns(const std::vector<int>& flags);
  void reformat_phase_keys();
  void reformat_atom_keys(const std::string& identifier);
  std::vector<std::string> read_ids() const;
  bool operator==(const PcrIO&) const = default;

  // --- Writing (pcr_writer.cpp) ---------------------------------------------------------
  /// Writes to `target`, or path/jobid.pcr when empty (temp file renamed into place).
  /// False when neither layout can be written; file-system errors throw.
  bool write_pcr_custom(const std::string& target = {});
  void write_pcr_custom_multipattern(const std::string& target);
  void write_pcr_custom_singlepattern(const std::string& target);
  /// The file text of each layout, or of the first that succeeds (throw PcrError).
  std::string format_pcr_multipattern() const;
  std::string format_pcr_singlepattern() const;
  std::string format_pcr() const;

  // --- Tag accessors (pcr_tags.cpp) -----------------------------------------------------
  static const PcrTagTable _flag_tags;
  static const PcrTagTable _shift_tags_cw;
  static const PcrTagTable _shift_tags_tof;
  static const PcrTagTable _phase_tags;
  static const PcrTagTable _profile_tags_cw;
  static const PcrTagTable _profile_tags_tof;
  static const PcrTagTable _site_tags;

  PcrValue get_flags_global(const std::string& tag, PattIndex patt = {}) const;
  void edit_flags_global(const std::string& tag, const PcrValue& value, PattIndex patt = {});
  PcrValue get_shifts_global(const std::string& tag, PattIndex patt = {}) const;
  void edit_shifts_global(const std::string& tag, const PcrValue& value, PattIndex patt = {});
  PcrValue get_flags_phase(const std::string& identifier, const std::string& tag, PattIndex patt = {}) const;
  void edit_flags_phase(const std::string& identifier, const std::string& tag, const PcrValue& value,
                        PattIndex patt = {});
  /// Empty result / no change when the tag, section or token is missing. Anisotropy
  /// coefficient names are routed to the size and strain accessors below.
  PcrValue get_profile_phase(const std::string& identifier, const std::string& tag,
                             PattIndex patt = {}) const;
  void edit_profile_phase(const std::string& identifier, const std::string& tag, const PcrValue& value,
                          PattIndex patt = {});
  PcrValue get_site_phase(const std::string& identifier, const std::string& label,
                          const std::string& tag) const;
  void edit_site_phase(const std::string& identifier, const std::string& label, const PcrValue& value,
                       const std::string& tag);

  // --- Anisotropy coefficient addressing by name (pcr_anisotropy.cpp) ------------------
  PcrValue _get_strain_anisotropy(const std::string& identifier, const std::string& tag,
                                  PattIndex patt) const;
  bool _edit_strain_anisotropy(const std::string& identifier, const std::string& tag, const PcrValue& value,
                               PattIndex patt);
  PcrValue _get_size_anisotropy(const std::string& identifier, const std::string& tag, PattIndex patt) const;
  bool _edit_size_anisotropy(const std::string& identifier, const std::string& tag, const PcrValue& value,
                             PattIndex patt);
  /// Coefficient names per line of a size model (15..22) or strain model; empty for others.
  static std::vector<std::vector<std::string>> size_model_names(int model);
  static std::vector<std::vector<std::string>> strain_model_names(int model);

  // --- Optional sections switched by a flag (pcr_edits.cpp) ----------------------------
  void replace_zero_more(PattIndex patt = {});
  void remove_zero_more(PattIndex patt = {});
  void add_phase_more(const std::string& identifier);
  void remove_phase_more(const std::string& identifier);
  void add_phshifts(const std::string& identifier, PattIndex patt = {});
  void remove_phshifts(const std::string& identifier, PattIndex patt = {});
  void add_bvs(const std::string& identifier);
  void remove_bvs(const std::string& identifier);
  void add_anisotropic_site(const std::string& identifier, const std::string& label);
  void remove_anisotropic_site(const std::string& identifier, const std::string& label);

  // --- Tables and lists with a counter (pcr_edits.cpp) ---------------------------------
  std::optional<PcrTable> get_excluded(PattIndex patt = {}) const;
  void replace_excluded(const PcrTable& table, PattIndex patt = {});
  void remove_excluded(PattIndex patt = {});
  TokenList get_limits(int k) const;
  int count_limits() const;
  void add_limits(const TokenList& tokens);
  void replace_limits(int k, const std::string& text);
  void remove_limits();
  void remove_limits_one();
  Restraint get_restraint(int k) const;
  int count_restraint() const;
  void add_restraint(const Restraint& restraint);
  void replace_restraint_vals(int k, const std::string& text);
  void replace_restraint_coeff(int k, const std::string& text);
  void remove_restraint();
  void remove_restraint_one();

  // --- Phases and sites (pcr_phases.cpp) ----------------------------------------------
  bool check_phase_exists(const std::string& identifier) const;
  PhaseRecord& get_phase(const std::string& identifier);
  const PhaseRecord& get_phase(const std::string& identifier) const;
  void add_phase(const PhaseRecord& record);
  void remove_phase(const std::string& identifier);
  std::string read_hm_symbol(const std::string& identifier) const;
  double get_phase_volume(const std::string& identifier, PattIndex patt = {}) const;
  int count_site_phase(const std::string& identifier) const;
  std::vector<std::string> read_site_labels(const std::string& identifier) const;
  std::vector<std::string> read_site_elements(const std::string& identifier) const;
  void add_site_phase(const std::string& identifier, const std::string& label);
  void remove_site_phase(const std::string& identifier, const std::string& label);
  void remove_sites(const std::string& identifier);

  // --- Resolution file, pattern names, commands (pcr_edits.cpp) ------------------------
  std::string get_irf(PattIndex patt = {}) const;
  void replace_irf(const std::string& name, PattIndex patt = {});
  std::string get_names(PattIndex patt = {}) const;
  void replace_names(const std::string& name, PattIndex patt = {});
  void replace_global_vary(const std::vector<std::string>& words, PattIndex patt = {});
  void replace_global_vary(const std::string& text, PattIndex patt = {});
  void replace_global_fix(const std::vector<std::string>& words, PattIndex patt = {});
  void replace_global_fix(const std::string& text, PattIndex patt = {});
  void replace_phase_commands(const std::string& identifier, const std::string& text);
  void add_phase_commands(const std::string& identifier, const std::string& text);
  void clear_fix_vary_commands();

  // --- Bond-valence ions (pcr_bvs.cpp) -------------------------------------------------
  /// Element symbol -> common oxidation states, most common first (resources/atom_info.json).
  static const std::map<std::string, std::vector<int>>& atom_info();
  std::optional<std::pair<std::vector<std::string>, std::vector<std::string>>> get_init_oxistate(
      const std::string& identifier) const;
  static std::string format_element_strings(const std::string& element);
  void add_bvs_ions(const std::string& identifier);
  void remove_bvs_ions(const std::string& identifier);
  void replace_bvs_cations(const std::string& identifier, const std::string& text);
  void replace_bvs_anions(const std::string& identifier, const std::string& text);
  void set_zero_spc(const std::string& identifier);
  void set_correct_spc(const std::string& identifier);

  // --- Backgrounds (pcr_background.cpp) -----------------------------------------------
  std::optional<std::pair<PcrTable, BackgroundType>> get_background(PattIndex patt = {}) const;
  void replace_background(const PcrTable& table, PattIndex patt = {},
                          BackgroundType form = BackgroundType::POINTS);
  void remove_background(PattIndex patt = {});
  void transform_anchor_to_cheb(int order, PattIndex patt = {});
  static std::vector<std::vector<double>> expand_chebyshev_polinomial(const std::vector<double>& x, int n);
  std::vector<double> transform_cheb_to_background(const std::vector<double>& x, PattIndex patt = {}) const;
  void transform_cheb_to_anchor(const std::vector<double>& x, PattIndex patt = {}, int npoints = 30);
  void edit_background_code(bool refine, PattIndex patt = {});
  void save_background(PattIndex patt = {});

  // --- Microstructure models (pcr_microstructure.cpp) ---------------------------------
  std::string get_laue(const std::string& identifier, PattIndex patt = {}) const;
  void add_size_model(const std::string& identifier, PattIndex patt = {});
  void remove_size_model(const std::string& identifier, PattIndex patt = {});
  void add_strain_model(const std::string& identifier, PattIndex patt = {});
  void remove_strain_model(const std::string& identifier, PattIndex patt = {});

  // --- Converter inputs and adaptation (pcr_converter.cpp) ----------------------------
  void prepare_buf(const std::vector<std::string>& identifiers, const std::string& cif_folder);
  void prepare_mvk(const std::vector<DiffractionSignal>& patterns, bool simulation = false);
  void edit_generated_to_custom(const DiffractionSignal& pattern,
                                BackgroundType form = BackgroundType::POINTS, std::optional<int> order = {},
                                std::optional<std::pair<int, int>> fourier = {},
                                const std::optional<PcrTable>& excluded = {}, PattIndex patt = {});

  // --- Section lookup shared by the operation files (pcr_model.cpp) --------------------
  /// Key of a section for a pattern: `key` + "patt" + index in a multi-pattern model
  /// when an index is given, else `key`.
  std::string patt_key(const std::string& key, PattIndex patt) const;
  /// The Job flag of a pattern (selects constant-wavelength or time-of-flight tag sets).
  int pattern_job(PattIndex patt) const;
  /// Phase record key ("phase" + p) of an identifier; throws PcrError when missing.
  std::string phase_key(const std::string& identifier) const;
  /// Site record of a label inside a phase; throws PcrError when missing.
  SiteRecord& get_site(const std::string& identifier, const std::string& label);
  const SiteRecord& get_site(const std::string& identifier, const std::string& label) const;

 private:
  std::string last_failure_;  // line and reason of the last layout reader that failed
};

/// A token as an integer counter; throws PcrError when it is not an integral number.
int token_int(const std::string& token);
/// Token k (1-based) of a list; throws PcrError when missing.
const std::string& token_at(const TokenList& tokens, int k);
std::string& token_at(TokenList& tokens, int k);

/// Lossless JSON text of a model (every section kind and the saved backgrounds): compact when
/// `indent` < 0, else one member per line indented by `indent` blanks per level.
std::string pcr_json_text(const PcrIO& pcr, int indent = -1);
/// The model of a JSON text written by pcr_json_text; throws PcrError on malformed input.
PcrIO pcr_from_json_text(std::string_view text);

}  // namespace qx
