add_executable(bench_editor ${CMAKE_CURRENT_LIST_DIR}/editor_bench.cpp)
target_link_libraries(bench_editor PRIVATE kvc_app Qt5::Test)
