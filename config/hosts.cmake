# Rules for config/hosts.json, shared by the build and its check
# (tests/hosts_check.cmake). Every member is a text; its name is a lower-case
# identifier (it becomes a C++ constant) that is "identifier" or ends in
# "_host" or "_domain"; its value is a lower-case DNS name. Upper case would
# never match: URL parsers lower-case a host before the allow-lists compare it
# byte for byte, and the policy would name a host the window never asks for.

# Sets OUT to why member KEY of JSON_TEXT breaks the rules, or to "" when it
# keeps them.
function(morv_hosts_member_error json_text key out)
  if(NOT key MATCHES "^[a-z][a-z0-9_]*$")
    set(${out} "member name `${key}` is not a lower-case identifier" PARENT_SCOPE)
    return()
  endif()
  if(NOT (key STREQUAL "identifier" OR key MATCHES "_host$" OR key MATCHES "_domain$"))
    set(${out} "member name `${key}` must be `identifier` or end in `_host` or `_domain`" PARENT_SCOPE)
    return()
  endif()
  string(JSON type TYPE "${json_text}" "${key}")
  if(NOT type STREQUAL "STRING")
    set(${out} "${key} is not a text" PARENT_SCOPE)
    return()
  endif()
  string(JSON value GET "${json_text}" "${key}")
  string(LENGTH "${value}" length)
  set(label "[a-z0-9]([a-z0-9-]*[a-z0-9])?")
  if(length GREATER 253 OR NOT value MATCHES "^${label}(\\.${label})+$")
    set(${out} "${key} is not a lower-case host name: ${value}" PARENT_SCOPE)
    return()
  endif()
  string(REPLACE "." ";" labels "${value}")
  foreach(l IN LISTS labels)
    string(LENGTH "${l}" n)
    if(n GREATER 63)
      set(${out} "${key} has a label longer than 63 characters: ${value}" PARENT_SCOPE)
      return()
    endif()
  endforeach()
  set(${out} "" PARENT_SCOPE)
endfunction()

# Stops with the first member of JSON_TEXT that breaks the rules.
function(morv_hosts_check json_text)
  string(JSON n LENGTH "${json_text}")
  math(EXPR last "${n} - 1")
  foreach(i RANGE 0 ${last})
    string(JSON key MEMBER "${json_text}" ${i})
    morv_hosts_member_error("${json_text}" "${key}" error)
    if(error)
      message(FATAL_ERROR "config/hosts.json: ${error}")
    endif()
  endforeach()
endfunction()
