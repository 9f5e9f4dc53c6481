# Run by cpack when it has installed the package's files into its staging folder and
# before it packs them (CPACK_PRE_BUILD_SCRIPTS). The folders it made there have
# 0755 less the umask (0700 under umask 0077); every one becomes 0755. The files
# already have the modes their install rules give (0644, the program 0755)

if(NOT IS_DIRECTORY "${CPACK_TEMPORARY_DIRECTORY}")
    message(FATAL_ERROR "StagedModes: no staging folder '${CPACK_TEMPORARY_DIRECTORY}'")
endif()
file(GLOB_RECURSE stagedFolders LIST_DIRECTORIES true "${CPACK_TEMPORARY_DIRECTORY}/*")
foreach(path IN LISTS stagedFolders)
    if(IS_DIRECTORY "${path}" AND NOT IS_SYMLINK "${path}")
        file(CHMOD "${path}" DIRECTORY_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE
            WORLD_READ WORLD_EXECUTE)
    endif()
endforeach()
