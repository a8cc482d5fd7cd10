# Runs at install time, after the files are in place (also in CPack's staging folder):
# signs the programs and the DLL when a certificate is given, gives every file the time
# SOURCE_DATE_EPOCH (the ZIP and the MSI's cabinet record file times) and writes
# SHA256SUMS.txt over all of them. Expects ONDAK_SOURCE_DATE_EPOCH, ONDAK_PRODUCT and
# the signing variables of sign.cmake.
include(${CMAKE_CURRENT_LIST_DIR}/sign.cmake)

set(root "$ENV{DESTDIR}${CMAKE_INSTALL_PREFIX}")
file(GLOB binaries "${root}/*.dll" "${root}/*.exe")
foreach(binary IN LISTS binaries)
    ondak_sign("${binary}")
endforeach()

file(REMOVE "${root}/SHA256SUMS.txt")
file(GLOB_RECURSE files LIST_DIRECTORIES false RELATIVE "${root}" "${root}/*")
list(SORT files)
set(sums "")
foreach(f IN LISTS files)
    file(SHA256 "${root}/${f}" hash)
    string(APPEND sums "${hash}  ${f}\r\n")
endforeach()
file(WRITE "${root}/SHA256SUMS.txt" "${sums}")

file(GLOB_RECURSE all LIST_DIRECTORIES true "${root}/*")
execute_process(COMMAND touch -h -d @${ONDAK_SOURCE_DATE_EPOCH} ${all} RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
    message(FATAL_ERROR "could not set the file times in ${root}")
endif()
