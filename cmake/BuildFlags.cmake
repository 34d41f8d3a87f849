# How the programs are compiled beyond the build type: Debian's hardened
# build flags for release and package builds, or the sanitizers for a
# checking build. Included before any target is made.

option(KVC_SANITIZE "Build with AddressSanitizer and UndefinedBehaviorSanitizer (for tests)" OFF)
option(KVC_FUZZ "Build the libFuzzer targets in fuzz/ (needs clang)" OFF)

# AUTO takes Debian's flags in every build type but Debug, unless a sanitizer
# or fuzzing build asks for its own; ON and OFF decide outright.
set(KVC_DEBIAN_BUILD_FLAGS AUTO CACHE STRING
    "Compile and link with Debian's hardened build flags from dpkg-buildflags (AUTO, ON or OFF)")
set_property(CACHE KVC_DEBIAN_BUILD_FLAGS PROPERTY STRINGS AUTO ON OFF)

set(kvc_debian_flags ${KVC_DEBIAN_BUILD_FLAGS})
if(kvc_debian_flags STREQUAL "AUTO")
    if(CMAKE_BUILD_TYPE STREQUAL "Debug" OR KVC_SANITIZE OR KVC_FUZZ)
        set(kvc_debian_flags OFF)
    else()
        set(kvc_debian_flags ON)
    endif()
endif()

# Read by the install test, which checks the hardening only where it was asked for.
set(KVC_HARDENED OFF)
if(kvc_debian_flags)
    find_program(DPKG_BUILDFLAGS_EXECUTABLE dpkg-buildflags)
    if(NOT DPKG_BUILDFLAGS_EXECUTABLE)
        message(FATAL_ERROR "dpkg-buildflags (package dpkg-dev) is needed for Debian's build "
                            "flags; configure with -DKVC_DEBIAN_BUILD_FLAGS=OFF to go without")
    endif()
    # Every hardening feature, bind-now included, as a Debian package built
    # with hardening=+all has. The source path is left in place: the package
    # is stripped, and a prefix map that differs per checkout would keep the
    # compiler cache from serving one checkout's objects to another.
    set(kvc_maint_options "hardening=+all reproducible=-fixfilepath,-fixdebugpath")
    foreach(kind CPPFLAGS CXXFLAGS LDFLAGS)
        execute_process(
            COMMAND ${CMAKE_COMMAND} -E env "DEB_BUILD_MAINT_OPTIONS=${kvc_maint_options}"
                    ${DPKG_BUILDFLAGS_EXECUTABLE} --get ${kind}
            OUTPUT_VARIABLE kvc_${kind} OUTPUT_STRIP_TRAILING_WHITESPACE
            RESULT_VARIABLE kvc_result)
        if(NOT kvc_result EQUAL 0)
            message(FATAL_ERROR "dpkg-buildflags --get ${kind} failed")
        endif()
        separate_arguments(kvc_${kind} UNIX_COMMAND "${kvc_${kind}}")
    endforeach()
    add_compile_options(${kvc_CPPFLAGS} ${kvc_CXXFLAGS})
    add_link_options(${kvc_LDFLAGS})
    # dpkg-buildflags chooses the optimisation and the debug information; the
    # build type adds only NDEBUG, as CMake's release types do.
    foreach(config RELEASE RELWITHDEBINFO MINSIZEREL)
        set(CMAKE_CXX_FLAGS_${config} "-DNDEBUG")
    endforeach()
    set(KVC_HARDENED ON)
    message(STATUS "Debian build flags: ${kvc_CPPFLAGS} ${kvc_CXXFLAGS} ${kvc_LDFLAGS}")
endif()

if(KVC_SANITIZE)
    # Any finding ends the test that made it, so that ctest sees a failure.
    set(kvc_sanitize -fsanitize=address,undefined -fno-sanitize-recover=all -fno-omit-frame-pointer)
    add_compile_options(${kvc_sanitize})
    add_link_options(${kvc_sanitize})
endif()

if(KVC_FUZZ)
    # Coverage for libFuzzer in every library; the fuzz targets add the
    # fuzzer's own main when they link (fuzz/CMakeLists.txt).
    set(kvc_fuzz -fsanitize=fuzzer-no-link,address,undefined -fno-sanitize-recover=all
                 -fno-omit-frame-pointer)
    add_compile_options(${kvc_fuzz})
    add_link_options(-fsanitize=address,undefined)
endif()
