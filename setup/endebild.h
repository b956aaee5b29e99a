// The program end: left-over work files are removed, the closing screen is
// shown for two seconds, and the process ends with exit code 0.
#pragma once

#include <string_view>

#include "base/short_string.h"
#include "ui/ui.h"

namespace setup {

// Never returns.
[[noreturn]] void EndProgram(const base::ShortString<80>& caption);

class Tendebildfrm : public ui::Form {
 public:
  explicit Tendebildfrm(ui::Form* owner);

  ui::Label Label1{this, "Label1"};
  ui::Label Label2{this, "Label2"};
  ui::Timer Timer1{this, "Timer1"};
  ui::Label Label3{this, "Label3"};
  ui::Image Image1{this, "Image1"};
  ui::Image Image2{this, "Image2"};
  ui::Image Image3{this, "Image3"};
  ui::Label Label7{this, "Label7"};
  ui::Label Label9{this, "Label9"};

  void FormCreate(ui::Control& sender);
  void Timer1Timer(ui::Timer& sender);
};

// The maker shown on the closing screen (a fictional firm).
struct Maker {
  std::string_view name;     // CP1252
  std::string_view address;  // lines separated by CR LF
  std::string_view founded;
  std::string_view short_name;
};
const Maker& TheMaker();

}  // namespace setup
