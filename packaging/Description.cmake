# What the program is, in one line and one paragraph, read from data/description.txt
# for everything that says it: the manual page, the AppStream file, the Debian
# package, the desktop entry, the Windows readme and the installer. Included by the
# build and by build-msi.cmake (a script, which has no configure step to rerun)

set(descriptionFile ${CMAKE_CURRENT_LIST_DIR}/../data/description.txt)
file(READ ${descriptionFile} descriptionText)
string(REGEX MATCH "^[^\n]+" HALVERNOOK_SUMMARY "${descriptionText}")
string(REGEX REPLACE "^[^\n]+\n\n" "" HALVERNOOK_DESCRIPTION "${descriptionText}")
string(STRIP "${HALVERNOOK_DESCRIPTION}" HALVERNOOK_DESCRIPTION)
# Debian's synopsis and a manual page's NAME line start in lower case, without an article
string(REGEX REPLACE "^A " "" HALVERNOOK_SYNOPSIS "${HALVERNOOK_SUMMARY}")
string(REGEX REPLACE "^A " "a " HALVERNOOK_NAME_LINE "${HALVERNOOK_SUMMARY}")
if(NOT CMAKE_SCRIPT_MODE_FILE)
    set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${descriptionFile})
endif()
