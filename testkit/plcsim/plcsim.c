/* The simulated PLC driver plug-in. Its memory, call log and control file sit
 * beside the loaded file (plcsim_mem.h); the port index comes from the file's
 * own name, so each copy drv_p<n>.so / sim_drv_p<n>.so is its own port.
 *
 * Variants: PLCSIM_NO_INIT2, PLCSIM_NO_READ, PLCSIM_NO_SLAVE (for loading
 * tests), PLCSIM_BATCH
 * (the register / batch read pair), PLCSIM_CAN (the CAN forms, taking the
 * spi_mutex they are given, and the CAN batch read).
 *
 * Control file, one setting a line ('#' starts a comment); a changed content
 * takes effect at the next call and restarts the counts:
 *   result <entry> <code> [<times>]  entry: init init2 read write slave_main
 *                                    register batch_read can_read; with times the
 *                                    code is returned that often, then 0
 *   delay_ms <ms>                    every call takes this long
 *   link_lost 1                      every call fails (PLCSIM_LOST_RESULT) until 0
 *   driver_info <word>               what tn_plc_driver_info delivers
 *   marker <lw word> <value>         what tn_plc_slave_main writes
 *   log 1                            each call appends its line to the call
 *                                    log; off without it (a port thread calls
 *                                    thousands of times a second)
 *   fup_version <word>               what tn_fup_getversion delivers
 *   fup_result <code> [<times>]      what tn_fup_mainprocess returns; with times
 *                                    only for the first that many calls counted
 *                                    in plcsim_p<n>.fup (kept across loads,
 *                                    removed to start again), then 0
 *
 * The copy may also be named drv_p<n>.so.bak (a container's plug-in, loaded
 * for the firmware upgrade before it replaces its container). */
#define _GNU_SOURCE
#define PLC_DRIVER_PLUGIN
#ifdef PLCSIM_CAN
#define PLC_DRIVER_CAN
#endif
#include "core/link/PlcDriverAbi.h"
#include "testkit/plcsim/plcsim_mem.h"

#include <dlfcn.h>
#include <errno.h>
#include <fcntl.h>
#include <limits.h>
#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/mman.h>
#include <sys/sem.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

/* PLCSIM_FAIL is the plug-in's own failure, as for a null request or a block outside its space.
   The other two bound the registered batch and the marker's word index. */
enum { PLCSIM_FAIL = 3, PLCSIM_MAX_BATCH = 512, PLCSIM_LW_WORDS = 10000 };

/* The order must match entry_names, since the same index picks the name and the rule; E_COUNT
   stays last because it sizes both arrays. */
enum entry_id { E_INIT, E_INIT2, E_READ, E_WRITE, E_SLAVE, E_REGISTER, E_BATCH_READ, E_CAN_READ, E_COUNT };
static const char* const entry_names[E_COUNT] = {"init",       "init2",    "read",       "write",
                                                 "slave_main", "register", "batch_read", "can_read"};

/* A code of 0 means no rule. result_of counts times down in place, so this is live state as well
   as configuration. */
struct rule {
  int code;
  long times; /* -1: every call */
};

/* The settings in force. parse_control rebuilds the whole struct, so a setting dropped from the
   file goes back to its default. */
struct control {
  struct rule rule[E_COUNT];
  long delay_ms;
  int link_lost;
  uint32_t driver_info;
  uint32_t marker_lw;
  uint32_t marker_value;
  int log;
  uint32_t fup_version;
  int fup_code;
  /* Compared with the count kept in a file and never counted down, unlike the times of a rule. */
  long fup_times; /* -1: every call */
};

/* Everything below is guarded by state_lock. */
static pthread_mutex_t state_lock = PTHREAD_MUTEX_INITIALIZER;
/* Its address is what counts, not its value: dladdr uses it to find the loaded file that holds
   this copy of the code. */
static int anchor;
/* Stays -1 until locate succeeds; enter refuses calls as long as it does. */
static int port = -1;
static int port_complained;
static char dir[PATH_MAX];
static struct control ctl;
/* The raw text behind ctl, kept to notice a change. At most 4095 bytes of the control file are
   read. */
static char ctl_text[4096];
static size_t ctl_len;
/* Needed for the first call: an empty or missing file has length 0, just like the initial ctl_len,
   and without this flag parse_control would never set the defaults. */
static int ctl_loaded;
static unsigned char* mem;
static int mem_complained;
#ifdef PLCSIM_BATCH
static PLC_BATCH_ITEM registered[PLCSIM_MAX_BATCH];
/* -1 means nothing was registered yet, which differs from a registered batch of 0 items: a read of
   0 items passes only after the latter. */
