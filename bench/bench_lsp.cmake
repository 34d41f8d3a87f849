add_executable(bench_lsp ${CMAKE_CURRENT_LIST_DIR}/lsp_bench.cpp)
target_link_libraries(bench_lsp PRIVATE kvc_lsp)
target_compile_definitions(bench_lsp PRIVATE VENUE_PY="${CMAKE_CURRENT_LIST_DIR}/venue.py"
                                             KVC_PATH="$<TARGET_FILE:kvc>")
add_dependencies(bench_lsp kvc)
