// A small retained-mode form toolkit.
//
// A form is a class derived from ui::Form whose members are its controls,
// named as the program names them (k_ok, Label5, Edit1, ...), and whose
// member functions are its handlers. Its constructor sets the design values
// the way a form file would. Properties change through setters so that the
// backend sees every change a person would see (the headless backend writes
// it to the transcript, the Win32 backend updates the window).
//
// All texts are CP1252 bytes.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace ui {

class Form;
class Control;
class Backend;

struct Color {
  uint8_t r = 0, g = 0, b = 0;
  friend bool operator==(const Color&, const Color&) = default;
};
inline constexpr Color clBlack{0, 0, 0};
inline constexpr Color clWhite{255, 255, 255};
inline constexpr Color clRed{255, 0, 0};
inline constexpr Color clNavy{0, 0, 128};
inline constexpr Color clYellow{255, 255, 0};
inline constexpr Color clBtnFace{212, 208, 200};
inline constexpr Color clWindow{255, 255, 255};
inline constexpr Color clWindowText{0, 0, 0};
inline constexpr Color clSilver{192, 192, 192};
inline constexpr Color clGray{128, 128, 128};
inline constexpr Color clMaroon{128, 0, 0};
inline constexpr Color clGreen{0, 128, 0};
inline constexpr Color clHighlight{0, 0, 128};  // selected cells
inline constexpr Color clHighlightText{255, 255, 255};

struct Font {
  std::string name = "MS Sans Serif";
  int height = 11;  // pixels
  bool bold = false;
  bool italic = false;
  bool strike_out = false;
  Color color = clWindowText;
  friend bool operator==(const Font&, const Font&) = default;
};

enum class Alignment { Left, Center, Right };
enum class Layout { Top, Center, Bottom };
enum class BorderStyle { None, Single, Sizeable, Dialog };
enum class Position { Designed, ScreenCenter };
enum class WindowState { Normal, Minimized, Maximized };
enum class Cursor { Default, Arrow, HourGlass };
enum class ButtonKind { Custom, OK, Cancel, Yes, No, Help, Close };
enum class ScrollBars { None, Horizontal, Vertical, Both };

// Modal results as the toolkit numbers them.
enum ModalResult : int {
  mrNone = 0,
  mrOk = 1,
  mrCancel = 2,
  mrAbort = 3,
  mrRetry = 4,
  mrIgnore = 5,
  mrYes = 6,
  mrNo = 7,
  mrClose = 8,
};

// Border icons of a form's caption bar.
struct BorderIcons {
  bool system_menu = true, minimize = true, maximize = true;
  static BorderIcons None() { return {false, false, false}; }
};

// Key codes.
enum : uint16_t {
  VK_TAB = 9,
  VK_RETURN = 13,
  VK_ESCAPE = 27,
  VK_SPACE = 32,
  VK_PRIOR = 33,
  VK_NEXT = 34,
  VK_END = 35,
  VK_HOME = 36,
  VK_LEFT = 37,
  VK_UP = 38,
  VK_RIGHT = 39,
  VK_DOWN = 40,
  VK_F1 = 112,
  VK_F4 = 115
};
// Letters and digits have their capital's code ('A' = 65, '0' = 48).

// The modifier keys held down with a key.
struct ShiftState {
  bool shift = false;
  bool alt = false;
  friend bool operator==(const ShiftState&, const ShiftState&) = default;
};

// The letter a caption marks as its access key ("&Nein" marks N), as a capital;
// 0 when it marks none. "&&" is a plain "&".
char AccessLetter(std::string_view caption);

