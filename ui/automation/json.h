// Building the JSON Lines of the transcript: one object a line, UTF-8.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace ui::automation::json {

// A JSON string literal of a UTF-8 text: quotes, backslashes and control
// characters escaped; bytes that are not valid UTF-8 become U+FFFD.
std::string Quote(std::string_view utf8);
// The same for a CP1252 text of the program.
std::string QuoteCp(std::string_view cp1252);
// An array of already formed JSON values.
std::string Array(const std::vector<std::string>& values);

// An object built field by field, in the order written.
class Object {
 public:
  Object& Str(std::string_view key, std::string_view utf8);
  Object& Cp(std::string_view key, std::string_view cp1252);
  Object& Int(std::string_view key, int64_t value);
  Object& Bool(std::string_view key, bool value);
  Object& Null(std::string_view key);
  Object& Raw(std::string_view key, std::string_view json);  // an already formed value
  std::string Done() const { return text_ + "}"; }

 private:
  void Key(std::string_view key);
  std::string text_ = "{";
};

}  // namespace ui::automation::json
