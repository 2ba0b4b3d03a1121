# Run at build time by add_version_record: fills TEMPLATE in and writes it to OUTPUT.

# One reading serves both; SOURCE_DATE_EPOCH takes its place when it is set.
string(TIMESTAMP now "%Y/%m/%d;%H:%M:%S" UTC)
list(GET now 0 DATE)
list(GET now 1 TIME)

cmake_host_system_information(RESULT HOST QUERY HOSTNAME)
cmake_host_system_information(RESULT PROCESSOR QUERY OS_PLATFORM)
cmake_host_system_information(RESULT SYSTEM QUERY OS_NAME)
cmake_host_system_information(RESULT RELEASE QUERY OS_RELEASE)
execute_process(COMMAND uname -a OUTPUT_VARIABLE UNAME OUTPUT_STRIP_TRAILING_WHITESPACE
                COMMAND_ERROR_IS_FATAL ANY)

set(MARKER "@@==Version==@1@")
configure_file(${TEMPLATE} ${OUTPUT} @ONLY ESCAPE_QUOTES)
file(TOUCH ${OUTPUT})
