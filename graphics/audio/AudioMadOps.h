// The seven libmad functions the player uses, looked up at run time in
// "./lib/libmad.so" (relative to the application directory).
#pragma once
#include <mad.h>

struct MadOps {
  decltype(&::mad_decoder_init) decoder_init = nullptr;
  decltype(&::mad_decoder_finish) decoder_finish = nullptr;
  decltype(&::mad_decoder_run) decoder_run = nullptr;
  decltype(&::mad_timer_add) timer_add = nullptr;
  decltype(&::mad_timer_compare) timer_compare = nullptr;
  decltype(&::mad_stream_buffer) stream_buffer = nullptr;
  decltype(&::mad_f_div) f_div = nullptr;
};

inline constexpr const char* kMadLibrary = "./lib/libmad.so";

// On first use opens kMadLibrary (immediate binding) and looks the seven
// functions up; ops (a MadOps*, may be null) receives them. 1 only when the
// library and all seven were found. The handle is kept either way, so every
// later call gives the same answer.
int LoadMadOps(void* ops);

// The functions found by the first LoadMadOps; all null until it succeeded.
const MadOps& madOps();
