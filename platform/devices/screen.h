// The 80x25 colour text screen, page 0: character and attribute cells and the
// hardware cursor. BIOS video draws into it; a host console renders it.
#pragma once

#include <array>
#include <cstdint>

namespace pc {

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
