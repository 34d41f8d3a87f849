add_executable(bench_verify ${CMAKE_CURRENT_LIST_DIR}/verify_bench.cpp)
target_link_libraries(bench_verify PRIVATE kvc_language)
# Realistic venues beside the uniform lines, against kvc check as a process.
target_compile_definitions(bench_verify PRIVATE VENUE_PY="${CMAKE_CURRENT_LIST_DIR}/venue.py"
                                                KVC_PATH="$<TARGET_FILE:kvc>")
add_dependencies(bench_verify kvc)
