# Fails when a compiled object of the DOS build addresses memory through a
# 16-bit register ((%si), (%di), (%bx), (%bp) as objdump shows 16-bit code):
# the program's data lies above 64 KiB, where such an access wraps round
# silently. Usage: cmake -DOBJDUMP=... -DOBJECTS="a.o;b.o" -P this file.
set(found "")
foreach(object ${OBJECTS})
    execute_process(COMMAND ${OBJDUMP} -d -M i8086 ${object}
        OUTPUT_VARIABLE listing RESULT_VARIABLE result)
    if(NOT result EQUAL 0)
        message(FATAL_ERROR "objdump failed on ${object}")
    endif()
    string(REGEX MATCHALL "[^\n]*\\(%(si|di|bx|bp)[,)][^\n]*" hits "${listing}")
    foreach(hit ${hits})
        string(APPEND found "${object}: ${hit}\n")
    endforeach()
endforeach()
if(NOT found STREQUAL "")
    message(FATAL_ERROR "16-bit addressing in the DOS build:\n${found}")
endif()
