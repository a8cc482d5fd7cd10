# After each CPack generator. The External generator (the MSI) runs first and copies its
# JSON description to dist/ beside the MSI; after the ZIP generator, which runs next,
# this takes it away again. Then dist/SHA256SUMS.txt, beside the packages, is written
# over the packages (the ZIP keeps its own inside, over its files), in the form of the
# ZIP's: "<hash>  <name>" a line, CRLF. This runs before CPack copies the generator's
# package to dist/: that one is hashed where it was made (CPACK_PACKAGE_FILES), the
# packages of the generators before it in dist/.
set(dist "${CPACK_OUTPUT_FILE_PREFIX}")
file(REMOVE "${dist}/${CPACK_PACKAGE_FILE_NAME}.json")
file(GLOB packages "${dist}/${CPACK_PACKAGE_FILE_NAME}.*")
set(names "")
foreach(p IN LISTS packages CPACK_PACKAGE_FILES)
    get_filename_component(name "${p}" NAME)
    list(APPEND names "${name}")
    set("path_${name}" "${p}")  # the one just made wins over an older copy in dist/
endforeach()
list(REMOVE_DUPLICATES names)
list(SORT names)
set(sums "")
foreach(name IN LISTS names)
    file(SHA256 "${path_${name}}" hash)
    string(APPEND sums "${hash}  ${name}\r\n")
endforeach()
file(WRITE "${dist}/SHA256SUMS.txt" "${sums}")
