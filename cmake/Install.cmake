# Installs libdadad.so as a user links it: the library with its soname, the public headers and exactly the
# headers they reach (under include/dadad, so that no folder of a generic name lands in include/ itself), a
# CMake package with the imported target dadad::dadad, and dadad.pc for pkg-config.
include(GNUInstallDirs)
include(CMakePackageConfigHelpers)

set(DADAD_INSTALL_INCLUDEDIR ${CMAKE_INSTALL_INCLUDEDIR}/dadad)
set(DADAD_INSTALL_CMAKEDIR ${CMAKE_INSTALL_LIBDIR}/cmake/dadad)

# dadad_public_header_closure(<out> <root> <header>...): the headers below <root> (relative paths) that the
# given ones include, directly or not, themselves included. Only includes of our own folders count; the
# public headers include nothing else but the standard library.
function(dadad_public_header_closure out root)
    set(pending ${ARGN})
    set(seen "")
    while(pending)
        list(POP_FRONT pending header)
        if(header IN_LIST seen)
            continue()
        endif()
        if(NOT EXISTS ${root}/${header})
            message(FATAL_ERROR "public header ${header} includes a header that is not under ${root}")
        endif()
        list(APPEND seen ${header})
        file(STRINGS ${root}/${header} lines REGEX "^[ \t]*#[ \t]*include[ \t]*[<\"](Infra|GenTL|GenICam|KXNet|HostFs)/")
        foreach(line IN LISTS lines)
            string(REGEX REPLACE "^[ \t]*#[ \t]*include[ \t]*[<\"]([^>\"]+)[>\"].*" "\\1" included "${line}")
            list(APPEND pending ${included})
        endforeach()
    endwhile()
    list(SORT seen)
    set(${out} ${seen} PARENT_SCOPE)
endfunction()

file(GLOB dadad_public_headers RELATIVE ${PROJECT_SOURCE_DIR}/Include CONFIGURE_DEPENDS
    ${PROJECT_SOURCE_DIR}/Include/GenICam/*.h)
dadad_public_header_closure(DADAD_INSTALLED_HEADERS ${PROJECT_SOURCE_DIR}/Include ${dadad_public_headers})
foreach(header IN LISTS DADAD_INSTALLED_HEADERS)
    get_filename_component(folder ${header} DIRECTORY)
    install(FILES ${PROJECT_SOURCE_DIR}/Include/${header} DESTINATION ${DADAD_INSTALL_INCLUDEDIR}/${folder}
        COMPONENT Development)
endforeach()
# the list, for the test that compiles every installed header alone
string(REPLACE ";" "\n" dadad_header_lines "${DADAD_INSTALLED_HEADERS}")
file(WRITE ${PROJECT_BINARY_DIR}/installed-headers.txt "${dadad_header_lines}\n")

install(TARGETS dadad EXPORT dadadTargets
    LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT Runtime NAMELINK_COMPONENT Development
    INCLUDES DESTINATION ${DADAD_INSTALL_INCLUDEDIR})
install(EXPORT dadadTargets NAMESPACE dadad:: DESTINATION ${DADAD_INSTALL_CMAKEDIR} COMPONENT Development)

configure_package_config_file(${PROJECT_SOURCE_DIR}/cmake/dadadConfig.cmake.in
    ${PROJECT_BINARY_DIR}/dadadConfig.cmake INSTALL_DESTINATION ${DADAD_INSTALL_CMAKEDIR})
write_basic_package_version_file(${PROJECT_BINARY_DIR}/dadadConfigVersion.cmake COMPATIBILITY SameMajorVersion)
install(FILES ${PROJECT_BINARY_DIR}/dadadConfig.cmake ${PROJECT_BINARY_DIR}/dadadConfigVersion.cmake
    DESTINATION ${DADAD_INSTALL_CMAKEDIR} COMPONENT Development)

# pkg-config paths relative to where the file is installed, so that `cmake --install --prefix` and a moved
# prefix still work
file(RELATIVE_PATH DADAD_PC_PREFIX_FROM_PCDIR /prefix/${CMAKE_INSTALL_LIBDIR}/pkgconfig /prefix)
string(REGEX REPLACE "/$" "" DADAD_PC_PREFIX_FROM_PCDIR "${DADAD_PC_PREFIX_FROM_PCDIR}")
configure_file(${PROJECT_SOURCE_DIR}/cmake/dadad.pc.in ${PROJECT_BINARY_DIR}/dadad.pc @ONLY)
install(FILES ${PROJECT_BINARY_DIR}/dadad.pc DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig COMPONENT Development)
