# SPDX-License-Identifier: MIT
# Empties ROOT and makes a home and XDG folders in it for each test named in the file LIST.
#   cmake -DROOT=dir -DLIST=file -P make-test-homes.cmake
file(REMOVE_RECURSE ${ROOT})
file(READ ${LIST} tests)
foreach(t ${tests})
  foreach(d home config data cache state runtime)
    file(MAKE_DIRECTORY ${ROOT}/${t}/${d})
  endforeach()
  # Qt refuses a runtime folder that others can read.
  file(CHMOD ${ROOT}/${t}/runtime DIRECTORY_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE)
endforeach()
