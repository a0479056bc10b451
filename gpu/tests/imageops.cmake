# Tests of the GPU image operations, on the first admitted OpenCL device.
find_library(LUMIVANE_OPENCV_IMGCODECS opencv_imgcodecs REQUIRED)

lumivane_add_test(lumivane_gpu_imageops_tests
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/texture_input_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/clut_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/image_header_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/resample_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/fast_blur_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/gaussian_blur_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/kernel_guards_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/hostile_sizes_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/channels_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/morphology_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/edges_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/blend_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/stream_lut_cache_test.cpp
  LIBS lumivane_gpu_test_support ${LUMIVANE_OPENCV_IMGCODECS}
  ENVIRONMENT "LUMIVANE_OPENCL_DEVICES=all")
