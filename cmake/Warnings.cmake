# Warnings everywhere; the system's own code also takes -Wconversion. They
# are errors where QUELOR_WERROR is on (the project's test command and CI),
# not forced on everyone who builds it.
option(QUELOR_WERROR "Treat warnings as errors" OFF)

function(quelor_warnings target)
    target_compile_options(${target} PRIVATE -Wall -Wextra)
    if(QUELOR_WERROR)
        target_compile_options(${target} PRIVATE -Werror)
    endif()
endfunction()

function(quelor_system_code target)
    quelor_warnings(${target})
    target_compile_options(${target} PRIVATE -Wconversion -Wsign-conversion
                           -fno-exceptions -fno-rtti)
endfunction()
