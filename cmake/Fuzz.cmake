# A libFuzzer target (clang only, with -DQUELOR_FUZZ=ON) and a test that
# runs it for a short, bounded time.
#   quelor_fuzz_target(NAME [SOURCES file...] LIBRARIES lib...
#                      ARGUMENTS -flag...)
# SOURCES defaults to NAME.cpp.
function(quelor_fuzz_target name)
    cmake_parse_arguments(PARSE_ARGV 1 fuzz "" "" "SOURCES;LIBRARIES;ARGUMENTS")
    if(NOT (QUELOR_FUZZ AND CMAKE_CXX_COMPILER_ID MATCHES "Clang"))
        return()
    endif()
    if(NOT fuzz_SOURCES)
        set(fuzz_SOURCES ${name}.cpp)
    endif()
    add_executable(${name} ${fuzz_SOURCES})
    target_compile_options(${name} PRIVATE -fsanitize=fuzzer)
    target_link_options(${name} PRIVATE -fsanitize=fuzzer)
    target_link_libraries(${name} PRIVATE ${fuzz_LIBRARIES})
    quelor_warnings(${name})
    add_test(NAME ${name} COMMAND ${name} ${fuzz_ARGUMENTS})
endfunction()
