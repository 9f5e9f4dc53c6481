# A cross-built program runs on this machine through the toolchain's emulator
# (the qemu of its row in scripts/deps/debian-architectures). The build folder gets:
#   run-emulated COMMAND [ARG...]  runs a program of that architecture, as exec, so it keeps the process id
#   halvernook-emulated            the program itself, for HALVERNOOK_BINARY in the window tests
#   sysroot                        the libraries it runs with, and their packages

set(emulatorWords "")
foreach(word IN LISTS CMAKE_CROSSCOMPILING_EMULATOR)
    # Quoted for the shell: the words are paths that may hold anything
    string(REPLACE "'" "'\\''" word "${word}")
    string(APPEND emulatorWords " '${word}'")
endforeach()

file(GENERATE OUTPUT ${CMAKE_BINARY_DIR}/run-emulated
    CONTENT "#!/bin/sh\n# Runs an ${CMAKE_SYSTEM_PROCESSOR} program here, with the sysroot's libraries\nexec${emulatorWords} \"$@\"\n"
    FILE_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
file(GENERATE OUTPUT ${CMAKE_BINARY_DIR}/halvernook-emulated
    CONTENT "#!/bin/sh\nexec '${CMAKE_BINARY_DIR}/run-emulated' '$<TARGET_FILE:halvernook>' \"$@\"\n"
    FILE_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
file(CREATE_LINK ${CMAKE_SYSROOT} ${CMAKE_BINARY_DIR}/sysroot SYMBOLIC)
