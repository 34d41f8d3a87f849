add_executable(bench_save ${CMAKE_CURRENT_LIST_DIR}/save_bench.cpp)
target_link_libraries(bench_save PRIVATE kvc_document)
