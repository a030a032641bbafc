// Fuzz run over project files: damaged copies of a saved project, with the checksum made to match
// (so the damage reaches the value readers) and shapes nested far deeper than any saved value.
// Each file is read as loading reads it: the settings text, the checksum, then every structured
// value through its reader. A file must be read or refused with an error, never crash or hang.
#include <QCryptographicHash>
#include <QVariant>

#include "fuzz_runner.h"
#include "qxfunctions/controlfile/pcr_json.h"
#include "qxgui/project/project_codec.h"
#include "qxgui/project/project_file.h"

namespace fs = std::filesystem;
using namespace fuzz_run;
namespace codec = qxgui::project_codec;

namespace {

constexpr char kTrailer[] = "\n[checksum]\nsha256=";

/// The text with its checksum line made to match its content (left as it is without one).
std::string resummed(const std::string& text) {
  const std::size_t at = text.rfind(kTrailer);
  if (at == std::string::npos) return text;
  QByteArray body = QByteArray::fromStdString(text.substr(0, at));
  body.replace("\r", "");
  return text.substr(0, at) + kTrailer +
         QCryptographicHash::hash(body, QCryptographicHash::Sha256).toHex().toStdString() + "\n";
}

QByteArray value_of(const QVariantMap& values, const char* key) {
  const QVariant v = values.value(key);
  return v.typeId() == QMetaType::QByteArray ? v.toByteArray() : v.toString().toUtf8();
}

/// Reads every structured value the way loading does; throws on the first one that is refused.
void read_values(const QVariantMap& values) {
  const auto json = [&](const char* key) {
    const QByteArray text = value_of(values, key);
    return text.isEmpty() ? qxgui::Json() : codec::parse_json(text);
  };
  if (const qxgui::Json t = json("mainwindow/resulttree"); !t.is_null()) (void)codec::json_tree_value(t);
  if (const qxgui::Json t = json("qxauto/paramtree"); !t.is_null()) (void)codec::json_parameter_tree(t);
  if (const qxgui::Json g = json("toolbar/_output"); !g.is_null()) (void)codec::json_groups(g);
  if (const qxgui::Json s = json("mainwindow/selectedmaterials"); !s.is_null())
    (void)codec::json_column_table(s);
  (void)codec::json_number_rows(value_of(values, "signals/backgrounds"));
  for (const char* key : {"qxmanual/pcrpatt", "qxauto/pcrpatt"})
    if (const qxgui::Json pcrs = json(key); pcrs.is_object())
      for (const auto& [job, saved] : pcrs.items()) (void)qx::pcr_from_json(saved);
}

std::vector<hostile::Shape> project_shapes(const std::string& project) {
  const auto with_value = [&](const std::string& key, const std::string& value) {
    std::string text = project;
    const std::size_t at = text.find("\n" + key + "=");
    if (at == std::string::npos) return text;
    const std::size_t end = text.find('\n', at + 1);
    text.replace(at + 1, end - at - 1, key + "=\"" + value + "\"");
    return resummed(text);
  };
  const std::string deep_tree = hostile::repeat("{\\\"l\\\":[", 20'000) + hostile::repeat("]}", 20'000);
  return {{"results_tree_20000_deep", with_value("resulttree", deep_tree), true},
          {"list_20000_deep", with_value("resulttree", std::string(20'000, '[') + std::string(20'000, ']')),
           true},
          {"unclosed_nesting", with_value("resulttree", std::string(200'000, '{')), true},
          {"huge_value", with_value("resulttree", std::string(2'000'000, 'x')), true},
          {"empty", "", true},
          {"nul_bytes", std::string(4096, '\0'), true}};
}

}  // namespace

TEST(ProjectFuzz, ProjectFiles) {
  const std::string project = fixture("../../examples/example.qxapp");
  ASSERT_FALSE(project.empty());
  Target target{
      "project", "p.qxapp", {project}, [](const fs::path& file, const std::string& text) {
        std::ofstream(file, std::ios::binary) << resummed(text);
        try {
          read_values(qxgui::read_project_file(QString::fromStdString(file.string())));
          return true;
        } catch (const std::bad_alloc&) {
          throw;
        } catch (const std::exception& e) {  // the loader's refusal: ProjectFileError or a bad value
          throw Refusal(e.what());
        }
      }};
  run_target(target, project_shapes(project));
}
