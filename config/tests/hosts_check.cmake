# cmake -P config/tests/hosts_check.cmake: the real hosts file keeps the
# rules, and each kind of broken member is refused.
include("${CMAKE_CURRENT_LIST_DIR}/../hosts.cmake")

file(READ "${CMAKE_CURRENT_LIST_DIR}/../hosts.json" real)
morv_hosts_check("${real}")

# Each case: a member name, its JSON value, and a word its refusal must hold.
set(refused
  "core_host|\"Core.morv.example\"|lower-case host"
  "core_host|\"https://core.morv.example\"|lower-case host"
  "core_host|\"core.morv.example/\"|lower-case host"
  "core_host|\"core.morv.example.\"|lower-case host"
  "core_host|\"-core.morv.example\"|lower-case host"
  "core_host|\"core\"|lower-case host"
  "core_host|\"core.morv.example:8443\"|lower-case host"
  "core_host|\"\"|lower-case host"
  "core_host|\"aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa.example\"|longer than 63"
  "core_host|5|not a text"
  "core_host|[\"core.morv.example\"]|not a text"
  "Core_host|\"core.morv.example\"|lower-case identifier"
  "core-host|\"core.morv.example\"|lower-case identifier"
  "core|\"core.morv.example\"|must be `identifier`")
foreach(case IN LISTS refused)
  string(REPLACE "|" ";" parts "${case}")
  list(GET parts 0 key)
  list(GET parts 1 value)
  list(GET parts 2 expected)
  morv_hosts_member_error("{\"${key}\": ${value}}" "${key}" error)
  string(FIND "${error}" "${expected}" at)
  if(at EQUAL -1)
    message(FATAL_ERROR "${key}: ${value} gave \"${error}\", expected a refusal naming \"${expected}\"")
  endif()
endforeach()

foreach(value "core.morv.example" "a-b.c0.example" "polygon-bor-rpc.publicnode.com")
  morv_hosts_member_error("{\"core_host\": \"${value}\"}" core_host error)
  if(error)
    message(FATAL_ERROR "${value} was refused: ${error}")
  endif()
endforeach()
