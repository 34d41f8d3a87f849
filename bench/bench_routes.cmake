add_executable(bench_routes ${CMAKE_CURRENT_LIST_DIR}/routes_bench.cpp)
target_link_libraries(bench_routes PRIVATE kvc_app)
