// Free functions shared by the whole runtime: fixed-point trigonometry and
// integer arithmetic, byte and word order of register data, packed BCD, text
// fields, frame checksums and a small in-place file patch.
#pragma once
#include <cstdint>

// Entry k is 1 << k.
extern const unsigned int BitMask[32];

// Angles in whole degrees (any value); results in fixed point, 65536 = 1.0.
// The series are cut short on purpose: callers rely on these exact values
// (VCos(90) is -58, not 0).
int VSin(int deg);
int VCos(int deg);
// Angle of (x, y) in radians, 0 <= a < 2 pi (single-precision constants).
float VAtan(float y, float x);
unsigned int VSqrt(unsigned int v);
// b to the power e with 32-bit wrap-around; a negative exponent gives 0.
int VPow(int b, int e);
int Sign(int v);
int getDigitsOfInt(unsigned int v);
int getDigitsOfFloat(float v);
int getDigitsOfDouble(double v);
int VNtzeros(unsigned int v);
// qsort order of two ints.
int CmpInt(const void* a, const void* b);

unsigned char FlipByte(unsigned char b);
unsigned int ShiftLittleBig(unsigned int v);
// Swaps the bytes of each 16-bit word; an odd last byte stays.
void ReverseBytes(unsigned char* buf, int len);
// Swaps 16-bit words 0 and 1, 2 and 3, ...; an odd last word stays.
void ReverseWords(unsigned char* buf, int len);
double Swap2DWords(double v);
unsigned int Cvt4Words2Int(const short* w);
void CvtInt2Words4(unsigned int v, short* w);
// count little-endian values of width (1..4) bytes, in place; other widths do
// nothing. A value with more digits than fit raises status code 10.
void CvtBcds2Bins(void* buf, int count, int width);
void CvtBins2Bcds(void* buf, int count, int width);

// Every byte outside 33..126 becomes a space.
void FilterAscii(unsigned char* buf, int len);
// Trailing spaces of a fixed-width field become 0 (zeros are passed over).
void DelEndSpace(char* s, int len);
// Index of the first byte that is neither a space nor 0; -1 when none.
int FstValidChIdx(const unsigned char* s, int len);
// For 1 <= n < size: the last n bytes move to the front, the rest is zeroed.
void LeftMoveBuf(unsigned char* buf, int size, int n);
// Puts a decimal point into a zero-terminated digit string (before character
// pos, or "0." in front for pos 0) and then "-" in front when negative; the
// buffer needs room for three more characters. A pos beyond the string or
// below 0 inserts no point.
void reviseString(unsigned char* s, int pos, int negative);
// Appends the dotted form of ip (first octet in the most significant byte).
void tranToStrIP(unsigned int ip, char* dst);

// Glyph work buffers of the text-scaling code.
extern unsigned char src_text_arr[72];
extern unsigned char dst_text_arr[8192];
// Bit (col mod 8) of byte col/8 + row * rowBytes; positions outside the
// buffer read 0 and are not written.
int getScrBit(int row, int col, int rowBytes);
void setDstBit(int row, int col, int rowBytes);

// 8-bit sum of n bytes; n <= 0 gives 0.
unsigned char getCheckSum(const unsigned char* p, int n);
// 1 when the plcgate frame (held bytes of it at frame) is complete and its sum
// is right; 0 otherwise.
int CheckPackSum(const unsigned char* frame, int held);
// Length of one record of a block-read answer, or 0 when the held bytes do not
// contain the whole record.
int CalSubPackLen(const unsigned char* rec, int held);

void SyncClose(int fd);
// Overwrites the first occurrence of pattern within the file's first 1024
// bytes (up to its first zero byte) with text; 1 when done, 0 otherwise.
int ReplaceFileDat(const char* path, const char* pattern, const char* text);