static int n_registered = -1;
#endif
/* One line is built at a time, from enter to leave, so add may be called only between those two. */
static char line[65536];
static size_t line_len;

static void add(const char* fmt, ...) __attribute__((format(printf, 1, 2)));
/* Appends to the current log line; text that no longer fits is cut off. */
static void add(const char* fmt, ...) {
  if (line_len >= sizeof line - 1) return;
  va_list ap;
  va_start(ap, fmt);
  const int n = vsnprintf(line + line_len, sizeof line - line_len, fmt, ap);
  va_end(ap);
  if (n > 0) line_len += (size_t)n;
  /* vsnprintf returns the length the text would have had, which can exceed the room left. Without
     this cap the next size subtraction would wrap and leave would write past the buffer. */
  if (line_len > sizeof line - 1) line_len = sizeof line - 1;
}

static void add_hex(const char* key, const unsigned char* p, size_t n) {
  add(" %s=", key);
  for (size_t i = 0; i < n; ++i) add("%02x", p[i]);
}

/* The port index and folder from the file this code was loaded from. */
static void locate(void) {
  if (port >= 0) return;
  Dl_info info;
  char full[PATH_MAX];
  const char* why = "no file name";
  /* realpath follows links, so the port and the folder come from the real file and not from the
     name of a link to it. */
  if (dladdr(&anchor, &info) && info.dli_fname && realpath(info.dli_fname, full)) {
    char* slash = strrchr(full, '/');
    const char* base = slash ? slash + 1 : full;
    if (strncmp(base, "sim_", 4) == 0) base += 4;
    char* end = NULL;
    /* strtol would also accept blanks or a sign, so a digit is required first. For
       "sim_drv_p12.so.bak" the prefix is skipped, n becomes 12 and end points at ".so.bak". */
    const long n = strncmp(base, "drv_p", 5) == 0 && base[5] >= '0' && base[5] <= '9' ? strtol(base + 5, &end, 10) : -1;
    /* The rest must match exactly, so a name like drv_p3x.so is refused instead of being taken for
       port 3. */
    if (n >= 0 && n <= 255 && end && (strcmp(end, ".so") == 0 || strcmp(end, ".so.bak") == 0) && slash) {
      *slash = '\0';
      /* The last slash was just cut, so full now holds the folder alone; the + 1 copies the
         terminator too. */
      memcpy(dir, full, strlen(full) + 1);
      port = (int)n;
      return;
    }
    why = "not a drv_p<n>.so name";
  }
  if (!port_complained) {
    fprintf(stderr, "plcsim: cannot tell the port of this plug-in (%s)\n", why);
    port_complained = 1;
  }
}

/* Runs while the library is being loaded, so a bad file name is reported then and not first at a
   call. enter tries again if this fails. */
__attribute__((constructor)) static void plcsim_load(void) {
  pthread_mutex_lock(&state_lock);
  locate();
  pthread_mutex_unlock(&state_lock);
}

/* Gives back the mapping when the library is unloaded. The content stays in the file, so the next
   load finds the same memory. */
__attribute__((destructor)) static void plcsim_unload(void) {
  if (mem) munmap(mem, PLCSIM_MEM_BYTES);
  mem = NULL;
}

/* Builds the path of a side file from a name pattern that takes the port number. Needs locate to
   have succeeded; returns 0 when the path does not fit. */
static int file_path(char* out, size_t size, const char* fmt) {
  char name[32];
  snprintf(name, sizeof name, fmt, port);
  const int n = snprintf(out, size, "%s/%s", dir, name);
  return n > 0 && (size_t)n < size;
}

/* Takes null as "not a number", so a missing word from strtok_r can be passed straight in. On
   failure *out keeps its value, which the callers use for defaults. */
static int parse_long(const char* s, long* out) {
  if (!s) return 0;
  char* end = NULL;
  errno = 0;
  const long v = strtol(s, &end, 0);
  if (errno != 0 || end == s || *end != '\0') return 0;
  *out = v;
  return 1;
}

/* Cuts the text up in place, so the caller must keep its own copy. When a setting appears twice,
   the later line wins. */