// The properties whose changes the model reports to the backend. Each row:
// the name in the program and the word the transcript uses for it. A new
// property is one row here and, when the transcript shows its value, one case
// in the transcript's property values.
#define QUARTOL_UI_PROPERTIES(X)                                                             \
  X(Text, "text") /* caption or text; a form's caption */                                    \
  X(Visible, "visible")                                                                      \
  X(Enabled, "enabled")                                                                      \
  X(Bounds, "bounds") /* place and size */                                                   \
  X(Font, "font")                                                                            \
  X(Color, "color")                                                                          \
  X(Client, "client")     /* a form's client size */                                         \
  X(State, "state")       /* a form's window state */                                        \
  X(Position, "position") /* a progress bar's position */                                    \
  X(Range, "range")       /* a progress bar's min and max */                                 \
  X(Index, "index")       /* the chosen item of a radio group */                             \
  X(Items, "items")       /* the items of a radio group */                                   \
  X(Picture, "picture")                                                                      \
  X(Row, "row")             /* a grid's selected row */                                      \
  X(TopRow, "top_row")      /* a grid's first scrollable row in view */                      \
  X(ColWidths, "colwidths") /* a grid's column widths */                                     \
  X(Cells, "cells")         /* a grid's cell texts, rows or columns (drawn, not reported) */ \
  X(Selection, "selection") /* an edit field's selection (shown, not reported) */

enum class Property {
#define QUARTOL_UI_PROPERTY_ENUM(id, name) id,
  QUARTOL_UI_PROPERTIES(QUARTOL_UI_PROPERTY_ENUM)
#undef QUARTOL_UI_PROPERTY_ENUM
};

// The word the transcript uses for a property ("text", "top_row", ...).
std::string_view PropertyName(Property p);

struct Size {
  int width = 0, height = 0;
  friend bool operator==(const Size&, const Size&) = default;
};

// The toolkit's own text metrics, the same whatever draws the text: the
// advance widths of a common proportional sans-serif face (the classic dialog
// face "MS Sans Serif" a thirteenth narrower; fixed-pitch faces: six tenths of
// the height per character), bold a tenth wider, lines 1.15 times the font
// height. A CR, LF or CR LF ends a line. With accel_marks, "&"
// marks the next character and "&&" is one "&", as labels show them.
Size MeasureText(const Font& font, std::string_view cp1252, bool accel_marks);
// The same with the lines broken at blanks to fit width (a word longer than
// the width stands alone on its line).
Size MeasureWrappedText(const Font& font, std::string_view cp1252, bool accel_marks, int width);

struct Rect {
  int left = 0, top = 0, right = 0, bottom = 0;
  int Width() const { return right - left; }
  int Height() const { return bottom - top; }
};

using Notify = std::function<void(Control& sender)>;
// key may be set to 0 by the handler to swallow the key.
using KeyEvent = std::function<void(Control& sender, uint16_t& key)>;
// A character key (Enter 13, Escape 27); key may be set to 0 to swallow it.
using KeyPressEvent = std::function<void(Control& sender, char& key)>;

// ---- Controls --------------------------------------------------------------

class Control {
 public:
  Control(Form* form, std::string name);
  virtual ~Control();
  Control(const Control&) = delete;
  Control& operator=(const Control&) = delete;

  const std::string& Name() const { return name_; }
  // A short word for the transcript: "label", "edit", "button", ...
  virtual const char* Kind() const = 0;
  Form* OwnerForm() const { return form_; }

  void SetBounds(int left, int top, int width, int height);
  int Left() const { return left_; }
  int Top() const { return top_; }
  int Width() const { return width_; }
  int Height() const { return height_; }
  void SetLeft(int v) { SetBounds(v, top_, width_, height_); }
  void SetTop(int v) { SetBounds(left_, v, width_, height_); }
  void SetWidth(int v) { SetBounds(left_, top_, v, height_); }
  void SetHeight(int v) { SetBounds(left_, top_, width_, v); }

  bool Visible() const { return visible_; }
  void SetVisible(bool v);
  bool Enabled() const { return enabled_; }
  void SetEnabled(bool v);
  // Whether this kind of control takes the keyboard focus at all (buttons,
  // edits, radio groups, grids; not labels, pictures, static texts, bars).
  virtual bool TakesFocus() const { return false; }
  // A control that takes the focus, visible and enabled, on a form that is
  // showing: a person can use it.
  bool CanFocus() const;
  // Gives the control the focus. An edit field that is given the focus by
  // the program selects its whole text, also when it had the focus already:
  // the program asks for a new entry.
  void SetFocus();
  bool Focused() const;
  // Whether the control takes typed characters itself (edit fields, grids);
  // where the focused control does not, a plain letter is an access key.
  virtual bool TakesCharacters() const { return false; }

