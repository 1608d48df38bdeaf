# Included by the Wine test scripts: sets `wine` to the command that starts a Windows program,
# WINE64 with address-space randomisation off where setarch can (cmake/find_wine.cmake says why).
set(wine "${WINE64}")
if(SETARCH)
  set(wine "${SETARCH}" -R "${WINE64}")
endif()
