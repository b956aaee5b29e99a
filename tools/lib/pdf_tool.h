// A very small PDF writer: one A4 page with a bold title line and a few plain
// lines, PDF 1.4, standard fonts, no compression. Enough for the placeholder
// documents of the demo medium; the output is the same for the same input.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tools {

// title and lines are UTF-8; every character must exist in code page 1252
// (the page text uses the standard fonts' Windows encoding). nullopt with
// *error otherwise.
std::optional<std::string> MakePdf(std::string_view title, const std::vector<std::string>& lines,
                                   std::string* error);

}  // namespace tools
