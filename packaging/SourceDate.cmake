# The one time every release artefact carries, so that two builds of one commit make
# the same bytes: SOURCE_DATE_EPOCH from the environment, else the last commit's date,
# else the date of the commit that `git archive` made a source tarball of (written into
# packaging/source-date, .gitattributes says so), else (a source tree without either)
# the date of the changelog's newest entry. Sets
# HALVERNOOK_SOURCE_DATE_EPOCH and keeps it in source-date-epoch.txt, a file that
# changes only with it, for the steps that use it to depend on.

if(DEFINED ENV{SOURCE_DATE_EPOCH})
    set(HALVERNOOK_SOURCE_DATE_EPOCH "$ENV{SOURCE_DATE_EPOCH}")
    set(sourceDateFrom "SOURCE_DATE_EPOCH")
else()
    set(HALVERNOOK_SOURCE_DATE_EPOCH "")
    # Only this project's own history, not that of a repository it was unpacked in
    find_package(Git QUIET)
    if(GIT_FOUND)
        execute_process(COMMAND ${GIT_EXECUTABLE} rev-parse --show-toplevel
            WORKING_DIRECTORY ${PROJECT_SOURCE_DIR} OUTPUT_VARIABLE gitTop OUTPUT_STRIP_TRAILING_WHITESPACE
            RESULT_VARIABLE gitResult ERROR_QUIET)
        if(gitResult EQUAL 0 AND EXISTS "${gitTop}" AND EXISTS "${PROJECT_SOURCE_DIR}")
            file(REAL_PATH "${gitTop}" gitTop)
            file(REAL_PATH "${PROJECT_SOURCE_DIR}" sourceTop)
            if(gitTop STREQUAL sourceTop)
                execute_process(COMMAND ${GIT_EXECUTABLE} log -1 --format=%ct
                    WORKING_DIRECTORY ${PROJECT_SOURCE_DIR} OUTPUT_VARIABLE HALVERNOOK_SOURCE_DATE_EPOCH
                    OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
                set(sourceDateFrom "the last commit")
            endif()
        endif()
    endif()
    if(NOT HALVERNOOK_SOURCE_DATE_EPOCH)
        # In a clone it still holds its placeholder
        file(STRINGS ${PROJECT_SOURCE_DIR}/packaging/source-date archivedDate LIMIT_COUNT 1)
        if(archivedDate MATCHES "^[0-9]+$")
            set(HALVERNOOK_SOURCE_DATE_EPOCH "${archivedDate}")
            set(sourceDateFrom "the archived commit")
        endif()
    endif()
    if(NOT HALVERNOOK_SOURCE_DATE_EPOCH)
        file(STRINGS ${PROJECT_SOURCE_DIR}/packaging/changelog.in changelogDates REGEX "^ -- .*  [A-Z][a-z][a-z], ")
        list(GET changelogDates 0 newestEntry)
        string(REGEX REPLACE "^ -- .*  " "" newestDate "${newestEntry}")
        execute_process(COMMAND date -u -d "${newestDate}" +%s OUTPUT_VARIABLE HALVERNOOK_SOURCE_DATE_EPOCH
            OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
        set(sourceDateFrom "the changelog (${newestDate})")
    endif()
endif()
if(NOT HALVERNOOK_SOURCE_DATE_EPOCH MATCHES "^[0-9]+$")
    message(FATAL_ERROR "the release artefacts' date from ${sourceDateFrom} is '${HALVERNOOK_SOURCE_DATE_EPOCH}', "
        "not a number of seconds")
endif()
message(STATUS "Release artefacts dated ${HALVERNOOK_SOURCE_DATE_EPOCH}, from ${sourceDateFrom}")
set(HALVERNOOK_SOURCE_DATE_FILE ${PROJECT_BINARY_DIR}/source-date-epoch.txt)
file(CONFIGURE OUTPUT ${HALVERNOOK_SOURCE_DATE_FILE} CONTENT "${HALVERNOOK_SOURCE_DATE_EPOCH}\n")
