// A temporary job folder for tests that run the engine programs.
#pragma once

#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <string>

namespace qxtest {

// Owns its directory from construction to destruction, so results have to be read while the object
// lives.
class JobFolder {
 public:
  JobFolder() {
    std::random_device rd;
    // The random number keeps the folders of tests running side by side apart.
    path_ = std::filesystem::temp_directory_path() / ("qxsuite_test_" + std::to_string(rd()));
    std::filesystem::create_directories(path_);
  }
  ~JobFolder() {
    // With an error code the removal reports failure without throwing, as a destructor should.
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
  }
  // A copy would delete the same directory a second time, under the other object's feet.
  JobFolder(const JobFolder&) = delete;
  JobFolder& operator=(const JobFolder&) = delete;

  const std::filesystem::path& path() const { return path_; }
  std::string file(const std::string& name) const { return (path_ / name).string(); }
  void copy_fixture(const std::string& fixture, const std::string& name) const {
    std::filesystem::copy_file(std::string(KALVENOR_FIXTURES) + "/" + fixture, path_ / name,
                               std::filesystem::copy_options::overwrite_existing);
  }
  void write(const std::string& name, const std::string& text) const { std::ofstream(path_ / name) << text; }
  std::string read(const std::string& name) const {
    // A file that cannot be opened reads as an empty string.
    std::ifstream in(path_ / name);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
  }
  bool exists(const std::string& name) const { return std::filesystem::exists(path_ / name); }

 private:
  std::filesystem::path path_;
};

}  // namespace qxtest
