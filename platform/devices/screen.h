// The 80x25 colour text screen, page 0: character and attribute cells and the
// hardware cursor. BIOS video draws into it; a host console renders it.
#pragma once

#include <array>
#include <cstdint>

namespace pc {

// PC text attribute: foreground colour in bits 0-2 with bit 3 bright,
// background colour in bits 4-6, blink in bit 7.
namespace attr_bits {
constexpr uint8_t colour = 0x07;
constexpr uint8_t bright = 0x08;
constexpr int background_shift = 4;
constexpr uint8_t blink = 0x80;
}  // namespace attr_bits

// ANSI colour number (30-37 and 40-47 less the base) of each PC colour
// number. The map is its own inverse: PC blue 1 is ANSI 4 and ANSI blue 4 is
// PC 1, red the other way round, so it serves in both directions.
constexpr uint8_t pc_ansi_colour[8] = {0, 4, 2, 6, 1, 5, 3, 7};

struct Cell {
    uint8_t ch = ' ';
    uint8_t attr = 0x07;
    bool operator==(const Cell&) const = default;
};

struct Screen {
    static constexpr int rows = 25;
    static constexpr int cols = 80;
    std::array<std::array<Cell, cols>, rows> cells{};
    int cursor_row = 0;
    int cursor_col = 0;
    uint64_t generation = 0;  // bumped on every change, so renderers can skip idle frames
    int bells = 0;            // BEL rung since power-on

    void reset() {
        for (auto& row : cells) row.fill(Cell{});
        cursor_row = cursor_col = 0;
        bells = 0;
        ++generation;
    }
    void put(int row, int col, Cell c) {
        cells[static_cast<size_t>(row)][static_cast<size_t>(col)] = c;
        ++generation;
    }
    const Cell& at(int row, int col) const { return cells[static_cast<size_t>(row)][static_cast<size_t>(col)]; }
};

}  // namespace pc
