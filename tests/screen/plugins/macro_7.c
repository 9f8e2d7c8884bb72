/* A plug-in without macro_main. */
int macro_other(void) { return 7; }
