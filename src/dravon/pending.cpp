// Entry points whose implementation lands in the next steps.
#include <stdexcept>

#include "dravon/reflections.h"
#include "dravon/setting.h"
#include "dravon/similarity.h"
#include "dravon/structure.h"

namespace dravon {

HexagonalSetting transform_setting_R_to_H(const std::string&, const Cell&) {
  throw std::logic_error("transform_setting_R_to_H: not available yet");
}
ReflectionList gen_hkl(const Cell&, const std::string&, double, double) {
  throw std::logic_error("gen_hkl: not available yet");
}
ReflectionList gen_hkl(const Cell&, const SpaceGroup&, double, double) {
  throw std::logic_error("gen_hkl: not available yet");
}
Similarity simil_pow(const std::string&, const std::string&, double, double, double) {
  throw std::logic_error("simil_pow: not available yet");
}

}  // namespace dravon
