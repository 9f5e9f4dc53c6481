# The web build: emcc links the program with the page's shell (src/shell.html) into a folder
# of the build, and cmake/web-page.cmake puts the page together in its own folder from that:
# the program's three files, the web app manifest with its icons, and the service worker
# that keeps them for use offline. Included from the top-level CMakeLists.txt.

# The page is ours and nothing else is; emcc 3.1.6 crashes in its HTML minifier unless it
# is left alone. -O2, as the page has always been built: docs/browser.md weighs it against -Os
set(HALVERNOOK_PAGE_LINK_OPTIONS -O2 -sUSE_GLFW=3 -sENVIRONMENT=web -sMINIFY_HTML=0
    --shell-file ${PROJECT_SOURCE_DIR}/src/shell.html)
target_compile_options(halvernook_lib PRIVATE -O2)
target_compile_options(halvernook PRIVATE -O2)

# The manifest's icons from the program's one drawing: 192 and 512 pixels as drawn, and one
# for the masks of phones' launchers, whole and black, the ring within its middle 80 %
find_program(RSVG_CONVERT rsvg-convert)
if(NOT RSVG_CONVERT)
    message(FATAL_ERROR "rsvg-convert not found (Debian: librsvg2-bin; scripts/install-deps --target web installs it)")
endif()
set(webIconDir ${PROJECT_BINARY_DIR}/web-icons)
set(webIcons "")
foreach(icon "halvernook-192;192;192;0" "halvernook-512;512;512;0" "halvernook-maskable-512;512;410;51")
    list(GET icon 0 name)
    list(GET icon 1 page)
    list(GET icon 2 size)
    list(GET icon 3 margin)
    set(png ${webIconDir}/${name}.png)
    set(placement "")
    if(margin GREATER 0)
        set(placement --page-width ${page} --page-height ${page} --left ${margin} --top ${margin} --background-color "#000000")
    endif()
    add_custom_command(OUTPUT ${png}
        COMMAND ${CMAKE_COMMAND} -E make_directory ${webIconDir}
        COMMAND ${RSVG_CONVERT} --width ${size} --height ${size} ${placement} --output ${png}
            ${PROJECT_SOURCE_DIR}/data/halvernook.svg
        DEPENDS ${PROJECT_SOURCE_DIR}/data/halvernook.svg
        COMMENT "Rendering the page's icon ${name}.png"
        VERBATIM)
    list(APPEND webIcons ${png})
endforeach()
add_custom_target(halvernook_web_icons DEPENDS ${webIcons})

# A page of its own for an emcc target: linked into TARGET-link/ here, put together in FOLDER
function(halvernook_web_page target folder)
    set(linkDir ${CMAKE_CURRENT_BINARY_DIR}/${target}-link)
    set_target_properties(${target} PROPERTIES SUFFIX .html RUNTIME_OUTPUT_DIRECTORY ${linkDir})
    target_link_options(${target} PRIVATE ${HALVERNOOK_PAGE_LINK_OPTIONS})
    set_property(TARGET ${target} APPEND PROPERTY LINK_DEPENDS ${PROJECT_SOURCE_DIR}/src/shell.html)
    get_target_property(programName ${target} OUTPUT_NAME)
    if(NOT programName)
        set(programName ${target})
    endif()
    set(pageFiles "")
    foreach(name ${programName}.html ${programName}.js ${programName}.wasm halvernook.webmanifest halvernook-sw.js
                 halvernook-192.png halvernook-512.png halvernook-maskable-512.png)
        list(APPEND pageFiles ${folder}/${name})
    endforeach()
    set(data ${PROJECT_SOURCE_DIR}/data)
    add_custom_command(OUTPUT ${pageFiles}
        COMMAND ${CMAKE_COMMAND} -DLINKED=${linkDir}/${programName}.html -DICONS=${webIconDir} -DDATA=${data}
            -DPAGE=${folder} -P ${PROJECT_SOURCE_DIR}/cmake/web-page.cmake
        DEPENDS ${target} ${webIcons} ${data}/halvernook.svg ${data}/halvernook.webmanifest ${data}/halvernook-sw.js
            ${PROJECT_SOURCE_DIR}/cmake/web-page.cmake
        COMMENT "Putting the page together in ${folder}"
        VERBATIM)
    add_custom_target(${target}_page ALL DEPENDS ${pageFiles})
    # The icons are rendered once, for every page
    add_dependencies(${target}_page halvernook_web_icons)
endfunction()

# The program's page goes where the build puts programs (make web: build/web)
if(CMAKE_RUNTIME_OUTPUT_DIRECTORY)
    halvernook_web_page(halvernook ${CMAKE_RUNTIME_OUTPUT_DIRECTORY})
else()
    halvernook_web_page(halvernook ${PROJECT_BINARY_DIR}/web)
endif()
