find_package(Threads REQUIRED)
add_executable(bench_upload ${CMAKE_CURRENT_LIST_DIR}/upload_bench.cpp)
target_link_libraries(bench_upload PRIVATE kvc_upload kvc_language Qt5::Core Threads::Threads)
