// Entry points whose implementation lands in the next steps.
#include <stdexcept>

#include "dravon/reflections.h"
#include "dravon/setting.h"
#include "dravon/similarity.h"
#include "dravon/structure.h"

namespace dravon {

Similarity simil_pow(const std::string&, const std::string&, double, double, double) {
  throw std::logic_error("simil_pow: not available yet");
}

}  // namespace dravon
