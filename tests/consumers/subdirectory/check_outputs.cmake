# vespera's outputs lie under its own binary directory, TOP/vespera-build,
# and none in the parent's top directory TOP; the tool is built only when
# asked (TOOL).
file(GLOB stray ${TOP}/vespera ${TOP}/libvespera* ${TOP}/include)
if(stray)
  message(FATAL_ERROR "vespera outputs in the parent's directory: ${stray}")
endif()
if(NOT EXISTS ${TOP}/vespera-build/libvespera.a)
  message(FATAL_ERROR "no libvespera.a in ${TOP}/vespera-build")
endif()
if(TOOL AND NOT EXISTS ${TOP}/vespera-build/vespera)
  message(FATAL_ERROR "no tool in ${TOP}/vespera-build although asked")
endif()
if(NOT TOOL AND (EXISTS ${TOP}/vespera-build/vespera OR EXISTS ${TOP}/vespera-build/libvespera_tool.a))
  message(FATAL_ERROR "a tool was built unasked")
endif()
