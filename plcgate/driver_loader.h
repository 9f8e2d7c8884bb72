// Loading a port's driver plug-in: the argument records built from the port's
// link record, the entry points looked up, the slave side started and the
// master side initialised, in the order the plug-ins expect.
//
// Plug-ins are native code taken from the working directory by a name made
// only of a fixed format and the port index; they are trusted as the
// supervisor installed them. The results of tn_plc_init, tn_plc_init2 and
// tn_plc_slave_main are not examined.
#pragma once
#include <pthread.h>

#include <cstddef>
#include <cstdint>

#include "core/link/PlcDriverAbi.h"
#include "core/project/VGlobInfo.h"

// Entry points found; null when the plug-in lacks one. A port thread uses the
// serial forms or the CAN forms, whichever its loader filled.
struct driver_entries {
  tn_plc_init_fn plc_init = nullptr;
  tn_plc_init2_fn plc_init2 = nullptr;
  tn_plc_read_fn plc_read = nullptr;
  tn_plc_write_fn plc_write = nullptr;
  tn_plc_slave_main_fn plc_slave_main = nullptr;
  tn_OMRON_plc_register_fn omron_plc_register = nullptr;
  tn_OMRON_plc_read_fn omron_plc_read = nullptr;

  tn_can_plc_init_fn can_plc_init = nullptr;
  tn_can_plc_read_fn can_plc_read = nullptr;
  tn_can_plc_write_fn can_plc_write = nullptr;
  tn_can_plc_slave_main_fn can_plc_slave_main = nullptr;
  tn_CANOPEN_plc_read_fn canopen_plc_read = nullptr;
};

// A port's driver state. The plug-in keeps the addresses of these records
// (the device name, PLC_PARAM) for as long as the port lives, so the object
// stays where it was set up: no copies.
struct port_driver {
  port_driver() = default;
  port_driver(const port_driver&) = delete;
  port_driver& operator=(const port_driver&) = delete;

  uint8_t link_record[PLC_LINK_RECORD_SIZE] = {};  // init2's copy
  char dev_name[PLC_DEV_NAME_SIZE] = {};
  PLC_CFG cfg = {};
  PLC_NET_CFG net_cfg = {};
  PLC_PARAM param = {};
  bool ethernet = false;  // working mode 85: net_cfg is the configuration
  driver_entries entry;
  // The file opened and every entry point the port's reads need present. A
  // port that cannot run is not initialised; its thread must not call it.
  bool can_run = false;

  void* handles[2] = {};  // every dlopen of the file, for unload_port_driver
  int n_handles = 0;

  void* config() { return ethernet ? static_cast<void*>(&net_cfg) : static_cast<void*>(&cfg); }
};

// The panel side a slave driver serves.
struct driver_slave_side {
  uint8_t* lb_area = nullptr;
  uint8_t* lw_area = nullptr;
  int semid = -1;
};

// Drivers that read through tn_OMRON_plc_register / tn_OMRON_plc_read.
bool is_batch_driver(unsigned driver_no);

// "./drv_p<n>.so" in plcgate mode 0, "./sim_drv_p<n>.so" in any other mode.
// Returns the length written (snprintf's), the name cut at size.
int driver_file_name(int plcgate_mode, unsigned port_index, char* out, size_t size);

// Fills the argument records from the port's link record. dev_name is the
// port's device (at most 15 characters kept; null for Ethernet ports); fd goes
// to PLC_PARAM (the /dev/spi descriptor on the CAN port, else 0).
void driver_port_setup(port_driver& port, const VComInfo& rec, const char* dev_name, int32_t fd = 0);

// Serial and Ethernet ports: slave side first (slave flag or driver 406),
// master entry points, the batch pair of a batch driver, driver 150's slave
// side, then tn_plc_init and tn_plc_init2. Every plug-in or entry point
// missing prints its message. Returns port.can_run.
bool load_port_driver(port_driver& port, int plcgate_mode, const driver_slave_side& slave);

// The CAN port: the same with spi_mutex handed to the driver, tn_CANOPEN_plc_read
// in place of the batch pair, no init2 and no driver-150 step.
bool load_can_port_driver(port_driver& port, int plcgate_mode, const driver_slave_side& slave,
                          pthread_mutex_t* spi_mutex);

// Closes what the loader opened and clears the entry points (port threads
// never unload; tests do, to load a fresh copy).
void unload_port_driver(port_driver& port);
