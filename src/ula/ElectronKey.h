#pragma once
#include <cstdint>

// The keys of the Electron's keyboard, named by their legends. A key's value
// is its place in the keyboard matrix: column * 4 + row, so that
// ElectronKeyColumn and ElectronKeyRows read it back. Columns 0-13 are what
// the machine reads through the paged-ROM area; BREAK is apart (column 15),
// wired to the processor's reset line.
enum class ElectronKey : uint8_t {
    Right = 0, Copy = 1, Space = 3,
    Left = 4, Down = 5, Return = 6, Delete = 7,
    Minus = 8, Up = 9, Colon = 10,
    Digit0 = 12, P = 13, Semicolon = 14, Slash = 15,
    Digit9 = 16, O = 17, L = 18, Period = 19,
    Digit8 = 20, I = 21, K = 22, Comma = 23,
    Digit7 = 24, U = 25, J = 26, M = 27,
    Digit6 = 28, Y = 29, H = 30, N = 31,
    Digit5 = 32, T = 33, G = 34, B = 35,
    Digit4 = 36, R = 37, F = 38, V = 39,
    Digit3 = 40, E = 41, D = 42, C = 43,
    Digit2 = 44, W = 45, S = 46, X = 47,
    Digit1 = 48, Q = 49, A = 50, Z = 51,
    Escape = 52, CapsLock = 53 /* CAPS LK/FUNC */, Ctrl = 54, Shift = 55,
    Break = 60,
};

// Values below this hold every key.
constexpr int ELECTRON_KEY_CODES = 64;

constexpr int ElectronKeyColumn(ElectronKey key) { return static_cast<int>(key) >> 2; }
constexpr uint8_t ElectronKeyRows(ElectronKey key) { return uint8_t(1u << (static_cast<int>(key) & 3)); }
