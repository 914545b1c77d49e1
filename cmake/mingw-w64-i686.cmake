# Cross toolchain: 32-bit Windows (the release target) through Debian's mingw-w64 (posix threads).
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR i686)
set(CMAKE_C_COMPILER i686-w64-mingw32-gcc-posix)
set(CMAKE_CXX_COMPILER i686-w64-mingw32-g++-posix)
set(CMAKE_RC_COMPILER i686-w64-mingw32-windres)
set(CMAKE_FIND_ROOT_PATH /usr/i686-w64-mingw32)
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)

# Floating point in SSE2 registers, as the 64-bit build does, instead of the x87 unit: x87 keeps
# intermediate results in 80 bits, so the same expression could give another result (and another
# truncated integer) in the 32-bit programs than in the 64-bit ones. Every processor that runs the
# supported Windows versions has SSE2. Windows starts threads and calls back with a stack aligned
# to 4 bytes only; -mstackrealign realigns it where a function keeps 16-byte SSE values on it.
set(CMAKE_C_FLAGS_INIT "-msse2 -mfpmath=sse -mstackrealign")
set(CMAKE_CXX_FLAGS_INIT "-msse2 -mfpmath=sse -mstackrealign")
