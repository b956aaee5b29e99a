// Picture decoding (JPEG, bitmap, icon) and where an image draws it.
#include <gtest/gtest.h>
#include <jpeglib.h>

#include <csetjmp>
#include <cstdio>
#include <cstring>

#include "tests/ui/fixture.h"

namespace ui_test {
namespace {

// Encodes an RGB picture with libjpeg's compressor (quality 95).
std::vector<uint8_t> MakeJpeg(int w, int h, const std::function<void(int, int, uint8_t*)>& pixel,
                              bool gray = false) {
  jpeg_compress_struct c;
  jpeg_error_mgr err;
  c.err = jpeg_std_error(&err);
  jpeg_create_compress(&c);
  unsigned char* out = nullptr;
  unsigned long size = 0;
  jpeg_mem_dest(&c, &out, &size);
  c.image_width = static_cast<JDIMENSION>(w);
  c.image_height = static_cast<JDIMENSION>(h);
  c.input_components = gray ? 1 : 3;
  c.in_color_space = gray ? JCS_GRAYSCALE : JCS_RGB;
  jpeg_set_defaults(&c);
  jpeg_set_quality(&c, 95, TRUE);
  jpeg_start_compress(&c, TRUE);
  std::vector<uint8_t> row(static_cast<size_t>(w) * (gray ? 1 : 3));
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) {
      uint8_t rgb[3];
      pixel(x, y, rgb);
      if (gray) {
        row[static_cast<size_t>(x)] = rgb[0];
      } else {
        std::memcpy(&row[static_cast<size_t>(x) * 3], rgb, 3);
      }
    }
    JSAMPROW rows[1] = {row.data()};
    jpeg_write_scanlines(&c, rows, 1);
  }
  jpeg_finish_compress(&c);
  std::vector<uint8_t> data(out, out + size);
  jpeg_destroy_compress(&c);
  std::free(out);
  return data;
}

bool Near(uint8_t a, int b) {
  return std::abs(static_cast<int>(a) - b) <= 12;
}

const uint8_t* Px(const ui::Picture& p, int x, int y) {
  return &p.rgba[(static_cast<size_t>(y) * static_cast<size_t>(p.width) + x) * 4];
}

TEST(Picture, DecodesAJpegToRgba) {
  // Left half red, right half blue, in blocks big enough to survive compression.
  const auto data = MakeJpeg(32, 16, [](int x, int, uint8_t* px) {
    px[0] = x < 16 ? 220 : 20;
    px[1] = 30;
    px[2] = x < 16 ? 20 : 210;
  });
  ui::Picture p;
  ASSERT_TRUE(p.LoadJpeg(data.data(), data.size(), "Bild.jpg"));
  EXPECT_EQ(p.format, ui::Picture::Format::Jpeg);
  EXPECT_EQ(p.width, 32);
  EXPECT_EQ(p.height, 16);
  EXPECT_EQ(p.source, "Bild.jpg");
  ASSERT_EQ(p.rgba.size(), 32u * 16 * 4);
  const uint8_t* red = Px(p, 4, 8);
  const uint8_t* blue = Px(p, 28, 8);
  EXPECT_TRUE(Near(red[0], 220) && Near(red[1], 30) && Near(red[2], 20) && red[3] == 255);
  EXPECT_TRUE(Near(blue[0], 20) && Near(blue[1], 30) && Near(blue[2], 210) && blue[3] == 255);

  const auto gray = MakeJpeg(
      8, 8, [](int, int, uint8_t* px) { px[0] = 128; }, true);
  ui::Picture g;
  ASSERT_TRUE(g.LoadJpeg(gray.data(), gray.size(), "grau.jpg"));
  EXPECT_TRUE(Near(Px(g, 3, 3)[0], 128) && Px(g, 3, 3)[0] == Px(g, 3, 3)[2]);
}

TEST(Picture, ABrokenJpegIsRefusedAndLeavesThePictureAlone) {
  const auto good = MakeJpeg(16, 16, [](int, int, uint8_t* px) { px[0] = px[1] = px[2] = 99; });
  ui::Picture p;
  ASSERT_TRUE(p.LoadJpeg(good.data(), good.size(), "gut.jpg"));
  std::vector<std::vector<uint8_t>> broken = {
      {},
      {0xFF, 0xD8},
      std::vector<uint8_t>(good.begin(), good.begin() + 20),  // header cut short
      {'B', 'M', 0, 0, 0, 0, 0, 0, 0, 0},                     // not a JPEG at all
  };
  // A start-of-frame with an impossible size.
  std::vector<uint8_t> bad_frame = good;
  for (size_t i = 0; i + 8 < bad_frame.size(); ++i) {
    if (bad_frame[i] == 0xFF && bad_frame[i + 1] == 0xC0) {
      bad_frame[i + 5] = bad_frame[i + 6] = 0;  // height 0
      break;
    }
  }
  broken.push_back(bad_frame);
  for (const auto& b : broken) {
    EXPECT_FALSE(p.LoadJpeg(b.data(), b.size(), "kaputt.jpg")) << b.size();
    EXPECT_EQ(p.source, "gut.jpg");
  }
  // Data cut inside the picture decodes what is there (libjpeg fills the rest).
  ui::Picture cut;
  const size_t half = good.size() * 3 / 4;
  (void)cut.LoadJpeg(good.data(), half, "halb.jpg");
}

