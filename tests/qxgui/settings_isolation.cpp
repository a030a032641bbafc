// Every test of this program keeps away from the user's own application settings (a stored cluster
// backend, for one): Qt's standard paths point at a test location before any test runs.
#include <QStandardPaths>

namespace {

[[maybe_unused]] const bool kTestPaths = [] {
  QStandardPaths::setTestModeEnabled(true);
  return true;
}();

}  // namespace