  // The caption or text: labels, buttons, edits, static texts, groups.
  const std::string& Text() const { return text_; }
  void SetText(std::string_view text);
  const std::string& Caption() const { return text_; }
  void SetCaption(std::string_view text) { SetText(text); }

  const Font& GetFont() const { return font_; }
  void SetFont(const Font& font);
  Color GetColor() const { return color_; }
  void SetColor(Color c);
  const std::string& Hint() const { return hint_; }
  void SetHint(std::string_view h) { hint_ = std::string(h); }
  // Controls take the form's font unless they set their own.
  bool ParentFont() const { return parent_font_; }

  // Tells the backend that a property changed.
  void Changed(Property property);

  // The size a control that sizes itself to its content takes, for a given
  // width (auto-sized labels and static texts); none for the others.
  virtual std::optional<Size> ContentSize(int /*width*/) const { return std::nullopt; }
  // Takes the size of the content, keeping the place. Forms do it for their
  // controls when they are shown; while a form shows, its controls do it
  // whenever their text, font or bounds change. Both backends show what
  // the model says.
  void FitToContent();

 protected:
  // The focus has moved to the control (by Tab, by the program).
  virtual void Entered() {}
  // The program has set a new text.
  virtual void TextReplaced() {}

  Form* form_;
  std::string name_;
  int left_ = 0, top_ = 0, width_ = 0, height_ = 0;
  bool visible_ = true;
  bool enabled_ = true;
  std::string text_;
  Font font_;
  bool parent_font_ = true;
  Color color_ = clBtnFace;
  std::string hint_;
  friend class Form;
};

class Label : public Control {
 public:
  using Control::Control;
  const char* Kind() const override { return "label"; }
  Alignment alignment = Alignment::Left;
  Layout layout = Layout::Top;
  bool word_wrap = false;
  // Sizes itself to its text: a word-wrapping label keeps its width and
  // takes the height of its lines, any other takes width and height.
  bool auto_size = true;
  bool transparent = false;
  std::optional<Size> ContentSize(int width) const override;
};

class Edit : public Control {
 public:
  using Control::Control;
  const char* Kind() const override { return "edit"; }
  bool TakesFocus() const override { return true; }
  bool TakesCharacters() const override { return true; }
  bool upper_case = false;  // input is converted to capitals
  int max_length = 0;       // 0 = no limit
  // Whether the selection is hidden while the field has no focus.
  bool hide_selection = true;

  // The selection: SelLength() characters from SelStart(); an empty one is
  // the caret. A field that receives the focus by Tab or from the program
  // selects its whole text; a text set by the program puts the caret before
  // it.
  int SelStart() const { return sel_start_; }
  int SelLength() const { return sel_length_; }
  // Kept within the text.
  void SetSel(int start, int length);
  void SelectAll() { SetSel(0, static_cast<int>(Text().size())); }
  // What a person typing would get: the typed text replaces the selection,
  // in capitals in an upper-case field; characters beyond the length limit
  // are refused. The caret then stands after what was typed.
  void TypeText(std::string_view typed);

 protected:
  void Entered() override { SelectAll(); }
  void TextReplaced() override;

 private:
  int sel_start_ = 0, sel_length_ = 0;
};

class Button : public Control {
 public:
  Button(Form* form, std::string name, ButtonKind kind = ButtonKind::Custom);
  const char* Kind() const override { return "button"; }
  bool TakesFocus() const override { return true; }
  ButtonKind button_kind() const { return kind_; }
  // Sets the kind with its default caption, default/cancel role and modal result:
  // OK "OK" default mrOk; Cancel "Abbrechen" cancel mrCancel; No "&Nein" cancel
  // (order 1) mrNo; Help "&Hilfe"; Close "S&chließen" mrClose (closes the form);
  // Yes "&Ja" default mrYes.
  void SetKind(ButtonKind kind);
  bool is_default = false;  // Enter presses it (unless another button has the focus)
  bool cancel = false;      // Escape presses it
  // Escape presses the visible, enabled cancel button with the lowest
  // cancel_order; equal orders go by declaration order. A No button gets 1,
  // so that a dialog's own cancel button comes first and the No button
  // answers Escape only while the cancel button is disabled.
  int cancel_order = 0;
  int modal_result = mrNone;
  Notify OnClick;
  // Programmatic click, also when the button is disabled: sets the form's
  // modal result to the button's (when it has one), then runs OnClick; a
  // Close button then closes its form. A handler may set the form's modal
  // result back to mrNone to keep the form open.
  void Click();

