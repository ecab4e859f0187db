# Stereo self-calibration from correspondences, beside the eight-point method.
find_package(Eigen3 REQUIRED NO_MODULE)
tl_add_bench(stereo_calibration_bench SOURCES stereo_calibration.cpp
  DEPS qmNonlinearOptimize Eigen3::Eigen)
