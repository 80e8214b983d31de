# Some kernels place memory where the sanitizer runtimes of this compiler do not expect it
# (a large vm.mmap_rnd_bits), and an instrumented program then dies at start. A tiny threaded
# program built with the same sanitizer tells whether that happens here; if it does and the
# program runs with address-space randomisation turned off, tests are started through
# `setarch <arch> -R`. VELK_TEST_LAUNCHER holds that prefix, or nothing.
function(velk_find_sanitizer_launcher sanitize_flags out_var)
    set(${out_var} "" PARENT_SCOPE)
    set(probe_dir ${CMAKE_BINARY_DIR}/sanitizer-probe)
    file(WRITE ${probe_dir}/probe.cpp [=[
#include <atomic>
#include <thread>
int main() {
    std::atomic<int> n{0};
    std::thread t([&] { n.fetch_add(1); });
    t.join();
    return n.load() == 1 ? 0 : 1;
}
]=])
    try_compile(built ${probe_dir}/build
        SOURCES ${probe_dir}/probe.cpp
        COMPILE_DEFINITIONS ${sanitize_flags}
        LINK_OPTIONS ${sanitize_flags}
        LINK_LIBRARIES Threads::Threads
        CXX_STANDARD 20
        OUTPUT_VARIABLE build_log
        COPY_FILE ${probe_dir}/probe)
    if(NOT built)
        message(FATAL_ERROR "Cannot build a program with ${sanitize_flags}:\n${build_log}")
    endif()
    execute_process(COMMAND ${probe_dir}/probe RESULT_VARIABLE plain_rc
                    OUTPUT_QUIET ERROR_VARIABLE plain_err)
    if(plain_rc EQUAL 0)
        message(STATUS "Sanitized programs run as they are")
        return()
    endif()
    find_program(VELK_SETARCH setarch)
    if(VELK_SETARCH)
        set(launcher ${VELK_SETARCH} ${CMAKE_HOST_SYSTEM_PROCESSOR} -R)
        execute_process(COMMAND ${launcher} ${probe_dir}/probe RESULT_VARIABLE norand_rc
                        OUTPUT_QUIET ERROR_QUIET)
        if(norand_rc EQUAL 0)
            string(JOIN " " shown ${launcher})
            message(STATUS "Sanitized programs run with address randomisation off: ${shown}")
            set(${out_var} ${launcher} PARENT_SCOPE)
            return()
        endif()
    endif()
    message(FATAL_ERROR "A program built with ${sanitize_flags} does not run here:\n${plain_err}")
endfunction()
