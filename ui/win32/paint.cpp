// Drawing with GDI: fonts and brushes, our own control classes (labels,
// pictures, progress bars, the string grid), the owner-drawn buttons with
// their glyphs, and the canvas that grid cells are drawn on.
#include <algorithm>
#include <cstdint>
#include <string>
#include <unordered_map>

#include "platform/win32/win32_backend.h"
#include "ui/win32/internal.h"

namespace ui::win32::internal {

// RegisterClasses pairs each of these names with its window procedure and class style.
const wchar_t kFormClass[] = L"QuartolForm";
const wchar_t kLabelClass[] = L"QuartolLabel";
const wchar_t kImageClass[] = L"QuartolImage";
const wchar_t kProgressClass[] = L"QuartolProgress";
const wchar_t kGridClass[] = L"QuartolGrid";

// The grid's procedure (below: it paints here and hands its input to
// GridMessage); the form's is in window_procs.cpp.
LRESULT CALLBACK GridProc(HWND, UINT, WPARAM, LPARAM);

namespace {

// A function-local static, so the map exists on first use whatever the order of static
// initialisation; only FontFor adds entries and none are removed here, so a handle once returned
// stays valid for later calls with the same key.
std::unordered_map<std::string, HFONT>& Fonts() {
  static std::unordered_map<std::string, HFONT> fonts;
  return fonts;
}

// Keyed by the colour packed as 0xRRGGBB in BrushFor; entries are only added, so the same colour
// always gets the same brush back.
std::unordered_map<uint32_t, HBRUSH>& Brushes() {
  static std::unordered_map<uint32_t, HBRUSH> brushes;
  return brushes;
}

// Selects an object for the life of the scope.
class Selected {
 public:
  // Keeps the object that SelectObject displaced so the destructor can put it back, leaving the DC
  // as it was when the scope ends.
  Selected(HDC dc, HGDIOBJ obj) : dc_(dc), old_(::SelectObject(dc, obj)) {}
  ~Selected() { ::SelectObject(dc_, old_); }
  Selected(const Selected&) = delete;
  Selected& operator=(const Selected&) = delete;

 private:
  HDC dc_;
  HGDIOBJ old_;
};

// A pen that is deleted at the end of the scope.
class Pen {
 public:
  // Declared before the Selected that puts it into a DC, so the Selected is destroyed first and
  // the pen is out of the DC by the time DeleteObject runs.
  Pen(int width, COLORREF color) : pen_(::CreatePen(PS_SOLID, width, color)) {}
  ~Pen() { ::DeleteObject(pen_); }
  Pen(const Pen&) = delete;
  Pen& operator=(const Pen&) = delete;
  HPEN get() const { return pen_; }

