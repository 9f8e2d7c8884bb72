// EEPROM bytes by board model: models 128..229 have the EEPROM device; the
// others reach their EEPROM through the board co-processor, whose path is not
// built yet and answers 0 (a busy co-processor), so callers keep their values
// elsewhere.
#pragma once

// Writes n bytes at offset. 1 done, 0 failed (nothing reported).
int VI2cWrite(const void* data, int offset, int n);
// Reads n bytes at offset. 1 done, 0 failed.
int VI2cRead(void* dst, int offset, int n);
// The EEPROM device alone, whatever the model.
int VEeWrite(const void* data, int offset, int n);
int VEeRead(void* dst, int offset, int n);
