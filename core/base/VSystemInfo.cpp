/*
 * Defines the one display record, all zero until it is filled.
 */
#include "core/base/VSystemInfo.h"

VSystemInfo system_info;
