// Seam of the block reads: the item list, its thread and the command-19
// answers take this function over; until then a block read reads nothing.
#include "core/VExComObj.h"

int linkBlockCommDat(VExComObj*, const VRegAddr*, int, void*, int) { return 0; }