 private:
  ButtonKind kind_;
};

class RadioGroup : public Control {
 public:
  using Control::Control;
  const char* Kind() const override { return "radiogroup"; }
  bool TakesFocus() const override { return true; }
  const std::vector<std::string>& Items() const { return items_; }
  void AddItem(std::string_view item);
  void ClearItems();
  int ItemIndex() const { return item_index_; }
  // Selecting another item runs OnClick (as a click on the item does);
  // selecting the selected item again does nothing. -1 selects none.
  void SetItemIndex(int index);
  Notify OnClick;

 private:
  std::vector<std::string> items_;
  int item_index_ = -1;
};

class ProgressBar : public Control {
 public:
  using Control::Control;
  const char* Kind() const override { return "progress"; }
  int Min() const { return min_; }
  int Max() const { return max_; }
  int Position() const { return position_; }
  void SetRange(int min, int max);
  void SetPosition(int position);

 private:
  int min_ = 0, max_ = 100, position_ = 0;
};

class StaticText : public Control {
 public:
  using Control::Control;
  const char* Kind() const override { return "static"; }
  bool auto_size = true;  // takes the width and height of its text
  std::optional<Size> ContentSize(int width) const override;
};

// A decoded picture: JPEG, icon or bitmap, as RGBA pixels.
struct Picture {
  enum class Format { None, Jpeg, Icon, Bitmap } format = Format::None;
  int width = 0, height = 0;
  std::vector<uint8_t> rgba;
  std::string source;  // what it was loaded from, for the transcript
  // Decodes a JPEG with libjpeg; false when the data is not a readable JPEG.
  bool LoadJpeg(const uint8_t* data, size_t size, std::string_view source_name);
  // Windows .ico (first image) and .bmp; 24 and 32 bits (32 bits with alpha,
  // also as bit fields with an alpha mask).
  bool LoadIcon(const uint8_t* data, size_t size, std::string_view source_name);
  bool LoadBitmap(const uint8_t* data, size_t size, std::string_view source_name);
  // One of the three, chosen by the data's signature; false when none reads it
  // (the picture is then left as it was).
  bool Load(const uint8_t* data, size_t size, std::string_view source_name);
  // Whether any pixel is less than opaque.
  bool HasAlpha() const;
};

// The picture as it is drawn over a ground of one colour: one 0x00RRGGBB
// value per pixel, rows top-down; empty for an empty or short picture. Every
// pixel is blended with the ground by its alpha. A transparent image whose
// picture has no alpha of its own leaves out exactly the colour of its
// bottom-left pixel (the key colour), and nothing near it.
std::vector<uint32_t> ComposePicture(const Picture& picture, bool transparent, Color ground);

class Image : public Control {
 public:
  using Control::Control;
  const char* Kind() const override { return "image"; }
  bool stretch = false;       // scaled to the control
  bool proportional = false;  // scaled keeping its aspect ratio (large pictures shrink)
  bool center = false;        // centred in the control
  bool transparent = false;
  bool auto_size = false;  // the control takes the picture's size
  const Picture& GetPicture() const { return picture_; }
  void SetPicture(Picture picture);
  // Where the picture is drawn inside the control under the flags above.
  Rect DrawRect() const;

 private:
  Picture picture_;
};

// Drawing surface of owner-drawn cells. The headless backend records what is
// drawn; the Win32 backend paints.
class Canvas {
 public:
  virtual ~Canvas() = default;
  Color brush_color = clWindow;
  Font font;
  virtual void FillRect(const Rect& r) = 0;
  virtual void TextOut(int x, int y, std::string_view text) = 0;
  virtual void TextRect(const Rect& r, int x, int y, std::string_view text) = 0;
  virtual int TextWidth(std::string_view text) = 0;
};

struct GridDrawState {
  bool selected = false, focused = false, fixed = false;
};

