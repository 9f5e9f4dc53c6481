# The X11 window's icon (_NET_WM_ICON), which title bars, task bars and pagers draw:
# the package's own hicolor PNGs of these sizes (packaging/Packaging.cmake renders
# them from data/halvernook.svg), as RGBA pixels in a generated header that
# src/main.cpp hands to raylib's SetWindowIcons at start-up. Built in, because the
# program reads no file at run time; raw pixels, so that the start decodes nothing,
# allocates nothing and logs nothing. In the program rather than in a raylib patch:
# the pictures are the program's and raylib has the call for them. Windows takes its
# icon from the .exe's resource and Wayland from the desktop entry, by the app_id;
# a page has none. Included after packaging/Packaging.cmake, whose PNGs it reads
set(windowIconSizes 16 22 24 32 48 64 128)

find_program(IMAGEMAGICK_CONVERT convert)
if(NOT RSVG_CONVERT OR NOT IMAGEMAGICK_CONVERT)
    message(WARNING "rsvg-convert or ImageMagick's convert not found (Debian: librsvg2-bin, imagemagick): "
        "the X11 window gets no icon of its own")
    return()
endif()

set(windowIconHeader ${PROJECT_BINARY_DIR}/generated/window_icon.h)
set(windowIconInputs "")
foreach(size IN LISTS windowIconSizes)
    if(NOT size IN_LIST iconSizes)
        message(FATAL_ERROR "window icon size ${size} is not one of the package's icon sizes (${iconSizes})")
    endif()
    list(APPEND windowIconInputs ${PROJECT_BINARY_DIR}/packaging/icons/${size}x${size}/halvernook.png)
endforeach()
add_custom_command(OUTPUT ${windowIconHeader}
    COMMAND ${CMAKE_COMMAND} -DCONVERT=${IMAGEMAGICK_CONVERT} "-DSIZES=${windowIconSizes}"
        -DICON_DIR=${PROJECT_BINARY_DIR}/packaging/icons -DOUTPUT=${windowIconHeader}
        -P ${CMAKE_CURRENT_LIST_DIR}/embed-window-icon.cmake
    DEPENDS ${windowIconInputs} ${CMAKE_CURRENT_LIST_DIR}/embed-window-icon.cmake
    COMMENT "Building the window icon's pixels into the program"
    VERBATIM)
target_sources(halvernook PRIVATE ${windowIconHeader})
# The PNGs are that target's: rendered once, before the header reads them
add_dependencies(halvernook halvernook_desktop_files)
target_include_directories(halvernook PRIVATE ${PROJECT_BINARY_DIR}/generated)
target_compile_definitions(halvernook PRIVATE HALVERNOOK_WINDOW_ICON)
