// Exceptions thrown by the crystallographic library.
#pragma once

#include <stdexcept>
#include <string>

namespace dravon {

/// A space-group symbol, number or operation list that names no space group.
class UnknownSpaceGroupError : public std::invalid_argument {
 public:
  explicit UnknownSpaceGroupError(const std::string& symbol)
      : std::invalid_argument("Unknown space group: '" + symbol + "'"), symbol_(symbol) {}
  const std::string& symbol() const { return symbol_; }

 private:
  std::string symbol_;
};

/// A CIF file that cannot be read as a crystal structure.
class CifReadError : public std::runtime_error {
 public:
  CifReadError(const std::string& path, const std::string& reason)
      : std::runtime_error("Cannot read CIF file '" + path + "': " + reason), path_(path) {}
  const std::string& path() const { return path_; }

 private:
  std::string path_;
};

}  // namespace dravon
