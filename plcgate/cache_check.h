// Consistency check of the address cache, for tests and the fuzz target.
#pragma once
#include <string>

struct OPT;

// True when the cache holds together: every list linked both ways and ending
// at its sentinel; groups strictly ascending by key; ranges ascending by key,
// then start, the same start with the larger count first, no record twice;
// each group's ranges contiguous and its first range the first of them; each
// empty group in state 2 with the insertion position its next range needs;
// the sentinels' first ranges; queue length; and every pool's used count
// equal to its live nodes (areas counted over the given area lists, each
// given by its head sentinel). Else false, with the first fault in *why.
bool check_cache_invariants(std::string* why = nullptr, const OPT* const* area_heads = nullptr, int area_lists = 0);
