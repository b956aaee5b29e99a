/*
 * Sets up each toolkit test, wraps a headless session whose transcript is captured in a string
 * stream, and parses transcript lines as strict JSON so tests can check them field by field. SetUp
 * resets the toolkit and the platform, installs FakePlatform with a virtual clock at 0, and
 * intercepts the process exit; TearDown resets both again and removes the backend. Both Headless
 * constructors build one Options value, and Events and Dump read the session's lines. ParseJson
 * checks the whole text as UTF-8 first, then parses one value by recursive descent in Parser, and
 * accepts only if nothing but blanks follows it.
 */
#include "tests/ui/fixture.h"

#include "platform/backend.h"
#include "platform/process.h"
#include "platform/state.h"
#include "platform/test_hooks.h"

namespace ui_test {

void ToolkitTest::SetUp() {
  ui::ResetState();
  platform::SetBackend(std::make_unique<FakePlatform>());
  platform::ResetState();
  platform::UseVirtualClock(0);
  platform::InterceptExit(true);
  ui::App().SetTitle("QUARTOL-Setup");
}

void ToolkitTest::TearDown() {
  platform::ResetState();
  ui::ResetState();
  platform::SetBackend(nullptr);
}

namespace {
// Only the script and the start ticks are set; every other option keeps its default, so console
// mode stays off.
ui::headless::Options WithScript(ui::automation::Script script, uint32_t start_ticks) {
  ui::headless::Options o;
  o.script = std::move(script);
  o.start_ticks = start_ticks;
  return o;
}
// A transcript stream the caller already chose is kept; only a null one is pointed at the
// fixture's stream.
ui::headless::Options Into(ui::headless::Options o, std::ostream* out) {
  if (o.transcript == nullptr) o.transcript = out;
  return o;
}
}  // namespace

Headless::Headless(ui::automation::Script script, uint32_t start_ticks)
    : Headless(WithScript(std::move(script), start_ticks)) {}

// The header declares transcript before session, so the stream is constructed before the session
// receives its address; swapping the two members would hand the session a stream that is not yet
// constructed.
Headless::Headless(ui::headless::Options options)
    : session(Into(std::move(options), &transcript)) {}

std::vector<std::string> Headless::Events(std::string_view ev) const {
  std::vector<std::string> out;
  // rfind at position 0 tests for a prefix, so a line matches only when "ev" is its first key with
  // no blank, e.g. Events("user") keeps lines starting {"ev":"user".
  const std::string needle = "{\"ev\":\"" + std::string(ev) + "\"";
  for (const auto& l : Lines())
    if (l.rfind(needle, 0) == 0) out.push_back(l);
  return out;
}

// Every line, including the last, ends with a newline; the result serves as a failure message.
std::string Headless::Dump() const {
  std::string s;
  for (const auto& l : Lines()) s += l + "\n";
  return s;
}

// ---- JSON ----------------------------------------------------------------------

const JsonValue* JsonValue::Get(std::string_view key) const {
  // A linear search that returns the first match when a key appears twice, and null when it is
  // missing.
  for (const auto& [k, v] : fields)
    if (k == key) return &v;
  return nullptr;
}

namespace {

// s is the whole text and i the cursor; Lit leaves i unchanged on a mismatch, but a failed String
// or Value may leave it partway.
struct Parser {
  std::string_view s;
  size_t i = 0;