 private:
  HPEN pen_;
};

RECT ToRect(const Rect& r) {
  return RECT{r.left, r.top, r.right, r.bottom};
}

// A line break that the system draws: the program ends lines with CR alone
// (help pages) or with CR LF.
std::wstring DisplayText(std::string_view cp1252) {
  // Each CR not followed by LF gets an LF, including a CR at the very end; for example "a\rb\r\nc"
  // becomes "a\r\nb\r\nc", and an existing CR LF is left alone.
  const std::wstring w = WideText(cp1252);
  std::wstring out;
  out.reserve(w.size());
  for (size_t i = 0; i < w.size(); ++i) {
    out += w[i];
    if (w[i] == L'\r' && (i + 1 >= w.size() || w[i + 1] != L'\n')) out += L'\n';
  }
  return out;
}

// The colour a label or static text paints behind its text: its own, or
// the form's when it keeps the standard face colour (it takes its parent's).
Color LabelBackground(const Peer& peer) {
  // A transparent Label or any control still at clBtnFace takes the colour behind it from
  // BackgroundOf; every other control paints its own colour.
  const Control& c = *peer.control;
  const auto* l = dynamic_cast<const Label*>(&c);
  if ((l != nullptr && l->transparent) || c.GetColor() == clBtnFace) return BackgroundOf(peer);
  return c.GetColor();
}

// DT_EXPANDTABS for all; a Label adds wrapping and alignment from its own fields, while any other
// control always wraps and shows '&' literally through DT_NOPREFIX.
UINT LabelFlags(const Control& c) {
  UINT flags = DT_EXPANDTABS;
  if (const auto* l = dynamic_cast<const Label*>(&c)) {
    if (l->word_wrap) flags |= DT_WORDBREAK;
    if (l->alignment == Alignment::Center) flags |= DT_CENTER;
    if (l->alignment == Alignment::Right) flags |= DT_RIGHT;
  } else {
    // A static text wraps its lines like the system's static control.
    flags |= DT_WORDBREAK | DT_NOPREFIX;
  }
  return flags;
}

// The whole client area is filled first, since these windows skip WM_ERASEBKGND.
void PaintLabel(Peer& peer, HDC dc) {
  const Control& c = *peer.control;
  RECT rc;
  ::GetClientRect(peer.hwnd, &rc);
  ::FillRect(dc, &rc, BrushFor(LabelBackground(peer)));
  const Font& font = c.GetFont();
  Selected f(dc, FontFor(font));
  ::SetBkMode(dc, TRANSPARENT);
  ::SetTextColor(dc, Ref(font.color));
  std::wstring text = DisplayText(c.Text());
  const UINT flags = LabelFlags(c);
  const auto* l = dynamic_cast<const Label*>(&c);
  // For a layout other than Top, the text is measured on a copy of the rect and the top moved down
  // by the spare height: a 40 px client with 16 px of text leaves 24, so Center moves the top by
  // 12 and any other layout by 24.
  if (l != nullptr && l->layout != Layout::Top) {
    RECT calc = rc;
    ::DrawTextW(dc, text.c_str(), static_cast<int>(text.size()), &calc, flags | DT_CALCRECT);
    const int free = (rc.bottom - rc.top) - (calc.bottom - calc.top);
    rc.top += l->layout == Layout::Center ? free / 2 : free;
  }
  ::DrawTextW(dc, text.c_str(), static_cast<int>(text.size()), &rc, flags);
}

}  // namespace

}  // namespace ui::win32::internal

namespace ui::win32 {

// Measured on the screen DC with the same flags PaintLabel draws with; the starting rect is the
// control's size, so DT_WORDBREAK wraps at its width and DT_CALCRECT returns the height the
// wrapped text needs.
Size DrawnTextSize(const Control& control) {
  using namespace internal;
  HDC dc = ::GetDC(nullptr);
  Selected f(dc, FontFor(control.GetFont()));
  const std::wstring text = DisplayText(control.Text());
  RECT rc{0, 0, control.Width(), control.Height()};
  ::DrawTextW(dc, text.c_str(), static_cast<int>(text.size()), &rc,
              LabelFlags(control) | DT_CALCRECT);
  ::ReleaseDC(nullptr, dc);
  return Size{rc.right - rc.left, rc.bottom - rc.top};
}

std::string FaceDrawnWith(const Font& font) {
  using namespace internal;
  HDC dc = ::GetDC(nullptr);
  wchar_t face[LF_FACESIZE] = {};
  {
    // The inner block ends the Selected before ReleaseDC, so the screen DC gets its old font back
    // before it is released.
    Selected f(dc, FontFor(font));
    ::GetTextFaceW(dc, LF_FACESIZE, face);
  }
  ::ReleaseDC(nullptr, dc);
  return platform::win32::FromWide(face, nullptr);
}

}  // namespace ui::win32

