// How the automation describes forms: JSON for the transcript and the
// recording canvas that owner-drawn grid cells paint into.
#include "ui/automation/describe.h"

#include "ui/automation/json.h"
#include "ui/automation/text.h"

namespace ui::automation {

namespace {

std::string Pair(int a, int b) {
  return "[" + std::to_string(a) + "," + std::to_string(b) + "]";
}
// Writes the four values as a JSON array. Used for bounds (left, top, width, height) and for an
// image's draw rectangle.
std::string Quad(int a, int b, int c, int d) {
  return "[" + std::to_string(a) + "," + std::to_string(b) + "," + std::to_string(c) + "," +
         std::to_string(d) + "]";
}

// Builds a space-separated list of style words in a fixed order. For example bold with strike-out
// gives "bold strike", and a plain font gives an empty string.
std::string StyleOf(const Font& f) {
  std::string s;
  auto add = [&](const char* w) {
    if (!s.empty()) s += ' ';
    s += w;
  };
  if (f.bold) add("bold");
  if (f.italic) add("italic");
  if (f.strike_out) add("strike");
  return s;
}

// A canvas that records instead of painting. Positions and rectangles are ignored; only the fill
// colour, the text and the font in use at each write are kept in cell.
class RecordingCanvas : public Canvas {
 public:
  DrawnCell cell;
  // Takes brush_color at the moment of the fill, so a later fill in the same cell replaces an
  // earlier one.
  void FillRect(const Rect& /*r*/) override { cell.fill = brush_color; }
  void TextOut(int /*x*/, int /*y*/, std::string_view text) override { Write(text); }
  void TextRect(const Rect& /*r*/, int /*x*/, int /*y*/, std::string_view text) override {
    Write(text);
  }
  // An estimate: the headless screen has no fonts. Six tenths of the font
  // height per character gives 8 pixels for a 13-pixel fixed-pitch font.
  int TextWidth(std::string_view text) override {
    // (h*3+2)/5 rounds 0.6*h to the nearest whole number: h=13 gives (39+2)/5 = 8, and empty text
    // is 0 wide.
    return static_cast<int>(text.size()) * ((font.height * 3 + 2) / 5);
  }

