# The one version of the product is PROJECT_VERSION (project() in the top CMakeLists.txt).
# Everything else takes it from here: the generated header ondak/version.h, the version
# resources of the Windows binaries and the package names.

set(ONDAK_COMPANY "Ondak Technologies")
set(ONDAK_PRODUCT "Ondak stage driver")
include(${CMAKE_CURRENT_LIST_DIR}/OndakIds.cmake)

set(ONDAK_GENERATED_INCLUDE_DIR ${CMAKE_BINARY_DIR}/generated)
configure_file(${CMAKE_CURRENT_LIST_DIR}/version.h.in
               ${ONDAK_GENERATED_INCLUDE_DIR}/ondak/version.h @ONLY)

# Gives `target` (a Windows binary) a version resource: the product's version, company
# and product name, and the file's own description.
function(ondak_add_version_resource target description)
    get_target_property(type ${target} TYPE)
    get_target_property(name ${target} OUTPUT_NAME)
    if(NOT name)
        set(name ${target})
    endif()
    if(type STREQUAL "EXECUTABLE")
        set(ONDAK_RC_FILETYPE VFT_APP)
        set(ONDAK_RC_FILENAME ${name}.exe)
    else()
        set(ONDAK_RC_FILETYPE VFT_DLL)
        set(ONDAK_RC_FILENAME ${name}.dll)
    endif()
    set(ONDAK_RC_DESCRIPTION "${description}")
    set(ONDAK_RC_INTERNAL_NAME ${name})
    set(rc ${CMAKE_BINARY_DIR}/generated/${target}_version.rc)
    configure_file(${CMAKE_SOURCE_DIR}/cmake/versioninfo.rc.in ${rc} @ONLY)
    target_sources(${target} PRIVATE ${rc})
    target_include_directories(${target} PRIVATE ${ONDAK_GENERATED_INCLUDE_DIR})
endfunction()
