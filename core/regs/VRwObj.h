// The recipe area of SRAM: RW words (253) and RB bits (252), and their
// indexed forms RWI (251) and RBI (250) offset by the index in LW9000..9001.
#pragma once
#include "core/regs/VComObj.h"

class VRwObj : public VInComObj {
 public:
  static VRwObj* Instance();

  int recvCommDat(const VRegAddr& addr, void* buf, int cmd, int slot) override;
  int sendCommDat(const VRegAddr& addr, const void* data, int cmd, int slot) override;

  // 1 done; 0 refused (out of the device: status 14; other widths: none;
  // no device: status 20).
  static int readRecipeMem(const VRegAddr& addr, void* buf);
  static int writeRecipeMem(const VRegAddr& addr, const void* data);

  // Zeros RW start..start + count - 1, clipped to the recipe area, written
  // through sendCommDat in pieces of 2048 words.
  void clrRw(int start, int count);
};

class VRwiObj : public VRwObj {
 public:
  static VRwiObj* Instance();

  int recvCommDat(const VRegAddr& addr, void* buf, int cmd, int slot) override;
  int sendCommDat(const VRegAddr& addr, const void* data, int cmd, int slot) override;

  // addr with the index of LW9000..9001 applied (words + index, bits + 16 x index).
  static VRegAddr calRealAddr(const VRegAddr& addr);
};
