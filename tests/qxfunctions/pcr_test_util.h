// Helpers shared by the control-file tests: fixture text and temporary folders.
#pragma once

#include <unistd.h>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "qxfunctions/controlfile/pcr.h"

namespace pcr_test {

inline std::string fixture_path(const std::string& name) {
  return std::string(KALVENOR_FIXTURES) + "/pcr/" + name;
}

inline std::string read_text(const std::string& file) {
  std::ifstream in(file, std::ios::binary);
  std::ostringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

/// A model read from a fixture (fails the test when it does not read).
inline qx::PcrIO read_fixture(const std::string& name) {
  qx::PcrIO pcr(std::string(KALVENOR_FIXTURES) + "/pcr", std::filesystem::path(name).stem().string());
  if (!pcr.read_custom_pcr()) throw std::runtime_error("fixture does not read: " + name);
  return pcr;
}

/// A fresh temporary folder removed at the end of the test.
class TempDir {
 public:
  TempDir() {
    path_ = std::filesystem::temp_directory_path() /
            ("kalvenor_pcr_" + std::to_string(::getpid()) + "_" + std::to_string(counter()++));
    std::filesystem::create_directories(path_);
  }
  ~TempDir() {
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
  }
  const std::filesystem::path& path() const { return path_; }

 private:
  static int& counter() {
    static int n = 0;
    return n;
  }
  std::filesystem::path path_;
};

}  // namespace pcr_test
