# The generators of the font, logo and glow sprite, and of the model, each
# compiled once: their commands in tools/ run them, and the tests and
# benchmarks rebuild the assets with them to compare with the committed files.
add_library(lumen_assetgen STATIC
  ${CMAKE_CURRENT_LIST_DIR}/assetgen/strokes.cpp
  ${CMAKE_CURRENT_LIST_DIR}/assetgen/font_gen.cpp
  ${CMAKE_CURRENT_LIST_DIR}/assetgen/logo_gen.cpp
  ${CMAKE_CURRENT_LIST_DIR}/assetgen/glow_gen.cpp)
target_include_directories(lumen_assetgen PUBLIC ${CMAKE_CURRENT_LIST_DIR}/assetgen)
target_compile_options(lumen_assetgen PRIVATE ${LUMEN_WARNINGS})

add_library(lumen_model_generator STATIC ${CMAKE_CURRENT_LIST_DIR}/modelgen/spikigbox_model.cpp)
target_include_directories(lumen_model_generator PUBLIC ${PROJECT_SOURCE_DIR})
target_compile_options(lumen_model_generator PRIVATE ${LUMEN_WARNINGS})
