# The program finds its resources in the folder that holds "resources/" (core/resources.h): beside
# the executable in the build tree, under share/tamberly when installed.
file(CREATE_LINK "${PROJECT_SOURCE_DIR}/resources" "${PROJECT_BINARY_DIR}/resources" SYMBOLIC)
install(DIRECTORY "${PROJECT_SOURCE_DIR}/resources/" DESTINATION share/tamberly/resources)
