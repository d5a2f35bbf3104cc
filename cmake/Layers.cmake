# The library's layers as targets. Sources include each other from the source root ("GigEStack/Src/X.h"),
# so the root itself cannot be an include directory: it would hand every layer every other layer's
# internals. Instead each layer compiles against a view of the root that holds its own folders only, and
# an include that runs against the layers finds no file.

# dadad_view(<name> <root> <path>...): the folder views/<name> of the build tree, in which each <path> (a
# file or folder below <root>) stands as a symbolic link at the same relative place. It is made anew at
# each configure, so that a path dropped from a list does not linger.
function(dadad_view name root)
    set(view ${CMAKE_BINARY_DIR}/views/${name})
    file(REMOVE_RECURSE ${view})
    file(MAKE_DIRECTORY ${view})
    foreach(path IN LISTS ARGN)
        get_filename_component(parent ${view}/${path} DIRECTORY)
        file(MAKE_DIRECTORY ${parent})
        file(CREATE_LINK ${root}/${path} ${view}/${path} SYMBOLIC)
    endforeach()
    set(DADAD_VIEW_${name} ${view} PARENT_SCOPE)
endfunction()

# dadad_layer(<name> DIRS <folder>... [EXCLUDE <folder>...] [DEPENDS <target>...] [SHARES <header>...])
# Makes the object library dadad_<name> of every source below the DIRS but those below an EXCLUDE folder
# (a part the build leaves out), which sees its own folders (a view of their top folders), Include/ and what
# its DEPENDS offer. SHARES are the internal headers the layers above may include besides Include/: they
# reach them through a view of just those files. Each folder's sources are globbed, so a new class needs no
# edit here.
# dadad_<name>_internals grants a test program the layer's own folders; tests/CMakeLists.txt names it
# per test folder.
function(dadad_layer name)
    cmake_parse_arguments(arg "" "" "DIRS;EXCLUDE;DEPENDS;SHARES" ${ARGN})
    set(sources "")
    set(tops "")
    foreach(dir IN LISTS arg_DIRS)
        file(GLOB_RECURSE found CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/${dir}/*.cpp ${PROJECT_SOURCE_DIR}/${dir}/*.c)
        list(APPEND sources ${found})
        string(REGEX REPLACE "/.*" "" top ${dir})
        list(APPEND tops ${top})
    endforeach()
    foreach(dir IN LISTS arg_EXCLUDE)
        list(FILTER sources EXCLUDE REGEX "^${PROJECT_SOURCE_DIR}/${dir}/")
    endforeach()
    list(REMOVE_DUPLICATES tops)
    dadad_view(${name} ${PROJECT_SOURCE_DIR} ${tops})

    add_library(dadad_${name} OBJECT ${sources})
    target_include_directories(dadad_${name} PRIVATE ${DADAD_VIEW_${name}})
    target_link_libraries(dadad_${name} PUBLIC ${arg_DEPENDS})
    if(arg_SHARES)
        dadad_view(${name}_shares ${PROJECT_SOURCE_DIR} ${arg_SHARES})
        target_include_directories(dadad_${name} INTERFACE ${DADAD_VIEW_${name}_shares})
    endif()

    add_library(dadad_${name}_internals INTERFACE)
    target_include_directories(dadad_${name}_internals INTERFACE ${DADAD_VIEW_${name}})
endfunction()

# dadad_platform_layer(<target> <header-glob>...): the include directories of a platform layer, a static
# library of Platform/<Folder> whose public headers sit beside its Src/ folder (Platform/GenApi/*.h,
# Platform/GenApi/Src/*.h) and are included as "<Folder>/<Header>". The layer sees its own folder; its
# users see a view of the public headers only, so that "GenApi/Interfaces.h" is found and
# "GenApi/Src/Node.h" is not. dadad_<target>_internals grants tests the layer's own folder.
function(dadad_platform_layer target)
    get_filename_component(folder ${CMAKE_CURRENT_SOURCE_DIR} NAME)
    get_filename_component(root ${CMAKE_CURRENT_SOURCE_DIR} DIRECTORY)
    set(headers "")
    foreach(pattern IN LISTS ARGN)
        file(GLOB found CONFIGURE_DEPENDS RELATIVE ${root} ${CMAKE_CURRENT_SOURCE_DIR}/${pattern})
        list(APPEND headers ${found})
    endforeach()
    dadad_view(${target} ${root} ${folder})
    dadad_view(${target}_public ${root} ${headers})
    target_include_directories(${target} PRIVATE ${DADAD_VIEW_${target}} INTERFACE ${DADAD_VIEW_${target}_public})

    add_library(dadad_${target}_internals INTERFACE)
    target_include_directories(dadad_${target}_internals INTERFACE ${DADAD_VIEW_${target}})
endfunction()
