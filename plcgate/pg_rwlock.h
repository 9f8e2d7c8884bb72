// The cache's read-write lock: writers are preferred (a reader waits while a
// writer holds the lock or any writer waits), so the port threads' result
// stores are not starved by a stream of client reads.
//
// Own names on purpose: defining the C library's would clash with <pthread.h>
// and replace the library's locks for the whole process.
#pragma once
#include <pthread.h>

#include <cstdint>

inline constexpr uint32_t kPgRwlockMagic = 0x19283746;
// Error numbers of the lock operations (EINVAL and EBUSY on Linux).
inline constexpr int kPgRwlockInvalid = 22;
inline constexpr int kPgRwlockBusy = 16;

struct pg_rwlock_t {
  pthread_mutex_t rw_mutex;
  pthread_cond_t rw_condreaders;
  pthread_cond_t rw_condwriters;
  uint32_t rw_magic;
  int rw_nwaitreaders;
  int rw_nwaitwriters;
  int rw_refcount;  // n > 0: n readers hold it; -1: a writer; 0: free
};

// Static initialiser (the cache lock is set up this way). The mutex is held
// for a few instructions by every lock and unlock, so it spins briefly before
// it sleeps: readers meeting there would otherwise each pay a wake-up.
#define PG_RWLOCK_INITIALIZER \
  { PTHREAD_ADAPTIVE_MUTEX_INITIALIZER_NP, PTHREAD_COND_INITIALIZER, PTHREAD_COND_INITIALIZER, kPgRwlockMagic, 0, 0, 0 }

// attr must be null (else 22). 0 or an error number.
int pg_rwlock_init(pg_rwlock_t* rw, const void* attr);
// 22 when not initialised, 16 while held or waited for.
int pg_rwlock_destroy(pg_rwlock_t* rw);
int pg_rwlock_rdlock(pg_rwlock_t* rw);
int pg_rwlock_tryrdlock(pg_rwlock_t* rw);  // 16 when it would wait
int pg_rwlock_wrlock(pg_rwlock_t* rw);
int pg_rwlock_trywrlock(pg_rwlock_t* rw);  // 16 when it would wait
// Unlocking a free lock is a broken caller: err_dump("rw_refcount = %d").
int pg_rwlock_unlock(pg_rwlock_t* rw);

// The same, ending the program through err_sys with "pthread_rwlock_<op>
// error" on an error. The try forms return 16 instead of ending on busy.
void Pg_rwlock_init(pg_rwlock_t* rw, const void* attr);
void Pg_rwlock_destroy(pg_rwlock_t* rw);
void Pg_rwlock_rdlock(pg_rwlock_t* rw);
int Pg_rwlock_tryrdlock(pg_rwlock_t* rw);
void Pg_rwlock_wrlock(pg_rwlock_t* rw);
int Pg_rwlock_trywrlock(pg_rwlock_t* rw);
void Pg_rwlock_unlock(pg_rwlock_t* rw);

// Error reports: message, ": <errno text>" when asked, line end; to stderr
// after flushing stdout (the program never runs as a daemon).
// err_ret/err_msg return; err_sys/err_quit exit with 1; err_dump aborts.
void err_ret(const char* fmt, ...) __attribute__((format(printf, 1, 2)));
[[noreturn]] void err_sys(const char* fmt, ...) __attribute__((format(printf, 1, 2)));
[[noreturn]] void err_dump(const char* fmt, ...) __attribute__((format(printf, 1, 2)));
void err_msg(const char* fmt, ...) __attribute__((format(printf, 1, 2)));
[[noreturn]] void err_quit(const char* fmt, ...) __attribute__((format(printf, 1, 2)));
