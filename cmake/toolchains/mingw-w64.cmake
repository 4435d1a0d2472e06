# 64-bit Windows, cross-built with Debian's mingw-w64 (POSIX thread model, so the standard
# library has its threads and mutexes); the programs run here under wine. Everything is linked
# statically: a Windows machine has neither libstdc++-6.dll nor libgcc_s_seh-1.dll nor
# libwinpthread-1.dll, and a plug-in needing them fails to load with error 126.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)
set(zorvi_target_root /usr/x86_64-w64-mingw32)
set(CMAKE_C_COMPILER x86_64-w64-mingw32-gcc-posix)
set(CMAKE_CXX_COMPILER x86_64-w64-mingw32-g++-posix)
set(CMAKE_RC_COMPILER x86_64-w64-mingw32-windres)
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static")
set(CMAKE_SHARED_LINKER_FLAGS_INIT "-static")
set(CMAKE_MODULE_LINKER_FLAGS_INIT "-static")
set(CMAKE_CROSSCOMPILING_EMULATOR wine)
include(${CMAKE_CURRENT_LIST_DIR}/crossheaders.cmake)
