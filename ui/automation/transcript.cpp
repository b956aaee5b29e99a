// The transcript writer: what the model reports, as JSON Lines.
#include "ui/automation/transcript.h"

#include <algorithm>
#include <utility>

#include "platform/process.h"
#include "ui/automation/describe.h"
#include "ui/automation/text.h"

namespace ui::automation {

namespace {

// Whether a grid pointer still belongs to a live form (grids die before
// the backend hears of their form's end, so the pointer is only compared).
Form* LiveOwner(const StringGrid* grid) {
  // Scans every form's control list for the pointer. A grid whose form is gone yields nullptr, so
  // Paint can drop it without ever dereferencing it.
  for (Form* f : Screen().Forms()) {
    const auto& cs = f->Controls();
    if (std::find(cs.begin(), cs.end(), grid) != cs.end()) return f;
  }
  return nullptr;
}

}  // namespace

// ---- MessageBoxForm --------------------------------------------------------------

MessageBoxForm::MessageBoxForm(std::string_view caption, std::string_view message)
    : Form("MessageBox", "MessageBox") {
  border_style = BorderStyle::Dialog;
  border_icons = BorderIcons{true, false, false};
  position = Position::ScreenCenter;
  // The width grows about 6 pixels per message character. For example, 20 characters give 20*6+60
  // = 180, 100 characters give 660 and are clamped to 640, and an empty message gives 60, raised
  // to 160.
  const int width = std::clamp(static_cast<int>(message.size()) * 6 + 60, 160, 640);
  SetClientSize(width, 96);
  SetCaption(caption);
  text.SetBounds(16, 16, width - 32, 28);
  text.SetText(message);
  // Centres the 75-pixel button: with width 180 it sits at (180-75)/2 = 52.
  ok.SetBounds((width - 75) / 2, 56, 75, 25);
  ok.cancel = true;
}

// ---- Transcript ------------------------------------------------------------------

LineSink FileSink(std::FILE* file) {
  return [file](std::string_view line) {
    // A null stream is resolved on each call, so FileSink(nullptr) writes to standard output.
    std::FILE* f = file != nullptr ? file : stdout;
    std::fwrite(line.data(), 1, line.size(), f);
    std::fputc('\n', f);
    std::fflush(f);
  };
}

Transcript::Transcript(LineSink out, uint32_t start_ticks)
    : out_(out ? std::move(out) : FileSink(nullptr)), start_(start_ticks) {}

void Transcript::Emit(json::Object& o) {
  if (exited_) return;
  // "t" is the tick count relative to the construction's start_ticks. Each line is kept in lines_
  // before it reaches the sink, so Lines() holds everything written so far.
  o.Int("t", platform::GetTickCount() - start_);
  lines_.push_back(o.Done());
  out_(lines_.back());
}

bool Transcript::IsReported(const Form& f) const {
  return std::find(reported_.begin(), reported_.end(), &f) != reported_.end();
}

void Transcript::MarkDirty(StringGrid& grid) {
  // Each grid is queued at most once, so many changes within one round give a single grid line at
  // the next Paint.
  if (std::find(dirty_.begin(), dirty_.end(), &grid) == dirty_.end()) dirty_.push_back(&grid);
}

void Transcript::FormDestroyed(Form& form) {
  // Purging both lists keeps Paint and FormHidden away from a dead form. No close line is written
  // here.
  pending_.erase(std::remove(pending_.begin(), pending_.end(), &form), pending_.end());
  reported_.erase(std::remove(reported_.begin(), reported_.end(), &form), reported_.end());
}

void Transcript::FormShown(Form& form) {
  // Only queues the form: its show line waits for Paint, Exit or FormHidden.
  pending_.push_back(&form);
}

void Transcript::FormHidden(Form& form) {
  // A form that goes before it was painted was still there for a moment.
  if (std::find(pending_.begin(), pending_.end(), &form) != pending_.end()) {
    pending_.erase(std::remove(pending_.begin(), pending_.end(), &form), pending_.end());
    // ReportShow puts the form into reported_, so the close line below still follows its show
    // line.
    ReportShow(form, true);
  }
  if (!IsReported(form)) return;
  reported_.erase(std::remove(reported_.begin(), reported_.end(), &form), reported_.end());
  json::Object o;
  o.Str("ev", "close").Str("form", form.ClassName()).Str("name", form.Name());
  o.Int("result", form.ModalResult());
  Emit(o);
}

bool Transcript::Changed(Control& control, Property prop) {
  if (exited_) return false;
  Form* form = control.OwnerForm();
  if (form == nullptr) return false;
  auto* grid = dynamic_cast<StringGrid*>(&control);
  if (grid != nullptr) MarkDirty(*grid);
  // Cell edits only mark the grid dirty, and their content arrives in grid lines at Paint. Changes
  // on forms not yet reported are dropped, because the later show line carries the state.
  if (!IsReported(*form) || prop == Property::Cells) return false;
  // Changes to hidden controls are skipped, except visibility itself; the form's own changes
  // always pass.
  if (&control != form && !control.Visible() && prop != Property::Visible) return false;
  const std::string value = PropertyJson(control, prop);
  // An empty value from PropertyJson means the property is not reported, and nothing is written.
  if (value.empty()) return false;
  json::Object o;
  o.Str("ev", "change").Str("form", form->ClassName());
  if (&control == form) {
    // The form's Text property is reported as its "caption".
    o.Str("prop", prop == Property::Text ? "caption" : PropertyName(prop));
  } else {
    o.Str("control", control.Name()).Str("prop", PropertyName(prop));
  }
  o.Raw("value", value);
  // A control that appears is described whole: its texts were not reported.
  if (&control != form && prop == Property::Visible && control.Visible()) {
    o.Raw("control_state", ControlJson(control));
  }
  Emit(o);
  return true;
}

void Transcript::FocusChanged(Form& form, Control* control) {
  if (exited_ || !IsReported(form)) return;
  json::Object o;
  o.Str("ev", "focus").Str("form", form.ClassName());
  if (control != nullptr) {
    o.Str("control", control->Name());
  } else {
    o.Null("control");
  }
  Emit(o);
}

void Transcript::CursorChanged(Cursor cursor) {
  // Cursor, tone and port lines do not depend on any form being reported; after the exit, Emit
  // drops them.
  json::Object o;
  o.Str("ev", "cursor").Str("cursor", CursorName(cursor));
  Emit(o);
}

void Transcript::GridInvalidated(StringGrid& grid) {
  MarkDirty(grid);
}

void Transcript::Tone(uint32_t freq, uint32_t ms) {
  json::Object o;
  o.Str("ev", "tone").Int("freq", freq).Int("ms", ms);
  Emit(o);
}

void Transcript::Port(uint16_t port, uint8_t value) {
  json::Object o;
  o.Str("ev", "port").Int("port", port).Int("value", value);
  Emit(o);
}

void Transcript::Exit(uint32_t code) {
  if (exited_) return;
  // Forms still waiting get a show line without grids before the exit line. exited_ is set only
  // after that, so these lines still pass Emit's check.
  for (Form* f : std::vector<Form*>(pending_)) ReportShow(*f, false);
  pending_.clear();
  json::Object o;
  o.Str("ev", "exit").Int("code", code);
  Emit(o);
  exited_ = true;
}

void Transcript::ReportShow(Form& form, bool with_grids) {
  if (exited_) return;
  // The form is registered before anything is written, including message boxes, so hiding one
  // later produces a close line.
  reported_.push_back(&form);
  json::Object o;
  // A message box gets a short "message" line with only its caption and text, and no geometry or
  // controls.
  if (auto* box = dynamic_cast<MessageBoxForm*>(&form)) {
    o.Str("ev", "message").Str("form", form.ClassName());
    o.Cp("caption", form.Caption()).Cp("text", box->text.Text());
    Emit(o);
    return;
  }
  o.Str("ev", "show").Str("form", form.ClassName()).Str("name", form.Name());
  o.Cp("caption", form.Caption()).Bool("modal", form.IsModal());
  o.Raw("client",
        "[" + std::to_string(form.ClientWidth()) + "," + std::to_string(form.ClientHeight()) + "]");
  o.Raw("outer", "[" + std::to_string(form.Width()) + "," + std::to_string(form.Height()) + "]");
  o.Raw("pos", "[" + std::to_string(form.Left()) + "," + std::to_string(form.Top()) + "]");
  o.Str("state", StateName(form.GetWindowState())).Str("border", BorderName(form.border_style));
  o.Str("color", HexColor(form.GetColor())).Raw("font", FontJson(form.GetFont()));
  o.Raw("controls", FormControlsJson(form));
  if (form.ActiveControl() != nullptr) {
    o.Str("focus", form.ActiveControl()->Name());
  } else {
    o.Null("focus");
  }
  Emit(o);
  // Only Exit passes false, and there the grids are left out.
  if (!with_grids) return;
  for (Control* c : form.Controls()) {
    auto* grid = dynamic_cast<StringGrid*>(c);
    if (grid == nullptr || !grid->Visible()) continue;
    // The grid is written whole here, so it is taken out of dirty_ and the Paint loop does not
    // write it twice.
    dirty_.erase(std::remove(dirty_.begin(), dirty_.end(), grid), dirty_.end());
    ReportGrid(form, *grid);
  }
}

void Transcript::ReportGrid(Form& form, StringGrid& grid) {
  // Builds one array per drawn row. "rows" lists the row indices, and "cells", "fill", "color" and
  // "style" run parallel to it. An unset fill or colour is written as null.
  const DrawnGrid d = DrawGrid(grid);
  std::vector<std::string> rows, cells, fills, colors, styles;
  for (int r : d.rows) rows.push_back(std::to_string(r));
  for (const auto& row : d.cells) {
    std::vector<std::string> t, f, c, s;
    for (const DrawnCell& cell : row) {
      t.push_back(json::QuoteCp(cell.text));
      f.push_back(cell.fill ? json::Quote(HexColor(*cell.fill)) : "null");
      c.push_back(cell.color ? json::Quote(HexColor(*cell.color)) : "null");
      s.push_back(json::Quote(cell.style));
    }
    cells.push_back(json::Array(t));
    fills.push_back(json::Array(f));
    colors.push_back(json::Array(c));
    styles.push_back(json::Array(s));
  }
  json::Object o;
  o.Str("ev", "grid").Str("form", form.ClassName()).Str("control", grid.Name());
  o.Int("row", grid.Row()).Int("top_row", grid.TopRow());
  o.Raw("rows", json::Array(rows)).Raw("cells", json::Array(cells));
  o.Raw("fill", json::Array(fills)).Raw("color", json::Array(colors));
  o.Raw("style", json::Array(styles));
  Emit(o);
}

void Transcript::Paint() {
  // Forms are handled first: their grids are written with them and leave dirty_, so the second
  // loop only sees grids changed on forms already on screen.
  while (!pending_.empty()) {
    Form* f = pending_.front();
    pending_.erase(pending_.begin());
    ReportShow(*f, true);
  }
  while (!dirty_.empty()) {
    StringGrid* grid = dirty_.front();
    dirty_.erase(dirty_.begin());
    // The queued pointer may outlive its grid. LiveOwner only compares it, so the grid is
    // dereferenced only once a live owner has been found.
    Form* owner = LiveOwner(grid);
    if (owner != nullptr && IsReported(*owner) && grid->Visible()) ReportGrid(*owner, *grid);
  }
}

}  // namespace ui::automation
