# Included by ctest after the discovered cases: the deadline suites carry the label slow
# beside blackbox. (gtest_discover_tests splits a list given in its PROPERTIES.)
foreach(name IN LISTS host_blackbox_slow host_blackbox_capture)
  set_tests_properties("${name}" PROPERTIES LABELS "blackbox;slow")
endforeach()
