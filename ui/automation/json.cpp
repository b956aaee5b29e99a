/*
 * Turns texts and values into JSON text for the transcript lines. Quote escapes a UTF-8 string,
 * QuoteCp first converts a CP1252 text to UTF-8 and then quotes it, and Array joins values that
 * are already JSON. Object appends each field to one growing string that starts with the opening
 * brace, so fields come out in call order and Done adds the closing brace. Nothing checks for
 * duplicate keys.
 */
#include "ui/automation/json.h"

#include <cstdio>

#include "base/cp1252.h"
#include "base/utf8.h"

namespace ui::automation::json {

std::string Quote(std::string_view utf8) {
  std::string out = "\"";
  size_t i = 0;
  while (i < utf8.size()) {
    const char c = utf8[i];
    const auto b = static_cast<unsigned char>(c);
    // A byte of 0x80 or more starts a multibyte sequence. A valid sequence is copied unchanged,
    // since DecodeUtf8 has moved i past it. An invalid one becomes the replacement character and
    // the scan moves on.
    if (b >= 0x80) {
      const size_t start = i;
      if (base::DecodeUtf8(utf8, i) == base::kInvalidCodePoint) {
        out += "\xEF\xBF\xBD";
        ++i;
      } else {
        out.append(utf8.substr(start, i - start));
      }
      continue;
    }
    switch (c) {
      case '"':
        out += "\\\"";
        break;
      case '\\':
        out += "\\\\";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\r':
        out += "\\r";
        break;
      case '\t':
        out += "\\t";
        break;
      case '\b':
        out += "\\b";
        break;
      case '\f':
        out += "\\f";
        break;
      default:
        if (b < 0x20 || b == 0x7F) {
          char buf[8];
          std::snprintf(buf, sizeof buf, "\\u%04x", b);
          out += buf;
        } else {
          out += c;
        }
    }
    ++i;
  }
  out += '"';
  return out;
}

std::string QuoteCp(std::string_view cp1252) {
  return Quote(base::ToUtf8(cp1252));
}

std::string Array(const std::vector<std::string>& values) {
  std::string out = "[";
  for (size_t i = 0; i < values.size(); ++i) {
    if (i > 0) out += ',';
    out += values[i];
  }
  return out + "]";
}

void Object::Key(std::string_view key) {
  // A size above 1 means a field already follows the opening brace, so a comma separates it from
  // the new one.
  if (text_.size() > 1) text_ += ',';
  text_ += Quote(key);
  text_ += ':';
}

Object& Object::Str(std::string_view key, std::string_view utf8) {
  Key(key);
  text_ += Quote(utf8);
  return *this;
}

Object& Object::Cp(std::string_view key, std::string_view cp1252) {
  Key(key);
  text_ += QuoteCp(cp1252);
  return *this;
}

Object& Object::Int(std::string_view key, int64_t value) {
  Key(key);
  text_ += std::to_string(value);
  return *this;
}

Object& Object::Bool(std::string_view key, bool value) {
  Key(key);
  text_ += value ? "true" : "false";
  return *this;
}

Object& Object::Null(std::string_view key) {
  Key(key);
  text_ += "null";
  return *this;
}

Object& Object::Raw(std::string_view key, std::string_view json) {
  Key(key);
  text_ += json;
  return *this;
}

}  // namespace ui::automation::json
