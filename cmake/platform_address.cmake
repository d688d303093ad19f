# Checks a platform base address against what a build may ship with. Used by
# the top-level CMakeLists.txt when configuring, and on its own in script mode
# by platform_address.test.sh:
#   cmake -DADDRESS=<address> -DRELEASE=ON|OFF -P cmake/platform_address.cmake

# Sets <out> to "" when `address` may be built into a build of that kind, else
# to the reason it may not. A release build talks to the real platform, over
# the network, with workers' login cookies: only https, and the address must be
# scheme and host (an optional port) with no path, so that request addresses
# joined onto it stay on that host. Nor may it be a host on this machine (the sandbox's
# https://127.0.0.1:18480 among them): the platform is never local.
function(quorvane_platform_address_problem address release out)
  set(problem "")
  string(TOLOWER "${address}" lowered)
  if(release)
    if(NOT address MATCHES "^https://")
      set(problem "a release build needs an https platform base address, not '${address}'")
    elseif(NOT address MATCHES "^https://[A-Za-z0-9.-]+(:[0-9]+)?$")
      set(problem "the platform base address '${address}' is not https://<host> (an optional port, no path, no trailing slash)")
    elseif(lowered MATCHES "^https://(127\\.[0-9.]+|localhost|[A-Za-z0-9.-]*\\.localhost|0\\.0\\.0\\.0)\\.?(:[0-9]+)?$")
      set(problem "a release build needs the platform's own address, not one on this machine ('${address}')")
    endif()
  endif()
  set(${out} "${problem}" PARENT_SCOPE)
endfunction()

if(CMAKE_SCRIPT_MODE_FILE AND DEFINED ADDRESS)
  quorvane_platform_address_problem("${ADDRESS}" "${RELEASE}" problem)
  if(problem)
    message(FATAL_ERROR "${problem}")
  endif()
endif()
