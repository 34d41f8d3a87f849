add_executable(bench_editor ${CMAKE_CURRENT_LIST_DIR}/editor_bench.cpp)
target_link_libraries(bench_editor PRIVATE kvc_app Qt5::Test)

# Not a benchmark: draws the window with an error marked, for a look.
add_executable(screenshot_errors ${CMAKE_CURRENT_LIST_DIR}/screenshot_errors.cpp)
target_link_libraries(screenshot_errors PRIVATE kvc_app)
