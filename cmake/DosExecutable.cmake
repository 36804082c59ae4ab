# QUELOR.EXE for a real DOS: the same system code built by g++ as 32-bit
# code for real mode (-m16), with the real PC's side of the crossing points
# and the DOS C library (src/realpc, src/doslib), linked by GNU ld into a
# stamped MZ executable. Needs g++, nasm, ld and objdump; QUELOR_DOS=AUTO
# builds it where they are found.
set(QUELOR_DOS AUTO CACHE STRING "Build QUELOR.EXE for DOS: AUTO, ON or OFF")
set_property(CACHE QUELOR_DOS PROPERTY STRINGS AUTO ON OFF)

set(QUELOR_DOS_ENABLED OFF)
if(NOT QUELOR_DOS STREQUAL "OFF")
    find_program(QUELOR_DOS_CXX NAMES g++)
    find_program(QUELOR_NASM nasm)
    find_program(QUELOR_DOS_LD NAMES ld.bfd ld)
    find_program(QUELOR_OBJDUMP objdump)
    set(missing "")
    foreach(tool QUELOR_DOS_CXX QUELOR_NASM QUELOR_DOS_LD QUELOR_OBJDUMP)
        if(NOT ${tool})
            list(APPEND missing ${tool})
        endif()
    endforeach()
    if(missing STREQUAL "")
        set(QUELOR_DOS_ENABLED ON)
    elseif(QUELOR_DOS STREQUAL "ON")
        message(FATAL_ERROR "QUELOR.EXE needs g++, nasm, ld and objdump "
                            "(missing: ${missing}); tools/install_deps.sh")
    else()
        message(STATUS "QUELOR.EXE is not built: missing ${missing} "
                       "(tools/install_deps.sh installs them)")
    endif()
endif()
