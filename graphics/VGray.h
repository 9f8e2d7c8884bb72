// Grey conversion and the iterative two-means threshold shared by pixel
// memories and printing.
#pragma once

// Each RGB565 pixel becomes grey (R8 + G8 + B8) / 3, one byte per pixel.
void cvtColor16bitToGray(const unsigned short* src, unsigned char* dst, int width, int height);
// Threshold of a grey picture of width x height bytes; grey 0 never enters the means.
int IterateThreshold(const unsigned char* grey, int width, int height);
