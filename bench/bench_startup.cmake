# Start-up time and memory of korvane-configurator on an X server; talks to
# the server through Xlib, so it is built only where Xlib is found.
find_package(X11)
if(X11_FOUND)
    add_executable(bench_startup ${CMAKE_CURRENT_LIST_DIR}/startup_bench.cpp)
    target_link_libraries(bench_startup PRIVATE X11::X11)
    target_include_directories(bench_startup PRIVATE ${PROJECT_SOURCE_DIR}/tests/common)
    target_compile_features(bench_startup PRIVATE cxx_std_17)
    target_compile_definitions(bench_startup PRIVATE
        KVC_PROGRAM="$<TARGET_FILE:korvane-configurator>"
        KVC_VENUE="${CMAKE_CURRENT_LIST_DIR}/venue.py")
    add_dependencies(bench_startup korvane-configurator)
endif()
