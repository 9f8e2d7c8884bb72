/*
 * Implements a readers-writer lock from one mutex and two condition variables, together with the
 * printf-style error reporters it uses. The shared state is rw_refcount: above 0 it counts
 * readers, -1 means one writer and 0 means free. The mutex guards the counters and is held briefly
 * inside each lock or unlock call, not while the caller owns the lock. Lock calls wait until the
 * count allows them in, and pg_rwlock_unlock decides whom to wake. The capitalised wrappers end
 * the program on an error, but pass a busy answer from the try forms back to the caller.
 */
#include "plcgate/pg_rwlock.h"

#include <unistd.h>

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "board/PanelErrno.h"

namespace {

constexpr int kLevelInfo = 6;  // syslog levels, kept for the daemon form
constexpr int kLevelErr = 3;

void err_doit(bool with_errno, int level, const char* fmt, va_list ap) {
  (void)level;  // never a daemon: no syslog
  // Saved first, because the formatting below may change errno before its text is looked up.
  const int saved = errno;
  char buf[4096];
  int n = std::vsnprintf(buf, sizeof buf, fmt, ap);
  if (n < 0) n = 0;
  // vsnprintf returns the length it wanted, not what it stored: a 5000-character message gives n =
  // 5000 but len = 4095.
  size_t len = static_cast<size_t>(n) < sizeof buf ? static_cast<size_t>(n) : sizeof buf - 1;
  if (with_errno)
    len += static_cast<size_t>(std::snprintf(buf + len, sizeof buf - len, ": %s", board::errnoText(saved)));
  // The appended errno text can push len past the buffer in the same way. Cutting it to 4094
  // leaves room for the newline and the final zero.
  if (len > sizeof buf - 2) len = sizeof buf - 2;
  buf[len++] = '\n';
  buf[len] = 0;
  // Flushed before stderr is written, so earlier normal output comes first when both streams go to
  // the same place.
  std::fflush(stdout);
  std::fputs(buf, stderr);
  std::fflush(stderr);
}

// Other threads keep running: ending without the exit handlers keeps them
// from meeting objects being destroyed under them.
[[noreturn]] void end_program() {
  std::fflush(stdout);
  std::fflush(stderr);
  _exit(1);
}

// A wait that fails gives the mutex back and reports its error.
int wait_on(pthread_cond_t* cond, pg_rwlock_t* rw, int& waiting) {
  // Changed with the mutex held. pthread_cond_wait releases the mutex while sleeping and takes it
  // again before returning, so the decrement is guarded too.
  ++waiting;
  const int r = pthread_cond_wait(cond, &rw->rw_mutex);
  --waiting;
  return r;
}

}  // namespace

void err_ret(const char* fmt, ...) {
  va_list ap;
  va_start(ap, fmt);
  err_doit(true, kLevelInfo, fmt, ap);
  va_end(ap);
}

void err_sys(const char* fmt, ...) {
  va_list ap;
  va_start(ap, fmt);
  err_doit(true, kLevelErr, fmt, ap);
  va_end(ap);
  end_program();
}

void err_dump(const char* fmt, ...) {
  va_list ap;
  va_start(ap, fmt);
  err_doit(true, kLevelErr, fmt, ap);
  va_end(ap);
  // Raises SIGABRT, which can leave a core dump, unlike the plain exit of err_sys and err_quit.
  std::abort();
}

void err_msg(const char* fmt, ...) {
  va_list ap;
  va_start(ap, fmt);
  err_doit(false, kLevelInfo, fmt, ap);
  va_end(ap);
}

void err_quit(const char* fmt, ...) {
  va_list ap;
  va_start(ap, fmt);
  err_doit(false, kLevelErr, fmt, ap);
  va_end(ap);
  end_program();
}

int pg_rwlock_init(pg_rwlock_t* rw, const void* attr) {
  if (attr != nullptr) return kPgRwlockInvalid;
  pthread_mutexattr_t ma;
  int r = pthread_mutexattr_init(&ma);
  if (r != 0) return r;
  pthread_mutexattr_settype(&ma, PTHREAD_MUTEX_ADAPTIVE_NP);  // as PG_RWLOCK_INITIALIZER
  r = pthread_mutex_init(&rw->rw_mutex, &ma);
  pthread_mutexattr_destroy(&ma);
  if (r != 0) return r;
  r = pthread_cond_init(&rw->rw_condreaders, nullptr);
  if (r != 0) {
    // Each failure undoes the steps before it, so an error return leaves no initialised mutex or
    // condition behind.
    pthread_mutex_destroy(&rw->rw_mutex);
    return r;
  }
  r = pthread_cond_init(&rw->rw_condwriters, nullptr);
  if (r != 0) {
    pthread_cond_destroy(&rw->rw_condreaders);
    pthread_mutex_destroy(&rw->rw_mutex);
    return r;
  }
  rw->rw_nwaitreaders = 0;
  rw->rw_nwaitwriters = 0;
  rw->rw_refcount = 0;
  // Set last: the other calls accept the lock by this value, so it must not appear before the
  // parts are ready.
  rw->rw_magic = kPgRwlockMagic;
  return 0;
}

int pg_rwlock_destroy(pg_rwlock_t* rw) {
  if (rw->rw_magic != kPgRwlockMagic) return kPgRwlockInvalid;
  // Refuses while the lock is held or waited for. The counters are read without the mutex, so the
  // caller must make sure no other thread is still using the lock.
  if (rw->rw_refcount != 0 || rw->rw_nwaitreaders != 0 || rw->rw_nwaitwriters != 0) return kPgRwlockBusy;
  pthread_mutex_destroy(&rw->rw_mutex);
  pthread_cond_destroy(&rw->rw_condreaders);
  pthread_cond_destroy(&rw->rw_condwriters);
  // Makes later calls on the destroyed lock return kPgRwlockInvalid.
  rw->rw_magic = 0;
  return 0;
}

