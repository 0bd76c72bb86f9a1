# find_package(Zerivox): the translator's static libraries from an install.
# A host links Zerivox::Translator, which carries the others, their include
# folder (<prefix>/include/zerivox), C++20 and the libraries they need.
include(CMakeFindDependencyMacro)
find_dependency(nlohmann_json 3)
find_dependency(Threads)
include(${CMAKE_CURRENT_LIST_DIR}/ZerivoxTargets.cmake)