static void parse_control(char* text) {
  /* Clearing the rules is also what restarts their counts after a change of the file. */
  memset(&ctl, 0, sizeof ctl);
  ctl.fup_times = -1;
  ctl.marker_lw = PLCSIM_MARKER_LW;
  ctl.marker_value = PLCSIM_MARKER_VALUE;
  char* save_line = NULL;
  /* Lines and words are split by two nested strtok_r loops, each with its own save pointer;
     sharing one would lose the position in the outer text. */
  for (char* ln = strtok_r(text, "\n", &save_line); ln; ln = strtok_r(NULL, "\n", &save_line)) {
    char* hash = strchr(ln, '#');
    if (hash) *hash = '\0';
    char* save = NULL;
    const char* key = strtok_r(ln, " \t\r", &save);
    if (!key) continue;
    const char* a = strtok_r(NULL, " \t\r", &save);
    const char* b = strtok_r(NULL, " \t\r", &save);
    const char* c = strtok_r(NULL, " \t\r", &save);
    /* z starts at -1, so a result without times applies to every call. */
    long x = 0, y = 0, z = -1;
    int ok = 0;
    if (strcmp(key, "result") == 0 && a && parse_long(b, &y) && (!c || parse_long(c, &z))) {
      /* An unknown entry name matches nothing and leaves ok at 0, so the line is reported below. */
      for (int e = 0; e < E_COUNT; ++e) {
        if (strcmp(a, entry_names[e]) == 0 && z >= -1) {
          ctl.rule[e].code = (int)y;
          ctl.rule[e].times = z;
          ok = 1;
        }
      }
    } else if (strcmp(key, "delay_ms") == 0 && parse_long(a, &x) && x >= 0 && x <= 60000) {
      ctl.delay_ms = x;
      ok = 1;
    } else if (strcmp(key, "link_lost") == 0 && parse_long(a, &x)) {
      ctl.link_lost = x != 0;
      ok = 1;
    } else if (strcmp(key, "log") == 0 && parse_long(a, &x)) {
      ctl.log = x != 0;
      ok = 1;
    } else if (strcmp(key, "driver_info") == 0 && a) {
      char* end = NULL;
      errno = 0;
      /* Parsed as unsigned long long because a 32-bit long could not hold a word such as
         0x80000000. */
      const unsigned long long v = strtoull(a, &end, 0);
      if (errno == 0 && end != a && *end == '\0' && v <= 0xFFFFFFFFull) {
        ctl.driver_info = (uint32_t)v;
        ok = 1;
      }
    } else if (strcmp(key, "fup_version") == 0 && a) {
      char* end = NULL;
      errno = 0;
      const unsigned long long v = strtoull(a, &end, 0);
      if (errno == 0 && end != a && *end == '\0' && v <= 0xFFFFFFFFull) {
        ctl.fup_version = (uint32_t)v;
        ok = 1;
      }
    } else if (strcmp(key, "fup_result") == 0 && parse_long(a, &x) && (!b || (parse_long(b, &z) && z >= -1))) {
      ctl.fup_code = (int)x;
      ctl.fup_times = z;
      ok = 1;
    } else if (strcmp(key, "marker") == 0 && parse_long(a, &x) && parse_long(b, &y) && x >= 0 && x < PLCSIM_LW_WORDS &&
               y >= 0 && y <= 0xFFFF) {
      /* The checked range keeps the later write inside PLCSIM_LW_WORDS words, and the value fits
         one 16-bit word. */
      ctl.marker_lw = (uint32_t)x;
      ctl.marker_value = (uint32_t)y;
      ok = 1;
    }
    /* Printed once per changed content, not at each call, because parsing happens only after a
       change. The other lines still take effect. */
    if (!ok) fprintf(stderr, "plcsim: control line not understood: %s\n", key);
  }
}

/* Reads the control file; a content that differs from the one in force
 * replaces it. A missing file is an empty one: every call succeeds. */
static void reload_control(void) {
  char path[PATH_MAX + 32];
  char buf[sizeof ctl_text];
  size_t len = 0;
  if (file_path(path, sizeof path, PLCSIM_CTL_NAME)) {
    const int fd = open(path, O_RDONLY | O_CLOEXEC);
    if (fd >= 0) {
      ssize_t r;
      while (len < sizeof buf - 1 && (r = read(fd, buf + len, sizeof buf - 1 - len)) > 0) len += (size_t)r;
      close(fd);
    }
  }
  buf[len] = '\0';
  /* Compares the full text, not the file's time stamp, so saving the same content again does not
     restart the counts. */
  if (ctl_loaded && len == ctl_len && memcmp(buf, ctl_text, len) == 0) return;
  /* The copy has to come before parse_control, which overwrites line ends and blanks in buf. */
  memcpy(ctl_text, buf, len + 1);
  ctl_len = len;
  ctl_loaded = 1;
  parse_control(buf);
}

/* Has a side effect: a limited rule loses one of its times, so call it once per entry call.
   "result read 5 2" gives 5, 5, then 0. */
static int result_of(enum entry_id e) {
  /* Comes before the rules, so calls made while the link is lost do not use up their times. */
  if (ctl.link_lost) return PLCSIM_LOST_RESULT;
  struct rule* r = &ctl.rule[e];
  if (r->code == 0) return 0;
  if (r->times < 0) return r->code;
  if (r->times > 0) {
    --r->times;
    return r->code;
  }
  return 0;
}

