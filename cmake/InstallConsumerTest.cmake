# Run by CTest (cmake -P): installs the build tree VELK_BUILD_DIR into a scratch prefix under
# VELK_WORK_DIR, then configures, builds and runs the project in VELK_CONSUMER_SOURCE_DIR
# against it.
cmake_minimum_required(VERSION 3.25)

foreach(var VELK_BUILD_DIR VELK_WORK_DIR VELK_CONSUMER_SOURCE_DIR VELK_GENERATOR
            VELK_CXX_COMPILER)
    if(NOT DEFINED ${var})
        message(FATAL_ERROR "${var} is not set")
    endif()
endforeach()

set(prefix ${VELK_WORK_DIR}/prefix)
set(consumer_build ${VELK_WORK_DIR}/consumer)
file(REMOVE_RECURSE ${VELK_WORK_DIR})

execute_process(COMMAND ${CMAKE_COMMAND} --install ${VELK_BUILD_DIR} --prefix ${prefix}
                COMMAND_ERROR_IS_FATAL ANY)

# The shared library carries its major version in its name, and the unversioned name is a link.
file(GLOB_RECURSE sonames ${prefix}/*/libVelk.so.1)
if(NOT sonames)
    message(FATAL_ERROR "libVelk.so.1 was not installed under ${prefix}")
endif()

execute_process(COMMAND ${CMAKE_COMMAND}
                    -S ${VELK_CONSUMER_SOURCE_DIR} -B ${consumer_build}
                    -G ${VELK_GENERATOR}
                    -DCMAKE_CXX_COMPILER=${VELK_CXX_COMPILER}
                    -DCMAKE_PREFIX_PATH=${prefix}
                    -DCMAKE_FIND_PACKAGE_NO_PACKAGE_REGISTRY=ON
                COMMAND_ERROR_IS_FATAL ANY)
execute_process(COMMAND ${CMAKE_COMMAND} --build ${consumer_build} COMMAND_ERROR_IS_FATAL ANY)
execute_process(COMMAND ${consumer_build}/velk_consumer COMMAND_ERROR_IS_FATAL ANY)
