# The READMEs, the desktop entry and the installer say what the program is in the
# words of data/description.txt, which the manual page, the AppStream file and the
# package take from it when they are made: a new wording is written there once,
# and this names every file still saying the old one
#
# usage: cmake -DROOT=REPOSITORY-ROOT -P product_description.cmake
file(READ ${ROOT}/data/description.txt text)
string(REGEX MATCH "^[^\n]+" summary "${text}")
string(REGEX REPLACE "^[^\n]+\n\n" "" paragraph "${text}")
string(REGEX REPLACE "[ \t\r\n]+" " " paragraph "${paragraph}")
string(STRIP "${paragraph}" paragraph)

set(problems "")
# The paragraph, however its lines break
foreach(file README.md docs/README-windows.txt)
    file(READ ${ROOT}/${file} content)
    string(REGEX REPLACE "[ \t\r\n]+" " " content "${content}")
    string(FIND "${content}" "${paragraph}" at)
    if(at LESS 0)
        string(APPEND problems "  ${file}: not the paragraph of data/description.txt\n")
    endif()
endforeach()
# The one line
foreach(file data/halvernook.desktop packaging/halvernook.wxs)
    file(READ ${ROOT}/${file} content)
    string(FIND "${content}" "${summary}" at)
    if(at LESS 0)
        string(APPEND problems "  ${file}: not the line \"${summary}\"\n")
    endif()
endforeach()
if(problems)
    message(FATAL_ERROR "The product's description differs from data/description.txt in:\n${problems}")
endif()
message(STATUS "README.md, docs/README-windows.txt, the desktop entry and the installer say what data/description.txt says")
