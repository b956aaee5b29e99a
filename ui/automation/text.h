// Small text helpers of the automation: how the program's CP1252 texts,
// colours and forms read in the transcript and in messages.
#pragma once

#include <string>
#include <string_view>

#include "ui/ui.h"

namespace ui::automation {

// A CP1252 text of the program as UTF-8.
std::string Utf8(std::string_view cp1252);

// A caption without its access-key marks: "S&chließen" -> "Schließen", "&&" -> "&".
std::string StripAccel(std::string_view cp1252);

// "#RRGGBB"
std::string HexColor(Color c);

// A word with its indefinite article: "a label", "an edit".
std::string WithArticle(std::string_view word);

// How a form is named in messages: Tinfofrm "Information  (32)".
std::string FormLabel(const Form& f);

}  // namespace ui::automation
