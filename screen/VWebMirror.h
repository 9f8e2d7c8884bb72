// The web mirror: a picture of the screen and a start page under "/var/" for
// an outside HTTP server, and the remote touches that come back from it.
#pragma once

// Mirror on (LB9910 set): the screen flag set and the whole screen marked
// dirty, so that the next copy feeds the web thread.
void openWeb();
// Mirror off: the second names hmi.jpg and hmi.gif removed, the flag
// cleared. The web thread keeps running.
void closeWeb();

// The RAM file system and the start page, once (LB9914 set afterwards).
void initWebServer();
// The size of the RAM file system for a screen of width pixels, in KiB.
int webFsSizeKiB(int width);

// The web thread: writeWebPicture and its sleep, for ever.
void* TouchWebServer(void*);
// One turn of the web thread without its sleep: when the change ring holds
// entries, all are taken and the picture is written; 1 when written.
int writeWebPicture();
// The web thread's sleep for a screen of width pixels, in milliseconds.
int webSleepMs(int width);

// Main-loop step 7: 1 when the touch file held a new touch (cleared now);
// a point on the screen is queued as a press and a release.
int getWebPos();
void getWebPosHook();

// The mirror's on flag back to off (tests). LB9910 and LB9911 are followed
// by the system-register pass (openWeb/closeWeb through its hooks).
void resetWebBits();
