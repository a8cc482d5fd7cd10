# After each CPack generator. The External generator (the MSI) runs first and copies its
# JSON description to dist/ beside the MSI; after the ZIP generator, which runs next,
# this takes it away again, so dist/ holds the two packages only.
file(REMOVE "${CPACK_OUTPUT_FILE_PREFIX}/${CPACK_PACKAGE_FILE_NAME}.json")