class StringGrid : public Control {
 public:
  using Control::Control;
  const char* Kind() const override { return "grid"; }
  bool TakesFocus() const override { return true; }
  bool TakesCharacters() const override { return true; }
  int col_count = 5, row_count = 5;
  int fixed_rows = 1, fixed_cols = 0;
  int default_row_height = 24, default_col_width = 64;
  bool grid_lines = true;  // horizontal and vertical lines
  bool row_select = false;
  bool default_drawing = false;  // cells are owner-drawn
  ScrollBars scroll_bars = ScrollBars::Both;
  std::vector<int> col_widths;  // empty: default width
  int ColWidth(int col) const;
  void SetColWidth(int col, int width);

  int Row() const { return row_; }
  // Selects a row (kept within the scrollable rows); runs OnSelectCell, which
  // may refuse; scrolls so that the row is in view.
  void SetRow(int row);
  int Col() const { return col_; }
  int TopRow() const { return top_row_; }
  void SetTopRow(int row);
  // Whole scrollable rows that fit below the fixed rows, from the top row on.
  int VisibleRowCount() const;
  // The rows drawn: the fixed rows, then the visible rows from TopRow().
  std::vector<int> DrawnRows() const;
  std::string Cell(int col, int row) const;
  void SetCell(int col, int row, std::string_view text);
  // Asks the backend to draw the visible cells again (owner-drawn through
  // OnDrawCell).
  void Invalidate();
  // Where a cell lies in the grid; empty for a row scrolled out of view.
  Rect CellRect(int col, int row) const;
  // Draws one cell: with default_drawing the grid fills it and writes its
  // text; then OnDrawCell draws over it. Backends call this to paint.
  void DrawCell(int col, int row, Canvas& canvas);

  // What a person does to the grid (backends call these):
  void DblClick();   // runs OnDblClick
  void WheelDown();  // OnMouseWheelDown; unless handled, one row down
  void WheelUp();    // OnMouseWheelUp; unless handled, one row up
  // A key while the grid has the focus: OnKeyDown, then the arrow keys,
  // PageUp/PageDown and Home/End move the row. key becomes 0 when used.
  void KeyDown(uint16_t& key);

  std::function<void(StringGrid&, int col, int row, const Rect&, GridDrawState, Canvas&)>
      OnDrawCell;
  std::function<void(StringGrid&, int col, int row, bool& can_select)> OnSelectCell;
  Notify OnDblClick;
  KeyEvent OnKeyDown;
  std::function<void(StringGrid&, bool& handled)> OnMouseWheelDown;
  std::function<void(StringGrid&, bool& handled)> OnMouseWheelUp;

 private:
  int row_ = 1, col_ = 0, top_row_ = 1;
  std::vector<std::vector<std::string>> cells_;
  int ScrollableRows() const;  // row_count - fixed_rows
};

// A timer of a form. It runs from its creation while enabled, whether its
// form is showing or not, and fires during any message loop or
// ProcessMessages: first `interval` ms after it was created, enabled or given
// a new interval, then every `interval` ms after the previous firing. A timer
// does not fire again while its own handler runs.
class Timer {
 public:
  Timer(Form* form, std::string name);
  ~Timer();
  Timer(const Timer&) = delete;
  Timer& operator=(const Timer&) = delete;
  const std::string& Name() const { return name_; }
  Form* OwnerForm() const { return form_; }
  uint32_t Interval() const { return interval_; }
  void SetInterval(uint32_t ms);
  bool Enabled() const { return enabled_; }
  void SetEnabled(bool on);
  // Enabled, with an interval above 0 and a handler: it will fire.
  bool Active() const { return enabled_ && interval_ > 0 && OnTimer != nullptr; }
  std::function<void(Timer&)> OnTimer;
  // Tick count at which it fires next (meaningful while enabled).
  uint32_t due = 0;

 private:
  friend bool FireDueTimers();
  friend std::optional<uint32_t> NextTimerDue();
  friend class Form;
  Form* form_;
  std::string name_;
  uint32_t interval_ = 1000;
  bool enabled_ = true;
  bool firing_ = false;
};

