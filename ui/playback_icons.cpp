/*
 * Draws each button picture from filled rectangles and single pixels in one opaque colour on a
 * transparent square. Each drawing function fills a Canvas and returns its image, and
 * playback_icon() picks the function.
 */
#include "ui/playback_icons.h"

namespace zenfir {
namespace {

constexpr uint32_t kClear = 0x00000000;
constexpr uint32_t kInk = 0xFF202020;

struct Canvas {
  PlaybackIconImage image;
  explicit Canvas(int size) {
    image.size = size;
    image.pixels.assign(static_cast<std::size_t>(size) * size, kClear);
  }
  // Points outside the square are dropped, so shapes cannot write past the pixel array.
  void set(int x, int y) {
    if (x >= 0 && y >= 0 && x < image.size && y < image.size) image.pixels[y * image.size + x] = kInk;
  }
  // The right and bottom edges are exclusive: 7 to 10 fills three columns.
  void rect(int x0, int y0, int x1, int y1) {
    for (int y = y0; y < y1; ++y)
      for (int x = x0; x < x1; ++x) set(x, y);
  }
};

PlaybackIconImage play() {
  Canvas c(24);
  // Each row is half + 1 pixels wide: one at row 0, seven at row 6, one again at row 12.
  for (int row = 0; row < 13; ++row) {
    const int half = row <= 6 ? row : 12 - row;
    c.rect(8, 6 + row, 9 + half, 7 + row);
  }
  return c.image;
}

PlaybackIconImage pause() {
  Canvas c(24);
  c.rect(7, 6, 10, 19);
  c.rect(14, 6, 17, 19);
  return c.image;
}

PlaybackIconImage stop() {
  Canvas c(24);
  c.rect(7, 7, 17, 17);
  return c.image;
}

// A loudspeaker with two sound waves.
PlaybackIconImage volume() {
  Canvas c(18);
  c.rect(2, 7, 5, 11);
  // The cone widens by one pixel above and below per column, from 4 pixels high to 12.
  for (int k = 0; k < 5; ++k) c.rect(5 + k, 7 - k, 6 + k, 11 + k);
  for (int y = 6; y < 12; ++y) c.set(12, y);
  c.set(11, 5);
  c.set(11, 12);
  for (int y = 4; y < 14; ++y) c.set(15, y);
  c.set(14, 3);
  c.set(14, 14);
  return c.image;
}

}  // namespace

PlaybackIconImage playback_icon(PlaybackIcon icon) {
  switch (icon) {
    case PlaybackIcon::play: return play();
    case PlaybackIcon::pause: return pause();
    case PlaybackIcon::stop: return stop();
    case PlaybackIcon::volume: return volume();
  }
  // A value outside the enumeration gives an image of size 0.
  return {};
}

}  // namespace zenfir
