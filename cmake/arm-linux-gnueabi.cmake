# Cross build for the 32-bit ARM panel with Debian's arm-linux-gnueabi g++ 12.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR arm)
set(CMAKE_C_COMPILER arm-linux-gnueabi-gcc)
set(CMAKE_CXX_COMPILER arm-linux-gnueabi-g++)
set(CMAKE_LIBRARY_ARCHITECTURE arm-linux-gnueabi)

# Armel libraries unpacked by scripts/setup --target arm.
set(PANEL_ARMEL_ROOT /opt/panel-armel)
set(CMAKE_FIND_ROOT_PATH /usr/arm-linux-gnueabi ${PANEL_ARMEL_ROOT})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
# Static archives, so tests under qemu need no armel shared libraries at run time.
set(CMAKE_FIND_LIBRARY_SUFFIXES .a)
include_directories(SYSTEM ${PANEL_ARMEL_ROOT}/usr/include ${PANEL_ARMEL_ROOT}/usr/include/arm-linux-gnueabi)

set(ENV{PKG_CONFIG_LIBDIR} ${PANEL_ARMEL_ROOT}/usr/lib/arm-linux-gnueabi/pkgconfig)
set(ENV{PKG_CONFIG_SYSROOT_DIR} ${PANEL_ARMEL_ROOT})

set(CMAKE_CROSSCOMPILING_EMULATOR qemu-arm -L /usr/arm-linux-gnueabi)
