# The README says what the program is in the words of data/description.txt, which
# everything else that says it (the manual page, the AppStream file, the package,
# the desktop entry, the Windows readme and the installer) takes from it when it is
# made: a new wording is written there, and this names the README if it still says
# the old one
#
# usage: cmake -DROOT=REPOSITORY-ROOT -P product_description.cmake
file(READ ${ROOT}/data/description.txt text)
string(REGEX REPLACE "^[^\n]+\n\n" "" paragraph "${text}")
string(REGEX REPLACE "[ \t\r\n]+" " " paragraph "${paragraph}")
string(STRIP "${paragraph}" paragraph)

# The paragraph, however its lines break
file(READ ${ROOT}/README.md content)
string(REGEX REPLACE "[ \t\r\n]+" " " content "${content}")
string(FIND "${content}" "${paragraph}" at)
if(at LESS 0)
    message(FATAL_ERROR "README.md does not say what data/description.txt says:\n${paragraph}")
endif()
message(STATUS "README.md says what data/description.txt says")
