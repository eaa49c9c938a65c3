# The program finds its resources in the folder that holds "resources/" (core/resources.h): beside
# the executable, in the build tree as in the installed program folder (TamberlyInstall.cmake).
file(CREATE_LINK "${PROJECT_SOURCE_DIR}/resources" "${PROJECT_BINARY_DIR}/resources" SYMBOLIC)
