// Length-prefixed single-byte strings (code page 1252) with a fixed capacity.
//
// A ShortString<N> holds at most N characters; assigning a longer text keeps
// its first N characters. Comparison is byte by byte on the unsigned character
// codes over the common length, a proper prefix being the smaller. On disk a
// short string of capacity N takes N + 1 bytes: the length byte, then the
// characters; bytes behind the length carry no meaning.
#pragma once

#include <algorithm>
#include <array>
#include <compare>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace base {

// Byte-wise comparison of two CP1252 texts with a proper prefix the smaller.
inline std::strong_ordering CompareBytes(std::string_view a, std::string_view b) {
  const size_t n = std::min(a.size(), b.size());
  for (size_t i = 0; i < n; ++i) {
    const auto ca = static_cast<unsigned char>(a[i]);
    const auto cb = static_cast<unsigned char>(b[i]);
    if (ca != cb) return ca <=> cb;
  }
  return a.size() <=> b.size();
}

template <size_t N>
class ShortString {
  static_assert(N >= 1 && N <= 255, "a short string holds 1 to 255 characters");

 public:
  static constexpr size_t kCapacity = N;
  static constexpr size_t kStoredSize = N + 1;

  constexpr ShortString() = default;
  constexpr ShortString(std::string_view s) { assign(s); }  // NOLINT: implicit like the language's
  constexpr ShortString(const char* s) : ShortString(std::string_view(s)) {}         // NOLINT
  constexpr ShortString(const std::string& s) : ShortString(std::string_view(s)) {}  // NOLINT
  template <size_t M>
  constexpr ShortString(const ShortString<M>& o) : ShortString(o.view()) {}  // NOLINT

  constexpr ShortString& operator=(std::string_view s) {
    assign(s);
    return *this;
  }
  constexpr ShortString& operator=(const char* s) { return *this = std::string_view(s); }
  ShortString& operator=(const std::string& s) { return *this = std::string_view(s); }
  template <size_t M>
  constexpr ShortString& operator=(const ShortString<M>& o) {
    assign(o.view());
    return *this;
  }

  constexpr void assign(std::string_view s) {
    len_ = static_cast<uint8_t>(std::min(s.size(), N));
    for (size_t i = 0; i < len_; ++i) chars_[i] = s[i];
  }
  constexpr void clear() { len_ = 0; }

  constexpr size_t size() const { return len_; }
  constexpr size_t length() const { return len_; }
  constexpr bool empty() const { return len_ == 0; }
  constexpr std::string_view view() const { return {chars_.data(), len_}; }
  std::string str() const { return std::string(view()); }
  constexpr operator std::string_view() const { return view(); }  // NOLINT
  constexpr char operator[](size_t i) const { return chars_[i]; }

  // Appends as much of s as fits.
  constexpr ShortString& operator+=(std::string_view s) {
    const size_t take = std::min(s.size(), N - len_);
    for (size_t i = 0; i < take; ++i) chars_[len_ + i] = s[i];
    len_ = static_cast<uint8_t>(len_ + take);
    return *this;
  }

  // Stored form: length byte followed by N character bytes.
  void store(uint8_t* out) const {
    out[0] = len_;
    std::copy(chars_.begin(), chars_.end(), out + 1);
  }
  // Reads the stored form; a length byte above N is cut to N.
  void load(const uint8_t* in) {
    len_ = static_cast<uint8_t>(std::min<size_t>(in[0], N));
    std::copy(in + 1, in + 1 + N, chars_.begin());
  }

  template <size_t M>
  friend constexpr bool operator==(const ShortString& a, const ShortString<M>& b) {
    return a.view() == b.view();
  }
  friend constexpr bool operator==(const ShortString& a, std::string_view b) {
    return a.view() == b;
  }
  template <size_t M>
  friend std::strong_ordering operator<=>(const ShortString& a, const ShortString<M>& b) {
    return CompareBytes(a.view(), b.view());
  }
  friend std::strong_ordering operator<=>(const ShortString& a, std::string_view b) {
    return CompareBytes(a.view(), b);
  }

 private:
  uint8_t len_ = 0;
  std::array<char, N> chars_{};
};

// Concatenation yields a plain CP1252 text; assigning it to a ShortString cuts it.
template <size_t N>
std::string operator+(const ShortString<N>& a, std::string_view b) {
  std::string r(a.view());
  r += b;
  return r;
}
template <size_t N>
std::string operator+(std::string_view a, const ShortString<N>& b) {
  std::string r(a);
  r += b.view();
  return r;
}
template <size_t N, size_t M>
std::string operator+(const ShortString<N>& a, const ShortString<M>& b) {
  return a + b.view();
}

// The first n bytes of a text (all of it when shorter).
inline std::string_view Cut(std::string_view s, size_t n) {
  return s.substr(0, std::min(n, s.size()));
}

}  // namespace base
