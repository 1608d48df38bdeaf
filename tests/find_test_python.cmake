# Included by the test scripts that run Python: sets `python` to Debian's python3 (the one its
# python3-* packages are installed for), or to the python3 on PATH where there is no
# /usr/bin/python3; `python` is false where there is none at all.
if(EXISTS /usr/bin/python3)
  set(python /usr/bin/python3)
else()
  find_program(python python3)
endif()
