/*
 * Resolves the decoder's entry points with dlopen and dlsym into one process-wide record; both
 * public functions go through loaded(), so whichever is called first does the loading.
 */
#include "graphics/audio/AudioMadOps.h"

#include <dlfcn.h>

#include <mutex>

namespace {

struct Loaded {
  void* handle = nullptr;
  MadOps ops;
  bool ok = false;
};

template <typename T>
bool find(void* handle, const char* name, T& fn) {
  fn = reinterpret_cast<T>(dlsym(handle, name));
  return fn != nullptr;
}

const Loaded& loaded() {
  static Loaded l;
  static std::once_flag once;
  // A thread that arrives during the lookup waits in call_once and then reads the finished record.
  std::call_once(once, [] {
    l.handle = dlopen(kMadLibrary, RTLD_NOW);
    if (l.handle == nullptr) return;
    MadOps o;
    const bool all = find(l.handle, "mad_decoder_init", o.decoder_init) &&
                     find(l.handle, "mad_decoder_finish", o.decoder_finish) &&
                     find(l.handle, "mad_decoder_run", o.decoder_run) && find(l.handle, "mad_timer_add", o.timer_add) &&
                     find(l.handle, "mad_timer_compare", o.timer_compare) &&
                     find(l.handle, "mad_stream_buffer", o.stream_buffer) && find(l.handle, "mad_f_div", o.f_div);
    // The functions are published as a complete set: a library lacking one leaves ops all null,
    // not partly filled.
    if (all) {
      l.ops = o;
      l.ok = true;
    }
  });
  return l;
}

}  // namespace

int LoadMadOps(void* ops) {
  const Loaded& l = loaded();
  if (!l.ok) return 0;
  if (ops != nullptr) *static_cast<MadOps*>(ops) = l.ops;
  return 1;
}

const MadOps& madOps() { return loaded().ops; }
