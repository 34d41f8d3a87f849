add_executable(bench_problems ${CMAKE_CURRENT_LIST_DIR}/problems_bench.cpp)
target_link_libraries(bench_problems PRIVATE kvc_language)
target_compile_definitions(bench_problems PRIVATE VENUE_PY="${CMAKE_CURRENT_LIST_DIR}/venue.py")
