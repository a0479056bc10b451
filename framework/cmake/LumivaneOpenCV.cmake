# Debian's split OpenCV development packages ship headers and libraries but no CMake package
# file, so the three modules in use are found directly and offered as one imported target.
if(NOT TARGET lumivane_opencv)
  find_path(LUMIVANE_OPENCV_INCLUDE_DIR opencv2/core.hpp PATH_SUFFIXES opencv4 REQUIRED)
  find_library(LUMIVANE_OPENCV_CORE opencv_core REQUIRED)
  find_library(LUMIVANE_OPENCV_IMGPROC opencv_imgproc REQUIRED)
  find_library(LUMIVANE_OPENCV_IMGCODECS opencv_imgcodecs REQUIRED)
  add_library(lumivane_opencv INTERFACE IMPORTED GLOBAL)
  target_include_directories(lumivane_opencv SYSTEM INTERFACE ${LUMIVANE_OPENCV_INCLUDE_DIR})
  target_link_libraries(lumivane_opencv INTERFACE
    ${LUMIVANE_OPENCV_IMGCODECS} ${LUMIVANE_OPENCV_IMGPROC} ${LUMIVANE_OPENCV_CORE})
endif()
