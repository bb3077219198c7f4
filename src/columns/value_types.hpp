#pragma once
// The eight value types, their element types and the conversion of one
// element between any two of them.

#include <array>
#include <cstdint>
#include <cstring>
#include <string_view>
#include <type_traits>

#include <fmt/format.h>

#include "platform/utf8.hpp"

namespace keelo {

enum class DataType : std::uint8_t { f32, i32, f64, i64, date, string, boolean, usize };
inline constexpr std::size_t kDataTypeCount = 8;

// Seconds since 1970-01-01 00:00:00 UTC; a type of its own so that date
// columns never mix with i64 columns.
enum class Date : std::int64_t {};

// A string value: 256 bytes, the text padded with NUL bytes.
struct StringCell {
  static constexpr std::size_t kSize = 256;
  std::array<char, kSize> bytes{};

  // The text up to the first NUL (all 256 bytes when there is none).
  std::string_view text() const noexcept {
    const void* nul = std::memchr(bytes.data(), 0, kSize);
    std::size_t length = nul ? static_cast<std::size_t>(static_cast<const char*>(nul) - bytes.data()) : kSize;
    return {bytes.data(), length};
  }
  // A cell holding the text, cut after the last whole UTF-8 character that
  // fits in 256 bytes when it is longer, so that valid text stays valid.
  static StringCell fromText(std::string_view text) noexcept {
    StringCell cell;
    std::memcpy(cell.bytes.data(), text.data(), utf8CutLength(text, kSize));
    return cell;
  }
  friend bool operator==(const StringCell&, const StringCell&) = default;
};

template <DataType D> struct ElementOf;
template <> struct ElementOf<DataType::f32> { using type = float; };
template <> struct ElementOf<DataType::i32> { using type = std::int32_t; };
template <> struct ElementOf<DataType::f64> { using type = double; };
template <> struct ElementOf<DataType::i64> { using type = std::int64_t; };
template <> struct ElementOf<DataType::date> { using type = Date; };
template <> struct ElementOf<DataType::string> { using type = StringCell; };
template <> struct ElementOf<DataType::boolean> { using type = bool; };
template <> struct ElementOf<DataType::usize> { using type = std::uint64_t; };
template <DataType D> using Element = typename ElementOf<D>::type;

// The member name as the language and messages spell it ("f64", "bool" ...).
std::string_view dataTypeName(DataType type) noexcept;

}  // namespace keelo

// "{}" prints a DataType as the enumeration value: ".f64".
template <>
struct fmt::formatter<keelo::DataType> : fmt::formatter<std::string_view> {
  template <class Context>
  auto format(keelo::DataType type, Context& ctx) const {
    return fmt::format_to(ctx.out(), ".{}", keelo::dataTypeName(type));
  }
};
