# Run by cpack after it made a package (CPACK_POST_BUILD_SCRIPTS). cpack gives each
# member of a .deb's ar container (debian-binary, control.tar.gz, data.tar.gz) the mode
# that the umask left its temporary file: 0664 under umask 0002, 0600 under 0077. They
# become 0644, as dpkg-deb writes them, in each member's header, in place

foreach(package IN LISTS CPACK_PACKAGE_FILES)
    if(NOT package MATCHES "\\.deb$")
        continue()
    endif()
    file(READ ${package} magic LIMIT 8)
    if(NOT magic STREQUAL "!<arch>\n")
        message(FATAL_ERROR "FixDebModes: ${package} is not an ar archive")
    endif()
    file(SIZE ${package} packageSize)
    # Each header: name (16), date (12), owner (6), group (6), mode (8), size (10), "`\n"
    set(offset 8)
    while(offset LESS packageSize)
        file(READ ${package} header OFFSET ${offset} LIMIT 60)
        string(SUBSTRING "${header}" 48 10 memberSize)
        string(STRIP "${memberSize}" memberSize)
        string(SUBSTRING "${header}" 58 2 headerEnd)
        if(NOT memberSize MATCHES "^[0-9]+$" OR NOT headerEnd STREQUAL "`\n")
            message(FATAL_ERROR "FixDebModes: ${package} has no ar member header at ${offset}")
        endif()
        math(EXPR modeOffset "${offset} + 40")
        execute_process(COMMAND printf "100644  "
            COMMAND dd of=${package} bs=1 seek=${modeOffset} conv=notrunc status=none RESULT_VARIABLE ddResult)
        if(NOT ddResult EQUAL 0)
            message(FATAL_ERROR "FixDebModes: dd could not write the mode of a member of ${package}")
        endif()
        # Members start at even offsets
        math(EXPR offset "${offset} + 60 + ${memberSize} + ${memberSize} % 2")
    endwhile()
endforeach()
