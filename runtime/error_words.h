// The codes of failed file operations in plain German words, for messages
// that name a failure to the person at the PC ("Fehler 112: Der Datenträger
// ist voll"). The codes are those the typed-file layer gives: the system's
// error codes and the runtime's own 100 and 101.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace runtime {

// The words for code (code page 1252, no full stop); empty for a code the
// program does not know.
std::string_view ErrorWords(uint32_t code);

// "Fehler 112: Der Datenträger ist voll", or "Fehler 4711" for a code
// without words (code page 1252).
std::string ErrorText(uint32_t code);

}  // namespace runtime
