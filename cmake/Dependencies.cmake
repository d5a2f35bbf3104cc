# Every library the project links, found once here. scripts/install-deps.sh installs them all;
# a missing one stops the configure step with the package to install. What only the tests, benchmarks,
# test tools or the Java bindings use is looked for only when they are built.
find_package(Threads REQUIRED)
find_package(PkgConfig REQUIRED)

function(dadad_require_pkg target module package)
    pkg_check_modules(${target} QUIET IMPORTED_TARGET GLOBAL ${module})
    if(NOT ${target}_FOUND)
        message(FATAL_ERROR "pkg-config module '${module}' not found: apt-get install -y ${package} "
                            "(or run scripts/install-deps.sh)")
    endif()
endfunction()

dadad_require_pkg(LOG4CPP log4cpp liblog4cpp5-dev)
dadad_require_pkg(TINYXML tinyxml libtinyxml-dev)
dadad_require_pkg(LIBUSB libusb-1.0 libusb-1.0-0-dev)
dadad_require_pkg(LIBZIP libzip libzip-dev)
dadad_require_pkg(AVCODEC libavcodec libavcodec-dev)
dadad_require_pkg(AVFORMAT libavformat libavformat-dev)
dadad_require_pkg(AVUTIL libavutil libavutil-dev)
dadad_require_pkg(SWSCALE libswscale libswscale-dev)
dadad_require_pkg(X264 x264 libx264-dev)
# test tools only: the independent GenICam evaluator of the differential check
if(DADAD_TOOLS)
    dadad_require_pkg(ARAVIS aravis-0.8 libaravis-dev)
endif()

find_package(ZLIB QUIET)
if(NOT ZLIB_FOUND)
    message(FATAL_ERROR "zlib not found: apt-get install -y zlib1g-dev")
endif()
find_package(pugixml CONFIG QUIET)
if(NOT pugixml_FOUND)
    message(FATAL_ERROR "pugixml not found: apt-get install -y libpugixml-dev")
endif()

# Only the Debian JDK 17: another JDK may sit in /usr/lib/jvm, and JNI headers must match 17.
if(DADAD_JAVA)
    set(DADAD_JAVA_HOME "/usr/lib/jvm/java-17-openjdk-amd64" CACHE PATH "JDK 17 used for the Java bindings")
    if(NOT EXISTS "${DADAD_JAVA_HOME}/include/jni.h")
        message(FATAL_ERROR "JDK 17 not found at ${DADAD_JAVA_HOME}: apt-get install -y openjdk-17-jdk-headless "
                            "(or configure with -DDADAD_JAVA=OFF)")
    endif()
    set(JAVA_HOME "${DADAD_JAVA_HOME}")
    set(ENV{JAVA_HOME} "${DADAD_JAVA_HOME}")
    find_package(JNI QUIET)
    if(NOT JNI_FOUND)
        message(FATAL_ERROR "JNI of ${DADAD_JAVA_HOME} not usable: apt-get install -y openjdk-17-jdk-headless")
    endif()
    find_package(Java 17 EXACT QUIET COMPONENTS Development)
endif()

if(DADAD_TESTS)
    find_package(GTest CONFIG QUIET)
    if(NOT GTest_FOUND)
        message(FATAL_ERROR "GoogleTest not found: apt-get install -y libgtest-dev libgmock-dev")
    endif()
endif()
if(DADAD_BENCH)
    find_package(benchmark CONFIG QUIET)
    if(NOT benchmark_FOUND)
        message(FATAL_ERROR "Google Benchmark not found: apt-get install -y libbenchmark-dev")
    endif()
endif()

# OpenCV's image processing, an independent reference for the image conversion layer's tests and benchmarks;
# never linked into libdadad.so. Debian's package ships neither a pkg-config file nor a CMake config.
if(DADAD_TESTS OR DADAD_BENCH)
    find_path(DADAD_OPENCV_INCLUDE opencv2/imgproc.hpp PATH_SUFFIXES opencv4)
    find_library(DADAD_OPENCV_CORE opencv_core)
    find_library(DADAD_OPENCV_IMGPROC opencv_imgproc)
    if(NOT DADAD_OPENCV_INCLUDE OR NOT DADAD_OPENCV_CORE OR NOT DADAD_OPENCV_IMGPROC)
        message(FATAL_ERROR "OpenCV imgproc not found: apt-get install -y libopencv-imgproc-dev")
    endif()
    add_library(dadad_opencv INTERFACE IMPORTED GLOBAL)
    target_include_directories(dadad_opencv SYSTEM INTERFACE ${DADAD_OPENCV_INCLUDE})
    target_link_libraries(dadad_opencv INTERFACE ${DADAD_OPENCV_IMGPROC} ${DADAD_OPENCV_CORE})
endif()
