/*
 * Draws a 32 by 32 RGBA icon in row-major order from distance functions: a rounded tile sets each
 * pixel's alpha, and a ring with a diagonal tail sets how far its colour moves from the tile
 * colour to the mark colour.
 */
#include "shell/default_icon.hpp"

#include <algorithm>
#include <cmath>

namespace qm::shell {

std::vector<std::uint8_t> draw_default_icon() {
    constexpr int size = 32;
    std::vector<std::uint8_t> pixels(size * size * 4, 0);
    // Coverage is 1 at distance -0.5 or less, 0 at 0.5 or more, and linear between, giving about
    // one pixel of anti-aliasing.
    const auto coverage = [](double distance) { return std::clamp(0.5 - distance, 0.0, 1.0); };
    for (int row = 0; row < size; ++row) {
        for (int column = 0; column < size; ++column) {
            // Each pixel is sampled at its centre.
            const double x = column + 0.5;
            const double y = row + 0.5;
            // Rounded square tile, corner radius 7.
            const double qx = std::max(std::abs(x - 16.0) - 9.0, 0.0);
            const double qy = std::max(std::abs(y - 16.0) - 9.0, 0.0);
            const double tile = coverage(std::hypot(qx, qy) - 7.0 + 0.0);
            // A ring with a short tail at the lower right: the letter of the product.
            const double radius = std::hypot(x - 15.0, y - 15.0);
            // The ring is centred at (15,15) with radius 7.5 and a band 1.6 wide on each side.
            double mark = coverage(std::abs(radius - 7.5) - 1.6);
            // The tail is the distance to the diagonal through (19.5,19.5), used only inside the
            // box from 18.5 to 26.5.
            const double tail = std::abs((x - 19.5) - (y - 19.5));
            if (x > 18.5 && x < 26.5 && y > 18.5 && y < 26.5) mark = std::max(mark, coverage(tail - 1.6));
            // mark 0 gives the tile colour, 1 the mark colour, and values between blend linearly.
            const double red = 0x1c + (0xe6 - 0x1c) * mark;
            const double green = 0x7a + (0xf2 - 0x7a) * mark;
            const double blue = 0x3a + (0xea - 0x3a) * mark;
            auto* pixel = &pixels[static_cast<std::size_t>((row * size + column) * 4)];
            pixel[0] = static_cast<std::uint8_t>(std::lround(red));
            pixel[1] = static_cast<std::uint8_t>(std::lround(green));
            pixel[2] = static_cast<std::uint8_t>(std::lround(blue));
            // Alpha comes from the tile alone; the mark only changes the colour.
            pixel[3] = static_cast<std::uint8_t>(std::lround(255.0 * tile));
        }
    }
    return pixels;
}

}  // namespace qm::shell
