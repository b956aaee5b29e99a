// Picture decoding: JPEG through libjpeg, Windows icons and bitmaps by hand.
// All decoders check every length against the data they were given and
// return false on anything they cannot read; they never end the process.
#include <csetjmp>
#include <cstdio>
#include <cstring>

#include "ui/ui.h"

// jpeglib.h needs size_t and FILE declared first.
#include <jpeglib.h>

namespace ui {

namespace {

// Refuse pictures whose size alone would need more memory than any picture
// of the program (a broken header can claim 65535 x 65535).
constexpr uint64_t kMaxPixels = 64ull * 1024 * 1024;

bool SizeAcceptable(int64_t w, int64_t h) {
  return w > 0 && h > 0 && static_cast<uint64_t>(w) * static_cast<uint64_t>(h) <= kMaxPixels;
}

// ---- JPEG ------------------------------------------------------------------------

// libjpeg reports errors through error_exit, which must not return: it jumps
// back into the decoder's frame instead of ending the process.
struct JpegError {
  jpeg_error_mgr mgr;
  std::jmp_buf jump;
};

[[noreturn]] void JpegErrorExit(j_common_ptr cinfo) {
  auto* err = reinterpret_cast<JpegError*>(cinfo->err);
  std::longjmp(err->jump, 1);
}

void JpegQuiet(j_common_ptr /*cinfo*/) {}

// The decoding proper. Everything with a destructor lives in the caller, so
// the jump back skips no destructor.
bool DecodeJpeg(const uint8_t* data, size_t size, std::vector<uint8_t>& rgba,
                std::vector<uint8_t>& row, int& width, int& height) {
  jpeg_decompress_struct cinfo;
  JpegError err;
  cinfo.err = jpeg_std_error(&err.mgr);
  err.mgr.error_exit = JpegErrorExit;
  err.mgr.output_message = JpegQuiet;
  if (setjmp(err.jump) != 0) {
    jpeg_destroy_decompress(&cinfo);
    return false;
  }
  jpeg_create_decompress(&cinfo);
  jpeg_mem_src(&cinfo, const_cast<unsigned char*>(data), static_cast<unsigned long>(size));
  if (jpeg_read_header(&cinfo, TRUE) != JPEG_HEADER_OK) {
    jpeg_destroy_decompress(&cinfo);
    return false;
  }
  const bool cmyk = cinfo.jpeg_color_space == JCS_CMYK || cinfo.jpeg_color_space == JCS_YCCK;
  if (cmyk) {
    cinfo.out_color_space = JCS_CMYK;
  } else if (cinfo.jpeg_color_space == JCS_GRAYSCALE) {
    cinfo.out_color_space = JCS_GRAYSCALE;
  } else {
    cinfo.out_color_space = JCS_RGB;
  }
  if (!SizeAcceptable(cinfo.image_width, cinfo.image_height)) {
    jpeg_destroy_decompress(&cinfo);
    return false;
  }
  jpeg_start_decompress(&cinfo);
  const unsigned comps = static_cast<unsigned>(cinfo.output_components);
  const size_t w = cinfo.output_width, h = cinfo.output_height;
  if ((comps != 1 && comps != 3 && comps != 4) ||
      !SizeAcceptable(static_cast<int64_t>(w), static_cast<int64_t>(h))) {
    jpeg_destroy_decompress(&cinfo);
    return false;
  }
  rgba.assign(w * h * 4, 0);
  row.assign(w * comps, 0);
  while (cinfo.output_scanline < cinfo.output_height) {
    const size_t y = cinfo.output_scanline;
    JSAMPROW rows[1] = {row.data()};
    if (jpeg_read_scanlines(&cinfo, rows, 1) != 1) break;
    uint8_t* out = &rgba[y * w * 4];
    for (size_t x = 0; x < w; ++x, out += 4) {
      const uint8_t* in = &row[x * comps];
      if (comps == 1) {
        out[0] = out[1] = out[2] = in[0];
      } else if (comps == 3) {
        out[0] = in[0];
        out[1] = in[1];
        out[2] = in[2];
      } else {
        // CMYK as Adobe writes it (inverted): the value is already 255 - ink.
        out[0] = static_cast<uint8_t>(in[0] * in[3] / 255);
        out[1] = static_cast<uint8_t>(in[1] * in[3] / 255);
        out[2] = static_cast<uint8_t>(in[2] * in[3] / 255);
      }
      out[3] = 255;
    }
  }
  jpeg_finish_decompress(&cinfo);
  jpeg_destroy_decompress(&cinfo);
  width = static_cast<int>(w);
  height = static_cast<int>(h);
  return true;
}

// ---- Windows bitmaps ---------------------------------------------------------------

uint16_t Le16(const uint8_t* p) {
  return static_cast<uint16_t>(p[0] | (p[1] << 8));
}
uint32_t Le32(const uint8_t* p) {
  return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) |
         (static_cast<uint32_t>(p[2]) << 16) | (static_cast<uint32_t>(p[3]) << 24);
}

// A device-independent bitmap: the info header at dib, pixels at bits. For
// an icon the header's height counts the colour image and the mask, and an
// AND mask of one bit per pixel follows the colour image.
bool DecodeDib(const uint8_t* data, size_t size, size_t dib, size_t bits, bool icon, Picture& out) {
  if (dib > size || size - dib < 40) return false;
  const uint8_t* h = data + dib;
  const uint32_t header_size = Le32(h);
  if (header_size < 40 || header_size > size - dib) return false;
  const auto w = static_cast<int32_t>(Le32(h + 4));
  auto hh = static_cast<int32_t>(Le32(h + 8));
  const uint16_t bpp = Le16(h + 14);
  const uint32_t compression = Le32(h + 16);
  if (icon) hh /= 2;
  const bool top_down = hh < 0;
  const int64_t height = top_down ? -static_cast<int64_t>(hh) : hh;
  if (!SizeAcceptable(w, height)) return false;
  if (bpp != 24 && bpp != 32) return false;
  if (compression != 0 && !(compression == 3 && bpp == 32)) return false;
  // Whether the fourth byte of a 32-bit pixel may carry alpha.
  bool alpha_byte = bpp == 32;
  if (compression == 3) {
    // Bit fields are read only in their usual arrangement (B, G, R bytes,
    // alpha in the fourth when a version 4 or 5 header names it).
    if (header_size < 52 && (size - dib - 40) < 12) return false;
    const uint8_t* m = h + 40;  // inside a longer header, or right after a short one
    if (Le32(m) != 0x00FF0000 || Le32(m + 4) != 0x0000FF00 || Le32(m + 8) != 0x000000FF)
      return false;
    const uint32_t alpha_mask = header_size >= 56 ? Le32(h + 52) : 0;
    if (alpha_mask != 0 && alpha_mask != 0xFF000000) return false;
    alpha_byte = alpha_mask != 0;
  }
  const size_t uw = static_cast<size_t>(w), uh = static_cast<size_t>(height);
  const size_t stride = (uw * bpp / 8 + 3) & ~static_cast<size_t>(3);
  const size_t mask_stride = ((uw + 31) / 32) * 4;
  if (bits > size || (size - bits) / stride < uh) return false;
  const bool has_mask = icon && (size - bits - stride * uh) / mask_stride >= uh;
  if (icon && bpp == 24 && !has_mask) return false;

  out.width = static_cast<int>(uw);
  out.height = static_cast<int>(uh);
  out.rgba.assign(uw * uh * 4, 0);
  bool any_alpha = false;
  for (size_t y = 0; y < uh; ++y) {
    const size_t src_y = top_down ? y : uh - 1 - y;
    const uint8_t* src = data + bits + src_y * stride;
    uint8_t* dst = &out.rgba[y * uw * 4];
    for (size_t x = 0; x < uw; ++x) {
      const uint8_t* p = src + x * (bpp / 8);
      dst[x * 4 + 0] = p[2];
      dst[x * 4 + 1] = p[1];
      dst[x * 4 + 2] = p[0];
      const uint8_t a = alpha_byte ? p[3] : 255;
      dst[x * 4 + 3] = a;
      if (alpha_byte && a != 0) any_alpha = true;
    }
  }
  // A 32-bit image whose alpha bytes are all 0 carries no alpha: opaque, then
  // the icon mask (if any) decides.
  if (alpha_byte && !any_alpha) {
    for (size_t i = 3; i < out.rgba.size(); i += 4) out.rgba[i] = 255;
  }
  if (has_mask && !any_alpha) {
    const uint8_t* mask = data + bits + stride * uh;
    for (size_t y = 0; y < uh; ++y) {
      const size_t src_y = top_down ? y : uh - 1 - y;
      const uint8_t* m = mask + src_y * mask_stride;
      for (size_t x = 0; x < uw; ++x) {
        if ((m[x / 8] >> (7 - x % 8)) & 1) out.rgba[(y * uw + x) * 4 + 3] = 0;
      }
    }
  }
  return true;
}

}  // namespace

