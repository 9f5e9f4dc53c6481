# Builds the Windows installer from packaging/halvernook.wxs with wixl. The build runs it
# for the release .msi, the installer tests for an older version of the same package:
#   cmake -DVERSION=1.0.0 -DEXE=halvernook.exe -DICON=halvernook.ico -DOUTPUT=x.msi
#         [-DPUBLISHER=...] [-DWIXL=wixl] -P packaging/build-msi.cmake

foreach(input VERSION EXE ICON OUTPUT)
    if(NOT DEFINED ${input} OR "${${input}}" STREQUAL "")
        message(FATAL_ERROR "build-msi: ${input} is not given")
    endif()
endforeach()
if(NOT DEFINED PUBLISHER)
    set(PUBLISHER "The Halvernook developers")
endif()
if(NOT DEFINED WIXL)
    set(WIXL wixl)
endif()
set(wxs ${CMAKE_CURRENT_LIST_DIR}/halvernook.wxs)

# Windows Installer compares three fields, up to 255.255.65535
if(NOT VERSION MATCHES "^([0-9]+)\\.([0-9]+)\\.([0-9]+)$" OR CMAKE_MATCH_1 GREATER 255 OR CMAKE_MATCH_2 GREATER 255
   OR CMAKE_MATCH_3 GREATER 65535)
    message(FATAL_ERROR "build-msi: version '${VERSION}' is not major.minor.build within 255.255.65535")
endif()
foreach(file EXE ICON)
    if(NOT EXISTS "${${file}}")
        message(FATAL_ERROR "build-msi: ${file} ${${file}} does not exist")
    endif()
endforeach()
# wixl pastes the values into the XML as they are: anything XML or its own
# preprocessor reads as markup would change the package instead of naming a file
foreach(value VERSION EXE ICON PUBLISHER)
    if("${${value}}" MATCHES "[\"<>&$;]")
        message(FATAL_ERROR "build-msi: ${value} '${${value}}' holds one of \" < > & $ ;, which wixl would not take as text")
    endif()
endforeach()

# Each version its own ProductCode, as a major upgrade needs, and the same one for
# every build of that version, so the same version cannot be installed twice
file(STRINGS ${wxs} upgradeLine REGEX "UpgradeCode=\"[0-9A-Fa-f-]+\"")
if(NOT upgradeLine MATCHES "UpgradeCode=\"([0-9A-Fa-f-]+)\"")
    message(FATAL_ERROR "build-msi: no UpgradeCode in ${wxs}")
endif()
string(UUID productCode NAMESPACE ${CMAKE_MATCH_1} NAME "Halvernook ${VERSION}" TYPE SHA1 UPPER)

# wixl looks for the files it packs in its working folder: the two get one of their own
get_filename_component(outputDir "${OUTPUT}" DIRECTORY)
set(payload "${OUTPUT}.files")
file(REMOVE_RECURSE "${payload}")
file(MAKE_DIRECTORY "${outputDir}" "${payload}")
file(COPY_FILE "${EXE}" "${payload}/halvernook.exe")
file(COPY_FILE "${ICON}" "${payload}/halvernook.ico")
file(REMOVE "${OUTPUT}")
execute_process(
    COMMAND ${WIXL} --arch x64 --output ${OUTPUT} -D Version=${VERSION} -D ProductCode=${productCode}
        -D Publisher=${PUBLISHER} ${wxs}
    WORKING_DIRECTORY ${payload}
    RESULT_VARIABLE wixlResult ERROR_VARIABLE wixlErrors OUTPUT_VARIABLE wixlOutput)
file(REMOVE_RECURSE "${payload}")
if(NOT wixlResult EQUAL 0 OR NOT EXISTS "${OUTPUT}")
    file(REMOVE "${OUTPUT}")
    message(FATAL_ERROR "build-msi: wixl failed (${wixlResult}):\n${wixlOutput}${wixlErrors}")
endif()