  void Blank() {
    while (i < s.size() && (s[i] == ' ' || s[i] == '\t' || s[i] == '\n' || s[i] == '\r')) ++i;
  }
  bool Lit(std::string_view w) {
    if (s.substr(i, w.size()) != w) return false;
    i += w.size();
    return true;
  }
  static void PutUtf8(std::string& out, uint32_t cp) {
    if (cp < 0x80) {
      out += static_cast<char>(cp);
    } else if (cp < 0x800) {
      out += static_cast<char>(0xC0 | (cp >> 6));
      out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
      out += static_cast<char>(0xE0 | (cp >> 12));
      out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (cp & 0x3F));
    }
  }
  bool String(std::string& out) {
    if (!Lit("\"")) return false;
    while (i < s.size()) {
      const auto c = static_cast<unsigned char>(s[i]);
      if (c == '"') {
        ++i;
        return true;
      }
      // Tabs and newlines inside a string must be written as escapes.
      if (c < 0x20) return false;  // raw control characters are not allowed
      if (c == '\\') {
        if (++i >= s.size()) return false;
        const char e = s[i++];
        switch (e) {
          case '"':
            out += '"';
            break;
          case '\\':
            out += '\\';
            break;
          case '/':
            out += '/';
            break;
          case 'b':
            out += '\b';
            break;
          case 'f':
            out += '\f';
            break;
          case 'n':
            out += '\n';
            break;
          case 'r':
            out += '\r';
            break;
          case 't':
            out += '\t';
            break;
          case 'u': {
            // Exactly four hex digits must follow; fewer bytes left in the text fails.
            if (i + 4 > s.size()) return false;
            uint32_t cp = 0;
            for (int k = 0; k < 4; ++k) {
              const char h = s[i++];
              cp <<= 4;
              if (h >= '0' && h <= '9')
                cp |= static_cast<uint32_t>(h - '0');
              else if (h >= 'a' && h <= 'f')
                cp |= static_cast<uint32_t>(h - 'a' + 10);
              else if (h >= 'A' && h <= 'F')
                cp |= static_cast<uint32_t>(h - 'A' + 10);
              else
                return false;
            }
            PutUtf8(out, cp);
            break;
          }
          default:
            return false;
        }
        continue;
      }
      out += static_cast<char>(c);
      ++i;
    }
    // The text ended before the closing quote.
    return false;
  }
  bool Value(JsonValue& v) {
    Blank();
    if (i >= s.size()) return false;
    const char c = s[i];
    if (c == '{') {
      ++i;
      v.type = JsonValue::Type::Object;
      Blank();
      // An empty object; without this check a key would be demanded after "{".
      if (Lit("}")) return true;
      for (;;) {
        Blank();
        std::string key;
        if (!String(key)) return false;
        Blank();
        if (!Lit(":")) return false;
        JsonValue item;
        if (!Value(item)) return false;
        // Fields keep their order, and duplicate keys are stored rather than merged.
        v.fields.emplace_back(std::move(key), std::move(item));
        Blank();
        if (Lit("}")) return true;
        if (!Lit(",")) return false;
      }
    }
    if (c == '[') {
      ++i;
      v.type = JsonValue::Type::Array;
      Blank();
      if (Lit("]")) return true;
      for (;;) {
        JsonValue item;
        if (!Value(item)) return false;
        v.items.push_back(std::move(item));
        Blank();
        if (Lit("]")) return true;
        if (!Lit(",")) return false;
      }
    }
    if (c == '"') {
      v.type = JsonValue::Type::String;
      return String(v.str);
    }
    if (Lit("true")) {
      v.type = JsonValue::Type::Bool;
      v.b = true;
      return true;
    }
    if (Lit("false")) {
      v.type = JsonValue::Type::Bool;
      return true;
    }
    // null relies on v still having its default type Null, which holds because each caller passes
    // a fresh JsonValue.
    if (Lit("null")) return true;
    const size_t start = i;
    if (i < s.size() && s[i] == '-') ++i;
    if (i >= s.size() || s[i] < '0' || s[i] > '9') return false;
    // Rejects a leading zero followed by a digit, such as "01"; a lone "0" or "0.5" passes.
    if (s[i] == '0' && i + 1 < s.size() && s[i + 1] >= '0' && s[i + 1] <= '9') return false;
    // The scan accepts the number characters loosely and lets stod convert them, e.g. "-1.5e2"
    // gives -150.
    while (i < s.size() && ((s[i] >= '0' && s[i] <= '9') || s[i] == '.' || s[i] == 'e' ||
                            s[i] == 'E' || s[i] == '+' || s[i] == '-'))
      ++i;
    v.type = JsonValue::Type::Number;
    v.number = std::stod(std::string(s.substr(start, i - start)));
    return true;
  }
};

// Checks only the length that each lead byte announces and that the continuation bytes follow;
// e.g. C3 A4 passes, while a lone A4 or a C3 at the end fails.
bool ValidUtf8(std::string_view s) {
  size_t i = 0;
  while (i < s.size()) {
    const auto b = static_cast<unsigned char>(s[i]);
    size_t n = b < 0x80             ? 1
               : (b & 0xE0) == 0xC0 ? 2
               : (b & 0xF0) == 0xE0 ? 3
               : (b & 0xF8) == 0xF0 ? 4
                                    : 0;
    if (n == 0 || i + n > s.size()) return false;
    for (size_t k = 1; k < n; ++k)
      if ((static_cast<unsigned char>(s[i + k]) & 0xC0) != 0x80) return false;
    i += n;
  }
  return true;
}

}  // namespace

bool ParseJson(std::string_view text, JsonValue& out) {
  if (!ValidUtf8(text)) return false;
  Parser p{text};
  JsonValue v;
  if (!p.Value(v)) return false;
  p.Blank();
  // Anything but blanks after the first value, such as a second object, fails.
  if (p.i != text.size()) return false;
  // out is written only on success, so a failed parse leaves it untouched.
  out = std::move(v);
  return true;
}

}  // namespace ui_test