namespace ui::win32::internal {

namespace {

// ---- Pictures --------------------------------------------------------------------

// The picture over the background of its window, kept until the picture,
// the flags or the form's colour change.
void Compose(Peer& peer) {
  // Sets composed_valid first, and leaves width and height at 0 when ComposePicture returns
  // nothing, so PaintImage then paints only the background until the cache is invalidated again.
  const auto& image = static_cast<const Image&>(*peer.control);
  const Picture& pic = image.GetPicture();
  peer.composed_valid = true;
  peer.composed = ComposePicture(pic, image.transparent, BackgroundOf(peer));
  peer.composed_w = peer.composed.empty() ? 0 : pic.width;
  peer.composed_h = peer.composed.empty() ? 0 : pic.height;
}

// Draws the cached 32-bit pixels as a DIB scaled into DrawRect; HALFTONE stretching needs the
// brush origin reset after the mode is set, hence SetBrushOrgEx.
void PaintImage(Peer& peer, HDC dc) {
  const auto& image = static_cast<const Image&>(*peer.control);
  RECT rc;
  ::GetClientRect(peer.hwnd, &rc);
  ::FillRect(dc, &rc, BrushFor(BackgroundOf(peer)));
  if (!peer.composed_valid) Compose(peer);
  if (peer.composed_w <= 0) return;
  const Rect d = image.DrawRect();
  BITMAPINFO bmi{};
  bmi.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
  bmi.bmiHeader.biWidth = peer.composed_w;
  // A negative height tells GDI the first row in memory is the top one.
  bmi.bmiHeader.biHeight = -peer.composed_h;  // top-down
  bmi.bmiHeader.biPlanes = 1;
  bmi.bmiHeader.biBitCount = 32;
  bmi.bmiHeader.biCompression = BI_RGB;
  ::SetStretchBltMode(dc, HALFTONE);
  ::SetBrushOrgEx(dc, 0, 0, nullptr);
  ::StretchDIBits(dc, d.left, d.top, d.Width(), d.Height(), 0, 0, peer.composed_w, peer.composed_h,
                  peer.composed.data(), &bmi, DIB_RGB_COLORS, SRCCOPY);
}

// ---- Progress bar ------------------------------------------------------------------

void PaintProgress(Peer& peer, HDC dc) {
  const auto& bar = static_cast<const ProgressBar&>(*peer.control);
  RECT rc;
  ::GetClientRect(peer.hwnd, &rc);
  ::FillRect(dc, &rc, BrushFor(clBtnFace));
  ::DrawEdge(dc, &rc, BDR_SUNKENOUTER, BF_RECT);
  RECT inner{rc.left + 2, rc.top + 2, rc.right - 2, rc.bottom - 2};
  // Nothing is filled when Max is not above Min or the inner rect has no width, which also keeps
  // the division below from being by zero.
  const int span = bar.Max() - bar.Min();
  if (span <= 0 || inner.right <= inner.left) return;
  const int64_t width = inner.right - inner.left;
  // Done in 64 bits so width times position cannot overflow; with width 100, Min 0, Max 200 and
  // Position 50, filled is 25.
  const int filled = static_cast<int>(width * (bar.Position() - bar.Min()) / span);
  // Blocks as the classic bar draws them.
  const int block = std::max(2, static_cast<int>(inner.bottom - inner.top) * 2 / 3);
  // Blocks are two thirds of the inner height, at least 2, with 2 px gaps; at height 12 blocks are
  // 8 wide at x 0, 10 and 20, and the last is cut to 5 px at filled 25.
  for (int x = 0; x < filled; x += block + 2) {
    RECT b{inner.left + x, inner.top, inner.left + std::min(filled, x + block), inner.bottom};
    ::FillRect(dc, &b, BrushFor(clNavy));
  }
}

// ---- String grid ---------------------------------------------------------------------

// The canvas that owner-drawn cells paint on.
class GdiCanvas final : public Canvas {
 public:
  // Text is drawn without a background so it sits on the cell ground PaintGrid already filled.
  explicit GdiCanvas(HDC dc) : dc_(dc) { ::SetBkMode(dc_, TRANSPARENT); }

  void FillRect(const Rect& r) override {
    const RECT rc = ToRect(r);
    ::FillRect(dc_, &rc, BrushFor(brush_color));
  }
  // Each text call selects the canvas font only for that call and takes the colour from the font,
  // so changing font between calls needs no other step.
  void TextOut(int x, int y, std::string_view text) override {
    const std::wstring w = WideText(text);
    Selected f(dc_, FontFor(font));
    ::SetTextColor(dc_, Ref(font.color));
    ::ExtTextOutW(dc_, x, y, 0, nullptr, w.c_str(), static_cast<UINT>(w.size()), nullptr);
  }
  // ETO_CLIPPED with the given rect keeps the text inside r even when it starts at x, y or runs
  // past its edge.
  void TextRect(const Rect& r, int x, int y, std::string_view text) override {
    const std::wstring w = WideText(text);
    const RECT rc = ToRect(r);
    Selected f(dc_, FontFor(font));
    ::SetTextColor(dc_, Ref(font.color));
    ::ExtTextOutW(dc_, x, y, ETO_CLIPPED, &rc, w.c_str(), static_cast<UINT>(w.size()), nullptr);
  }
  int TextWidth(std::string_view text) override {
    const std::wstring w = WideText(text);
    Selected f(dc_, FontFor(font));
    SIZE size{};
    ::GetTextExtentPoint32W(dc_, w.c_str(), static_cast<int>(w.size()), &size);
    return size.cx;
  }

