// quartol-mkpdf: writes a one-page placeholder PDF (title and text lines).
#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

#include "tools/lib/cli.h"
#include "tools/lib/file_io.h"
#include "tools/lib/pdf_tool.h"

namespace {

constexpr std::string_view kHelp =
    "usage: quartol-mkpdf --out FILE.pdf --title TITLE [--line TEXT]...\n"
    "\n"
    "Writes a valid one-page PDF 1.4 document with TITLE as its bold first line and\n"
    "document title, followed by the given lines. Texts are UTF-8 and must fit code\n"
    "page 1252. Exit codes: 0 written, 1 failed, 2 wrong usage.\n";

const tools::cli::Tool kTool("quartol-mkpdf", kHelp);

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string> args(argv + 1, argv + argc);
  std::string out;
  std::string title;
  // A separate flag, so that an explicitly empty title (--title "") is accepted while a missing
  // --title is refused.
  bool have_title = false;
  std::vector<std::string> lines;
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    if (a == "--help" || a == "-h") return kTool.Help();
    // Each argument must be an option with a value. A plain word is first checked for a following
    // value, then refused as unknown.
    if (i + 1 >= args.size()) return kTool.Usage("option '" + a + "' needs a value");
    if (a == "--out") {
      out = args[++i];
    } else if (a == "--title") {
      title = args[++i];
      have_title = true;
    } else if (a == "--line") {
      // Lines keep their command-line order. Giving --out or --title twice keeps the last one.
      lines.push_back(args[++i]);
    } else {
      return kTool.Usage("unknown option '" + a + "'");
    }
  }
  if (out.empty()) return kTool.Usage("missing --out");
  if (!have_title) return kTool.Usage("missing --title");
  std::string error;
  const std::optional<std::string> pdf = tools::MakePdf(title, lines, &error);
  // MakePdf returns nullopt and fills error when text lies outside CP1252. The file is written
  // only when a PDF exists, and both steps share error for Fail.
  if (!pdf || !tools::WriteFileAtomic(out, *pdf, &error)) {
    return kTool.Fail(error);
  }
  return 0;
}
