// The 8 x 8 brush patterns. Each row word is its 8-pixel row repeated four
// times, so a span can be written 32 pixels per word.
#include "graphics/VPen.h"

namespace {

// Sets 2 of the 64 pixels. The second row in use has its bit four places along, which staggers the
// dots when the tile repeats.
constexpr uint32_t dense1_pat[8] = {0x80808080, 0, 0, 0, 0x08080808, 0, 0, 0};
constexpr uint32_t dense2_pat[8] = {0x80808080, 0, 0x08080808, 0, 0x80808080, 0, 0x08080808, 0};
constexpr uint32_t dense3_pat[8] = {0x88888888, 0, 0x22222222, 0, 0x88888888, 0, 0x22222222, 0};
constexpr uint32_t dense4_pat[8] = {0x88888888, 0x22222222, 0x88888888, 0x22222222,
                                    0x88888888, 0x22222222, 0x88888888, 0x22222222};
// 24 of 64 pixels set, between dense4 with 16 and cross2 with 30.
constexpr uint32_t cross1_pat[8] = {0x88888888, 0x55555555, 0x22222222, 0x55555555,
                                    0x88888888, 0x55555555, 0x22222222, 0x55555555};
constexpr uint32_t cross2_pat[8] = {0x15151515, 0xAAAAAAAA, 0x55555555, 0xAAAAAAAA,
                                    0x51515151, 0xAAAAAAAA, 0x55555555, 0xAAAAAAAA};
// Exactly half the pixels: each row is the complement of the one before, also across the tile edge
// from row 7 to row 0.
constexpr uint32_t cross3_pat[8] = {0x55555555, 0xAAAAAAAA, 0x55555555, 0xAAAAAAAA,
                                    0x55555555, 0xAAAAAAAA, 0x55555555, 0xAAAAAAAA};
// The bitwise complement of cross1, so 40 pixels are set where that one has 24.
constexpr uint32_t cross4_pat[8] = {0x77777777, 0xAAAAAAAA, 0xDDDDDDDD, 0xAAAAAAAA,
                                    0x77777777, 0xAAAAAAAA, 0xDDDDDDDD, 0xAAAAAAAA};
// From here to dense5 the tables are the complements of dense4, dense3, dense2 and dense1 in that
// order, with 48, 56, 60 and 62 pixels set. A change to one of a pair breaks the match.
constexpr uint32_t dense8_pat[8] = {0x77777777, 0xDDDDDDDD, 0x77777777, 0xDDDDDDDD,
                                    0x77777777, 0xDDDDDDDD, 0x77777777, 0xDDDDDDDD};
constexpr uint32_t dense7_pat[8] = {0x77777777, 0xFFFFFFFF, 0xDDDDDDDD, 0xFFFFFFFF,
                                    0x77777777, 0xFFFFFFFF, 0xDDDDDDDD, 0xFFFFFFFF};
constexpr uint32_t dense6_pat[8] = {0x7F7F7F7F, 0xFFFFFFFF, 0xF7F7F7F7, 0xFFFFFFFF,
                                    0x7F7F7F7F, 0xFFFFFFFF, 0xF7F7F7F7, 0xFFFFFFFF};
constexpr uint32_t dense5_pat[8] = {0x7F7F7F7F, 0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF,
                                    0xF7F7F7F7, 0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF};
// The set bit moves one place up in value per row and repeats after four rows; leftdiag1 holds the
// same rows in reverse.
constexpr uint32_t rightdiag1_pat[8] = {0x11111111, 0x22222222, 0x44444444, 0x88888888,
                                        0x11111111, 0x22222222, 0x44444444, 0x88888888};
constexpr uint32_t leftdiag1_pat[8] = {0x88888888, 0x44444444, 0x22222222, 0x11111111,
                                       0x88888888, 0x44444444, 0x22222222, 0x11111111};
// Each row is the previous one rotated left by one bit, and rotating row 7 gives row 0 again, so
// the stripes join across tiles. leftdiag2 rotates right instead.
constexpr uint32_t rightdiag2_pat[8] = {0x66666666, 0xCCCCCCCC, 0x99999999, 0x33333333,
                                        0x66666666, 0xCCCCCCCC, 0x99999999, 0x33333333};
constexpr uint32_t leftdiag2_pat[8] = {0x99999999, 0xCCCCCCCC, 0x66666666, 0x33333333,
                                       0x99999999, 0xCCCCCCCC, 0x66666666, 0x33333333};
// A run of three bits has a period of eight, so all eight rows differ: 0xE0 rotates to 0xC1, its
// top bit re-entering at the bottom.
constexpr uint32_t rightdiag3_pat[8] = {0x38383838, 0x70707070, 0xE0E0E0E0, 0xC1C1C1C1,
                                        0x83838383, 0x07070707, 0x0E0E0E0E, 0x1C1C1C1C};
constexpr uint32_t leftdiag3_pat[8] = {0x70707070, 0x38383838, 0x1C1C1C1C, 0x0E0E0E0E,
                                       0x07070707, 0x83838383, 0xC1C1C1C1, 0xE0E0E0E0};
constexpr uint32_t vert1_pat[8] = {0x11111111, 0x11111111, 0x11111111, 0x11111111,
                                   0x11111111, 0x11111111, 0x11111111, 0x11111111};
// Lines sit in rows 3 and 7, so the spacing stays four rows from one tile to the next.
constexpr uint32_t horiz1_pat[8] = {0, 0, 0, 0xFFFFFFFF, 0, 0, 0, 0xFFFFFFFF};
constexpr uint32_t vert2_pat[8] = {0x55555555, 0x55555555, 0x55555555, 0x55555555,
                                   0x55555555, 0x55555555, 0x55555555, 0x55555555};
constexpr uint32_t horiz2_pat[8] = {0, 0xFFFFFFFF, 0, 0xFFFFFFFF, 0, 0xFFFFFFFF, 0, 0xFFFFFFFF};
constexpr uint32_t vert3_pat[8] = {0x33333333, 0x33333333, 0x33333333, 0x33333333,
                                   0x33333333, 0x33333333, 0x33333333, 0x33333333};
constexpr uint32_t horiz3_pat[8] = {0, 0, 0xFFFFFFFF, 0xFFFFFFFF, 0, 0, 0xFFFFFFFF, 0xFFFFFFFF};
constexpr uint32_t skewblock1_pat[8] = {0x20202020, 0x10101010, 0x08080808, 0x04040404,
                                        0x06060606, 0x09090909, 0x90909090, 0x60606060};
// A full row comes every four rows, and the single bit between them shifts by four places in the
// lower half, which offsets the joints.
constexpr uint32_t vertblock1_pat[8] = {0xFFFFFFFF, 0x80808080, 0x80808080, 0x80808080,
                                        0xFFFFFFFF, 0x08080808, 0x08080808, 0x08080808};

}  // namespace

// Order matters, since the position is the pattern's number: 2 to 13 rise in density from 2 to 62
// set pixels, which is why dense8 stands before dense5. Entries 0, 1 and 28 to 31 hold no rows, so
// an entry has to be tested for null before it is read.
const uint32_t* const pat_tbl[32] = {
    nullptr,        nullptr,       dense1_pat,     dense2_pat,    dense3_pat,     dense4_pat,     cross1_pat,
    cross2_pat,     cross3_pat,    cross4_pat,     dense8_pat,    dense7_pat,     dense6_pat,     dense5_pat,
    rightdiag1_pat, leftdiag1_pat, rightdiag2_pat, leftdiag2_pat, rightdiag3_pat, leftdiag3_pat,  vert1_pat,
    horiz1_pat,     vert2_pat,     horiz2_pat,     vert3_pat,     horiz3_pat,     skewblock1_pat, vertblock1_pat,
    nullptr,        nullptr,       nullptr,        nullptr,
};
