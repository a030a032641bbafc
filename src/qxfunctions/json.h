// A small JSON value with a reader and a writer; objects keep their key order.
#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

namespace qx {

/// Malformed JSON text, or a value of the wrong type asked for.
class JsonError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

class Json {
 public:
  using Array = std::vector<Json>;
  using Object = std::vector<std::pair<std::string, Json>>;  // insertion order kept
  enum class Type { Null, Bool, Int, Real, String, Array, Object };

  Json() = default;
  Json(std::nullptr_t) {}
  Json(bool v) : v_(v) {}
  template <class T>
  requires(std::is_integral_v<T> && !std::is_same_v<T, bool>) Json(T v) : v_(static_cast<std::int64_t>(v)) {}
  Json(double v) : v_(v) {}
  Json(const char* v) : v_(std::string(v)) {}
  Json(std::string v) : v_(std::move(v)) {}
  Json(std::string_view v) : v_(std::string(v)) {}
  Json(Array v) : v_(std::move(v)) {}
  Json(Object v) : v_(std::move(v)) {}

  static Json array() { return Json(Array{}); }
  static Json object() { return Json(Object{}); }

  Type type() const { return static_cast<Type>(v_.index()); }
  bool is_null() const { return type() == Type::Null; }
  bool is_bool() const { return type() == Type::Bool; }
  bool is_int() const { return type() == Type::Int; }
  bool is_number() const { return type() == Type::Int || type() == Type::Real; }
  bool is_string() const { return type() == Type::String; }
  bool is_array() const { return type() == Type::Array; }
  bool is_object() const { return type() == Type::Object; }

  /// Typed access; throws JsonError on a type mismatch.
  bool as_bool() const;
  std::int64_t as_int() const;
  double as_double() const;  // integers convert
  const std::string& as_string() const;
  const Array& as_array() const;
  Array& as_array();
  const Object& as_object() const;
  Object& as_object();

  /// Object member, or null when absent (const) / appended when absent (non-const).
  const Json* find(std::string_view key) const;
  const Json& at(std::string_view key) const;  // throws JsonError when absent
  Json& operator[](std::string_view key);
  bool contains(std::string_view key) const { return find(key) != nullptr; }
  /// Appends to an array (a null value becomes an empty array first).
  void push_back(Json v);
  std::size_t size() const;

  /// Parses a whole text; throws JsonError with the offset of the fault.
  static Json parse(std::string_view text);
  /// Compact text when indent < 0, else pretty-printed with that many blanks per level.
  /// Reals use the shortest round-trip form with ".0" for integral values, so they
  /// read back as reals; non-finite reals are written as null.
  std::string dump(int indent = -1) const;

  bool operator==(const Json&) const = default;

 private:
  void dump_to(std::string& out, int indent, int depth) const;
  std::variant<std::nullptr_t, bool, std::int64_t, double, std::string, Array, Object> v_{nullptr};
};

}  // namespace qx
