// The service thread: every service period it ages the ranges (a range that
// no client read for 16 passes goes on the next) and the finished one-shot
// requests (gone after their third pass).
#pragma once

// Idle passes a range survives; removed when its count is above this.
inline constexpr int kRangeIdleLimit = 15;
// Passes a finished one-shot request survives; removed when its age is above.
inline constexpr int kRequestAgeLimit = 2;

// One pass: the ranges under the cache write lock, then the queue under
// `mutex`. Tests drive it pass by pass.
void service_pass();
// The thread body: sleep one service period, one pass, for ever.
void* service_thread(void*);
