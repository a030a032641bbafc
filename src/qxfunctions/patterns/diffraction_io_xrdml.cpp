// Reader of "xrdml" measurement documents: the first 2Theta scan.
//
// Counts come from the first element whose tag contains "intensities" or, as written by current
// instruments (format 2.x), whose local name is "counts". The 2Theta range comes from the first
// positions element with axis="2Theta": its first two children give start and end, or a
// "listPositions" child gives every angle.
#include <optional>
#include <string>

#include "qxfunctions/patterns/diffraction_io.h"
#include "qxfunctions/errors.h"
#include "qxfunctions/text/text_lines.h"
#include "qxfunctions/patterns/xml_document.h"

namespace qx {

namespace {

std::vector<double> numbers_of(const std::string& path, const XmlElement& e) {
  std::vector<double> values;
  for (std::string_view token : split_tokens(e.text)) {
    const auto value = parse_real(token);
    if (!value)
      fail_read(path, 0,
                "'" + std::string(token) + "' in <" + std::string(e.local_name()) + "> is not a number");
    values.push_back(*value);
  }
  return values;
}

}  // namespace

PointTable DiffractionIOXrdML::read_fromfile(const std::string& path) const {
  check_exist(path);
  const FileBytes file = read_file_bytes(path);
  const std::string_view bytes = file.view();
  XmlDocument doc;
  try {
    doc = parse_xml(bytes);
  } catch (const XmlParseError& e) {
    fail_read(path, 0, e.what());
  }

  const XmlElement* theta = nullptr;
  const XmlElement* counts = nullptr;
  for (const XmlElement& e : doc.elements) {
    if (e.tag.find("positions") != std::string::npos) {
      const auto axis = e.attribute("axis");
      if (!axis) fail_read(path, 0, "a positions element has no axis attribute");
      if (*axis == "2Theta" && !theta) theta = &e;
    } else if (!counts && (e.tag.find("intensities") != std::string::npos || e.local_name() == "counts")) {
      counts = &e;
    }
  }
  if (!theta) fail_read(path, 0, "no 2Theta positions found");
  if (!counts) fail_read(path, 0, "no intensities found");

  const std::vector<double> intensities = numbers_of(path, *counts);
  if (intensities.empty()) fail_read(path, 0, "the intensities are empty");

  const auto child = [&](size_t k) -> const XmlElement* {
    return k < theta->children.size() ? &doc.elements[static_cast<size_t>(theta->children[k])] : nullptr;
  };
  const XmlElement* first = child(0);
  if (first && first->local_name() == "listPositions") {
    const std::vector<double> angles = numbers_of(path, *first);
    if (angles.size() != intensities.size())
      fail_read(path, 0,
                "holds " + std::to_string(angles.size()) + " 2Theta positions but " +
                    std::to_string(intensities.size()) + " intensities");
    PointTable table(static_cast<Eigen::Index>(angles.size()), 2);
    for (size_t i = 0; i < angles.size(); ++i) {
      table(static_cast<Eigen::Index>(i), 0) = angles[i];
      table(static_cast<Eigen::Index>(i), 1) = intensities[i];
    }
    return table;
  }
  const XmlElement* second = child(1);
  if (!first || !second) fail_read(path, 0, "the 2Theta positions lack a start and an end");
  const auto start = parse_real(trim(first->text));
  const auto end = parse_real(trim(second->text));
  if (!start || !end) fail_read(path, 0, "the 2Theta start or end is not a number");
  return even_spread_table(*start, *end, intensities);
}

}  // namespace qx