bool Picture::LoadJpeg(const uint8_t* data, size_t size, std::string_view source_name) {
  if (data == nullptr || size < 4) return false;
  std::vector<uint8_t> rgba_out, row;
  int w = 0, h = 0;
  if (!DecodeJpeg(data, size, rgba_out, row, w, h)) return false;
  format = Format::Jpeg;
  width = w;
  height = h;
  rgba = std::move(rgba_out);
  source = std::string(source_name);
  return true;
}

bool Picture::LoadBitmap(const uint8_t* data, size_t size, std::string_view source_name) {
  if (data == nullptr || size < 14 + 40 || data[0] != 'B' || data[1] != 'M') return false;
  const uint32_t bits = Le32(data + 10);
  Picture p;
  if (!DecodeDib(data, size, 14, bits, false, p)) return false;
  p.format = Format::Bitmap;
  p.source = std::string(source_name);
  *this = std::move(p);
  return true;
}

bool Picture::LoadIcon(const uint8_t* data, size_t size, std::string_view source_name) {
  if (data == nullptr || size < 6 + 16) return false;
  if (Le16(data) != 0 || Le16(data + 2) != 1 || Le16(data + 4) == 0) return false;
  // The first image of the directory.
  const uint8_t* entry = data + 6;
  const uint32_t bytes = Le32(entry + 8);
  const uint32_t offset = Le32(entry + 12);
  if (offset > size || bytes > size - offset) return false;
  const uint8_t* image = data + offset;
  if (bytes >= 8 && std::memcmp(image, "\x89PNG", 4) == 0) return false;  // not read
  if (bytes < 40) return false;
  const uint32_t header_size = Le32(image);
  if (header_size < 40 || header_size > bytes) return false;
  Picture p;
  // The colour image follows the header directly (24 and 32 bits have no palette).
  if (!DecodeDib(image, bytes, 0, header_size, true, p)) return false;
  p.format = Format::Icon;
  p.source = std::string(source_name);
  *this = std::move(p);
  return true;
}

