# The launcher's pure logic: sources that make no system call and include
# neither windows.h nor a header of a source that does. They are part of their
# layer's library like any other source, and are built natively as well
# (cmake/host.cmake, RUNKO_PURE_BUILD) for the host tests with AddressSanitizer
# and UndefinedBehaviorSanitizer and for the fuzz targets. scripts/check_layers.py
# checks the rule on the include lines. Paths relative to src/, bottom layer first.
set(RUNKO_PURE_SOURCES
  diag/text_format_rules.cpp
  core/cmdline.cpp
  env/path_rules.cpp
  env/expand_rules.cpp
  env/private_dir_rules.cpp
  jvmsearch/search_report_rules.cpp
  service/service_log_rules.cpp
  service/output_folder_rules.cpp
  service/watchdog_rules.cpp
  launch/vmoptions_rules.cpp
  launch/jvm_options_rules.cpp
  launch/main_arguments_rules.cpp)
