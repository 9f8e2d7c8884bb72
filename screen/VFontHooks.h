// Hands the font code of graphics to the project loader.
#pragma once

// Sets VUxHmiScr::hooks().initFontTab to VFont::initFontTab. Once at
// start-up, before the project is loaded.
void registerFontHooks();
