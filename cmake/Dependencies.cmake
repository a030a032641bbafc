# Outside packages, all from Debian 12.
find_package(Eigen3 3.3 REQUIRED NO_MODULE)
find_package(Threads REQUIRED)
# XML (pattern documents) and JSON (resources, control-file JSON, tool output).
find_package(pugixml REQUIRED)
find_package(nlohmann_json 3.10 REQUIRED)

# gemmi is header-only here; its CIF parser needs PEGTL (tao-pegtl-dev) and
# its image helpers stb (libstb-dev), both found on the default include path.
find_path(GEMMI_INCLUDE_DIR gemmi/cif.hpp REQUIRED)
find_path(PEGTL_INCLUDE_DIR tao/pegtl.hpp REQUIRED)
add_library(gemmi_headers INTERFACE)
target_include_directories(gemmi_headers SYSTEM INTERFACE ${GEMMI_INCLUDE_DIR} ${PEGTL_INCLUDE_DIR})
# The system stb header otherwise warns about its own sprintf replacement.
target_compile_definitions(gemmi_headers INTERFACE USE_STD_SNPRINTF)

# spglib (libsymspg-dev): the converter finds the space group of a structure's sites with it.
find_path(SPGLIB_INCLUDE_DIR spglib.h REQUIRED)
find_library(SPGLIB_LIBRARY symspg REQUIRED)
add_library(spglib INTERFACE)
target_include_directories(spglib SYSTEM INTERFACE ${SPGLIB_INCLUDE_DIR})
target_link_libraries(spglib INTERFACE ${SPGLIB_LIBRARY})

if(KALVENOR_BUILD_GUI)
  find_package(Qt6 6.2 REQUIRED COMPONENTS Core Gui Widgets Network PrintSupport Svg Test)
  find_package(QCustomPlotQt6 REQUIRED)
  set(CMAKE_AUTOMOC ON)
  set(CMAKE_AUTOUIC ON)
  set(CMAKE_AUTORCC ON)
endif()

if(KALVENOR_BUILD_TESTS)
  find_package(GTest REQUIRED)
  include(GoogleTest)
endif()
if(KALVENOR_BUILD_BENCH)
  find_package(benchmark REQUIRED)
endif()
