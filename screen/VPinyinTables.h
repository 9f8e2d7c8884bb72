// Built-in pinyin tables, one per first letter.
//
// PY_index_<letter> is an array of entries {rest, cands} ended by an entry
// whose rest is null. rest is the syllable after its first letter ("" for
// the letter alone, "hong" for "zhong"). cands is a writable zero-terminated
// string of GB2312 characters, two bytes each, most frequent first; it is
// never null in a syllable entry (an empty string for a letter without
// characters) and null only in the end entry. The strings are not const:
// choosing a character reorders its string for the rest of the run.
//
// The source defining these arrays is generated; it also defines PY_index
// (the 26 tables, 'a' first) and PY_index_len (syllable entries per table,
// the end entry not counted).
#pragma once

struct VPyEntry {
  const char* rest;
  unsigned char* cands;
};

extern VPyEntry PY_index_a[];
extern VPyEntry PY_index_b[];
extern VPyEntry PY_index_c[];
extern VPyEntry PY_index_d[];
extern VPyEntry PY_index_e[];
extern VPyEntry PY_index_f[];
extern VPyEntry PY_index_g[];
extern VPyEntry PY_index_h[];
extern VPyEntry PY_index_i[];
extern VPyEntry PY_index_j[];
extern VPyEntry PY_index_k[];
extern VPyEntry PY_index_l[];
extern VPyEntry PY_index_m[];
extern VPyEntry PY_index_n[];
extern VPyEntry PY_index_o[];
extern VPyEntry PY_index_p[];
extern VPyEntry PY_index_q[];
extern VPyEntry PY_index_r[];
extern VPyEntry PY_index_s[];
extern VPyEntry PY_index_t[];
extern VPyEntry PY_index_u[];
extern VPyEntry PY_index_v[];
extern VPyEntry PY_index_w[];
extern VPyEntry PY_index_x[];
extern VPyEntry PY_index_y[];
extern VPyEntry PY_index_z[];

extern VPyEntry* const PY_index[26];
extern const int PY_index_len[26];
