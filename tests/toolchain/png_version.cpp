// Links libpng the way the picture code will and prints its version, so a broken
// library set-up of the cross build shows up before any picture code needs it.
#include <png.h>
#include <cstdio>
#include <cstring>

int main() {
  const char* v = png_get_libpng_ver(nullptr);
  std::printf("libpng %s (headers %s)\n", v, PNG_LIBPNG_VER_STRING);
  return std::strcmp(v, PNG_LIBPNG_VER_STRING) == 0 ? 0 : 1;
}
