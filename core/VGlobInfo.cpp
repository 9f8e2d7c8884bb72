#include "core/VGlobInfo.h"

VComInfo* glob_com_info = nullptr;
int PORT_MAX = 0;
VLocalIPInfo local_ip_info{};
AppendGlobInfo glob_append_info{};
AppendGlobInfo glob_append_info_init{};

VComInfo* VComInfo::FindItem(unsigned id) {
  if (!glob_com_info) return nullptr;
  for (int i = 0; i < PORT_MAX; ++i) {
    if (glob_com_info[i].link_id == id) return &glob_com_info[i];
  }
  return nullptr;
}

int VComInfo::nComs() {
  if (!glob_com_info) return 0;
  int n = 0;
  for (int i = 0; i < PORT_MAX; ++i) {
    if (glob_com_info[i].driver_no != kNoDriver) ++n;
  }
  return n;
}