// A bitmap file: 14-byte file header, 40-byte info header, pixel rows.
std::vector<uint8_t> MakeBmp(int w, int h, int bpp, bool top_down,
                             const std::function<void(int, int, uint8_t*)>& bgra) {
  const size_t stride = (static_cast<size_t>(w) * bpp / 8 + 3) & ~size_t{3};
  std::vector<uint8_t> d(54 + stride * static_cast<size_t>(h), 0);
  auto put32 = [&](size_t at, uint32_t v) {
    for (int k = 0; k < 4; ++k) d[at + k] = static_cast<uint8_t>(v >> (8 * k));
  };
  d[0] = 'B';
  d[1] = 'M';
  put32(2, static_cast<uint32_t>(d.size()));
  put32(10, 54);
  put32(14, 40);
  put32(18, static_cast<uint32_t>(w));
  put32(22, static_cast<uint32_t>(top_down ? -h : h));
  d[26] = 1;
  d[28] = static_cast<uint8_t>(bpp);
  for (int y = 0; y < h; ++y) {
    const size_t row = static_cast<size_t>(top_down ? y : h - 1 - y);
    for (int x = 0; x < w; ++x)
      bgra(x, y, &d[54 + row * stride + static_cast<size_t>(x) * bpp / 8]);
  }
  return d;
}

TEST(Picture, DecodesBitmapsOf24And32Bits) {
  auto pattern = [](int x, int y, uint8_t* p) {
    p[0] = static_cast<uint8_t>(10 * x);   // blue
    p[1] = static_cast<uint8_t>(100 + y);  // green
    p[2] = 200;                            // red
  };
  for (bool top_down : {false, true}) {
    const auto bmp = MakeBmp(3, 2, 24, top_down, pattern);  // rows padded to 12 bytes
    ui::Picture p;
    ASSERT_TRUE(p.LoadBitmap(bmp.data(), bmp.size(), "b.bmp")) << top_down;
    EXPECT_EQ(p.width, 3);
    EXPECT_EQ(p.height, 2);
    const uint8_t* px = Px(p, 2, 1);
    EXPECT_EQ(px[0], 200);
    EXPECT_EQ(px[1], 101);
    EXPECT_EQ(px[2], 20);
    EXPECT_EQ(px[3], 255);
  }
  // 32 bits with all alpha bytes 0 means no alpha: opaque.
  const auto bmp32 = MakeBmp(2, 2, 32, false, pattern);
  ui::Picture q;
  ASSERT_TRUE(q.LoadBitmap(bmp32.data(), bmp32.size(), "c.bmp"));
  EXPECT_EQ(Px(q, 1, 1)[3], 255);

  // Refused: other depths, a cut file, a foreign signature.
  auto eight = MakeBmp(4, 4, 24, false, pattern);
  eight[28] = 8;
  auto cut = std::vector<uint8_t>(bmp32.begin(), bmp32.end() - 3);
  auto foreign = bmp32;
  foreign[0] = 'X';
  for (const auto* b : {&eight, &cut, &foreign}) {
    ui::Picture r;
    EXPECT_FALSE(r.LoadBitmap(b->data(), b->size(), "x.bmp"));
  }
}

// An icon file with one 24-bit image of 2 x 2 pixels and its AND mask.
std::vector<uint8_t> MakeIcon(bool png) {
  std::vector<uint8_t> image;
  if (png) {
    image = {0x89, 'P', 'N', 'G', 13, 10, 26, 10, 0, 0, 0, 0};
  } else {
    image.assign(40, 0);
    image[0] = 40;
    image[4] = 2;  // width
    image[8] = 4;  // height: image and mask
    image[12] = 1;
    image[14] = 24;
    // Colour rows (bottom-up), 6 bytes + 2 padding each.
    const uint8_t rows[2][8] = {{255, 0, 0, 0, 255, 0, 0, 0}, {0, 0, 255, 9, 9, 9, 0, 0}};
    for (const auto& r : rows) image.insert(image.end(), r, r + 8);
    // Mask rows (bottom-up), 4 bytes each: the top-right pixel is transparent.
    const uint8_t mask[2][4] = {{0, 0, 0, 0}, {0x40, 0, 0, 0}};
    for (const auto& m : mask) image.insert(image.end(), m, m + 4);
  }
  std::vector<uint8_t> d = {0, 0, 1, 0, 1, 0};
  const uint8_t entry[16] = {2, 2, 0, 0,  1, 0, 24, 0, static_cast<uint8_t>(image.size()),
                             0, 0, 0, 22, 0, 0, 0};
  d.insert(d.end(), entry, entry + 16);
  d.insert(d.end(), image.begin(), image.end());
  return d;
}

