// Value: the dynamically typed content of a message. It is empty, a text (UTF-8), a boolean, a
// 32-bit or 64-bit signed integer, or a double. The link only ever sends texts; the other kinds
// are the primitive values the payload codec also reads and writes.
//
//   creel::Value none;                      // empty
//   creel::Value text = Value::Text("abc");
//   text.IsText(); text.AsText();           // "abc"
//
// An empty text is a text, not an empty value. The As... accessors throw std::logic_error when
// the value holds another kind. Values compare equal when they hold the same kind and the same
// content (doubles by their bits, so a NaN equals the same NaN).
// Ownership: a plain value type; it owns its text. Threads: no locking; one thread at a time may
// change a value, any number may read one that no one changes.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <variant>

namespace creel {

class Value {
 public:
  enum class Kind : std::uint8_t { Empty, Text, Boolean, Int32, Int64, Double };

  Value() = default;  // empty

  [[nodiscard]] static Value Text(std::string text);
  [[nodiscard]] static Value Boolean(bool value);
  [[nodiscard]] static Value Int32(std::int32_t value);
  [[nodiscard]] static Value Int64(std::int64_t value);
  [[nodiscard]] static Value Double(double value);

  [[nodiscard]] Kind GetKind() const noexcept { return static_cast<Kind>(data_.index()); }
  [[nodiscard]] bool IsEmpty() const noexcept { return GetKind() == Kind::Empty; }
  [[nodiscard]] bool IsText() const noexcept { return GetKind() == Kind::Text; }

  [[nodiscard]] const std::string& AsText() const;
  [[nodiscard]] bool AsBoolean() const;
  [[nodiscard]] std::int32_t AsInt32() const;
  [[nodiscard]] std::int64_t AsInt64() const;
  [[nodiscard]] double AsDouble() const;

  friend bool operator==(const Value& a, const Value& b) noexcept;

  // A short readable form for test output and diagnostics: empty, "text \"abc\"", "int32 5", ...
  [[nodiscard]] std::string Describe() const;

 private:
  // Alternatives in the order of Kind.
  using Data = std::variant<std::monostate, std::string, bool, std::int32_t, std::int64_t, double>;
  explicit Value(Data data) : data_(std::move(data)) {}

  Data data_;
};

// The name of a kind: "empty", "text", "boolean", "int32", "int64", "double".
[[nodiscard]] std::string_view KindName(Value::Kind kind) noexcept;

}  // namespace creel
