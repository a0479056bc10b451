# Image operations of the GPU library: texture input, LUTs and their transforms, resampling,
# blurs, morphology, edges, blending and channel planes.
find_path(LUMIVANE_OPENCV_INCLUDE opencv2/core.hpp PATH_SUFFIXES opencv4 REQUIRED)
find_library(LUMIVANE_OPENCV_CORE opencv_core REQUIRED)
find_library(LUMIVANE_OPENCV_IMGPROC opencv_imgproc REQUIRED)
find_library(LUMIVANE_OPENCV_IMGCODECS opencv_imgcodecs REQUIRED)

target_sources(lumivane_gpu PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/src/blend.cpp
  ${CMAKE_CURRENT_LIST_DIR}/src/channels.cpp
  ${CMAKE_CURRENT_LIST_DIR}/src/clut.cpp
  ${CMAKE_CURRENT_LIST_DIR}/src/clut_transform.cpp
  ${CMAKE_CURRENT_LIST_DIR}/src/edges.cpp
  ${CMAKE_CURRENT_LIST_DIR}/src/fast_blur.cpp
  ${CMAKE_CURRENT_LIST_DIR}/src/image_header.cpp
  ${CMAKE_CURRENT_LIST_DIR}/src/morphology.cpp
  ${CMAKE_CURRENT_LIST_DIR}/src/resample.cpp
  ${CMAKE_CURRENT_LIST_DIR}/src/stream_lut_cache.cpp
  ${CMAKE_CURRENT_LIST_DIR}/src/texture_input.cpp
  ${CMAKE_CURRENT_LIST_DIR}/src/unary_kernel.cpp
)
target_include_directories(lumivane_gpu SYSTEM PRIVATE ${LUMIVANE_OPENCV_INCLUDE})
target_link_libraries(lumivane_gpu PUBLIC ${LUMIVANE_OPENCV_IMGCODECS} ${LUMIVANE_OPENCV_IMGPROC} ${LUMIVANE_OPENCV_CORE})