 private:
  HDC dc_;
};

// The viewport is moved left by the horizontal scroll so cells are drawn at grid coordinates; it
// is set back to 0 at the end so later drawing on the DC is unshifted.
void PaintGrid(Peer& peer, HDC dc) {
  auto& grid = static_cast<StringGrid&>(*peer.control);
  RECT client;
  ::GetClientRect(peer.hwnd, &client);
  ::FillRect(dc, &client, BrushFor(grid.GetColor()));
  ::SetViewportOrgEx(dc, -peer.hscroll, 0, nullptr);
  GdiCanvas canvas(dc);
  int right = 0, bottom = 0;
  for (int row : grid.DrawnRows()) {
    for (int col = 0; col < grid.col_count; ++col) {
      const Rect r = grid.CellRect(col, row);
      if (r.Width() <= 0 || r.Height() <= 0) continue;
      // The furthest right and bottom edges of the drawn cells bound the grid lines drawn below.
      right = std::max(right, r.right);
      bottom = std::max(bottom, r.bottom);
      const bool fixed = row < grid.fixed_rows || col < grid.fixed_cols;
      const RECT rc = ToRect(r);
      // The cell's ground first; owner drawing paints over it.
      ::FillRect(dc, &rc, BrushFor(fixed ? clBtnFace : grid.GetColor()));
      // The saved state is restored after DrawCell, so its clip to the cell and anything the owner
      // drawing changes in the DC do not reach the next cell.
      const int saved = ::SaveDC(dc);
      ::IntersectClipRect(dc, rc.left, rc.top, rc.right, rc.bottom);
      grid.DrawCell(col, row, canvas);
      ::RestoreDC(dc, saved);
      // Drawn after the owner drawing so fixed cells keep their raised edge on top of what
      // DrawCell painted.
      if (fixed) ::DrawEdge(dc, const_cast<RECT*>(&rc), BDR_RAISEDINNER, BF_RECT);
    }
  }
  if (grid.grid_lines) {
    Pen pen(1, Ref(clSilver));
    Selected p(dc, pen.get());
    // Each vertical line is after its column's width plus one pixel for every earlier line: widths
    // 64 and 64 put lines at x 64 and 129.
    int x = 0;
    for (int col = 0; col < grid.col_count; ++col) {
      x += grid.ColWidth(col);
      ::MoveToEx(dc, x, 0, nullptr);
      ::LineTo(dc, x, bottom + 1);
      x += 1;
    }
    for (int row : grid.DrawnRows()) {
      // Column 0's rect gives the row's bottom, where its horizontal line goes; rows of zero
      // height get none.
      const Rect r = grid.CellRect(0, row);
      if (r.Height() <= 0) continue;
      ::MoveToEx(dc, 0, r.bottom, nullptr);
      ::LineTo(dc, right + 1, r.bottom);
    }
  }
  ::SetViewportOrgEx(dc, 0, 0, nullptr);
}

// ---- Button glyphs ---------------------------------------------------------------------

enum class Glyph { None, Check, Cross, No, Help, Door };

// Custom buttons show a cross only when their modal result is mrCancel, and otherwise no glyph.
Glyph GlyphOf(const Button& b) {
  switch (b.button_kind()) {
    case ButtonKind::OK:
    case ButtonKind::Yes:
      return Glyph::Check;
    case ButtonKind::Cancel:
      return Glyph::Cross;
    case ButtonKind::No:
      return Glyph::No;
    case ButtonKind::Help:
      return Glyph::Help;
    case ButtonKind::Close:
      return Glyph::Door;
    case ButtonKind::Custom:
      return b.modal_result == mrCancel ? Glyph::Cross : Glyph::None;
  }
  return Glyph::None;
}

// The side of the square every glyph is drawn in; DrawGlyph's coordinates stay inside it and
// DrawButton centres it vertically.
constexpr int kGlyph = 18;

void DrawGlyph(HDC dc, Glyph glyph, int x, int y, bool enabled) {
  // A disabled button draws every stroke of its glyph in the same grey, whatever the glyph's own
  // colour.
  auto col = [enabled](COLORREF c) { return enabled ? c : RGB(160, 160, 160); };
  switch (glyph) {
    case Glyph::None:
      return;
    case Glyph::Check: {
      Pen pen(3, col(RGB(0, 128, 0)));
      Selected p(dc, pen.get());
      ::MoveToEx(dc, x + 2, y + 9, nullptr);
      ::LineTo(dc, x + 6, y + 14);
      ::LineTo(dc, x + 16, y + 3);
      return;
    }
    case Glyph::Cross: {
      Pen pen(3, col(RGB(200, 0, 0)));
      Selected p(dc, pen.get());
      ::MoveToEx(dc, x + 3, y + 3, nullptr);
      ::LineTo(dc, x + 15, y + 15);
      ::MoveToEx(dc, x + 15, y + 3, nullptr);
      ::LineTo(dc, x + 3, y + 15);
      return;
    }
    case Glyph::No: {
      Pen pen(2, col(RGB(200, 0, 0)));
      Selected p(dc, pen.get());
      Selected b(dc, ::GetStockObject(NULL_BRUSH));
      ::Ellipse(dc, x + 2, y + 2, x + 17, y + 17);
      ::MoveToEx(dc, x + 5, y + 5, nullptr);
      ::LineTo(dc, x + 14, y + 14);
      return;
    }
    case Glyph::Help: {
      Pen pen(1, col(RGB(0, 0, 160)));
      Selected p(dc, pen.get());
      Selected b(dc, BrushFor(enabled ? Color{255, 255, 224} : clBtnFace));
      ::Ellipse(dc, x + 1, y + 1, x + 18, y + 18);
      // The question mark's font goes through FontFor, so it is built once and then taken from the
      // cache under its key.
      Font f;
      f.name = "Arial";
      f.height = 14;
      f.bold = true;
      Selected font(dc, FontFor(f));
      ::SetTextColor(dc, col(RGB(0, 0, 160)));
      RECT rc{x + 1, y + 1, x + 18, y + 18};
      ::DrawTextW(dc, L"?", 1, &rc, DT_CENTER | DT_VCENTER | DT_SINGLELINE | DT_NOPREFIX);
      return;
    }
    case Glyph::Door: {
      // A door and an arrow that leaves through it.
      Pen frame(1, col(RGB(96, 48, 0)));
      Selected p(dc, frame.get());
      Selected b(dc, BrushFor(enabled ? Color{176, 112, 48} : clSilver));
      ::Rectangle(dc, x + 8, y + 1, x + 17, y + 18);
      // The knob and arrow pens replace the frame pen in turn; destruction runs in reverse, so
      // each pen is back out of the DC before its Pen deletes it.
      Pen knob(2, col(RGB(255, 224, 0)));
      Selected k(dc, knob.get());
      ::MoveToEx(dc, x + 10, y + 10, nullptr);
      ::LineTo(dc, x + 11, y + 10);
      Pen arrow(2, col(RGB(0, 128, 0)));
      Selected a(dc, arrow.get());
      ::MoveToEx(dc, x + 9, y + 9, nullptr);
      ::LineTo(dc, x + 1, y + 9);
      ::MoveToEx(dc, x + 4, y + 6, nullptr);
      ::LineTo(dc, x + 1, y + 9);
      ::LineTo(dc, x + 4, y + 12);
      return;
    }
  }
}

LRESULT PaintWith(HWND hwnd, void (*paint)(Peer&, HDC)) {
  PAINTSTRUCT ps;
  HDC dc = ::BeginPaint(hwnd, &ps);
  // BeginPaint and EndPaint are paired even without a peer, so the update region is validated and
  // the window does not keep getting WM_PAINT.
  if (Peer* peer = PeerOf(hwnd); peer != nullptr && peer->control != nullptr) paint(*peer, dc);
  ::EndPaint(hwnd, &ps);
  return 0;
}

// What our own controls share: painting, the cursor, no erasing (they paint
// their whole area).
bool CommonMessage(HWND hwnd, UINT msg, LRESULT& result) {
  // WM_ERASEBKGND answers 1 without erasing, since each paint fills its whole area; without a
  // current cursor WM_SETCURSOR is left to DefWindowProc, which uses the class arrow.
  switch (msg) {
    case WM_ERASEBKGND:
      result = 1;
      return true;
    case WM_SETCURSOR:
      if (HCURSOR c = CurrentCursor()) {
        ::SetCursor(c);
        result = TRUE;
        return true;
      }
      return false;
    default:
      (void)hwnd;
      return false;
  }
}

}  // namespace

std::wstring WideText(std::string_view cp1252) {
  return platform::win32::ToWide(cp1252);
}

COLORREF Ref(Color c) {
  return RGB(c.r, c.g, c.b);
}

HFONT FontFor(const Font& font) {
  // The key spells every field that shapes the LOGFONT, e.g. the help glyph's bold Arial at 14 is
  // "Arial|14b", so the same font always gets the same handle.
  std::string key = font.name + "|" + std::to_string(font.height) + (font.bold ? "b" : "") +
                    (font.italic ? "i" : "") + (font.strike_out ? "s" : "");
  auto& fonts = Fonts();
  auto it = fonts.find(key);
  if (it != fonts.end()) return it->second;
  LOGFONTW lf{};
  // A negative height asks for the character height without the leading:
  // the pixel height the forms are designed with.
  lf.lfHeight = -font.height;
  lf.lfWeight = font.bold ? FW_BOLD : FW_NORMAL;
  lf.lfItalic = font.italic ? TRUE : FALSE;
  lf.lfStrikeOut = font.strike_out ? TRUE : FALSE;
  lf.lfCharSet = DEFAULT_CHARSET;
  lf.lfOutPrecision = OUT_DEFAULT_PRECIS;
  lf.lfClipPrecision = CLIP_DEFAULT_PRECIS;
  lf.lfQuality = DEFAULT_QUALITY;
  // A fixed-pitch face the system lacks is replaced by another fixed-pitch one.
  const bool fixed = font.name.find("Console") != std::string::npos ||
                     font.name.find("Courier") != std::string::npos ||
                     font.name.find("Mono") != std::string::npos;
  lf.lfPitchAndFamily = fixed ? FIXED_PITCH | FF_MODERN : DEFAULT_PITCH | FF_DONTCARE;
  const std::wstring name = WideText(font.name);
  // At most LF_FACESIZE - 1 characters are copied into the zeroed struct, so a longer name is cut
  // but keeps its terminating zero.
  wcsncpy(lf.lfFaceName, name.c_str(), LF_FACESIZE - 1);
  HFONT h = ::CreateFontIndirectW(&lf);
  // If creation fails the stock GUI font is used, and cached under the key so the failure is not
  // retried.
  if (h == nullptr) h = static_cast<HFONT>(::GetStockObject(DEFAULT_GUI_FONT));
  fonts.emplace(std::move(key), h);
  return h;
}

HBRUSH BrushFor(Color c) {
  // Packs the colour as 0xRRGGBB, e.g. Color{255, 255, 224} gives 0xFFFFE0.
  const uint32_t key = static_cast<uint32_t>(c.r) << 16 | static_cast<uint32_t>(c.g) << 8 | c.b;
  auto& brushes = Brushes();
  auto it = brushes.find(key);
  if (it != brushes.end()) return it->second;
  HBRUSH b = ::CreateSolidBrush(Ref(c));
  brushes.emplace(key, b);
  return b;
}

void UpdateGridScrollBars(Peer& peer) {
  const auto& grid = static_cast<const StringGrid&>(*peer.control);
  const bool vertical =
      grid.scroll_bars == ScrollBars::Vertical || grid.scroll_bars == ScrollBars::Both;
  const bool horizontal =
      grid.scroll_bars == ScrollBars::Horizontal || grid.scroll_bars == ScrollBars::Both;
  // The window is made with both bars; one the grid does not allow is hidden
  // for good, so that it takes no room from the rows or columns.
  if (!vertical) ::ShowScrollBar(peer.hwnd, SB_VERT, FALSE);
  if (!horizontal) ::ShowScrollBar(peer.hwnd, SB_HORZ, FALSE);
  // The vertical bar counts scrolling rows: with 20 rows, 1 fixed and 10 visible, the range is 1
  // to 19, the page 10, and the bar is shown because 19 rows exceed 10.
  if (vertical) {
    SCROLLINFO si{};
    si.cbSize = sizeof si;
    si.fMask = SIF_RANGE | SIF_PAGE | SIF_POS | SIF_DISABLENOSCROLL;
    si.nMin = grid.fixed_rows;
    si.nMax = std::max(grid.fixed_rows, grid.row_count - 1);
    si.nPage = static_cast<UINT>(std::max(1, grid.VisibleRowCount()));
    si.nPos = grid.TopRow();
    const bool needed = grid.row_count - grid.fixed_rows > grid.VisibleRowCount();
    ::ShowScrollBar(peer.hwnd, SB_VERT, needed);
    if (needed) ::SetScrollInfo(peer.hwnd, SB_VERT, &si, TRUE);
  }
  // The horizontal bar counts pixels: column widths plus one per column when grid lines are drawn,
  // compared with the client width plus the current scroll; it stays shown while scrolled so the
  // person can scroll back.
  if (horizontal) {
    int total = 0;
    for (int c = 0; c < grid.col_count; ++c) total += grid.ColWidth(c) + (grid.grid_lines ? 1 : 0);
    RECT rc;
    ::GetClientRect(peer.hwnd, &rc);
    const bool needed = total > rc.right - rc.left + peer.hscroll;
    ::ShowScrollBar(peer.hwnd, SB_HORZ, needed || peer.hscroll > 0);
    SCROLLINFO si{};
    si.cbSize = sizeof si;
    si.fMask = SIF_RANGE | SIF_PAGE | SIF_POS;
    si.nMin = 0;
    si.nMax = std::max(0, total - 1);
    si.nPage = static_cast<UINT>(std::max(1L, rc.right - rc.left));
    si.nPos = peer.hscroll;
    ::SetScrollInfo(peer.hwnd, SB_HORZ, &si, TRUE);
  }
}

// y is in grid coordinates; with grid lines a row also owns the line under it, and -1 means no
// drawn row contains y.
int GridRowAt(const StringGrid& grid, int y) {
  for (int row : grid.DrawnRows()) {
    const Rect r = grid.CellRect(0, row);
    if (y >= r.top && y < r.bottom + (grid.grid_lines ? 1 : 0)) return row;
  }
  return -1;
}

// With enter the rect is framed in black and shrunk by one; a pressed button gets a grey frame and
// its glyph and caption move one pixel right and down.
void DrawButton(const DRAWITEMSTRUCT& item, const Button& button, bool enter) {
  HDC dc = item.hDC;
  RECT rc = item.rcItem;
  const bool pressed = (item.itemState & ODS_SELECTED) != 0;
  const bool enabled = button.Enabled();
  ::FillRect(dc, &rc, BrushFor(clBtnFace));
  if (enter) {
    // The button Enter would press has a dark frame around its edge.
    ::FrameRect(dc, &rc, static_cast<HBRUSH>(::GetStockObject(BLACK_BRUSH)));
    ::InflateRect(&rc, -1, -1);
  }
  if (pressed) {
    ::FrameRect(dc, &rc, BrushFor(clGray));
  } else {
    ::DrawEdge(dc, &rc, EDGE_RAISED, BF_RECT);
  }
  const int shift = pressed ? 1 : 0;

  const std::wstring caption = WideText(button.Text());
  Selected f(dc, FontFor(button.GetFont()));
  RECT measure{0, 0, 0, 0};
  ::DrawTextW(dc, caption.c_str(), static_cast<int>(caption.size()), &measure,
              DT_SINGLELINE | DT_CALCRECT);
  const Glyph glyph = GlyphOf(button);
  const int text_w = measure.right - measure.left;
  // The glyph takes 18 px plus a 6 px gap when there is a caption; in a 75 px button with 30 px of
  // text the 54 px total starts at 10, so the text runs from 34 to 64.
  const int glyph_w = glyph == Glyph::None ? 0 : kGlyph + (caption.empty() ? 0 : 6);
  const int total = glyph_w + text_w;
  const int left = (rc.left + rc.right - total) / 2 + shift;
  const int middle = (rc.top + rc.bottom) / 2 + shift;
  DrawGlyph(dc, glyph, left, middle - kGlyph / 2, enabled);
  RECT text{left + glyph_w, rc.top + shift, left + glyph_w + text_w + 1, rc.bottom + shift};
  ::SetBkMode(dc, TRANSPARENT);
  if (enabled) {
    ::SetTextColor(dc, Ref(button.GetFont().color));
    ::DrawTextW(dc, caption.c_str(), static_cast<int>(caption.size()), &text,
                DT_SINGLELINE | DT_VCENTER);
  } else {
    // Engraved, as disabled captions are drawn.
    RECT lit = text;
    ::OffsetRect(&lit, 1, 1);
    ::SetTextColor(dc, RGB(255, 255, 255));
    ::DrawTextW(dc, caption.c_str(), static_cast<int>(caption.size()), &lit,
                DT_SINGLELINE | DT_VCENTER);
    ::SetTextColor(dc, Ref(clGray));
    ::DrawTextW(dc, caption.c_str(), static_cast<int>(caption.size()), &text,
                DT_SINGLELINE | DT_VCENTER);
  }
  if ((item.itemState & ODS_FOCUS) != 0) {
    RECT focus = rc;
    ::InflateRect(&focus, -4, -4);
    ::DrawFocusRect(dc, &focus);
  }
}

// Labels, pictures and progress bars only paint; clicks go through them to
// the form below.
template <void (*Paint)(Peer&, HDC)>
LRESULT CALLBACK PaintOnlyProc(HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam) {
  LRESULT result = 0;
  if (CommonMessage(hwnd, msg, result)) return result;
  if (msg == WM_PAINT) return PaintWith(hwnd, Paint);
  if (msg == WM_NCHITTEST) return HTTRANSPARENT;
  return ::DefWindowProcW(hwnd, msg, wparam, lparam);
}

void RegisterClasses(HINSTANCE instance) {
  struct Class {
    const wchar_t* name;
    WNDPROC proc;
    UINT style;
  };
  // CS_HREDRAW and CS_VREDRAW repaint the whole control when it is resized, since their drawing
  // depends on size; the form and grid get CS_DBLCLKS so they receive double clicks.
  const Class classes[] = {
      {kFormClass, FormProc, CS_DBLCLKS},
      {kLabelClass, PaintOnlyProc<PaintLabel>, CS_HREDRAW | CS_VREDRAW},
      {kImageClass, PaintOnlyProc<PaintImage>, CS_HREDRAW | CS_VREDRAW},
      {kProgressClass, PaintOnlyProc<PaintProgress>, CS_HREDRAW | CS_VREDRAW},
      {kGridClass, GridProc, CS_DBLCLKS | CS_HREDRAW | CS_VREDRAW},
  };
  for (const Class& c : classes) {
    WNDCLASSEXW wc{};
    wc.cbSize = sizeof wc;
    wc.style = c.style;
    wc.lpfnWndProc = c.proc;
    wc.hInstance = instance;
    wc.hCursor = ::LoadCursorW(nullptr, reinterpret_cast<LPCWSTR>(IDC_ARROW));
    wc.hIcon = ::LoadIconW(nullptr, reinterpret_cast<LPCWSTR>(IDI_APPLICATION));
    wc.lpszClassName = c.name;
    ::RegisterClassExW(&wc);
  }
}

// Common messages and painting are handled first; every other message goes to GridMessage once the
// window has a peer with a control, and to DefWindowProc until then.
LRESULT CALLBACK GridProc(HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam) {
  LRESULT result = 0;
  if (CommonMessage(hwnd, msg, result)) return result;
  if (msg == WM_PAINT) return PaintWith(hwnd, PaintGrid);
  Peer* peer = PeerOf(hwnd);
  if (peer != nullptr && peer->control != nullptr) return GridMessage(*peer, msg, wparam, lparam);
  return ::DefWindowProcW(hwnd, msg, wparam, lparam);
}

}  // namespace ui::win32::internal
