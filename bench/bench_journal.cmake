add_executable(bench_journal ${CMAKE_CURRENT_LIST_DIR}/journal_bench.cpp)
target_link_libraries(bench_journal PRIVATE kvc_app)
