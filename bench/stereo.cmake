# Stereo geometry, Kalman filters and nonlinear estimation.
find_package(Eigen3 REQUIRED NO_MODULE)
tl_add_bench(stereo_geometry_bench SOURCES stereo_geometry.cpp
  DEPS qmComputeGeometry Eigen3::Eigen)
tl_add_bench(stereo_kalman_bench SOURCES stereo_kalman.cpp
  DEPS qmKalmanFilter Eigen3::Eigen)
tl_add_bench(stereo_estimation_bench SOURCES stereo_estimation.cpp
  DEPS qmNonlinearOptimize Eigen3::Eigen)
