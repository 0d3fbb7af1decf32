# replace_once(FROM TO): replaces the one occurrence of FROM in the variable
# text with TO; stops the build when FROM is not there exactly once, so that a
# generator whose output reads otherwise is seen at once.  IN names the file
# read, for the message.
function(replace_once from to)
  string(FIND "${text}" "${from}" at)
  if(at EQUAL -1)
    message(FATAL_ERROR "${CMAKE_CURRENT_LIST_FILE}: pattern not found in ${IN}: ${from}")
  endif()
  string(REPLACE "${from}" "${to}" replaced "${text}")
  string(REPLACE "${from}" "" probe "${text}")
  string(LENGTH "${text}" n0)
  string(LENGTH "${probe}" n1)
  string(LENGTH "${from}" nf)
  math(EXPR count "(${n0} - ${n1}) / ${nf}")
  if(NOT count EQUAL 1)
    message(FATAL_ERROR "${CMAKE_CURRENT_LIST_FILE}: pattern found ${count} times in ${IN}: ${from}")
  endif()
  set(text "${replaced}" PARENT_SCOPE)
endfunction()
