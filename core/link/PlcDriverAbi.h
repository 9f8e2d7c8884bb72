/* The PLC driver plug-in interface: argument records, result codes and entry
 * points of the drv_p<n>.so / sim_drv_p<n>.so plug-ins. Shared by plcgate (the
 * only caller of the protocol entry points), servo and gui (driver information)
 * and the plug-ins themselves, which may be C; hence plain C here.
 *
 * The records are little-endian and passed by address. On the 32-bit target
 * every member sits at its fixed offset; on a 64-bit host the two pointer
 * members (device name, data buffer) take their natural width and the members
 * after them move, since host plug-ins are built from this same header.
 *
 * A plug-in defines PLC_DRIVER_PLUGIN before including this to get prototypes
 * its definitions are checked against, and also PLC_DRIVER_CAN for the CAN
 * forms of tn_plc_init / tn_plc_read / tn_plc_write. */
#ifndef PANEL_CORE_PLCDRIVERABI_H
#define PANEL_CORE_PLCDRIVERABI_H

#include <pthread.h>
#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
#define PLC_ABI_ASSERT(c, m) static_assert(c, m)
extern "C" {
#else
#define PLC_ABI_ASSERT(c, m) _Static_assert(c, m)
#endif

/* Result codes of the read, write and batch calls. Any value other than these
 * two is a failure as well (status 3). */
enum {
  PLC_RESULT_OK = 0,
  PLC_RESULT_REPORTED = 2 /* a failure reported separately (status 2) */
};

enum {
  PLC_WORK_MODE_CAN = 16,
  PLC_WORK_MODE_ETHERNET = 85,
  PLC_DEV_NAME_SIZE = 16, /* the device name string the port thread owns */
  PLC_LINK_RECORD_SIZE = 32,
  PLC_IO_MIN_BUFFER = 1024 /* every PLC_IO buffer holds at least this much */
};

/* Serial port configuration, for every working mode but Ethernet. */
typedef struct PLC_CFG {
  const char* dev_name; /* e.g. "/dev/ttyS1" */
  int32_t baud;
  uint8_t parity;
  uint8_t data_bits;
  uint8_t stop_bits;
  uint8_t work_mode;
} PLC_CFG;

/* Ethernet configuration (working mode 85). Holds no pointer, so it is the
 * same 12 bytes on both targets; a plug-in tells it from PLC_CFG by the
 * working mode of PLC_PARAM. */
typedef struct PLC_NET_CFG {
  uint32_t unused; /* not set by plcgate (zero) */
  uint32_t ip;     /* the link record's bytes 4-7 as they stand */
  uint16_t port;
  uint8_t byte8; /* the link record's byte 8 */
  uint8_t work_mode;
} PLC_NET_CFG;

/* The driver context, passed last to every call. */
typedef struct PLC_PARAM {
  int32_t fd; /* the plug-in's own descriptor; /dev/spi on the CAN port */
  uint16_t work_mode;
  uint16_t driver_no;
  int32_t drv_param[3];
} PLC_PARAM;

/* One block to read or write. */
typedef struct PLC_REQ {
  uint16_t plc_id;
  uint8_t reg_type;     /* element width: 0 bit, 1, 2, 4 bytes */
  uint8_t reg_id;       /* PLC area code */
  int32_t start;        /* first element, already scaled */
  uint16_t byte_offset; /* first wanted byte of a byte-addressed double word */
} PLC_REQ;

/* The data of one block: bits packed from bit 0 of byte 0, elements in the
 * PLC's order as the plug-in delivers them. */
typedef struct PLC_IO {
  uint32_t count; /* elements (bits for a bit block) */
  uint8_t* data;  /* at least PLC_IO_MIN_BUFFER bytes */
} PLC_IO;

/* One item of a batch (register, batch read, CAN batch read). */
typedef struct PLC_BATCH_ITEM {
  uint8_t plc_id;
  uint8_t zero;
  uint8_t reg_type;
  uint8_t reg_id;
  int32_t element; /* first bit for a bit item */
  uint16_t count;  /* bits of a bit item, else 1 */
  uint16_t byte_offset;
  uint32_t unused;  /* not set by plcgate */
  uint8_t value[4]; /* delivered: up to 32 bits from bit 0, or the element's bytes */
} PLC_BATCH_ITEM;

/* Entry points. cfg is a PLC_CFG, or a PLC_NET_CFG in working mode 85. */
typedef int (*tn_plc_init_fn)(void* cfg, PLC_PARAM* param);
/* CAN port: spi_mutex is null in working mode 85. */
typedef int (*tn_can_plc_init_fn)(void* cfg, PLC_PARAM* param, pthread_mutex_t* spi_mutex);
typedef int (*tn_plc_init2_fn)(void* cfg, PLC_PARAM* param, const uint8_t* link_record);
typedef int (*tn_plc_read_fn)(PLC_REQ* req, PLC_IO* io, PLC_PARAM* param);
typedef int (*tn_plc_write_fn)(PLC_REQ* req, PLC_IO* io, PLC_PARAM* param);
typedef int (*tn_can_plc_read_fn)(PLC_REQ* req, PLC_IO* io, PLC_PARAM* param, pthread_mutex_t* spi_mutex);
typedef int (*tn_can_plc_write_fn)(PLC_REQ* req, PLC_IO* io, PLC_PARAM* param, pthread_mutex_t* spi_mutex);
/* Serves the panel's LB/LW areas to an outside master; any work it starts
 * takes the segment semaphore semid. The last argument exists on the CAN
 * port only, always null. */
typedef int (*tn_plc_slave_main_fn)(int16_t slave_station, uint8_t* lb_area, uint8_t* lw_area, int semid,
                                    PLC_PARAM* param);
typedef int (*tn_can_plc_slave_main_fn)(int16_t slave_station, uint8_t* lb_area, uint8_t* lw_area, int semid,
                                        PLC_PARAM* param, void* unused);
typedef int (*tn_OMRON_plc_register_fn)(PLC_BATCH_ITEM* items, int count, PLC_PARAM* param);
typedef int (*tn_OMRON_plc_read_fn)(PLC_BATCH_ITEM* items, int count, PLC_PARAM* param);
typedef int (*tn_CANOPEN_plc_read_fn)(PLC_BATCH_ITEM* items, int count, PLC_PARAM* param, pthread_mutex_t* spi_mutex);
/* For servo and gui: fills a zeroed word, read as two 16-bit numbers. */
typedef int (*tn_plc_driver_info_fn)(uint32_t* info);
/* The add-on module's firmware upgrader, for servo: the firmware version the
 * plug-in carries (into a zeroed word), and the upgrade itself; 0 is
 * success. */
typedef int (*tn_fup_getversion_fn)(uint32_t* version);
typedef int (*tn_fup_mainprocess_fn)(void);

#ifdef PLC_DRIVER_PLUGIN
#ifdef PLC_DRIVER_CAN
int tn_plc_init(void* cfg, PLC_PARAM* param, pthread_mutex_t* spi_mutex);
int tn_plc_read(PLC_REQ* req, PLC_IO* io, PLC_PARAM* param, pthread_mutex_t* spi_mutex);
int tn_plc_write(PLC_REQ* req, PLC_IO* io, PLC_PARAM* param, pthread_mutex_t* spi_mutex);
int tn_plc_slave_main(int16_t slave_station, uint8_t* lb_area, uint8_t* lw_area, int semid, PLC_PARAM* param,
                      void* unused);
int tn_CANOPEN_plc_read(PLC_BATCH_ITEM* items, int count, PLC_PARAM* param, pthread_mutex_t* spi_mutex);
#else
int tn_plc_init(void* cfg, PLC_PARAM* param);
int tn_plc_init2(void* cfg, PLC_PARAM* param, const uint8_t* link_record);
int tn_plc_read(PLC_REQ* req, PLC_IO* io, PLC_PARAM* param);
int tn_plc_write(PLC_REQ* req, PLC_IO* io, PLC_PARAM* param);
int tn_plc_slave_main(int16_t slave_station, uint8_t* lb_area, uint8_t* lw_area, int semid, PLC_PARAM* param);
#endif
int tn_OMRON_plc_register(PLC_BATCH_ITEM* items, int count, PLC_PARAM* param);
int tn_OMRON_plc_read(PLC_BATCH_ITEM* items, int count, PLC_PARAM* param);
int tn_plc_driver_info(uint32_t* info);
int tn_fup_getversion(uint32_t* version);
int tn_fup_mainprocess(void);
#endif

/* Layout pins. */
PLC_ABI_ASSERT(sizeof(PLC_NET_CFG) == 12, "PLC_NET_CFG size");
PLC_ABI_ASSERT(offsetof(PLC_NET_CFG, ip) == 4 && offsetof(PLC_NET_CFG, port) == 8 &&
                   offsetof(PLC_NET_CFG, byte8) == 10 && offsetof(PLC_NET_CFG, work_mode) == 11,
               "PLC_NET_CFG offsets");
PLC_ABI_ASSERT(sizeof(PLC_PARAM) == 20, "PLC_PARAM size");
PLC_ABI_ASSERT(offsetof(PLC_PARAM, work_mode) == 4 && offsetof(PLC_PARAM, driver_no) == 6 &&
                   offsetof(PLC_PARAM, drv_param) == 8,
               "PLC_PARAM offsets");
PLC_ABI_ASSERT(sizeof(PLC_REQ) == 12, "PLC_REQ size");
PLC_ABI_ASSERT(offsetof(PLC_REQ, reg_type) == 2 && offsetof(PLC_REQ, reg_id) == 3 && offsetof(PLC_REQ, start) == 4 &&
                   offsetof(PLC_REQ, byte_offset) == 8,
               "PLC_REQ offsets");
PLC_ABI_ASSERT(sizeof(PLC_BATCH_ITEM) == 20, "PLC_BATCH_ITEM size");
PLC_ABI_ASSERT(offsetof(PLC_BATCH_ITEM, zero) == 1 && offsetof(PLC_BATCH_ITEM, reg_type) == 2 &&
                   offsetof(PLC_BATCH_ITEM, reg_id) == 3 && offsetof(PLC_BATCH_ITEM, element) == 4 &&
                   offsetof(PLC_BATCH_ITEM, count) == 8 && offsetof(PLC_BATCH_ITEM, byte_offset) == 10 &&
                   offsetof(PLC_BATCH_ITEM, unused) == 12 && offsetof(PLC_BATCH_ITEM, value) == 16,
               "PLC_BATCH_ITEM offsets");
#if __SIZEOF_POINTER__ == 4
PLC_ABI_ASSERT(sizeof(PLC_CFG) == 12, "PLC_CFG size");
PLC_ABI_ASSERT(offsetof(PLC_CFG, baud) == 4 && offsetof(PLC_CFG, parity) == 8 && offsetof(PLC_CFG, data_bits) == 9 &&
                   offsetof(PLC_CFG, stop_bits) == 10 && offsetof(PLC_CFG, work_mode) == 11,
               "PLC_CFG offsets");
PLC_ABI_ASSERT(sizeof(PLC_IO) == 8 && offsetof(PLC_IO, data) == 4, "PLC_IO layout");
#elif __SIZEOF_POINTER__ == 8
PLC_ABI_ASSERT(sizeof(PLC_CFG) == 16, "PLC_CFG size");
PLC_ABI_ASSERT(offsetof(PLC_CFG, baud) == 8 && offsetof(PLC_CFG, parity) == 12 && offsetof(PLC_CFG, data_bits) == 13 &&
                   offsetof(PLC_CFG, stop_bits) == 14 && offsetof(PLC_CFG, work_mode) == 15,
               "PLC_CFG offsets");
PLC_ABI_ASSERT(sizeof(PLC_IO) == 16 && offsetof(PLC_IO, data) == 8, "PLC_IO layout");
#else
#error "PLC driver records are laid out for 32- and 64-bit pointers only"
#endif

#ifdef __cplusplus
}
#endif
#undef PLC_ABI_ASSERT

#endif
