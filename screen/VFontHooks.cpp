/*
 * Stores one function pointer, so the loader reaches VFont only indirectly.
 */
#include "screen/VFontHooks.h"

#include "graphics/VFont.h"
#include "screen/VUxHmiScr.h"

void registerFontHooks() { VUxHmiScr::hooks().initFontTab = &VFont::initFontTab; }
