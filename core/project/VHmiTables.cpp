/*
 * Holds the storage of the project tables; each map length starts at zero beside its null pointer,
 * so an unloaded map is empty.
 */
#include "core/project/VHmiTables.h"

VStartArea glob_start_area{};
uint32_t glob_seg_tab[kSegCount] = {};
uint32_t globe_data_sub_table[kSysCount] = {};
uint32_t glob_map_tab[kMapCount] = {};

uint32_t str_lib_offset[kStrLibSlots] = {};
int str_lib_count = 0;

int map_tab_len = 0;
VIpMapRecord* pIpMapRecords = nullptr;

int CodeMapLen[2] = {};
VCodeMap* pCodeMap[2] = {};

int AudioMapLen = 0;
VAudioMapRecord* pAudioMap = nullptr;
