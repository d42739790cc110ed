// The static description of a model type for the table mapper. C++ has no reflection, so each
// model publishes what the mapper needs:
//
//   static constexpr std::string_view TypeName   its simple name, also its table's name (must be
//                                                a plain identifier; checked at compile time);
//   using ModelBase = B;                         the nearest base model, or void;
//   static std::span<const Property<T>> Properties();
//                                                the properties T itself declares, in declaration
//                                                order, each with its kind, accessors and
//                                                ModelHelp (inherited ones come from ModelBase),
//                                                viewing a function-local static array;
//   default construction (or a static T Create()) gives a record with every default.
//
// Property<T> is made by Field<&T::member>(name, help) for a read-write data member, or by
// ReadOnly<&T::getter>(name, help) for a value that can be read but not written. The member's type
// fixes the kind: std::optional<std::string> (text, absent by default), double (64-bit floating
// point) or std::int64_t; any other type does not compile, and neither does a member that T does
// not declare itself.
//
// Mapping order (ForEachProperty): T's own properties first, then those of its bases, nearest
// base first.
// Threads: descriptions are immutable after their first use; any thread may read them.
#pragma once

#include <concepts>
#include <cstdint>
#include <optional>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <variant>

#include "storage/sqlite/model_help.h"

namespace creel {

enum class PropertyKind : std::uint8_t { Text, Double, Int64 };

// A property's value: absent-or-text, double or 64-bit integer (index follows PropertyKind).
using PropertyValue = std::variant<std::optional<std::string>, double, std::int64_t>;

namespace model_detail {

template <class V>
inline constexpr bool kIsPropertyType =
    std::is_same_v<V, std::optional<std::string>> || std::is_same_v<V, double> ||
    std::is_same_v<V, std::int64_t>;

template <class V>
inline constexpr PropertyKind kKindOf =
    std::is_same_v<V, std::optional<std::string>> ? PropertyKind::Text
    : std::is_same_v<V, double>                   ? PropertyKind::Double
                                                  : PropertyKind::Int64;

template <class P>
struct MemberPointer;
template <class V, class C>
struct MemberPointer<V C::*> {
  using Owner = C;
  using Value = V;
};

template <class P>
struct GetterPointer;
template <class V, class C>
struct GetterPointer<V (C::*)() const> {
  using Owner = C;
  using Value = std::remove_cvref_t<V>;
};
template <class V, class C>
struct GetterPointer<V (C::*)() const noexcept> {
  using Owner = C;
  using Value = std::remove_cvref_t<V>;
};

}  // namespace model_detail

template <class Owner>
class Property {
 public:
  using Getter = PropertyValue (*)(const Owner&);
  using Setter = void (*)(Owner&, PropertyValue&&);

  Property(std::string_view name, PropertyKind kind, ModelHelp help, Getter get, Setter set)
      : name_(name), kind_(kind), help_(std::move(help)), get_(get), set_(set) {}

  [[nodiscard]] std::string_view Name() const noexcept { return name_; }
  [[nodiscard]] PropertyKind Kind() const noexcept { return kind_; }
  [[nodiscard]] const ModelHelp& Help() const noexcept { return help_; }
  [[nodiscard]] bool CanWrite() const noexcept { return set_ != nullptr; }

  [[nodiscard]] PropertyValue Get(const Owner& record) const { return get_(record); }
  // The value must be of the property's kind.
  void Set(Owner& record, PropertyValue value) const {
    if (set_ == nullptr)
      throw std::logic_error("the property " + std::string(name_) + " is read-only");
    if (value.index() != static_cast<std::size_t>(kind_)) {
      throw std::invalid_argument("a value of another kind for the property " + std::string(name_));
    }
    set_(record, std::move(value));
  }

 private:
  std::string_view name_;
  PropertyKind kind_;
  ModelHelp help_;
  Getter get_;
  Setter set_;
};

// A read-write data member of the model that declares it.
template <auto Member>
requires std::is_member_object_pointer_v<decltype(Member)>
[[nodiscard]] auto Field(std::string_view name, ModelHelp help) {
  using Traits = model_detail::MemberPointer<decltype(Member)>;
  using Owner = typename Traits::Owner;
  using V = typename Traits::Value;
  static_assert(model_detail::kIsPropertyType<V>,
                "a model property is std::optional<std::string>, double or std::int64_t");
  return Property<Owner>(
      name, model_detail::kKindOf<V>, std::move(help),
      [](const Owner& record) { return PropertyValue(std::in_place_type<V>, record.*Member); },
      [](Owner& record, PropertyValue&& value) { record.*Member = std::get<V>(std::move(value)); });
}

// A value read through a const member function; it cannot be written.
template <auto Getter>
requires std::is_member_function_pointer_v<decltype(Getter)>
[[nodiscard]] auto ReadOnly(std::string_view name, ModelHelp help) {
  using Traits = model_detail::GetterPointer<decltype(Getter)>;
  using Owner = typename Traits::Owner;
  using V = typename Traits::Value;
  static_assert(model_detail::kIsPropertyType<V>,
                "a model property is std::optional<std::string>, double or std::int64_t");
  return Property<Owner>(
      name, model_detail::kKindOf<V>, std::move(help),
      [](const Owner& record) { return PropertyValue(std::in_place_type<V>, (record.*Getter)()); },
      nullptr);
}

// A name that can stand unquoted in a statement: a letter or "_", then letters, digits or "_".
[[nodiscard]] constexpr bool IsPlainIdentifier(std::string_view name) noexcept {
  if (name.empty()) return false;
  for (std::size_t k = 0; k < name.size(); ++k) {
    const char c = name[k];
    const bool letter = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_';
    const bool digit = c >= '0' && c <= '9';
    if (!(letter || (k > 0 && digit))) return false;
  }
  return true;
}

template <class T>
concept ModelType = std::is_class_v<T> && requires {
  { T::TypeName } -> std::convertible_to<std::string_view>;
  typename T::ModelBase;
  // A view of storage that outlives every call (a function-local static array): the mapper keeps
  // pointers to the descriptions while it builds a statement.
  { T::Properties() } -> std::same_as<std::span<const Property<T>>>;
} &&(std::is_void_v<typename T::ModelBase> ||
     std::is_base_of_v<typename T::ModelBase, T>)&&IsPlainIdentifier(T::TypeName);

// Calls f(property) for every property of T in mapping order.
template <ModelType T, class F>
void ForEachProperty(F&& f) {
  for (const Property<T>& property : T::Properties()) f(property);
  if constexpr (!std::is_void_v<typename T::ModelBase>) {
    ForEachProperty<typename T::ModelBase>(f);
  }
}

// A new record with every property at its default.
template <ModelType T>
[[nodiscard]] T CreateRecord() {
  if constexpr (requires {
                  { T::Create() } -> std::same_as<T>;
                }) {
    return T::Create();
  } else {
    static_assert(std::is_default_constructible_v<T>, "a model needs a default record");
    return T{};
  }
}

}  // namespace creel