bool Picture::Load(const uint8_t* data, size_t size, std::string_view source_name) {
  if (data == nullptr || size < 4) return false;
  if (data[0] == 'B' && data[1] == 'M') return LoadBitmap(data, size, source_name);
  if (data[0] == 0xFF && data[1] == 0xD8) return LoadJpeg(data, size, source_name);
  if (Le16(data) == 0 && Le16(data + 2) == 1) return LoadIcon(data, size, source_name);
  return false;
}

bool Picture::HasAlpha() const {
  for (size_t i = 3; i < rgba.size(); i += 4)
    if (rgba[i] != 255) return true;
  return false;
}

std::vector<uint32_t> ComposePicture(const Picture& picture, bool transparent, Color ground) {
  std::vector<uint32_t> out;
  if (picture.width <= 0 || picture.height <= 0) return out;
  const size_t n = static_cast<size_t>(picture.width) * static_cast<size_t>(picture.height);
  if (picture.rgba.size() / 4 < n) return out;
  // The key colour is exact: a picture meant to be keyed has a flat ground of
  // one colour, and a colour merely near it belongs to the picture.
  const bool keyed = transparent && !picture.HasAlpha();
  const uint8_t* key = &picture.rgba[(n - static_cast<size_t>(picture.width)) * 4];
  out.resize(n);
  for (size_t i = 0; i < n; ++i) {
    const uint8_t* p = &picture.rgba[i * 4];
    unsigned a = p[3];
    if (keyed && p[0] == key[0] && p[1] == key[1] && p[2] == key[2]) a = 0;
    auto mix = [a](unsigned fg, unsigned back) { return (fg * a + back * (255 - a) + 127) / 255; };
    out[i] = (mix(p[0], ground.r) << 16) | (mix(p[1], ground.g) << 8) | mix(p[2], ground.b);
  }
  return out;
}

}  // namespace ui
