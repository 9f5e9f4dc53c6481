# Builds the Windows installer from packaging/halvernook.wxs with wixl. The build runs it
# for the release .msi, the installer tests for an older version of the same package:
#   cmake -DVERSION=1.0.0 -DEXE=halvernook.exe -DICON=halvernook.ico -DOUTPUT=x.msi
#         [-DPUBLISHER=...] [-DWIXL=wixl] [-DSOURCE_DATE_EPOCH=seconds]
#         -P packaging/build-msi.cmake
# Two runs with the same inputs and SOURCE_DATE_EPOCH (from the environment when not
# given) make the same bytes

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
if(NOT DEFINED SOURCE_DATE_EPOCH OR SOURCE_DATE_EPOCH STREQUAL "")
    set(SOURCE_DATE_EPOCH "$ENV{SOURCE_DATE_EPOCH}")
endif()
if(NOT SOURCE_DATE_EPOCH MATCHES "^[0-9]+$")
    message(FATAL_ERROR "build-msi: SOURCE_DATE_EPOCH '${SOURCE_DATE_EPOCH}' is not a number of seconds")
endif()
set(wxs ${CMAKE_CURRENT_LIST_DIR}/halvernook.wxs)
include(${CMAKE_CURRENT_LIST_DIR}/Description.cmake)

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
foreach(value VERSION EXE ICON PUBLISHER HALVERNOOK_SUMMARY)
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
set(upgradeCode ${CMAKE_MATCH_1})
string(UUID productCode NAMESPACE ${upgradeCode} NAME "Halvernook ${VERSION}" TYPE SHA1 UPPER)
# The package code names one .msi file: wixl would draw it at random, so it is derived
# from everything the package is made of instead. Another build of one version (a
# new .exe, a changed WiX source) gets another one, as Windows Installer needs
set(contents "Halvernook ${VERSION} ${PUBLISHER} ${SOURCE_DATE_EPOCH}")
foreach(file ${EXE} ${ICON} ${wxs} ${descriptionFile})
    file(SHA256 ${file} digest)
    string(APPEND contents " ${digest}")
endforeach()
string(UUID packageCode NAMESPACE ${upgradeCode} NAME "${contents}" TYPE SHA1 UPPER)

# wixl looks for the files it packs in its working folder: the two get one of their own
get_filename_component(outputDir "${OUTPUT}" DIRECTORY)
set(payload "${OUTPUT}.files")
file(REMOVE_RECURSE "${payload}")
file(MAKE_DIRECTORY "${outputDir}" "${payload}")
file(COPY_FILE "${EXE}" "${payload}/halvernook.exe")
file(COPY_FILE "${ICON}" "${payload}/halvernook.ico")
file(REMOVE "${OUTPUT}")
# The cabinet keeps each file's time, in local time: the source's date, in UTC. wixl
# writes the clock's time as the package's creation and save times and has no option
# for them (msitools 0.101): it runs with the clock stopped at that date
execute_process(COMMAND touch -d @${SOURCE_DATE_EPOCH} "${payload}/halvernook.exe" "${payload}/halvernook.ico"
    RESULT_VARIABLE touchResult)
foreach(tool faketime msibuild msiinfo)
    find_program(${tool}Program ${tool})
    if(NOT ${tool}Program)
        message(FATAL_ERROR "build-msi: no ${tool} (Debian: faketime, msitools; scripts/install-deps --target windows "
            "installs them)")
    endif()
endforeach()
if(NOT touchResult EQUAL 0)
    message(FATAL_ERROR "build-msi: touch could not give the packed files the date ${SOURCE_DATE_EPOCH}")
endif()
execute_process(COMMAND date -u -d @${SOURCE_DATE_EPOCH} "+%Y-%m-%d %H:%M:%S"
    OUTPUT_VARIABLE sourceDate OUTPUT_STRIP_TRAILING_WHITESPACE)
set(stoppedClock ${CMAKE_COMMAND} -E env TZ=UTC0 ${faketimeProgram} -f "${sourceDate}")
execute_process(
    COMMAND ${stoppedClock} ${WIXL} --arch x64 --output ${OUTPUT} -D Version=${VERSION} -D ProductCode=${productCode}
        -D Publisher=${PUBLISHER} -D Summary=${HALVERNOOK_SUMMARY} ${wxs}
    WORKING_DIRECTORY ${payload}
    RESULT_VARIABLE wixlResult ERROR_VARIABLE wixlErrors OUTPUT_VARIABLE wixlOutput)
# wixl draws the package code at random (GLib's g_uuid_string_random) and reads no
# Id of the Package element: msibuild puts the derived one in its place. Its -s sets
# the subject, author and template too, which it gets back as wixl wrote them
if(wixlResult EQUAL 0)
    execute_process(COMMAND ${msiinfoProgram} suminfo ${OUTPUT} OUTPUT_VARIABLE summary RESULT_VARIABLE wixlResult)
    foreach(field Subject Author Template)
        if(NOT summary MATCHES "(^|\n)${field}: ([^\n]*)")
            set(wixlResult "no ${field} in the summary")
        endif()
        set(summary${field} "${CMAKE_MATCH_2}")
    endforeach()
endif()
if(wixlResult EQUAL 0)
    execute_process(COMMAND ${stoppedClock} ${msibuildProgram} ${OUTPUT} -s "${summarySubject}" "${summaryAuthor}"
            "${summaryTemplate}" "{${packageCode}}"
        RESULT_VARIABLE wixlResult ERROR_VARIABLE wixlErrors OUTPUT_VARIABLE wixlOutput)
endif()
file(REMOVE_RECURSE "${payload}")
if(NOT wixlResult EQUAL 0 OR NOT EXISTS "${OUTPUT}")
    file(REMOVE "${OUTPUT}")
    message(FATAL_ERROR "build-msi: wixl or msibuild failed (${wixlResult}):\n${wixlOutput}${wixlErrors}")
endif()
