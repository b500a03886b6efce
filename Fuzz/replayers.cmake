# Every fuzz target built a second time without libFuzzer, as a replayer of
# its inputs (Fuzz/replay_main.cpp), into <build>/fuzz-replay/fuzz_<thing>.
# Tests/fuzz_regressions_test.cpp replays Fuzz/regressions/<thing>/ with it.
file(GLOB QUORLANE_REPLAYED_SOURCES CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/Fuzz/fuzz_*.cpp)
foreach(source ${QUORLANE_REPLAYED_SOURCES})
  get_filename_component(name ${source} NAME_WE)
  add_executable(${name}_replay ${source} ${PROJECT_SOURCE_DIR}/Fuzz/replay_main.cpp)
  target_link_libraries(${name}_replay PRIVATE quorlane_internal)
  target_include_directories(${name}_replay PRIVATE ${PROJECT_SOURCE_DIR}/Fuzz)
  target_compile_definitions(${name}_replay PRIVATE QUORLANE_SOURCE_DIR="${PROJECT_SOURCE_DIR}")
  set_target_properties(${name}_replay PROPERTIES OUTPUT_NAME ${name}
    RUNTIME_OUTPUT_DIRECTORY ${PROJECT_BINARY_DIR}/fuzz-replay)
  add_dependencies(fuzz_regressions_test ${name}_replay)
endforeach()
target_compile_definitions(fuzz_regressions_test PRIVATE QUORLANE_REPLAY_DIR="${PROJECT_BINARY_DIR}/fuzz-replay")
# The thread test makes the registry target's calls (registry_calls.h).
target_include_directories(threads_test PRIVATE ${PROJECT_SOURCE_DIR}/Fuzz)
