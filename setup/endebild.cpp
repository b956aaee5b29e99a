/*
 * Ends the setup program. EndProgram closes the row file, deletes the row files and the work file
 * left on the data drive, shows the closing screen modally, then exits the process with code 0.
 * The constructor of Tendebildfrm lays out the screen's labels and pictures from the fixed maker
 * data and the bundled assets. FormCreate then maximizes the screen, or on a large screen gives it
 * a fixed centred size. Its timer closes it after two seconds, which ends ShowModal.
 */
#include "setup/endebild.h"

#include <memory>
#include <string>
#include <tuple>

#include "assets/assets.h"
#include "formats/installation_layout.h"
#include "formats/text_numbers.h"
#include "platform/directories.h"
#include "platform/errors.h"
#include "platform/process.h"
#include "runtime/global.h"
#include "runtime/rout.h"

namespace setup {

using runtime::G;

// A function-local static, so every caller gets the same instance.
const Maker& TheMaker() {
  static const Maker maker{
      "Kontobaum Software GmbH (fiktiv)",
      "Tannenweg 7\r\n00000 Beispielstadt\r\nTelefon 0000 123456\r\nTelefax 0000 123457\r\n"
      "info@example.org\r\nwww.example.org",
      "Seit 1987",
      "Kontobaum",
  };
  return maker;
}

namespace {

ui::Font Arial(int height, ui::Color color, bool bold = false) {
  return {.name = "Arial", .height = height, .bold = bold, .color = color};
}

// An asset that is not found, or fails to load, yields an empty picture rather than an error.
ui::Picture LoadPicture(std::string_view name) {
  ui::Picture pic;
  if (assets::Blob b = assets::Find(name)) (void)pic.Load(b.data, b.size, name);
  return pic;
}

// Every I/O result is discarded, so a locked or unreadable row file leaves no pending error behind
// and the loop goes on to the next number.
void DeleteLeftOverRowFiles() {
  for (int n = 1; n <= runtime::kMaxTables; ++n) {
    const std::string name = formats::RowFilePath(n);
    if (!platform::FileExists(name)) continue;
    G.TableFile.Assign(name);
    G.TableFile.Reset(runtime::kTableRowSize);
    platform::DiscardIoResult();
    runtime::CloseQuietly(G.TableFile);
    G.TableFile.Erase();
    platform::DiscardIoResult();
  }
}

}  // namespace

Tendebildfrm::Tendebildfrm(ui::Form* owner) : ui::Form("Tendebildfrm", "endebildfrm", owner) {
  SetClientSize(1152, 815);
  border_icons = ui::BorderIcons::None();
  border_style = ui::BorderStyle::Single;
  position = ui::Position::ScreenCenter;
  SetFont(Arial(11, ui::clWindowText));
  const Maker& maker = TheMaker();

  Label1.SetBounds(48, 248, 81, 32);
  Label1.auto_size = true;
  Label1.alignment = ui::Alignment::Center;
  Label1.layout = ui::Layout::Center;
  Label1.SetColor(ui::clNavy);
  Label1.SetFont(Arial(27, ui::clYellow));

  Label2.SetBounds(488, 368, 0, 0);
  Label2.auto_size = true;
  Label2.alignment = ui::Alignment::Center;
  Label2.SetColor(ui::clNavy);
  Label2.SetFont(Arial(15, ui::clYellow, true));
  Label2.SetCaption(maker.name);

  // The interval is in milliseconds; the first tick closes the form.
  Timer1.SetInterval(2000);
  Timer1.OnTimer = [this](ui::Timer& t) { Timer1Timer(t); };

  Label3.SetBounds(488, 392, 169, 145);
  Label3.auto_size = false;
  Label3.word_wrap = true;
  Label3.SetColor(ui::clNavy);
  Label3.SetFont(Arial(15, ui::clYellow));
  Label3.SetCaption(maker.address);

  Image1.SetBounds(424, 368, 33, 33);
  Image1.SetHint(maker.name);
  Image1.SetPicture(LoadPicture("emblem.ico"));

  Image2.SetBounds(88, 48, 561, 161);
  Image2.proportional = true;
  Image2.SetPicture(LoadPicture("ende_main.jpg"));

  // The small picture has no ground of its own: it stands on the screen's colour.
  Image3.SetBounds(648, 8, 128, 73);
  Image3.transparent = true;
  Image3.auto_size = true;
  Image3.SetPicture(LoadPicture("ende_small.bmp"));

  // The two white labels of the left column share their design.
  for (auto [label, top, text] :
       {std::tuple{&Label7, 320, maker.founded}, std::tuple{&Label9, 400, maker.short_name}}) {
    label->SetBounds(200, top, 130, 18);
    label->auto_size = false;
    label->alignment = ui::Alignment::Center;
    label->SetColor(ui::clNavy);
    label->SetFont(Arial(15, ui::clWhite, true));
    label->SetCaption(text);
  }

  // The handler is set before Created(), so that FormCreate runs for this form.
  OnCreate = [this](ui::Control& s) { FormCreate(s); };
  Created();
}

void Tendebildfrm::FormCreate(ui::Control& /*sender*/) {
  SetWindowState(ui::WindowState::Maximized);
  // Decided only once per run: a work area 1024 pixels wide gives 1, one 800 wide gives 0.
  if (G.LargeScreenUndecided != 0) {
    G.LargeScreen = ui::Screen().WorkArea().Width() > 800 ? 1 : 0;
    G.LargeScreenUndecided = 0;
  }
  if (G.LargeScreen != 0) {
    SetOuterSize(808, 580);
    SetWindowState(ui::WindowState::Normal);
    position = ui::Position::ScreenCenter;
    scaled = true;
  }
}

void Tendebildfrm::Timer1Timer(ui::Timer& /*sender*/) {
  Close();
}

void EndProgram(const base::ShortString<80>& caption) {
  G.TableFile.Close();
  // Puts the result of the close into IoStatus.
  runtime::StoreIoResult();

  DeleteLeftOverRowFiles();

  const std::string work_file = G.DataDrive + formats::kWorkFile;
  if (platform::FileExists(work_file)) {
    (void)platform::DeleteFile(work_file);
    platform::DiscardIoResult();
  }

  auto screen = std::make_unique<Tendebildfrm>(G.DialogOwner);
  screen->SetColor(ui::clNavy);
  screen->Label1.SetCaption(runtime::GetLabelText(texts::kLabelClosingScreen).view());
  screen->SetCaption(caption.view());
  screen->ShowModal();
  // Destroyed here, because ExitProcess does not return and the destructor would not run
  // otherwise.
  screen.reset();
  platform::ExitProcess(0);
}

}  // namespace setup
