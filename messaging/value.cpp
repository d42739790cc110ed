/*
 * Builds, reads, compares and describes the variant behind Value. The factories pick an
 * alternative by position, the accessors go through one checked Get, and GetKind turns that same
 * position into a Kind. A new kind must therefore take the same place in the variant, the
 * enumeration and the index numbers used here.
 */
#include "messaging/value.h"

#include <bit>
#include <stdexcept>
#include <utility>

namespace creel {

// Naming the index fixes the kind outright, with no implicit conversion between bool, integers and
// double to decide it.
Value Value::Text(std::string text) { return Value(Data(std::in_place_index<1>, std::move(text))); }
Value Value::Boolean(bool value) { return Value(Data(std::in_place_index<2>, value)); }
Value Value::Int32(std::int32_t value) { return Value(Data(std::in_place_index<3>, value)); }
Value Value::Int64(std::int64_t value) { return Value(Data(std::in_place_index<4>, value)); }
Value Value::Double(double value) { return Value(Data(std::in_place_index<5>, value)); }

namespace {

template <std::size_t I, class V>
const auto& Get(const V& data, Value::Kind wanted, Value::Kind actual) {
  if (data.index() != I) {
    throw std::logic_error("the value is " + std::string(KindName(actual)) + ", not " +
                           std::string(KindName(wanted)));
  }
  return std::get<I>(data);
}

}  // namespace

const std::string& Value::AsText() const { return Get<1>(data_, Kind::Text, GetKind()); }
bool Value::AsBoolean() const { return Get<2>(data_, Kind::Boolean, GetKind()); }
std::int32_t Value::AsInt32() const { return Get<3>(data_, Kind::Int32, GetKind()); }
std::int64_t Value::AsInt64() const { return Get<4>(data_, Kind::Int64, GetKind()); }
double Value::AsDouble() const { return Get<5>(data_, Kind::Double, GetKind()); }

bool operator==(const Value& a, const Value& b) noexcept {
  // Int32(5) and Int64(5) are unequal. Past this check, std::get<5> on b cannot throw out of this
  // noexcept function.
  if (a.data_.index() != b.data_.index()) return false;
  // Comparing bits tells 0.0 from -0.0, which the variant's own comparison would call equal.
  if (a.GetKind() == Value::Kind::Double) {
    return std::bit_cast<std::uint64_t>(std::get<5>(a.data_)) ==
           std::bit_cast<std::uint64_t>(std::get<5>(b.data_));
  }
  return a.data_ == b.data_;
}

std::string Value::Describe() const {
  switch (GetKind()) {
    case Kind::Empty:
      return "empty";
    case Kind::Text:
      return "text \"" + AsText() + "\"";
    case Kind::Boolean:
      return AsBoolean() ? "boolean true" : "boolean false";
    case Kind::Int32:
      return "int32 " + std::to_string(AsInt32());
    case Kind::Int64:
      return "int64 " + std::to_string(AsInt64());
    case Kind::Double:
      return "double " + std::to_string(AsDouble());
  }
  return "?";
}

std::string_view KindName(Value::Kind kind) noexcept {
  switch (kind) {
    case Value::Kind::Empty:
      return "empty";
    case Value::Kind::Text:
      return "text";
    case Value::Kind::Boolean:
      return "boolean";
    case Value::Kind::Int32:
      return "int32";
    case Value::Kind::Int64:
      return "int64";
    case Value::Kind::Double:
      return "double";
  }
  return "?";
}

}  // namespace creel