// Fires every active timer whose time has come (at the current tick count),
// in creation order; returns whether one fired. Backends call it from their
// loops.
bool FireDueTimers();
// The earliest tick count at which an active timer fires, if any (a timer
// whose handler is running does not count).
std::optional<uint32_t> NextTimerDue();

// ---- Forms -----------------------------------------------------------------

class Form : public Control {
 public:
  // class_name is the form class ("Tsetupfrm"); name the instance ("setupfrm").
  Form(std::string class_name, std::string name, Form* owner = nullptr);
  ~Form() override;
  const char* Kind() const override { return "form"; }
  const std::string& ClassName() const { return class_name_; }
  Form* Owner() const { return owner_; }

  void SetClientSize(int width, int height);
  int ClientWidth() const { return client_width_; }
  int ClientHeight() const { return client_height_; }
  BorderStyle border_style = BorderStyle::Sizeable;
  BorderIcons border_icons;
  Position position = Position::Designed;
  bool key_preview = false;
  bool scaled = true;
  WindowState GetWindowState() const { return window_state_; }
  void SetWindowState(WindowState s);
  // Outer size (frame included); the backend knows the frame widths.
  void SetOuterSize(int width, int height);

  int ModalResult() const { return modal_result_; }
  void SetModalResult(int r);

  Control* ActiveControl() const { return active_; }
  void SetActiveControl(Control* c);

  // Controls in declaration order (they register themselves).
  const std::vector<Control*>& Controls() const { return controls_; }
  const std::vector<Timer*>& Timers() const { return timers_; }
  Control* FindControl(std::string_view name) const;

  // Events. OnKeyDown, OnKeyUp and OnKeyPress see the keys only with
  // key_preview.
  Notify OnCreate;  // run by Created() after the constructor set the design
  Notify OnActivate;
  KeyEvent OnKeyDown;
  KeyEvent OnKeyUp;
  KeyPressEvent OnKeyPress;
  Notify OnClose;

  // Runs OnCreate; forms call it at the end of their constructor, where the
  // toolkit would run the form's create event.
  void Created();

  // Shows the form modally and runs a nested message loop until the modal
  // result is set (or Close is called). Returns the modal result.
  int ShowModal();
  // Shows the form modelessly (the main form).
  void Show();
  // When shown, a form's outer size is measured again from its client size
  // and border, and a form with Position::ScreenCenter is centred on the
  // screen.
  // A modal form gets the modal result mrCancel unless it has one; a
  // modeless form is hidden; closing the main form ends the application.
  void Close();
  bool Showing() const { return showing_; }
  bool IsModal() const { return modal_; }
  // Grows each time the form is shown; the topmost form has the largest.
  uint64_t ShowSerial() const { return show_serial_; }

  // A key as the user presses it, as dialogs take their keys:
  //  1. with key_preview, OnKeyDown (setting the key to 0 swallows it);
  //  2. Alt+F4 is the system's close command (SystemClose); Alt with a
  //     letter or digit is an access key (AccessKey);
  //  3. a focused grid takes its keys (OnKeyDown of the grid, row moves);
  //  4. the arrow keys move the choice of a focused radio group to the
  //     next (Down, Right) or previous (Up, Left) item, round at the ends,
  //     from the chosen item or, with none chosen, from the first;
  //  5. Enter clicks the focused button, else the default button; Escape
  //     clicks the cancel button (see Button::cancel_order); Tab moves the
  //     focus to the next control in declaration order, Shift+Tab to the
  //     previous one; buttons are clicked only when visible and enabled;
  //  6. a plain letter or digit is an access key unless the focused control
  //     takes characters itself (an edit field);
  //  7. an Enter or Escape nobody used goes to OnKeyPress (key_preview).
  // Returns whether the key was used (the system's own handling of it is
  // then skipped).
  bool KeyDown(uint16_t key, ShiftState shift = {});
  // With key_preview, OnKeyUp.
  void KeyUp(uint16_t key);
  // An access key: clicks the first button a person can use whose caption
  // marks this letter (without moving the focus), or focuses the radio group
  // whose caption marks it, choosing the item that marks it. letter: a
  // capital or digit. Returns whether a control took it.
  bool AccessKey(char letter);
  // The system's close command (Alt+F4, the close box of the caption bar):
  // a form without border icons cannot be closed from its frame and stays;
  // any other closes as Close() does.
  void SystemClose();
  // The buttons that Enter and Escape would click now, if any.
  Button* EnterButton() const;
  Button* EscapeButton() const;

