find_package(Threads REQUIRED)
add_executable(bench_upload ${CMAKE_CURRENT_LIST_DIR}/upload_bench.cpp)
target_link_libraries(bench_upload PRIVATE kvc_app kvc_upload kvc_language Qt5::Widgets Threads::Threads)
