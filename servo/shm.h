// The shared register segment and semaphore that servo creates, its local
// register access (no lock) and the info area it fills before each launch.
#pragma once
#include <cstdint>

namespace servo {

extern int shmid;
extern int semid;
extern unsigned char* shmbuff;  // attached segment, null until created

// 25646 bytes (header of this build), mode 0600; prints "shmid=%d\n".
bool create_shared_memory();
// One semaphore with value 1, mode 0600; >= 0 on success, 0 on failure.
int create_semaphore();
// P and V on semaphore 0, no undo. 0 done, -1 failed ("semop" + error).
int servo_sem_p();
int servo_sem_v();
// P that waits at most ms: 0 held, 1 the wait ran out, -1 failed.
int servo_sem_p_within(int ms);
// The process holding the semaphore (value 0: the last operation was its P),
// or 0 when it is free or unknown.
int servo_sem_holder();

// Local registers on the segment, without the semaphore; out-of-range
// numbers read 0 and write nothing.
void SetLB(int n);
void ClrLB(int n);
int ReadLB(int n);
void SetLW(int n, int v);
uint32_t Read2LW(int n);

// Fills the info area: source 0 the project (OpenHmiFile), 1 "setup.hmi".
// Holds the semaphore from reading the link table to "#Servo: release semop".
void init_shared_info_area(int source);

// Tests: called by init_shared_info_area while it holds the semaphore, just
// before it prints the release line.
extern void (*info_area_held_hook)();

}  // namespace servo
