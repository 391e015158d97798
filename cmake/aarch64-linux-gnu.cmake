# Cross-building for arm64 boards (Raspberry Pi and others) on an amd64 Debian machine with
# multiarch: crossbuild-essential-arm64 and the :arm64 dev packages. The libraries, headers and
# CMake packages are the arm64 ones under /usr/lib/aarch64-linux-gnu; Qt's build tools (moc, rcc,
# uic) are the machine's own amd64 ones. Tests and build-time helpers run under qemu-user.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR aarch64)

set(VT_CROSS_TRIPLET aarch64-linux-gnu)
set(CMAKE_C_COMPILER ${VT_CROSS_TRIPLET}-gcc)
set(CMAKE_CXX_COMPILER ${VT_CROSS_TRIPLET}-g++)
set(CMAKE_LIBRARY_ARCHITECTURE ${VT_CROSS_TRIPLET})

# Multiarch keeps both architectures under /: searching there with the ONLY modes finds the arm64
# libraries through CMAKE_LIBRARY_ARCHITECTURE, and programs are the machine's own.
set(CMAKE_FIND_ROOT_PATH /)
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# pkg-config (PortAudio, libsndfile, FFTW, Hamlib, libgpiod) reads the arm64 .pc files only.
set(ENV{PKG_CONFIG_LIBDIR} /usr/lib/${VT_CROSS_TRIPLET}/pkgconfig:/usr/share/pkgconfig)
set(ENV{PKG_CONFIG_SYSROOT_DIR} /)

# Qt 6 runs the amd64 moc, rcc and uic from the host's Qt of the same version.
set(QT_HOST_PATH /usr)
set(QT_HOST_PATH_CMAKE_DIR /usr/lib/x86_64-linux-gnu/cmake)

# ctest and build-time helpers run the arm64 programs through the user-mode emulator.
set(CMAKE_CROSSCOMPILING_EMULATOR qemu-aarch64-static)
