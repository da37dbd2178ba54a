# Cross-building the Windows programs on Debian with mingw-w64 (x86_64, POSIX thread model,
# so that std::thread and std::mutex work as they do on Linux). The runtime is linked
# statically: the programs run on a bare Windows machine without any DLL of the toolchain.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(QV2_MINGW_PREFIX x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${QV2_MINGW_PREFIX}-gcc-posix)
set(CMAKE_CXX_COMPILER ${QV2_MINGW_PREFIX}-g++-posix)
set(CMAKE_RC_COMPILER ${QV2_MINGW_PREFIX}-windres)

set(CMAKE_FIND_ROOT_PATH /usr/${QV2_MINGW_PREFIX})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

set(CMAKE_EXE_LINKER_FLAGS_INIT "-static -static-libgcc -static-libstdc++")

# Tests of the cross build run under Wine (ctest prefixes every test program with it).
find_program(QV2_WINE NAMES wine64 wine)
if(QV2_WINE)
    set(CMAKE_CROSSCOMPILING_EMULATOR ${QV2_WINE})
endif()
