/* Writes through a null pointer. */
#include "macro/macro_abi.h"

/* The pointer itself is volatile, so its value must be loaded at run time; the compiler cannot
   assume it is null and drop or replace the store that macro_main makes through it. */
int* volatile macro_null = 0;

int macro_main(uintptr_t a0, uintptr_t a1, uintptr_t a2, uintptr_t a3, uintptr_t a4, uintptr_t a5, uintptr_t a6,
               uintptr_t a7, uintptr_t a8, uintptr_t a9, uintptr_t a10, uintptr_t a11, uintptr_t a12, uintptr_t a13,
               uintptr_t a14, uintptr_t a15, uintptr_t a16, uintptr_t a17, uintptr_t a18, uintptr_t a19) {
  (void)a0, (void)a1, (void)a2, (void)a3, (void)a4, (void)a5, (void)a6, (void)a7, (void)a8, (void)a9;
  (void)a10, (void)a11, (void)a12, (void)a13, (void)a14, (void)a15, (void)a16, (void)a17, (void)a18, (void)a19;
  *macro_null = 1;
  return 0;
}
