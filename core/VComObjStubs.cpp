/*
 * Hands out the three objects through comObjInstance and refuses the requests defined here with
 * kError, leaving the caller's buffers untouched. VUsbObj defines no requests of its own, so those
 * of VSerialObj answer for it.
 */
#include "core/VComObjStubs.h"

VOffLineObj* VOffLineObj::Instance() { return comObjInstance<VOffLineObj>(); }
VSerialObj* VSerialObj::Instance() { return comObjInstance<VSerialObj>(); }
VUsbObj* VUsbObj::Instance() { return comObjInstance<VUsbObj>(); }

int VOffLineObj::recvCommDat(const VRegAddr&, void*, int, int) { return kError; }
int VOffLineObj::sendCommDat(const VRegAddr&, const void*, int, int) { return kError; }

int VSerialObj::recvCommDat(const VRegAddr&, void*, int, int) { return kError; }
int VSerialObj::recvBlockCommDat(const VRegAddr*, int, void*, int) { return kError; }
int VSerialObj::sendCommDat(const VRegAddr&, const void*, int, int) { return kError; }
int VSerialObj::readChangeWriteCommDat(const VModeSetReg&, int, int) { return kError; }
