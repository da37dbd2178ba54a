# Writes a help2man include file with a COMMANDS section: every command that
# `PROGRAM --help` lists under "Commands:", with that command's own `--help` as it stands.
#   cmake -DPROGRAM=path/to/qv2-encoder-cli -DOUTPUT=file.h2m -P command_help_h2m.cmake
execute_process(COMMAND ${PROGRAM} --help OUTPUT_VARIABLE program_help RESULT_VARIABLE status)
if(NOT status EQUAL 0)
    message(FATAL_ERROR "${PROGRAM} --help failed (${status})")
endif()

# The command list: the lines "  name  description" after "Commands:", up to the first
# line that does not start with blanks.
string(REPLACE "\n" ";" help_lines "${program_help}")
set(in_commands FALSE)
set(commands)
foreach(line IN LISTS help_lines)
    if(line STREQUAL "Commands:")
        set(in_commands TRUE)
    elseif(in_commands)
        if(line MATCHES "^  ([a-z][a-z-]*)( |$)")
            list(APPEND commands ${CMAKE_MATCH_1})
        elseif(NOT line MATCHES "^ ")
            break()
        endif()
    endif()
endforeach()
if(NOT commands)
    message(FATAL_ERROR "${PROGRAM} --help lists no commands")
endif()

set(text "[COMMANDS]\n")
foreach(command IN LISTS commands)
    execute_process(COMMAND ${PROGRAM} ${command} --help OUTPUT_VARIABLE command_help RESULT_VARIABLE status)
    if(NOT status EQUAL 0)
        message(FATAL_ERROR "${PROGRAM} ${command} --help failed (${status})")
    endif()
    # Roff: a backslash is written \e, a line may not start with a control character, and
    # option dashes are minus signs.
    string(REPLACE "\\" "\\e" command_help "${command_help}")
    string(REPLACE "-" "\\-" command_help "${command_help}")
    string(REGEX REPLACE "(^|\n)([.'])" "\\1\\\\&\\2" command_help "${command_help}")
    string(APPEND text ".SS ${command}\n.nf\n${command_help}.fi\n")
endforeach()
file(WRITE ${OUTPUT} "${text}")
