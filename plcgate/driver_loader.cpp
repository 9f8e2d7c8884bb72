/*
 * Turns a port's link record into driver settings, opens the port's shared object and looks up its
 * entry points. driver_port_setup must run first, because both loaders read the stored record and
 * pass the settings it filled to the driver. A loader starts the slave side if the record asks for
 * it, then resolves the main entries and initialises the driver only when the required ones are
 * there, which can_run reports. Handles stay open, after a failed load too, until
 * unload_port_driver closes them.
 */
#include "plcgate/driver_loader.h"

#include <dlfcn.h>

#include <cstdio>
#include <cstring>

namespace {

constexpr unsigned kDriverSlaveOnly = 406;  // always starts its slave side first
constexpr unsigned kDriverSlaveAlso = 150;  // starts its slave side after the lookups

void* open_driver(port_driver& port, int plcgate_mode) {
  char name[32];
  driver_file_name(plcgate_mode, port.link_record[0], name, sizeof name);
  void* h = dlopen(name, RTLD_NOW);
  // RTLD_NOW makes a driver with unresolved functions fail here rather than at its first call.
  if (!h) {
    std::printf("so not find\n");
    std::fflush(stdout);
    return nullptr;
  }
  // A load with a slave side opens the file twice and fills both places, so unload the port before
  // loading it again. dlopen counts references, and each open needs its own dlclose.
  if (port.n_handles < 2) port.handles[port.n_handles++] = h;
  return h;
}

// The symbol, or null with its message printed.
template <typename Fn>
Fn find_entry(void* h, const char* symbol) {
  // Clears any older error, so that the dlerror after dlsym speaks of this lookup alone.
  dlerror();
  void* p = dlsym(h, symbol);
  if (dlerror() != nullptr || p == nullptr) {
    std::printf("didn't find %s\n", symbol);
    return nullptr;
  }
  // The cast cannot check the signature; the caller must name the function type the driver was
  // built with.
  return reinterpret_cast<Fn>(p);
}

int16_t slave_station(const VComInfo& rec) { return rec.slave_station; }

VComInfo record_of(const port_driver& port) { return VComInfo::load(port.link_record); }

}  // namespace

bool is_batch_driver(unsigned driver_no) {
  return driver_no == 404 || driver_no == 422 || (driver_no >= 1001 && driver_no <= 1006);
}

int driver_file_name(int plcgate_mode, unsigned port_index, char* out, size_t size) {
  // Mode 0 and index 3 give "./drv_p3.so", any other mode "./sim_drv_p3.so". The slash makes
  // dlopen take it as a path from the working directory instead of searching the library
  // directories.
  return std::snprintf(out, size, plcgate_mode == 0 ? "./drv_p%u.so" : "./sim_drv_p%u.so", port_index);
}

void driver_port_setup(port_driver& port, const VComInfo& rec, const char* dev_name, int32_t fd) {
  rec.store(port.link_record);
  std::memset(port.dev_name, 0, sizeof port.dev_name);
  // Copies one byte less than the buffer, so the zeroed last byte ends a name that is too long.
  if (dev_name) std::strncpy(port.dev_name, dev_name, sizeof port.dev_name - 1);
  port.ethernet = rec.work_mode == PLC_WORK_MODE_ETHERNET;

  port.cfg = PLC_CFG{};
  // Points into port itself: a copy of the port_driver would still refer to the first one's name
  // buffer.
  port.cfg.dev_name = port.dev_name;
  port.cfg.baud = static_cast<int32_t>(rec.baud_or_ip);
  port.cfg.parity = rec.parity;
  port.cfg.data_bits = rec.data_bits;
  port.cfg.stop_bits = rec.stop_bits;
  port.cfg.work_mode = rec.work_mode;

  port.net_cfg = PLC_NET_CFG{};
  // The same record field is the baud rate in cfg and the address here; both structures are filled
  // whatever the work mode.
  port.net_cfg.ip = rec.baud_or_ip;
  port.net_cfg.port = rec.tcpPort();
  port.net_cfg.byte8 = rec.stop_bits;
  port.net_cfg.work_mode = rec.work_mode;

  port.param = PLC_PARAM{};
  port.param.fd = fd;
  port.param.work_mode = rec.work_mode;
  port.param.driver_no = rec.driver_no;
  for (int i = 0; i < 3; ++i) port.param.drv_param[i] = rec.drv_param[i];
}

