# Warnings are errors everywhere; the system's own code also takes -Wconversion.
function(quelor_warnings target)
    target_compile_options(${target} PRIVATE -Wall -Wextra -Werror)
endfunction()

function(quelor_system_code target)
    quelor_warnings(${target})
    target_compile_options(${target} PRIVATE -Wconversion -Wsign-conversion
                           -fno-exceptions -fno-rtti)
endfunction()
