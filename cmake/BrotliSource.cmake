# Fetches Debian's source package of brotli, the version of the installed libbrotli-dev, into
# CORVANE_BROTLI_SOURCE_DIR with apt's source download. apt reads a source list and keeps its
# package lists in a folder of the build, so the machine's apt settings stay as they are.
set(CORVANE_BROTLI_SOURCE_DIR ${CMAKE_BINARY_DIR}/brotli-src)
if(EXISTS ${CORVANE_BROTLI_SOURCE_DIR}/c/dec/decode.c)
  return()
endif()

execute_process(COMMAND dpkg-query -W -f=\${source:Version} libbrotli-dev
  OUTPUT_VARIABLE installed_version ERROR_QUIET)
set(CORVANE_BROTLI_DEBIAN_VERSION "${installed_version}" CACHE STRING
  "Version of Debian's brotli source package built for Windows")
set(CORVANE_DEBIAN_MIRROR "http://deb.debian.org/debian" CACHE STRING
  "Debian mirror serving brotli's source package")
if(NOT CORVANE_BROTLI_DEBIAN_VERSION)
  message(FATAL_ERROR "libbrotli-dev is not installed: set CORVANE_BROTLI_DEBIAN_VERSION to the "
                      "version of Debian's brotli source package to build for Windows")
endif()
file(STRINGS /etc/os-release codename REGEX "^VERSION_CODENAME=")
string(REPLACE "VERSION_CODENAME=" "" codename "${codename}")

set(apt_dir ${CMAKE_BINARY_DIR}/brotli-download)
file(REMOVE_RECURSE ${apt_dir})
file(MAKE_DIRECTORY ${apt_dir}/lists/partial ${apt_dir}/cache/archives/partial ${apt_dir}/source)
file(WRITE ${apt_dir}/parts/debian-source.sources
  "Types: deb-src\n"
  "URIs: ${CORVANE_DEBIAN_MIRROR}\n"
  "Suites: ${codename}\n"
  "Components: main\n"
  "Signed-By: /usr/share/keyrings/debian-archive-keyring.gpg\n")
set(apt_options
  -o Dir::State::Lists=${apt_dir}/lists
  -o Dir::Etc::SourceList=/dev/null
  -o Dir::Etc::SourceParts=${apt_dir}/parts
  -o Dir::Cache=${apt_dir}/cache)
message(STATUS "Fetching Debian's brotli ${CORVANE_BROTLI_DEBIAN_VERSION} source package")
foreach(step "update" "source;brotli=${CORVANE_BROTLI_DEBIAN_VERSION}")
  execute_process(COMMAND apt-get -q ${apt_options} ${step}
    WORKING_DIRECTORY ${apt_dir}/source
    RESULT_VARIABLE result OUTPUT_VARIABLE output ERROR_VARIABLE output)
  if(NOT result EQUAL 0)
    list(JOIN step " " step)
    string(STRIP "${output}" output)
    string(REPLACE "\n" "\n  " output "  ${output}")
    message(FATAL_ERROR "apt-get ${step} failed while fetching brotli's source:\n${output}")
  endif()
endforeach()

file(GLOB unpacked LIST_DIRECTORIES true ${apt_dir}/source/brotli-*)
if(NOT unpacked)
  message(FATAL_ERROR "apt-get source left no unpacked brotli folder in ${apt_dir}/source")
endif()
file(RENAME ${unpacked} ${CORVANE_BROTLI_SOURCE_DIR})
file(REMOVE_RECURSE ${apt_dir})