bool load_port_driver(port_driver& port, int plcgate_mode, const driver_slave_side& slave) {
  const VComInfo rec = record_of(port);
  driver_entries& e = port.entry;
  // Cleared before anything can fail, so an early return leaves no entry of a former load behind.
  e = driver_entries{};
  port.can_run = false;

  if (rec.slave != 0 || rec.driver_no == kDriverSlaveOnly) {
    void* h = open_driver(port, plcgate_mode);
    if (!h) return false;  // the second open would find nothing either
    auto init = find_entry<tn_plc_init_fn>(h, "tn_plc_init");
    e.plc_slave_main = find_entry<tn_plc_slave_main_fn>(h, "tn_plc_slave_main");
    // A missing entry on the slave side prints its message but does not fail the load.
    if (init) init(port.config(), &port.param);
    // Called directly on this thread, so the main lookups wait until it returns.
    if (e.plc_slave_main) e.plc_slave_main(slave_station(rec), slave.lb_area, slave.lw_area, slave.semid, &port.param);
  }

  void* h = open_driver(port, plcgate_mode);
  if (!h) return false;
  e.plc_init = find_entry<tn_plc_init_fn>(h, "tn_plc_init");
  e.plc_read = find_entry<tn_plc_read_fn>(h, "tn_plc_read");
  e.plc_write = find_entry<tn_plc_write_fn>(h, "tn_plc_write");
  e.plc_init2 = find_entry<tn_plc_init2_fn>(h, "tn_plc_init2");
  std::printf("plc_driver_no=%d\r\n", rec.driver_no);

  const bool batch = is_batch_driver(rec.driver_no);
  if (batch) {
    e.omron_plc_read = find_entry<tn_OMRON_plc_read_fn>(h, "tn_OMRON_plc_read");
    e.omron_plc_register = find_entry<tn_OMRON_plc_register_fn>(h, "tn_OMRON_plc_register");
  }

  if (rec.driver_no == kDriverSlaveAlso) {
    // Looked up by hand so that the message can name the driver number; a missing symbol leaves
    // can_run unaffected.
    dlerror();
    void* p = dlsym(h, "tn_plc_slave_main");
    if (dlerror() == nullptr && p != nullptr) {
      e.plc_slave_main = reinterpret_cast<tn_plc_slave_main_fn>(p);
      e.plc_slave_main(slave_station(rec), slave.lb_area, slave.lw_area, slave.semid, &port.param);
    } else {
      std::printf("didn't find tn_plc_slave_main for plc_driver_no=%d\r\n", rec.driver_no);
    }
  }

  // tn_plc_init2 is optional. The two OMRON entries count only for batch drivers: driver 404
  // without tn_OMRON_plc_register cannot run even with read and write found.
  port.can_run = e.plc_init && e.plc_read && e.plc_write && (!batch || (e.omron_plc_read && e.omron_plc_register));
  if (port.can_run) {
    // Where the slave side already called tn_plc_init, this is the second call with the same
    // settings.
    e.plc_init(port.config(), &port.param);
    if (e.plc_init2) e.plc_init2(port.config(), &port.param, port.link_record);
  }
  std::fflush(stdout);
  return port.can_run;
}

// Same sequence as load_port_driver, but the same symbol names are cast to CAN types with extra
// arguments, so the caller must pick the loader that fits the driver.
bool load_can_port_driver(port_driver& port, int plcgate_mode, const driver_slave_side& slave,
                          pthread_mutex_t* spi_mutex) {
  const VComInfo rec = record_of(port);
  driver_entries& e = port.entry;
  e = driver_entries{};
  port.can_run = false;
  // An Ethernet port passes null to the driver's init in place of the SPI mutex.
  pthread_mutex_t* init_mutex = port.ethernet ? nullptr : spi_mutex;

  if (rec.slave != 0) {
    void* h = open_driver(port, plcgate_mode);
    if (!h) return false;
    auto init = find_entry<tn_can_plc_init_fn>(h, "tn_plc_init");
    e.can_plc_slave_main = find_entry<tn_can_plc_slave_main_fn>(h, "tn_plc_slave_main");
    if (init) init(port.config(), &port.param, init_mutex);
    if (e.can_plc_slave_main)
      e.can_plc_slave_main(slave_station(rec), slave.lb_area, slave.lw_area, slave.semid, &port.param, nullptr);
  }

  void* h = open_driver(port, plcgate_mode);
  if (!h) return false;
  e.can_plc_init = find_entry<tn_can_plc_init_fn>(h, "tn_plc_init");
  e.can_plc_read = find_entry<tn_can_plc_read_fn>(h, "tn_plc_read");
  e.can_plc_write = find_entry<tn_can_plc_write_fn>(h, "tn_plc_write");
  e.canopen_plc_read = find_entry<tn_CANOPEN_plc_read_fn>(h, "tn_CANOPEN_plc_read");
  std::printf("plc_driver_no=%d\r\n", rec.driver_no);

  // The CAN thread reads every area through the batch read.
  port.can_run = e.can_plc_init && e.can_plc_read && e.can_plc_write && e.canopen_plc_read;
  if (port.can_run) e.can_plc_init(port.config(), &port.param, init_mutex);
  std::fflush(stdout);
  return port.can_run;
}

// No thread may still be inside the driver: its code can be unmapped at the last dlclose. The
// entries are cleared because they would then point nowhere. A repeated call finds no handles and
// closes nothing.
void unload_port_driver(port_driver& port) {
  while (port.n_handles > 0) dlclose(port.handles[--port.n_handles]);
  port.entry = driver_entries{};
  port.can_run = false;
}