// A thread that already holds a read lock must not ask for another: if a writer has queued in
// between, the second call waits for the writer and the writer waits for the first lock.
int pg_rwlock_rdlock(pg_rwlock_t* rw) {
  if (rw->rw_magic != kPgRwlockMagic) return kPgRwlockInvalid;
  int r = pthread_mutex_lock(&rw->rw_mutex);
  if (r != 0) return r;
  // Writers first: a waiting writer holds new readers back.
  while (rw->rw_refcount < 0 || rw->rw_nwaitwriters > 0) {
    r = wait_on(&rw->rw_condreaders, rw, rw->rw_nwaitreaders);
    if (r != 0) break;
  }
  if (r == 0) ++rw->rw_refcount;
  pthread_mutex_unlock(&rw->rw_mutex);
  return r;
}

int pg_rwlock_tryrdlock(pg_rwlock_t* rw) {
  if (rw->rw_magic != kPgRwlockMagic) return kPgRwlockInvalid;
  int r = pthread_mutex_lock(&rw->rw_mutex);
  if (r != 0) return r;
  if (rw->rw_refcount < 0 || rw->rw_nwaitwriters > 0)
    r = kPgRwlockBusy;
  else
    ++rw->rw_refcount;
  pthread_mutex_unlock(&rw->rw_mutex);
  return r;
}

int pg_rwlock_wrlock(pg_rwlock_t* rw) {
  if (rw->rw_magic != kPgRwlockMagic) return kPgRwlockInvalid;
  int r = pthread_mutex_lock(&rw->rw_mutex);
  if (r != 0) return r;
  // Tested again after each wake-up, because another thread may take the lock between the signal
  // and this thread getting the mutex, and waits can also end without a signal.
  while (rw->rw_refcount != 0) {
    r = wait_on(&rw->rw_condwriters, rw, rw->rw_nwaitwriters);
    if (r != 0) break;
  }
  if (r == 0) rw->rw_refcount = -1;
  pthread_mutex_unlock(&rw->rw_mutex);
  return r;
}

int pg_rwlock_trywrlock(pg_rwlock_t* rw) {
  if (rw->rw_magic != kPgRwlockMagic) return kPgRwlockInvalid;
  int r = pthread_mutex_lock(&rw->rw_mutex);
  if (r != 0) return r;
  if (rw->rw_refcount != 0)
    r = kPgRwlockBusy;
  else
    rw->rw_refcount = -1;
  pthread_mutex_unlock(&rw->rw_mutex);
  return r;
}

int pg_rwlock_unlock(pg_rwlock_t* rw) {
  if (rw->rw_magic != kPgRwlockMagic) return kPgRwlockInvalid;
  int r = pthread_mutex_lock(&rw->rw_mutex);
  if (r != 0) return r;
  // One unlock serves both kinds of holder, and the sign of the count tells them apart. A count of
  // 0 means nobody held the lock, and the program is aborted.
  if (rw->rw_refcount > 0)
    --rw->rw_refcount;
  else if (rw->rw_refcount == -1)
    rw->rw_refcount = 0;
  else
    err_dump("rw_refcount = %d", rw->rw_refcount);
  if (rw->rw_nwaitwriters > 0) {
    // With a writer waiting, a count going from 2 to 1 wakes nobody; going from 1 to 0 wakes one
    // writer, since just one can enter.
    if (rw->rw_refcount == 0) r = pthread_cond_signal(&rw->rw_condwriters);
  } else if (rw->rw_nwaitreaders > 0) {
    // Readers can share the lock, so the waiting ones are woken together.
    r = pthread_cond_broadcast(&rw->rw_condreaders);
  }
  pthread_mutex_unlock(&rw->rw_mutex);
  return r;
}

namespace {

void or_die(int r, const char* what) {
  if (r == 0) return;
  // The pthread calls return their error number instead of setting errno, and err_sys takes its
  // text from errno.
  errno = r;
  err_sys("%s", what);
}

}  // namespace

void Pg_rwlock_init(pg_rwlock_t* rw, const void* attr) {
  or_die(pg_rwlock_init(rw, attr), "pthread_rwlock_init error");
}
void Pg_rwlock_destroy(pg_rwlock_t* rw) { or_die(pg_rwlock_destroy(rw), "pthread_rwlock_destroy error"); }
void Pg_rwlock_rdlock(pg_rwlock_t* rw) { or_die(pg_rwlock_rdlock(rw), "pthread_rwlock_rdlock error"); }
int Pg_rwlock_tryrdlock(pg_rwlock_t* rw) {
  const int r = pg_rwlock_tryrdlock(rw);
  // Busy is an ordinary answer for a try call, so the caller gets it back and must check for it
  // before using the guarded data.
  if (r != kPgRwlockBusy) or_die(r, "pthread_rwlock_tryrdlock error");
  return r;
}
void Pg_rwlock_wrlock(pg_rwlock_t* rw) { or_die(pg_rwlock_wrlock(rw), "pthread_rwlock_wrlock error"); }
int Pg_rwlock_trywrlock(pg_rwlock_t* rw) {
  const int r = pg_rwlock_trywrlock(rw);
  if (r != kPgRwlockBusy) or_die(r, "pthread_rwlock_trywrlock error");
  return r;
}
void Pg_rwlock_unlock(pg_rwlock_t* rw) { or_die(pg_rwlock_unlock(rw), "pthread_rwlock_unlock error"); }