TEST(Picture, DecodesAnIconWithItsMask) {
  const auto ico = MakeIcon(false);
  ui::Picture p;
  ASSERT_TRUE(p.LoadIcon(ico.data(), ico.size(), "emblem.ico"));
  EXPECT_EQ(p.format, ui::Picture::Format::Icon);
  EXPECT_EQ(p.width, 2);
  EXPECT_EQ(p.height, 2);
  EXPECT_EQ(Px(p, 0, 0)[0], 255) << "top-left is red";
  EXPECT_EQ(Px(p, 0, 0)[3], 255);
  EXPECT_EQ(Px(p, 1, 0)[3], 0) << "masked out";
  EXPECT_EQ(Px(p, 0, 1)[2], 255) << "bottom-left is blue";

  const auto png = MakeIcon(true);
  ui::Picture q;
  EXPECT_FALSE(q.LoadIcon(png.data(), png.size(), "png.ico"));
  auto bad_offset = ico;
  bad_offset[18] = 0xFF;  // the image would lie beyond the file
  EXPECT_FALSE(q.LoadIcon(bad_offset.data(), bad_offset.size(), "x.ico"));
}

// A 32-bit bitmap with a version 5 header (124 bytes) and bit fields:
// blue, green, red, then the fourth byte under alpha_mask.
std::vector<uint8_t> MakeBmpV5(int w, int h, uint32_t alpha_mask,
                               const std::function<void(int, int, uint8_t*)>& bgra) {
  const size_t header = 14 + 124;
  const size_t stride = static_cast<size_t>(w) * 4;
  std::vector<uint8_t> d(header + stride * static_cast<size_t>(h), 0);
  auto put32 = [&](size_t at, uint32_t v) {
    for (int k = 0; k < 4; ++k) d[at + k] = static_cast<uint8_t>(v >> (8 * k));
  };
  d[0] = 'B';
  d[1] = 'M';
  put32(2, static_cast<uint32_t>(d.size()));
  put32(10, static_cast<uint32_t>(header));
  put32(14, 124);
  put32(18, static_cast<uint32_t>(w));
  put32(22, static_cast<uint32_t>(h));
  d[26] = 1;
  d[28] = 32;
  put32(30, 3);  // bit fields
  put32(54, 0x00FF0000);
  put32(58, 0x0000FF00);
  put32(62, 0x000000FF);
  put32(66, alpha_mask);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x)
      bgra(x, y, &d[header + static_cast<size_t>(h - 1 - y) * stride + static_cast<size_t>(x) * 4]);
  return d;
}

TEST(Picture, ReadsTheAlphaOfBitFieldBitmapsOnlyWhereTheHeaderNamesIt) {
  // Left column clear, right column half, as a drawing program writes them.
  auto pixels = [](int x, int, uint8_t* p) {
    p[0] = 30;
    p[1] = 60;
    p[2] = 90;
    p[3] = x == 0 ? 0 : 128;
  };
  struct Case {
    uint32_t alpha_mask;
    bool loads;
    int left_alpha, right_alpha;
  } cases[] = {
      {0xFF000000, true, 0, 128},
      {0, true, 255, 255},  // no alpha mask: the fourth byte means nothing
      {0x000000FF, false, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.alpha_mask);
    const auto bmp = MakeBmpV5(2, 3, c.alpha_mask, pixels);
    ui::Picture p;
    ASSERT_EQ(p.Load(bmp.data(), bmp.size(), "a.bmp"), c.loads);
    if (!c.loads) continue;
    EXPECT_EQ(p.format, ui::Picture::Format::Bitmap);
    EXPECT_EQ(Px(p, 0, 2)[3], c.left_alpha);
    EXPECT_EQ(Px(p, 1, 0)[3], c.right_alpha);
    EXPECT_EQ(Px(p, 1, 0)[2], 30);
    EXPECT_EQ(p.HasAlpha(), c.alpha_mask != 0);
  }
  // Every cut of the file is refused, never read beyond.
  const auto bmp = MakeBmpV5(2, 3, 0xFF000000, pixels);
  for (size_t n = 0; n < bmp.size(); n += 7) {
    ui::Picture p;
    EXPECT_FALSE(p.Load(bmp.data(), n, "cut.bmp")) << n;
  }
}

