# Cross build for 64-bit Arm Linux (arm64) on a Debian amd64 host, with Debian's multiarch
# packages: the cross compiler of crossbuild-essential-arm64, the :arm64 development packages in
# /usr/lib/aarch64-linux-gnu, the host's Qt tools (moc, uic, rcc) and qemu-user to run what the
# build makes (tests, test discovery and the programs that make build-time data).
#   cmake --preset arm64        (or -DCMAKE_TOOLCHAIN_FILE=cmake/toolchains/aarch64-linux-gnu.cmake)
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR aarch64)
set(CMAKE_LIBRARY_ARCHITECTURE aarch64-linux-gnu)

set(CMAKE_C_COMPILER aarch64-linux-gnu-gcc)
set(CMAKE_CXX_COMPILER aarch64-linux-gnu-g++)
# The host's pkg-config, reading the arm64 package files only.
set(ENV{PKG_CONFIG_LIBDIR} "/usr/lib/aarch64-linux-gnu/pkgconfig:/usr/share/pkgconfig")

# One root file system for both architectures (multiarch): libraries and package configs only
# from the arm64 folders, programs (the Qt tools, gzip, ...) from the host.
set(CMAKE_FIND_ROOT_PATH /)
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# Qt for arm64, with the code generators of the host's Qt.
set(QT_HOST_PATH /usr CACHE PATH "Prefix of the host's Qt 6 (moc, uic, rcc)")
set(QT_HOST_PATH_CMAKE_DIR /usr/lib/x86_64-linux-gnu/cmake
    CACHE PATH "CMake package folder of the host's Qt 6")

# libpq's development package cannot be installed for two architectures at once. Its client
# headers (libpq-fe.h, postgres_ext.h, pg_config_ext.h) are the same on every 64-bit Linux, so the
# host's headers serve, and the arm64 library (libpq5:arm64) is linked by its file name.
set(PostgreSQL_INCLUDE_DIR /usr/include/postgresql CACHE PATH "libpq's headers")
set(PostgreSQL_LIBRARY /usr/lib/aarch64-linux-gnu/libpq.so.5 CACHE FILEPATH "libpq for arm64")

# Runs arm64 programs on the host: ctest, gtest_discover_tests and custom commands that name a
# built program. The arm64 C library (libc6:arm64) provides /lib/ld-linux-aarch64.so.1.
find_program(CREEL_QEMU_AARCH64 NAMES qemu-aarch64-static qemu-aarch64 REQUIRED NO_CMAKE_FIND_ROOT_PATH)
set(CMAKE_CROSSCOMPILING_EMULATOR "${CREEL_QEMU_AARCH64}" CACHE FILEPATH "Runs arm64 programs")

# The Debian packages' architecture (dpkg --print-architecture would name the host's).
set(CPACK_DEBIAN_PACKAGE_ARCHITECTURE arm64)
