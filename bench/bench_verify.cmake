add_executable(bench_verify ${CMAKE_CURRENT_LIST_DIR}/verify_bench.cpp)
target_link_libraries(bench_verify PRIVATE kvc_language)
