#include "core/VComObjStubs.h"

VErwObj* VErwObj::Instance() { return comObjInstance<VErwObj>(); }
VErwiObj* VErwiObj::Instance() { return comObjInstance<VErwiObj>(); }
VFrwObj* VFrwObj::Instance() { return comObjInstance<VFrwObj>(); }
VFrwiObj* VFrwiObj::Instance() { return comObjInstance<VFrwiObj>(); }
VOffLineObj* VOffLineObj::Instance() { return comObjInstance<VOffLineObj>(); }
VSocketObj* VSocketObj::Instance() { return comObjInstance<VSocketObj>(); }
VSerialObj* VSerialObj::Instance() { return comObjInstance<VSerialObj>(); }
VUsbObj* VUsbObj::Instance() { return comObjInstance<VUsbObj>(); }

int VErwObj::recvCommDat(const VRegAddr&, void*, int, int) { return kError; }
int VErwObj::sendCommDat(const VRegAddr&, const void*, int, int) { return kError; }

int VOffLineObj::recvCommDat(const VRegAddr&, void*, int, int) { return kError; }
int VOffLineObj::sendCommDat(const VRegAddr&, const void*, int, int) { return kError; }

int VSocketObj::recvCommDat(const VRegAddr&, void*, int, int) { return kError; }
int VSocketObj::recvBlockCommDat(const VRegAddr*, int, void*, int) { return kError; }
int VSocketObj::sendCommDat(const VRegAddr&, const void*, int, int) { return kError; }
int VSocketObj::readChangeWriteCommDat(const VModeSetReg&, int, int) { return kError; }

int VSerialObj::recvCommDat(const VRegAddr&, void*, int, int) { return kError; }
int VSerialObj::recvBlockCommDat(const VRegAddr*, int, void*, int) { return kError; }
int VSerialObj::sendCommDat(const VRegAddr&, const void*, int, int) { return kError; }
int VSerialObj::readChangeWriteCommDat(const VModeSetReg&, int, int) { return kError; }