 private:
  // Texts are appended in the order written. Colour and style are overwritten each time, so they
  // describe the last text only.
  void Write(std::string_view text) {
    cell.text += text;
    cell.color = font.color;
    cell.style = StyleOf(font);
  }
};

const char* ButtonKindName(ButtonKind k) {
  switch (k) {
    case ButtonKind::Custom:
      return "custom";
    case ButtonKind::OK:
      return "ok";
    case ButtonKind::Cancel:
      return "cancel";
    case ButtonKind::Yes:
      return "yes";
    case ButtonKind::No:
      return "no";
    case ButtonKind::Help:
      return "help";
    case ButtonKind::Close:
      return "close";
  }
  // Reached only for a value outside the listed enumerators, which is then shown as "custom".
  return "custom";
}

std::string Items(const std::vector<std::string>& items) {
  std::vector<std::string> v;
  // Items are CP1252 and are quoted through the CP1252-aware helper.
  for (const auto& i : items) v.push_back(json::QuoteCp(i));
  return json::Array(v);
}

std::string ColWidths(const StringGrid& g) {
  std::vector<std::string> v;
  for (int c = 0; c < g.col_count; ++c) v.push_back(std::to_string(g.ColWidth(c)));
  return json::Array(v);
}

}  // namespace

// Draws each row from DrawnRows, column by column, into a fresh RecordingCanvas, so no cell sees
// another cell's fill or text. cells[i] belongs to rows[i]. The grid is non-const because DrawCell
// takes it that way.
DrawnGrid DrawGrid(StringGrid& grid) {
  DrawnGrid out;
  out.rows = grid.DrawnRows();
  for (int r : out.rows) {
    std::vector<DrawnCell> row;
    for (int c = 0; c < grid.col_count; ++c) {
      RecordingCanvas canvas;
      grid.DrawCell(c, r, canvas);
      row.push_back(std::move(canvas.cell));
    }
    out.cells.push_back(std::move(row));
  }
  return out;
}

std::string FontJson(const Font& f) {
  return json::Object()
      .Cp("name", f.name)
      .Int("height", f.height)
      .Str("style", StyleOf(f))
      .Str("color", HexColor(f.color))
      .Done();
}

const char* BorderName(BorderStyle b) {
  switch (b) {
    case BorderStyle::None:
      return "none";
    case BorderStyle::Single:
      return "single";
    case BorderStyle::Sizeable:
      return "sizeable";
    case BorderStyle::Dialog:
      return "dialog";
  }
  return "single";
}

const char* StateName(WindowState s) {
  switch (s) {
    case WindowState::Normal:
      return "normal";
    case WindowState::Minimized:
      return "minimized";
    case WindowState::Maximized:
      return "maximized";
  }
  return "normal";
}

const char* CursorName(Cursor c) {
  switch (c) {
    case Cursor::Default:
      return "default";
    case Cursor::Arrow:
      return "arrow";
    case Cursor::HourGlass:
      return "hourglass";
  }
  return "default";
}

std::string ControlJson(const Control& c) {
  json::Object o;
  o.Str("name", c.Name()).Str("kind", c.Kind());
  // Images, progress bars and grids get no "text" field; every other control reports its text.
  const bool texty = dynamic_cast<const Image*>(&c) == nullptr &&
                     dynamic_cast<const ProgressBar*>(&c) == nullptr &&
                     dynamic_cast<const StringGrid*>(&c) == nullptr;
  if (texty) o.Cp("text", c.Text());
  o.Bool("visible", c.Visible()).Bool("enabled", c.Enabled());
  o.Raw("bounds", Quad(c.Left(), c.Top(), c.Width(), c.Height()));
  // Only the first branch whose cast succeeds adds its fields. A control of none of these kinds
  // falls to the last branch and is reported with a font and perhaps a colour.
  if (const auto* b = dynamic_cast<const Button*>(&c)) {
    o.Str("button", ButtonKindName(b->button_kind()));
    if (b->is_default) o.Bool("default", true);
    if (b->cancel) o.Bool("cancel", true);
  } else if (const auto* e = dynamic_cast<const Edit*>(&c)) {
    if (e->upper_case) o.Bool("upper_case", true);
    // A max_length of 0 or less is left out of the JSON.
    if (e->max_length > 0) o.Int("max_length", e->max_length);
    o.Raw("font", FontJson(c.GetFont()));
  } else if (const auto* g = dynamic_cast<const RadioGroup*>(&c)) {
    o.Raw("items", Items(g->Items())).Int("index", g->ItemIndex());
  } else if (const auto* p = dynamic_cast<const ProgressBar*>(&c)) {
    o.Int("min", p->Min()).Int("max", p->Max()).Int("position", p->Position());
  } else if (const auto* i = dynamic_cast<const Image*>(&c)) {
    const Picture& pic = i->GetPicture();
    o.Str("picture", pic.source);
    // Size and drawing rectangle are written only when the picture has a positive width; a source
    // alone is still reported.
    if (pic.width > 0) {
      const Rect d = i->DrawRect();
      o.Raw("size", Pair(pic.width, pic.height));
      o.Raw("draw", Quad(d.left, d.top, d.Width(), d.Height()));
    }
  } else if (const auto* grid = dynamic_cast<const StringGrid*>(&c)) {
    o.Int("rows", grid->row_count).Int("cols", grid->col_count);
    o.Int("fixed_rows", grid->fixed_rows).Int("row", grid->Row()).Int("top_row", grid->TopRow());
    o.Int("visible_rows", grid->VisibleRowCount());
    o.Raw("col_widths", ColWidths(*grid));
    o.Bool("grid_lines", grid->grid_lines).Bool("row_select", grid->row_select);
    o.Raw("font", FontJson(c.GetFont())).Str("color", HexColor(c.GetColor()));
  } else {  // labels and static texts
    o.Raw("font", FontJson(c.GetFont()));
    const auto* l = dynamic_cast<const Label*>(&c);
    // A transparent Label has no colour of its own and leaves out "color". Any non-Label control
    // in this branch always reports it.
    if (l == nullptr || !l->transparent) o.Str("color", HexColor(c.GetColor()));
  }
  if (!c.Hint().empty()) o.Cp("hint", c.Hint());
  return o.Done();
}

// Only visible controls are listed, in the order f.Controls() gives them.
std::string FormControlsJson(const Form& f) {
  std::vector<std::string> v;
  for (const Control* c : f.Controls())
    if (c->Visible()) v.push_back(ControlJson(*c));
  return json::Array(v);
}

// Each property applies only to certain kinds of control. For any other kind the result is an
// empty string, meaning not reported: Position asked of an Edit gives "".
std::string PropertyJson(const Control& c, Property p) {
  const auto* form = dynamic_cast<const Form*>(&c);
  const auto* bar = dynamic_cast<const ProgressBar*>(&c);
  const auto* group = dynamic_cast<const RadioGroup*>(&c);
  const auto* image = dynamic_cast<const Image*>(&c);
  const auto* grid = dynamic_cast<const StringGrid*>(&c);
  switch (p) {
    case Property::Text:
      return json::QuoteCp(c.Text());
    case Property::Visible:
      // JSON literals written directly, without quotes.
      return c.Visible() ? "true" : "false";
    case Property::Enabled:
      return c.Enabled() ? "true" : "false";
    case Property::Bounds:
      return Quad(c.Left(), c.Top(), c.Width(), c.Height());
    case Property::Font:
      return FontJson(c.GetFont());
    case Property::Color:
      // The colour is quoted here because HexColor gives plain text, while FontJson already
      // returns a complete JSON value.
      return json::Quote(HexColor(c.GetColor()));
    case Property::State:
      return form != nullptr ? json::Quote(StateName(form->GetWindowState())) : "";
    case Property::Client:
      return form != nullptr ? Pair(form->ClientWidth(), form->ClientHeight()) : "";
    case Property::Position:
      return bar != nullptr ? std::to_string(bar->Position()) : "";
    case Property::Range:
      return bar != nullptr ? Pair(bar->Min(), bar->Max()) : "";
    case Property::Index:
      return group != nullptr ? std::to_string(group->ItemIndex()) : "";
    case Property::Items:
      return group != nullptr ? Items(group->Items()) : "";
    case Property::Picture:
      return image != nullptr ? json::Quote(image->GetPicture().source) : "";
    case Property::Row:
      return grid != nullptr ? std::to_string(grid->Row()) : "";
    case Property::TopRow:
      return grid != nullptr ? std::to_string(grid->TopRow()) : "";
    case Property::ColWidths:
      return grid != nullptr ? ColWidths(*grid) : "";
    case Property::Cells:
      return {};  // cells are reported as the grid is drawn
    case Property::Selection:
      return {};  // the windows show it; where the caret stands is no event
  }
  return {};
}

}  // namespace ui::automation
