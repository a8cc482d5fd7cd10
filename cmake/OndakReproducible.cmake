# Reproducible Windows binaries: the same commit built in any folder gives the same bytes.
#
# - SOURCE_DATE_EPOCH: taken from the environment when set (the usual convention of
#   reproducible builds), otherwise the date of the source's last commit. GNU ld writes it
#   as the PE timestamps; the packages take their file and summary times from it.
# - No build path in the binaries: the source and build folders are mapped to fixed names.
# - Release binaries are stripped.

if(DEFINED ENV{SOURCE_DATE_EPOCH} AND NOT "$ENV{SOURCE_DATE_EPOCH}" STREQUAL "")
    set(ONDAK_SOURCE_DATE_EPOCH "$ENV{SOURCE_DATE_EPOCH}")
    set(epoch_origin "the environment")
else()
    find_program(ONDAK_GIT git)
    set(ONDAK_SOURCE_DATE_EPOCH "")
    if(ONDAK_GIT)
        execute_process(COMMAND ${ONDAK_GIT} -C ${CMAKE_SOURCE_DIR} log -1 --format=%ct
                        OUTPUT_VARIABLE ONDAK_SOURCE_DATE_EPOCH
                        OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
        execute_process(COMMAND ${ONDAK_GIT} -C ${CMAKE_SOURCE_DIR} rev-parse --absolute-git-dir
                        OUTPUT_VARIABLE git_dir OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
        # A new commit or checkout configures again, so the date follows the commit.
        foreach(f HEAD logs/HEAD)
            if(git_dir AND EXISTS ${git_dir}/${f})
                set_property(DIRECTORY ${CMAKE_SOURCE_DIR} APPEND PROPERTY
                             CMAKE_CONFIGURE_DEPENDS ${git_dir}/${f})
            endif()
        endforeach()
    endif()
    set(epoch_origin "the last commit")
    if(NOT ONDAK_SOURCE_DATE_EPOCH MATCHES "^[0-9]+$")
        # A source without its history and without SOURCE_DATE_EPOCH: still reproducible,
        # but the binaries carry the date 1970-01-01.
        set(ONDAK_SOURCE_DATE_EPOCH 0)
        set(epoch_origin "no commit found; set SOURCE_DATE_EPOCH")
    endif()
endif()
if(NOT ONDAK_SOURCE_DATE_EPOCH MATCHES "^[0-9]+$")
    message(FATAL_ERROR "SOURCE_DATE_EPOCH must be seconds since 1970, not '${ONDAK_SOURCE_DATE_EPOCH}'")
endif()
message(STATUS "SOURCE_DATE_EPOCH: ${ONDAK_SOURCE_DATE_EPOCH} (${epoch_origin})")

if(WIN32)
    add_compile_options(-ffile-prefix-map=${CMAKE_SOURCE_DIR}=.
                        -ffile-prefix-map=${CMAKE_BINARY_DIR}=build)
    add_link_options($<$<CONFIG:Release>:-s>)
    # GNU ld reads SOURCE_DATE_EPOCH from its environment.
    foreach(lang C CXX)
        set(CMAKE_${lang}_LINKER_LAUNCHER
            ${CMAKE_COMMAND} -E env SOURCE_DATE_EPOCH=${ONDAK_SOURCE_DATE_EPOCH})
    endforeach()
    # A changed date links again even when no source changed.
    set(ONDAK_EPOCH_STAMP ${CMAKE_BINARY_DIR}/generated/source_date_epoch.txt)
    file(CONFIGURE OUTPUT ${ONDAK_EPOCH_STAMP} CONTENT "${ONDAK_SOURCE_DATE_EPOCH}\n")
endif()
