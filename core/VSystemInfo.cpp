/*
 * Defines the shared VSystemInfo object, whose bitsPerPixel the project settings read.
 */
#include "core/VSystemInfo.h"

VSystemInfo system_info;
