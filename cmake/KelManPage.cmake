# Writes one manual page with help2man from a program's own --help and --version output. Run at
# build time by the rules in KelPackaging.cmake:
#
#   cmake -DPROGRAM=<executable> -DHELP2MAN=<help2man> -DINCLUDE=<file.h2m> -DOUTPUT=<page.1>
#         [-DGZIP=<gzip>] [-DEXTRA_SECTION=<title> -DEXTRA_ARGS="<args>"] -P KelManPage.cmake
#
# help2man writes the header (name, version, date) and takes NAME, DESCRIPTION, ENVIRONMENT, FILES
# and SEE ALSO from INCLUDE. The programs' help texts are laid out in columns of their own that
# help2man's option parser, made for GNU-style help, tears apart; so the text of `PROGRAM --help`
# goes in line for line as the OPTIONS section, and with EXTRA_SECTION the text of
# `PROGRAM EXTRA_ARGS` (a subcommand's own help) as one more section. With GZIP the page ends up
# as OUTPUT.gz, compressed as Debian does it (-9, no name or time stamp inside).

foreach(_var PROGRAM HELP2MAN INCLUDE OUTPUT)
    if(NOT ${_var})
        message(FATAL_ERROR "KelManPage.cmake: ${_var} is not set")
    endif()
endforeach()

# The programs' texts are English in any locale; a fixed locale keeps help2man's date and
# quoting the same on every machine.
set(ENV{LC_ALL} C.UTF-8)
set(ENV{LANG} C.UTF-8)

get_filename_component(_name ${PROGRAM} NAME)

# Plain text into roff: a backslash is the escape character, a hyphen is a minus sign (so that
# "--help" copied from the page is still "--help"), and a line starting with a dot or an
# apostrophe would be read as a request.
function(kel_roff_text text out)
    string(REPLACE "\\" "\\e" text "${text}")
    string(REPLACE "-" "\\-" text "${text}")
    string(PREPEND text "\n")
    string(REPLACE "\n." "\n\\&." text "${text}")
    string(REPLACE "\n'" "\n\\&'" text "${text}")
    string(SUBSTRING "${text}" 1 -1 text)
    set(${out} "${text}" PARENT_SCOPE)
endfunction()

# One section holding the output of `PROGRAM args`, unfilled so its columns stay.
function(kel_help_section title args out)
    separate_arguments(_args UNIX_COMMAND "${args}")
    execute_process(COMMAND ${PROGRAM} ${_args}
                    OUTPUT_VARIABLE _help RESULT_VARIABLE _rc ERROR_VARIABLE _err)
    if(NOT _rc EQUAL 0 OR _help STREQUAL "")
        message(FATAL_ERROR "${PROGRAM} ${args} failed (${_rc}): ${_err}")
    endif()
    if(NOT _help MATCHES "\n$")
        string(APPEND _help "\n")
    endif()
    kel_roff_text("${_help}" _help)
    kel_roff_text("${_name} ${args}" _shown)
    set(${out} "[${title}]\nAs printed by \\fB${_shown}\\fR:\n.PP\n.nf\n${_help}.fi\n" PARENT_SCOPE)
endfunction()

file(READ ${INCLUDE} _text)
string(APPEND _text "\n")
kel_help_section("OPTIONS" "--help" _section)
string(APPEND _text "${_section}")
if(EXTRA_SECTION)
    kel_help_section("${EXTRA_SECTION}" "${EXTRA_ARGS}" _section)
    string(APPEND _text "${_section}")
endif()
set(_include ${OUTPUT}.h2m)
file(WRITE ${_include} "${_text}")

execute_process(
    COMMAND ${HELP2MAN} --no-info --include=${_include} --output=${OUTPUT} ${PROGRAM}
    RESULT_VARIABLE _rc ERROR_VARIABLE _err)
if(NOT _rc EQUAL 0)
    message(FATAL_ERROR "help2man failed for ${PROGRAM} (${_rc}): ${_err}")
endif()

if(GZIP)
    execute_process(COMMAND ${GZIP} -9 -n -f ${OUTPUT} RESULT_VARIABLE _rc ERROR_VARIABLE _err)
    if(NOT _rc EQUAL 0)
        message(FATAL_ERROR "gzip failed for ${OUTPUT} (${_rc}): ${_err}")
    endif()
endif()
