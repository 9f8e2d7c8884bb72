/*
 * Starts pthreads and defines the slot table, which begins with every slot at 0.
 */
#include "core/base/VThread.h"

unsigned long threadGroup[kThreadSlots] = {};

int createThread(unsigned long* slot, void* (*fn)(void*), void* arg, int detached) {
  if (fn == nullptr) return 0;
  pthread_attr_t attr;
  if (pthread_attr_init(&attr) != 0) return 0;
  if (detached != 0) pthread_attr_setdetachstate(&attr, PTHREAD_CREATE_DETACHED);
  pthread_t tid = 0;
  const int r = pthread_create(&tid, &attr, fn, arg);
  // pthread_create is done with the attributes here, so they are released on success and failure
  // alike.
  pthread_attr_destroy(&attr);
  if (r != 0) return 0;
  if (slot != nullptr) *slot = tid;
  return 1;
}