/* The mapped memory, created on first use; null (with one message) when the
 * file is not a memory file of this layout. */
static unsigned char* memory(void) {
  /* The mapping is kept after the first success. After a failure mem stays null and the next call
     tries again, so a repaired file is picked up. */
  if (mem) return mem;
  char path[PATH_MAX + 32];
  if (!file_path(path, sizeof path, PLCSIM_MEM_NAME)) return NULL;
  const char* why = NULL;
  const int fd = open(path, O_RDWR | O_CREAT | O_CLOEXEC, 0644);
  struct stat st;
  if (fd < 0 || fstat(fd, &st) != 0) {
    why = strerror(errno);
  } else if (st.st_size == 0) {
    unsigned char hdr[PLCSIM_HEADER_BYTES];
    plcsim_mem_header(hdr);
    /* ftruncate extends the empty file with zero bytes, so only the header has to be written. */
    if (ftruncate(fd, PLCSIM_MEM_BYTES) != 0 || pwrite(fd, hdr, sizeof hdr, 0) != sizeof hdr) why = strerror(errno);
  } else if (st.st_size != PLCSIM_MEM_BYTES) {
    why = "wrong size";
  }
  unsigned char* m = NULL;
  if (!why) {
    /* MAP_SHARED lets other processes that map the same file see each write, and this code see
       theirs. */
    void* p = mmap(NULL, PLCSIM_MEM_BYTES, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
    if (p == MAP_FAILED) {
      why = strerror(errno);
    } else if (!plcsim_mem_header_ok(p)) {
      /* The header can be checked only once the file is mapped, so a bad one has to be unmapped
         again. */
      munmap(p, PLCSIM_MEM_BYTES);
      why = "bad header";
    } else {
      m = p;
    }
  }
  /* The mapping stays valid after its descriptor is closed. */
  if (fd >= 0) close(fd);
  if (why && !mem_complained) {
    fprintf(stderr, "plcsim: %s: %s\n", path, why);
    mem_complained = 1;
  }
  mem = m;
  return mem;
}

/* Moves count elements between the PLC memory and buf (buf_size bytes);
 * 0, or PLCSIM_FAIL when the block leaves its space or the width is unknown. */
static int transfer(unsigned plc_id, unsigned reg_type, unsigned reg_id, int32_t start, unsigned byte_offset,
                    uint32_t count, unsigned char* buf, size_t buf_size, int to_plc) {
  unsigned char* m = memory();
  const long off = plcsim_space_offset(plc_id, reg_id);
  if (!m || off < 0 || start < 0) return PLCSIM_FAIL;
  unsigned char* space = m + off;
  if (reg_type == 0) {
    /* For bits, byte_offset moves the start by whole bytes: start 3 with offset 2 is bit 19. The
       64-bit sum cannot wrap. */
    const uint64_t first = (uint64_t)start + 8u * (uint64_t)byte_offset;
    if (count > buf_size * 8 || first + count > (uint64_t)PLCSIM_SPACE_BYTES * 8) return PLCSIM_FAIL;
    /* Bits are packed in buf from bit 0, wherever they start in the space. A read of 10 bits
       leaves the upper six bits of the second byte as they were. */
    for (uint32_t i = 0; i < count; ++i) {
      const uint64_t b = first + i;
      const unsigned char pm = (unsigned char)(1u << (b % 8));
      const unsigned char bm = (unsigned char)(1u << (i % 8));
      if (to_plc) {
        if (buf[i / 8] & bm)
          space[b / 8] |= pm;
        else
          space[b / 8] &= (unsigned char)~pm;
      } else if (space[b / 8] & pm) {
        buf[i / 8] |= bm;
      } else {
        buf[i / 8] &= (unsigned char)~bm;
      }
    }
    return 0;
  }
  if (reg_type != 1 && reg_type != 2 && reg_type != 4) return PLCSIM_FAIL;
  /* start counts elements and byte_offset bytes: type 2, start 5, offset 1 begins at byte 11. */
  const uint64_t first = (uint64_t)start * reg_type + byte_offset;
  const uint64_t n = (uint64_t)count * reg_type;
  /* The whole block is checked before the copy, so a refused request moves nothing, not even the
     part that would fit. */
  if (n > buf_size || first + n > PLCSIM_SPACE_BYTES) return PLCSIM_FAIL;
  if (to_plc)
    memcpy(space + first, buf, (size_t)n);
  else
    memcpy(buf, space + first, (size_t)n);
  return 0;
}

/* Number of data bytes to log: bits are rounded up, so 9 bits take 2 bytes. The cap matters for
   refused writes, whose count may be larger than the buffer but whose data is logged all the same. */
static size_t io_bytes(const PLC_REQ* req, const PLC_IO* io) {
  const uint64_t n = req->reg_type == 0 ? ((uint64_t)io->count + 7) / 8 : (uint64_t)io->count * req->reg_type;
  return n > PLC_IO_MIN_BUFFER ? PLC_IO_MIN_BUFFER : (size_t)n;
}

/* Takes the state lock and starts the call's log line; 0 (lock released)
 * when this copy cannot tell its port. */
static int enter(const char* entry) {
  /* The lock stays held when this returns 1, so each successful enter needs exactly one leave on
     every path. */
  pthread_mutex_lock(&state_lock);
  locate();
  if (port < 0) {
    pthread_mutex_unlock(&state_lock);
    return 0;
  }
  /* Read again for each call, so an edited control file works without loading the plug-in anew. */
  reload_control();
  line_len = 0;
  add("%s", entry);
  return 1;
}

/* Ends the log line with the result, releases the lock, then takes the
 * configured time. */
static int leave(int result) {
  add(" result=%d\n", result);
  char path[PATH_MAX + 32];
  /* Written while the lock is still held, because line is shared and the next call would overwrite
     it. */
  if (ctl.log && file_path(path, sizeof path, PLCSIM_LOG_NAME)) {
    /* Opened for each line, so a log that was removed between calls is simply created again. */
    const int fd = open(path, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
    if (fd >= 0) {
      const ssize_t w = write(fd, line, line_len);
      (void)w;
      close(fd);
    }
  }
  /* Copied before unlocking, since another thread's call may reload ctl during the sleep. Sleeping
     without the lock lets calls from other threads go on meanwhile. */
  const long delay = ctl.delay_ms;
  pthread_mutex_unlock(&state_lock);
  if (delay > 0) {
    struct timespec ts = {delay / 1000, (delay % 1000) * 1000000L};
    /* nanosleep stores the time left in ts, so a signal does not shorten the delay or start it
       over. */
    while (nanosleep(&ts, &ts) != 0 && errno == EINTR) {
    }
  }
  return result;
}

static void add_param(const PLC_PARAM* p) {
  if (!p) {
    add(" param=null");
    return;
  }
  add(" param.fd=%d param.mode=%u param.driver=%u param.p1=%d param.p2=%d param.p3=%d", (int)p->fd,
      (unsigned)p->work_mode, (unsigned)p->driver_no, (int)p->drv_param[0], (int)p->drv_param[1], (int)p->drv_param[2]);
}

/* The configuration is a PLC_NET_CFG in working mode 85, else a PLC_CFG. */
static void add_config(const void* cfg, const PLC_PARAM* p) {
  /* Without param the working mode is unknown, and so is the type behind cfg; it is then logged as
     null even if cfg is set. */
  if (!cfg || !p) {
    add(" cfg=null");
  } else if (p->work_mode == PLC_WORK_MODE_ETHERNET) {
    const PLC_NET_CFG* n = cfg;
    add(" net.unused=%u net.ip=0x%08x net.port=%u net.byte8=%u net.mode=%u", (unsigned)n->unused, (unsigned)n->ip,
        (unsigned)n->port, (unsigned)n->byte8, (unsigned)n->work_mode);
  } else {
    const PLC_CFG* c = cfg;
    /* The device name is printed up to 16 characters. */
    add(" cfg.dev=%.16s cfg.baud=%d cfg.parity=%u cfg.data_bits=%u cfg.stop_bits=%u cfg.mode=%u",
        c->dev_name ? c->dev_name : "null", (int)c->baud, (unsigned)c->parity, (unsigned)c->data_bits,
        (unsigned)c->stop_bits, (unsigned)c->work_mode);
  }
  add_param(p);
}

/* Reads both pointers without a check; block_call has ruled out null before. */
static void add_req(const PLC_REQ* r, const PLC_IO* io) {
  add(" req.plc=%u req.type=%u req.id=%u req.start=%d req.offset=%u io.count=%u", (unsigned)r->plc_id,
      (unsigned)r->reg_type, (unsigned)r->reg_id, (int)r->start, (unsigned)r->byte_offset, (unsigned)io->count);
}

/* Common body of read and write, called after enter; each path out goes through leave, which
   releases the lock. */
static int block_call(enum entry_id e, PLC_REQ* req, PLC_IO* io, PLC_PARAM* param, int to_plc) {
  if (!req || !io) {
    add(" req=null");
    return leave(PLCSIM_FAIL);
  }
  add_req(req, io);
  /* The configured result comes first: if it is not 0, the PLC memory and the caller's buffer stay
     untouched. */
  int r = result_of(e);
  if (r == 0) {
    /* The buffer behind io->data must hold PLC_IO_MIN_BUFFER bytes; that size is assumed here, not
       passed in by the caller. */
    r = io->data ? transfer(req->plc_id, req->reg_type, req->reg_id, req->start, req->byte_offset, io->count, io->data,
                            PLC_IO_MIN_BUFFER, to_plc)
                 : PLCSIM_FAIL;
  }
  /* Write data is logged even when the write fails, but read data only on success, as otherwise
     the buffer holds nothing from the PLC. */
  if (io->data && (to_plc || r == 0)) add_hex("data", io->data, io_bytes(req, io));
  add_param(param);
  return leave(r);
}

#if defined(PLCSIM_BATCH) || defined(PLCSIM_CAN)
static void add_items(const PLC_BATCH_ITEM* items, int count) {
  add(" items=%d", count);
  /* The count is already in the line, so a refused batch shows its size, but its items are not
     touched. */
  if (!items || count <= 0 || count > PLCSIM_MAX_BATCH) return;
  for (int i = 0; i < count; ++i) {
    const PLC_BATCH_ITEM* it = &items[i];
    add(" item=%u:%u:%u:%d:%u:%u:%02x%02x%02x%02x", (unsigned)it->plc_id, (unsigned)it->reg_type, (unsigned)it->reg_id,
        (int)it->element, (unsigned)it->count, (unsigned)it->byte_offset, it->value[0], it->value[1], it->value[2],
        it->value[3]);
  }
}

/* Fills each item's value from the PLC memory. */
static int fill_items(PLC_BATCH_ITEM* items, int count) {
  for (int i = 0; i < count; ++i) {
    PLC_BATCH_ITEM* it = &items[i];
    /* count matters for bits only; the other types deliver one element per item. */
    const uint32_t n = it->reg_type == 0 ? it->count : 1;
    /* An item's value has room for 32 bits here, so a larger bit count is refused before anything
       is copied. */
    if (it->reg_type == 0 && n > 32) return PLCSIM_FAIL;
    /* Cleared first so that short elements leave no old bytes behind: a one-byte 0x7f is logged as
       7f000000. */
    memset(it->value, 0, sizeof it->value);
    const int r = transfer(it->plc_id, it->reg_type, it->reg_id, it->element, it->byte_offset, n, it->value,
                           sizeof it->value, 0);
    /* Stops at the first bad item; the items before it keep their new values. */
    if (r != 0) return r;
  }
  return 0;
}
#endif

#if !defined(PLCSIM_NO_SLAVE) || defined(PLCSIM_CAN)
/* Common body of the slave entries, called after enter and finished by leave. The marker is
   written only when the configured result is 0 and lw is given. */
static int slave_call(int16_t station, uint8_t* lb, uint8_t* lw, int semid, PLC_PARAM* param) {
  add(" station=%d lb=%s lw=%s semid=%d", (int)station, lb ? "set" : "null", lw ? "set" : "null", semid);
  add_param(param);
  int r = result_of(E_SLAVE);
  if (r == 0 && lw) {
    struct sembuf op = {0, -1, 0};
    /* A negative semid means there is no semaphore to take, which counts as held. */
    int held = semid < 0;
    if (!held) {
      int s;
      do {
        /* Lowers semaphore 0 by one and waits until that is possible; a signal only restarts the
           wait. state_lock is held meanwhile, so other calls into this copy wait as well. */
        s = semop(semid, &op, 1);
      } while (s != 0 && errno == EINTR);
      held = s == 0;
    }
    if (held) {
      /* Low byte first at twice the word index: value 0x1234 for word 10 puts 34 into byte 20 and
         12 into byte 21. */
      lw[2 * ctl.marker_lw] = (uint8_t)ctl.marker_value;
      lw[2 * ctl.marker_lw + 1] = (uint8_t)(ctl.marker_value >> 8);
      add(" marker=%u:0x%04x", (unsigned)ctl.marker_lw, (unsigned)ctl.marker_value);
      if (semid >= 0) {
        /* Raises the semaphore again, and only if it was really taken above. */
        op.sem_op = 1;
        semop(semid, &op, 1);
      }
    } else {
      add(" sem=failed");
      r = PLCSIM_FAIL;
    }
  }
  return leave(r);
}
#endif

/* A null info still gets its log line, but the call returns PLCSIM_FAIL. */
int tn_plc_driver_info(uint32_t* info) {
  if (!enter("tn_plc_driver_info")) return PLCSIM_FAIL;
  if (info) *info = ctl.driver_info;
  add(" info=0x%08x", (unsigned)ctl.driver_info);
  return leave(info ? 0 : PLCSIM_FAIL);
}

int tn_fup_getversion(uint32_t* version) {
  if (!enter("tn_fup_getversion")) return PLCSIM_FAIL;
  if (version) *version = ctl.fup_version;
  add(" version=0x%08x", (unsigned)ctl.fup_version);
  return leave(version ? 0 : PLCSIM_FAIL);
}

/* Counts the call in the count file: the calls before this one. */
static long fup_count_call(void) {
  char path[PATH_MAX + 32];
  long before = 0;
  /* If the count file cannot be reached the call counts as the first one, so a limited fup_result
     still applies. */
  if (!file_path(path, sizeof path, PLCSIM_FUP_NAME)) return 0;
  const int fd = open(path, O_RDWR | O_CREAT | O_CLOEXEC, 0644);
  if (fd < 0) return 0;
  char buf[32];
  const ssize_t r = pread(fd, buf, sizeof buf - 1, 0);
  if (r > 0) {
    buf[r] = '\0';
    /* A new file is empty and keeps before at 0; text without a number also gives 0. */
    before = strtol(buf, NULL, 10);
    if (before < 0) before = 0;
  }
  const int n = snprintf(buf, sizeof buf, "%ld\n", before + 1);
  /* Emptied before writing so that no tail of a longer old text is left behind the new number. */
  if (ftruncate(fd, 0) != 0 || pwrite(fd, buf, (size_t)n, 0) != n) fprintf(stderr, "plcsim: %s not written\n", path);
  close(fd);
  return before;
}

int tn_fup_mainprocess(void) {
  if (!enter("tn_fup_mainprocess")) return PLCSIM_FAIL;
  const long before = fup_count_call();
  /* before is the number of earlier calls: with 2 times the code is returned for 0 and 1, and from
     2 on the result is 0. The count in the file goes up in either case. */
  const int r = ctl.fup_times < 0 || before < ctl.fup_times ? ctl.fup_code : 0;
  add(" call=%ld", before + 1);
  return leave(r);
}

#ifndef PLCSIM_CAN

/* Logs what it was given and returns the configured result; the memory file is not opened until a
   transfer needs it. */
int tn_plc_init(void* cfg, PLC_PARAM* param) {
  if (!enter("tn_plc_init")) return PLCSIM_FAIL;
  add_config(cfg, param);
  return leave(result_of(E_INIT));
}

#ifndef PLCSIM_NO_INIT2
/* link_record must point at PLC_LINK_RECORD_SIZE readable bytes when it is not null, as all of
   them are logged. */
int tn_plc_init2(void* cfg, PLC_PARAM* param, const uint8_t* link_record) {
  if (!enter("tn_plc_init2")) return PLCSIM_FAIL;
  add_config(cfg, param);
  if (link_record)
    add_hex("rec", link_record, PLC_LINK_RECORD_SIZE);
  else
    add(" rec=null");
  return leave(result_of(E_INIT2));
}
#endif

#ifndef PLCSIM_NO_READ
int tn_plc_read(PLC_REQ* req, PLC_IO* io, PLC_PARAM* param) {
  if (!enter("tn_plc_read")) return PLCSIM_FAIL;
  return block_call(E_READ, req, io, param, 0);
}
#endif

int tn_plc_write(PLC_REQ* req, PLC_IO* io, PLC_PARAM* param) {
  if (!enter("tn_plc_write")) return PLCSIM_FAIL;
  return block_call(E_WRITE, req, io, param, 1);
}

#ifndef PLCSIM_NO_SLAVE
int tn_plc_slave_main(int16_t slave_station, uint8_t* lb_area, uint8_t* lw_area, int semid, PLC_PARAM* param) {
  if (!enter("tn_plc_slave_main")) return PLCSIM_FAIL;
  return slave_call(slave_station, lb_area, lw_area, semid, param);
}
#endif

#ifdef PLCSIM_BATCH
int tn_OMRON_plc_register(PLC_BATCH_ITEM* items, int count, PLC_PARAM* param) {
  if (!enter("tn_OMRON_plc_register")) return PLCSIM_FAIL;
  add_items(items, count);
  add_param(param);
  int r = result_of(E_REGISTER);
  if (r == 0) {
    /* The upper bound protects the fixed array from the copy below. A count of 0 is valid even
       with null items. */
    if (count < 0 || count > PLCSIM_MAX_BATCH || (count > 0 && !items)) {
      r = PLCSIM_FAIL;
    } else {
      /* Copied, so the caller may reuse its array after the call. A refused or failing
         registration leaves the previous batch in force. */
      if (count > 0) memcpy(registered, items, sizeof *items * (size_t)count);
      n_registered = count;
    }
  }
  return leave(r);
}

/* Reads the announced batch: the items must be the registered ones. */
static int same_as_registered(const PLC_BATCH_ITEM* items, int count) {
  /* Before any registration n_registered is -1, which no accepted count equals, so the read fails. */
  if (count != n_registered || count < 0 || (count > 0 && !items)) return 0;
  for (int i = 0; i < count; ++i) {
    const PLC_BATCH_ITEM* a = &items[i];
    const PLC_BATCH_ITEM* b = &registered[i];
    /* Order matters, since items are compared pairwise. Their value is left out because it is what
       the read fills in. */
    if (a->plc_id != b->plc_id || a->reg_type != b->reg_type || a->reg_id != b->reg_id || a->element != b->element ||
        a->count != b->count || a->byte_offset != b->byte_offset)
      return 0;
  }
  return 1;
}

int tn_OMRON_plc_read(PLC_BATCH_ITEM* items, int count, PLC_PARAM* param) {
  if (!enter("tn_OMRON_plc_read")) return PLCSIM_FAIL;
  int r = result_of(E_BATCH_READ);
  if (r == 0) {
    if (!same_as_registered(items, count)) {
      add(" unregistered=1");
      r = PLCSIM_FAIL;
    } else {
      r = fill_items(items, count);
    }
  }
  /* Logged after the fill, so the line shows the values read and not those the caller passed in. */
  add_items(items, count);
  add_param(param);
  return leave(r);
}
#endif

#else /* PLCSIM_CAN: every call that is given spi_mutex holds it throughout */

/* Taken before enter, so the order is spi_mutex, then state_lock. An entry that took them the
   other way round could deadlock with the ones here. Null means no mutex to take. */
static void spi_take(pthread_mutex_t* m) {
  if (m) pthread_mutex_lock(m);
}
static void spi_give(pthread_mutex_t* m) {
  if (m) pthread_mutex_unlock(m);
}

int tn_plc_init(void* cfg, PLC_PARAM* param, pthread_mutex_t* spi_mutex) {
  spi_take(spi_mutex);
  /* Stands if enter fails, so that path too reaches spi_give below. */
  int r = PLCSIM_FAIL;
  if (enter("tn_plc_init")) {
    add_config(cfg, param);
    add(" spi=%p", (void*)spi_mutex);
    /* leave also sleeps the configured delay, so spi_mutex stays held for that time while
       state_lock is already free. */
    r = leave(result_of(E_INIT));
  }
  spi_give(spi_mutex);
  return r;
}

int tn_plc_read(PLC_REQ* req, PLC_IO* io, PLC_PARAM* param, pthread_mutex_t* spi_mutex) {
  spi_take(spi_mutex);
  int r = PLCSIM_FAIL;
  if (enter("tn_plc_read")) {
    /* The address is logged to show which mutex the caller passed; block_call then ends the line. */
    add(" spi=%p", (void*)spi_mutex);
    r = block_call(E_READ, req, io, param, 0);
  }
  spi_give(spi_mutex);
  return r;
}

int tn_plc_write(PLC_REQ* req, PLC_IO* io, PLC_PARAM* param, pthread_mutex_t* spi_mutex) {
  spi_take(spi_mutex);
  int r = PLCSIM_FAIL;
  if (enter("tn_plc_write")) {
    add(" spi=%p", (void*)spi_mutex);
    r = block_call(E_WRITE, req, io, param, 1);
  }
  spi_give(spi_mutex);
  return r;
}

/* Takes no spi_mutex; the last argument is logged as an address and never read through. */
int tn_plc_slave_main(int16_t slave_station, uint8_t* lb_area, uint8_t* lw_area, int semid, PLC_PARAM* param,
                      void* unused) {
  if (!enter("tn_plc_slave_main")) return PLCSIM_FAIL;
  add(" last=%p", unused);
  return slave_call(slave_station, lb_area, lw_area, semid, param);
}

int tn_CANOPEN_plc_read(PLC_BATCH_ITEM* items, int count, PLC_PARAM* param, pthread_mutex_t* spi_mutex) {
  spi_take(spi_mutex);
  int r = PLCSIM_FAIL;
  if (enter("tn_CANOPEN_plc_read")) {
    /* Needs no earlier registration: the items come with the call, and after the count check they
       are filled directly. */
    r = result_of(E_CAN_READ);
    if (r == 0)
      r = count < 0 || count > PLCSIM_MAX_BATCH || (count > 0 && !items) ? PLCSIM_FAIL : fill_items(items, count);
    add_items(items, count);
    add_param(param);
    add(" spi=%p", (void*)spi_mutex);
    /* Both the log line and the delay are done before spi_mutex is given back. */
    r = leave(r);
  }
  spi_give(spi_mutex);
  return r;
}

#endif
