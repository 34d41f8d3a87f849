add_executable(bench_routes ${CMAKE_CURRENT_LIST_DIR}/routes_bench.cpp)
target_link_libraries(bench_routes PRIVATE kvc_app)
# Realistic venues beside the generated routes, against kvc check as a process.
target_compile_definitions(bench_routes PRIVATE VENUE_PY="${CMAKE_CURRENT_LIST_DIR}/venue.py"
                                                KVC_PATH="$<TARGET_FILE:kvc>")
add_dependencies(bench_routes kvc)

# kvc routes as a process on documents of two sizes (bench_routes_growth).
add_executable(bench_routes_growth ${CMAKE_CURRENT_LIST_DIR}/routes_growth.cpp)
target_link_libraries(bench_routes_growth PRIVATE Qt5::Core)
target_compile_definitions(bench_routes_growth PRIVATE KVC_PATH="$<TARGET_FILE:kvc>"
                                                   VENUE_PY="${CMAKE_CURRENT_LIST_DIR}/venue.py")
add_dependencies(bench_routes_growth kvc)
