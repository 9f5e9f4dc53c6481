# Gives a stripped program the GNU build ID of what it now holds:
#   cmake -DPROGRAM=path -DOBJCOPY=objcopy -P packaging/BuildId.cmake
# The linker's build ID is a digest of the whole linked file, its debug information
# too, which names the folders of the sources and the build: two builds of one commit
# in two folders would differ in it alone. The build ID becomes the SHA-1 of the
# stripped program without its build ID note, as long as the linker's (20 bytes)

foreach(input PROGRAM OBJCOPY)
    if(NOT ${input})
        message(FATAL_ERROR "BuildId: ${input} is not given")
    endif()
endforeach()
set(withoutNote "${PROGRAM}.without-build-id")
set(note "${PROGRAM}.build-id")
execute_process(COMMAND ${OBJCOPY} --dump-section .note.gnu.build-id=${note} ${PROGRAM} RESULT_VARIABLE dumpResult
    ERROR_QUIET)
file(SIZE "${note}" noteSize)
if(NOT dumpResult EQUAL 0 OR NOT noteSize EQUAL 36)
    file(REMOVE "${note}")
    message(FATAL_ERROR "BuildId: ${PROGRAM} has no 20-byte GNU build ID note")
endif()
execute_process(COMMAND ${OBJCOPY} --remove-section=.note.gnu.build-id ${PROGRAM} ${withoutNote}
    RESULT_VARIABLE removeResult)
file(SHA1 "${withoutNote}" digest)
file(REMOVE "${withoutNote}")
# The note: name size 4, descriptor size 20, type 3 (NT_GNU_BUILD_ID), "GNU\0", then
# the digest; little-endian, as on every architecture built here. printf writes the bytes, in octal
set(octal "\\004\\000\\000\\000\\024\\000\\000\\000\\003\\000\\000\\000GNU\\000")
foreach(position RANGE 0 38 2)
    string(SUBSTRING "${digest}" ${position} 2 hexByte)
    math(EXPR byte "0x${hexByte}")
    math(EXPR high "${byte} / 64")
    math(EXPR middle "(${byte} / 8) % 8")
    math(EXPR low "${byte} % 8")
    string(APPEND octal "\\${high}${middle}${low}")
endforeach()
execute_process(COMMAND printf "${octal}" OUTPUT_FILE ${note} RESULT_VARIABLE printfResult)
execute_process(COMMAND ${OBJCOPY} --update-section .note.gnu.build-id=${note} ${PROGRAM} RESULT_VARIABLE updateResult)
file(REMOVE "${note}")
if(NOT removeResult EQUAL 0 OR NOT printfResult EQUAL 0 OR NOT updateResult EQUAL 0)
    message(FATAL_ERROR "BuildId: objcopy could not give ${PROGRAM} its build ID")
endif()