TEST(Picture, ComposingOverTheGroundLeavesOutExactlyWhatIsTransparent) {
  const ui::Color ground{212, 208, 200};
  const uint32_t kGround = 0xD4D0C8;
  // 2 x 2 pixels: top row red and a grey near the key, bottom row key grey
  // (bottom-left) and blue.
  auto picture = [](uint8_t alpha_top_left) {
    ui::Picture p;
    p.width = 2;
    p.height = 2;
    p.rgba = {255, 0,   0,   alpha_top_left,
              250, 250, 250, 255,  // top
              255, 255, 255, 255,
              0,   0,   255, 255};  // bottom
    return p;
  };
  struct Case {
    const char* what;
    ui::Picture pic;
    bool transparent;
    std::vector<uint32_t> drawn;
  } cases[] = {
      {"opaque, not transparent", picture(255), false, {0xFF0000, 0xFAFAFA, 0xFFFFFF, 0x0000FF}},
      // The key is the bottom-left colour, exactly: the grey near it stays.
      {"opaque, transparent", picture(255), true, {0xFF0000, 0xFAFAFA, kGround, 0x0000FF}},
      // A picture with alpha keys nothing: its white stays white.
      {"alpha, transparent", picture(0), true, {kGround, 0xFAFAFA, 0xFFFFFF, 0x0000FF}},
      {"half alpha", picture(128), false, {0xEA6864, 0xFAFAFA, 0xFFFFFF, 0x0000FF}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(ui::ComposePicture(c.pic, c.transparent, ground), c.drawn);
  }
  ui::Picture short_pixels = picture(255);
  short_pixels.rgba.resize(12);
  EXPECT_TRUE(ui::ComposePicture(short_pixels, true, ground).empty());
  EXPECT_TRUE(ui::ComposePicture(ui::Picture{}, true, ground).empty());
}

TEST(Picture, LoadChoosesTheDecoderByTheSignature) {
  const auto jpeg = MakeJpeg(4, 4, [](int, int, uint8_t* rgb) { rgb[0] = rgb[1] = rgb[2] = 99; });
  const auto bmp = MakeBmp(2, 2, 24, false, [](int, int, uint8_t* p) { p[0] = p[1] = p[2] = 7; });
  const auto ico = MakeIcon(false);
  const std::vector<uint8_t> other = {'G', 'I', 'F', '8', '9', 'a', 0, 0};
  struct Case {
    const std::vector<uint8_t>* data;
    bool loads;
    ui::Picture::Format format;
  } cases[] = {{&jpeg, true, ui::Picture::Format::Jpeg},
               {&bmp, true, ui::Picture::Format::Bitmap},
               {&ico, true, ui::Picture::Format::Icon},
               {&other, false, ui::Picture::Format::None}};
  for (const Case& c : cases) {
    ui::Picture p;
    EXPECT_EQ(p.Load(c.data->data(), c.data->size(), "p"), c.loads);
    EXPECT_EQ(p.format, c.format);
  }
}

TEST(Picture, WhereAnImageDrawsItsPicture) {
  struct F : ui::Form {
    F() : Form("Tf", "f") {}
    ui::Image img{this, "Image1"};
  } f;
  struct Case {
    bool stretch, proportional, center;
    int pw, ph;
    ui::Rect want;
  } cases[] = {
      {false, false, false, 50, 20, {0, 0, 50, 20}},   // as it is
      {false, false, true, 50, 20, {25, 40, 75, 60}},  // centred
      {true, false, false, 50, 20, {0, 0, 100, 100}},  // stretched to the box
      {true, true, false, 50, 20, {0, 0, 100, 40}},    // stretched in proportion
      {true, true, true, 50, 20, {0, 30, 100, 70}},
      {false, true, false, 50, 20, {0, 0, 50, 20}},     // small pictures do not grow
      {false, true, false, 400, 800, {0, 0, 50, 100}},  // large ones shrink
  };
  f.img.SetBounds(0, 0, 100, 100);
  for (const Case& c : cases) {
    f.img.stretch = c.stretch;
    f.img.proportional = c.proportional;
    f.img.center = c.center;
    ui::Picture p;
    p.width = c.pw;
    p.height = c.ph;
    f.img.SetPicture(p);
    const ui::Rect r = f.img.DrawRect();
    EXPECT_EQ(std::vector<int>({r.left, r.top, r.right, r.bottom}),
              std::vector<int>({c.want.left, c.want.top, c.want.right, c.want.bottom}))
        << c.stretch << c.proportional << c.center << " " << c.pw << "x" << c.ph;
  }
  f.img.auto_size = true;
  ui::Picture p;
  p.width = 128;
  p.height = 73;
  f.img.SetPicture(p);
  EXPECT_EQ(f.img.Width(), 128);
  EXPECT_EQ(f.img.Height(), 73);
}

}  // namespace
}  // namespace ui_test