  // Makes the form the active one: the focus goes to the ActiveControl, or
  // to the first control in declaration order that can take it; then
  // OnActivate runs. ShowModal and Show call it once per showing.
  void Activate();

 private:
  friend class Control;
  friend class Timer;
  void Register(Control* c);
  void Unregister(Control* c);
  std::string class_name_;
  Form* owner_;
  int client_width_ = 0, client_height_ = 0;
  WindowState window_state_ = WindowState::Normal;
  int modal_result_ = mrNone;
  Control* active_ = nullptr;
  std::vector<Control*> controls_;
  std::vector<Timer*> timers_;
  bool showing_ = false;
  bool modal_ = false;
  uint64_t show_serial_ = 0;
  void FocusNext(bool backwards);
  void EndShowing();
  void PlaceOnScreen();
};

// ---- Application and screen ---------------------------------------------------

class Application {
 public:
  const std::string& Title() const { return title_; }
  void SetTitle(std::string_view title);
  Form* MainForm() const { return main_form_; }
  // The main form's message loop: shows the form and dispatches until it is
  // closed or Terminate is called.
  void Run(Form& main_form);
  // Dispatches all pending messages (timers that are due, painting) once.
  void ProcessMessages();
  void Terminate();
  bool Terminated() const { return terminated_; }

 private:
  friend class Form;
  std::string title_;
  Form* main_form_ = nullptr;
  bool terminated_ = false;
};

class ScreenObject {
 public:
  Cursor GetCursor() const { return cursor_; }
  void SetCursor(Cursor c);
  int Width() const;
  int Height() const;
  Rect WorkArea() const;                                      // the desktop without the task bar
  const std::vector<Form*>& Forms() const { return forms_; }  // alive, in creation order
  Form* ActiveForm() const;                                   // the topmost showing form

 private:
  friend class Form;
  friend void ResetState();
  Cursor cursor_ = Cursor::Default;
  std::vector<Form*> forms_;
};

Application& App();
ScreenObject& Screen();

// The plain message box: the text, an OK button, the application title as
// caption. Returns when the user has confirmed it.
void MessageBox(std::string_view text);
// Told of every plain message box once it has been confirmed, with its
// caption and text (the installation log keeps them); nullptr: nobody. The
// toolkit's reset forgets it.
using MessageBoxWatcher = void (*)(std::string_view caption, std::string_view text);
void WatchMessageBoxes(MessageBoxWatcher watcher);

// ---- Backend -----------------------------------------------------------------

// What a backend does for the model. One is installed at start-up.
class Backend {
 public:
  virtual ~Backend() = default;
  virtual void FormCreated(Form& form) = 0;
  virtual void FormDestroyed(Form& form) = 0;
  virtual void FormShown(Form& form) = 0;
  virtual void FormHidden(Form& form) = 0;
  // Runs the nested loop of a modal form until form.ModalResult() != mrNone.
  // The form is showing and activated already.
  virtual void RunModal(Form& form) = 0;
  // Runs the main loop until the application terminates or the main form
  // closes. The form is showing and activated already.
  virtual void RunMain(Form& main_form) = 0;
  virtual void ProcessMessages() = 0;
  virtual void Changed(Control& control, Property property) = 0;
  virtual void FocusChanged(Form& form, Control* control) = 0;
  virtual void CursorChanged(Cursor cursor) = 0;
  virtual void MessageBox(std::string_view caption, std::string_view text) = 0;
  virtual void GridInvalidated(StringGrid& grid) = 0;
  virtual Rect WorkArea() = 0;
  virtual int ScreenWidth() = 0;
  virtual int ScreenHeight() = 0;
  virtual void TimerChanged(Timer& timer) = 0;
  // Frame sizes of a form with the given border (for SetOuterSize).
  virtual void FrameSize(const Form& form, int& extra_width, int& extra_height) = 0;
};

void SetBackend(std::unique_ptr<Backend> backend);
Backend& CurrentBackend();
bool HasBackend();

}  // namespace ui
