find_package(Threads REQUIRED)
add_executable(bench_upload ${CMAKE_CURRENT_LIST_DIR}/upload_bench.cpp)
target_link_libraries(bench_upload PRIVATE kvc_app kvc_upload kvc_language Qt5::Widgets Threads::Threads)
# The window's own upload process, for --window --parallel.
target_compile_definitions(bench_upload PRIVATE KORVANE_PATH="$<TARGET_FILE:korvane-configurator>")
add_dependencies(bench_upload korvane-configurator)
