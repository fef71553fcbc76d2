// Builds small GIF files block by block for the picture tests.
//
// Image data is LZW-coded with literal codes only and a clear code often
// enough that the code width never grows: any decoder reads it, and the
// builder stays short. Every call appends to bytes; the caller chooses the
// order of blocks, so broken files are as easy to make as good ones.
#pragma once

#include <windows.h>

#include <cstdint>
#include <string>
#include <vector>

class GifBuilder {
 public:
  std::vector<uint8_t> bytes;

  GifBuilder& Header(const char* version = "89a") {
    Append("GIF");
    Append(version);
    return *this;
  }
  // tableBits N gives a global table of 2^(N+1) entries; -1: no global table.
  GifBuilder& Screen(int width, int height, int tableBits, int backgroundIndex) {
    Word(width);
    Word(height);
    bytes.push_back(tableBits < 0 ? 0 : static_cast<uint8_t>(0x80 | (tableBits << 4) | tableBits));
    bytes.push_back(static_cast<uint8_t>(backgroundIndex));
    bytes.push_back(0);
    return *this;
  }
  GifBuilder& ColorTable(const std::vector<COLORREF>& colours) {
    for (COLORREF c : colours) {
      bytes.push_back(GetRValue(c));
      bytes.push_back(GetGValue(c));
      bytes.push_back(GetBValue(c));
    }
    return *this;
  }
  GifBuilder& Application() {
    Append("\x21\xFF\x0B" "NETSCAPE2.0");
    Append("\x03\x01");
    Word(0);
    bytes.push_back(0);
    return *this;
  }
  GifBuilder& Comment(const std::string& text) {
    Append("\x21\xFE");
    SubBlocks(std::vector<uint8_t>(text.begin(), text.end()));
    return *this;
  }
  // transparent < 0: no transparent colour.
  GifBuilder& Control(int disposal, int delay, int transparent = -1) {
    Append("\x21\xF9\x04");
    bytes.push_back(static_cast<uint8_t>((disposal << 2) | (transparent >= 0 ? 1 : 0)));
    Word(delay);
    bytes.push_back(static_cast<uint8_t>(transparent >= 0 ? transparent : 0));
    bytes.push_back(0);
    return *this;
  }
  // An image whose pixels are all colour index `index` (codeSize >= 2 bits).
  GifBuilder& Image(int left, int top, int width, int height, int index, int codeSize = 2) {
    return ImagePixels(left, top, width, height,
                       std::vector<uint8_t>(static_cast<size_t>(width) * height, static_cast<uint8_t>(index)),
                       codeSize);
  }
  GifBuilder& ImagePixels(int left, int top, int width, int height, const std::vector<uint8_t>& pixels,
                          int codeSize) {
    bytes.push_back(0x2C);
    Word(left);
    Word(top);
    Word(width);
    Word(height);
    bytes.push_back(0);
    bytes.push_back(static_cast<uint8_t>(codeSize));
    SubBlocks(LiteralLzw(pixels, codeSize));
    return *this;
  }
  GifBuilder& PlainText() {
    Append("\x21\x01\x0C");
    for (int i = 0; i < 12; ++i) bytes.push_back(0);
    SubBlocks({'h', 'i'});
    return *this;
  }
  GifBuilder& Trailer() {
    bytes.push_back(0x3B);
    return *this;
  }
  GifBuilder& Raw(const std::vector<uint8_t>& raw) {
    bytes.insert(bytes.end(), raw.begin(), raw.end());
    return *this;
  }

  // A four-colour table: black, white, red, blue.
  static std::vector<COLORREF> FourColours() {
    return {RGB(0, 0, 0), RGB(255, 255, 255), RGB(255, 0, 0), RGB(0, 0, 255)};
  }

 private:
  void Append(const char* text) {
    for (const char* p = text; *p; ++p) bytes.push_back(static_cast<uint8_t>(*p));
  }
  void Word(int value) {
    bytes.push_back(static_cast<uint8_t>(value & 0xFF));
    bytes.push_back(static_cast<uint8_t>((value >> 8) & 0xFF));
  }
  void SubBlocks(const std::vector<uint8_t>& data) {
    for (size_t i = 0; i < data.size(); i += 255) {
      size_t n = data.size() - i < 255 ? data.size() - i : 255;
      bytes.push_back(static_cast<uint8_t>(n));
      bytes.insert(bytes.end(), data.begin() + i, data.begin() + i + n);
    }
    bytes.push_back(0);
  }
  static std::vector<uint8_t> LiteralLzw(const std::vector<uint8_t>& pixels, int codeSize) {
    const int clear = 1 << codeSize, end = clear + 1, width = codeSize + 1;
    // A decoder adds a table entry for every code after the first; the
    // width would grow after clear - 1 codes, so clear well before.
    const int perClear = clear - 3 > 1 ? clear - 3 : 1;
    std::vector<uint8_t> out;
    uint32_t buffer = 0;
    int bits = 0;
    auto emit = [&](int code) {
      buffer |= static_cast<uint32_t>(code) << bits;
      bits += width;
      while (bits >= 8) {
        out.push_back(static_cast<uint8_t>(buffer & 0xFF));
        buffer >>= 8;
        bits -= 8;
      }
    };
    for (size_t i = 0; i < pixels.size(); ++i) {
      if (i % perClear == 0) emit(clear);
      emit(pixels[i]);
    }
    emit(end);
    if (bits) out.push_back(static_cast<uint8_t>(buffer & 0xFF));
    return out;
  }
};
