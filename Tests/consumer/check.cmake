# Installs the built project into a scratch prefix, then builds and runs the
# consumer twice: once found through find_package, once through pkg-config.
set(prefix ${BINARY_DIR}/prefix)
file(REMOVE_RECURSE ${BINARY_DIR})
get_filename_component(project_build ${BINARY_DIR} DIRECTORY)

function(run)
  execute_process(COMMAND ${ARGN} RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE err)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "failed: ${ARGN}\n${out}\n${err}")
  endif()
  message(STATUS "${out}")
endfunction()

run(${CMAKE_COMMAND} --install ${project_build} --prefix ${prefix})

# The installed host runs on its own, finding the installed library.
run(${prefix}/bin/quorlane fordIn: "[1]")

# find_package
run(${CMAKE_COMMAND} -S ${SOURCE_DIR}/Tests/consumer -B ${BINARY_DIR}/cmake-build -G ${GENERATOR}
    -DCMAKE_PREFIX_PATH=${prefix})
run(${CMAKE_COMMAND} --build ${BINARY_DIR}/cmake-build)
run(${CMAKE_COMMAND} -E env LD_LIBRARY_PATH=${prefix}/lib ${BINARY_DIR}/cmake-build/consumer)

# pkg-config
file(GLOB pc_dirs ${prefix}/lib*/pkgconfig)
execute_process(COMMAND ${CMAKE_COMMAND} -E env PKG_CONFIG_PATH=${pc_dirs} pkg-config --cflags --libs quorlane
  OUTPUT_VARIABLE flags RESULT_VARIABLE status OUTPUT_STRIP_TRAILING_WHITESPACE)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "pkg-config does not know quorlane")
endif()
separate_arguments(flags UNIX_COMMAND "${flags}")
# The consumer asks for its own standard; the .pc file forces none.
run(c++ -std=c++20 ${SOURCE_DIR}/Tests/consumer/main.cpp ${flags} -o ${BINARY_DIR}/consumer-pc)
# Without C++20 the headers say what they need instead of failing deep inside.
execute_process(COMMAND c++ -std=c++17 -fsyntax-only ${SOURCE_DIR}/Tests/consumer/main.cpp ${flags}
  RESULT_VARIABLE status ERROR_VARIABLE err)
if(status EQUAL 0 OR NOT err MATCHES "Quorlane needs C\\+\\+20")
  message(FATAL_ERROR "the headers do not ask for C++20 under -std=c++17:\n${err}")
endif()
run(${CMAKE_COMMAND} -E env LD_LIBRARY_PATH=${prefix}/lib ${BINARY_DIR}/consumer-pc)
